#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrivo {

// The reservation owners running in this process, and the cards their slots are taking. Two
// slots with one owner name would both "hold" a card (an owner counts its own marker as
// holding), which happens when a cycle is assembled again while the slots of the one it
// replaced still finish their looks; a slot takes its owner here before it works and gives it
// back when it ends. Slots of one machine also claim a card here before they reserve it in
// Jira and keep the claim until they release it, so they never race each other for a card
// through Jira: collisions are left to slots of other machines.
class DonosEmUso {
public:
    // Holding an owner name or a card claim; giving it back when destroyed.
    class Posse {
    public:
        Posse(Posse&& outra) noexcept : registro_(outra.registro_), conjunto_(outra.conjunto_), dono_(std::move(outra.dono_)) {
            outra.registro_ = nullptr;
        }
        Posse& operator=(Posse&&) = delete;
        Posse(const Posse&) = delete;
        ~Posse();

        const std::string& dono() const noexcept { return dono_; }

    private:
        friend class DonosEmUso;
        Posse(DonosEmUso* registro, std::set<std::string>* conjunto, std::string dono)
            : registro_(registro), conjunto_(conjunto), dono_(std::move(dono)) {}

        DonosEmUso* registro_;
        std::set<std::string>* conjunto_;
        std::string dono_;
    };

    // The one registry of the process.
    static DonosEmUso& doProcesso();

    DonosEmUso() = default;
    DonosEmUso(const DonosEmUso&) = delete;
    DonosEmUso& operator=(const DonosEmUso&) = delete;

    // The owner for the caller, or nothing when someone in the process holds it already.
    std::optional<Posse> tomar(const std::string& dono);
    bool emUso(const std::string& dono) const;

    // The claim of card `chave` for a slot of the machine whose markers carry `maquina`, or
    // nothing when another slot of that machine claims it already.
    std::optional<Posse> tomarCard(std::string_view maquina, std::string_view chave);

private:
    std::optional<Posse> tomarEm(std::set<std::string>& conjunto, std::string nome);
    void devolver(std::set<std::string>& conjunto, const std::string& nome) noexcept;

    mutable std::mutex mutex_;
    std::set<std::string> donos_;
    std::set<std::string> cards_;  // machine marker, "/", card key (a marker holds no "/")
};

}  // namespace zentrivo
