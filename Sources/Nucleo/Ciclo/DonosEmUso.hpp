#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zentrivo {

// The reservation owners running in this process. Two slots with one owner name would both
// "hold" a card (an owner counts its own marker as holding), which happens when a cycle is
// assembled again while the slots of the one it replaced still finish their looks; a slot
// takes its owner here before it works and gives it back when it ends.
class DonosEmUso {
public:
    // Holding an owner name; giving it back when destroyed.
    class Posse {
    public:
        Posse(Posse&& outra) noexcept : registro_(outra.registro_), dono_(std::move(outra.dono_)) { outra.registro_ = nullptr; }
        Posse& operator=(Posse&&) = delete;
        Posse(const Posse&) = delete;
        ~Posse();

        const std::string& dono() const noexcept { return dono_; }

    private:
        friend class DonosEmUso;
        Posse(DonosEmUso* registro, std::string dono) : registro_(registro), dono_(std::move(dono)) {}

        DonosEmUso* registro_;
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

private:
    void devolver(const std::string& dono) noexcept;

    mutable std::mutex mutex_;
    std::set<std::string> donos_;
};

}  // namespace zentrivo
