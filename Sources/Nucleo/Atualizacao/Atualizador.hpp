#pragma once

#include "Nucleo/Atualizacao/ArvoreDeVersoes.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace zentrivo {

// What the updater tells about an update it made ready.
struct ItemDeAtualizacao {
    bool critico = false;
    std::string versaoDeExibicao;

    bool operator==(const ItemDeAtualizacao&) const = default;
};

// The updater as the delegate sees it.
class Atualizador {
public:
    virtual ~Atualizador() = default;
    // Asks for a check now, without waiting for it and without any window; a request while a
    // check runs is dropped.
    virtual void verificarEmSegundoPlano() = 0;
};

// The updater of our own. It reads a signed document from the Portal's feed:
//   {"versaoformato":1,"manifesto":"<Base64 of the manifest's bytes>","assinatura":"<Base64>"}
// (or 204, or {} when there is nothing new). The Ed25519 signature covers the manifest's exact
// bytes; the manifest (Atualizacao::Manifesto) names the package, its SHA-256 and size. Every
// refusal is logged and offers nothing. An acceptable offer is downloaded into a private file
// beside the version trees, checked, unpacked and staged as versoes/<versao>; then the
// will-install callback receives the item and the install action (switch the current link,
// then `reiniciar` with the program the link now reaches).
class AtualizadorDoFeed final : public Atualizador, public std::enable_shared_from_this<AtualizadorDoFeed> {
public:
    // The will-install callback. Called on the updater's thread: the program hands it to the
    // delegate's thread. The answer true means the delegate takes charge of installing.
    using AoPreparar = std::function<bool(const ItemDeAtualizacao&, std::function<void()> instalar)>;

    struct Ajustes {
        std::shared_ptr<Rede> rede = nullptr;
        std::shared_ptr<Relogio> relogio = nullptr;
        std::string feed = {};         // the whole feed address
        std::string chave = {};        // the raw Ed25519 public key, 32 bytes
        std::string versaoAtual = {};  // the running program's version
        std::string arquitetura = {};  // as uname names it ("x86_64", "aarch64")
        ArvoreDeVersoes arvore{std::filesystem::path{}};
        AoPreparar aoPreparar = {};
        // Runs after the switch, with the program to start: the program's orderly quit and relaunch.
        std::function<void(const std::filesystem::path& programa)> reiniciar = {};
        std::chrono::seconds primeiraVerificacao{60};
        std::chrono::seconds intervalo{86400};
    };

    // The updater when updates are on for this program, else nothing (and the reason logged):
    // Atualizacao::ligada(info), "ChaveDeAtualizacao" the Base64 of exactly 32 bytes, and the
    // program running from a per-user tree (`arvore`; none for a system install or the build
    // tree). `ajustes`' feed, key and version are filled from `info`.
    static std::shared_ptr<AtualizadorDoFeed> seLigado(const nlohmann::json& info, std::optional<ArvoreDeVersoes> arvore,
                                                       Ajustes ajustes);

    // Made through std::make_shared: the install action holds the updater weakly.
    explicit AtualizadorDoFeed(Ajustes ajustes);
    ~AtualizadorDoFeed() override;
    AtualizadorDoFeed(const AtualizadorDoFeed&) = delete;
    AtualizadorDoFeed& operator=(const AtualizadorDoFeed&) = delete;

    // Cleans the tree's leftovers and starts the background thread: a check after
    // `primeiraVerificacao`, then one every `intervalo`. Once only.
    void iniciar();
    // Stops and joins the background thread; a running check is stopped. Idempotent.
    void encerrar();

    void verificarEmSegundoPlano() override;

    enum class Resultado {
        nada,         // nothing new (204, {}, or the version already offered in this run)
        oferecida,    // staged and handed to the callback
        recusada,     // refused (logged)
        falhou,       // the feed or the package could not be fetched or staged (logged)
        emAndamento,  // another check was running: this one did nothing
    };
    // One whole check on the calling thread. At most one runs at a time.
    Resultado verificar(std::stop_token parar = {});

private:
    Resultado verificarUma(std::stop_token parar);
    void instalar(const std::string& versao);
    void laco(std::stop_token parar);

    Ajustes a_;
    std::atomic<bool> verificando_{false};
    std::mutex mutex_;
    std::stop_source* acordador_ = nullptr;  // ends the background thread's current wait
    bool pedido_ = false;                    // a check asked before the thread waited
    std::optional<std::string> oferecida_;   // the version already offered in this run
    std::jthread laco_;
};

}  // namespace zentrivo
