#pragma once

#include "Nucleo/Atualizacao/Atualizador.hpp"
#include "Nucleo/Atualizacao/Delegado.hpp"
#include "Nucleo/Composicao/Composicao.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Portal/Navegador.hpp"
#include "Visual/Bandeja/Bandeja.hpp"
#include "Visual/Bandeja/RotuloNativo.hpp"
#include "Visual/Modelos/EstadoDaAtualizacao.hpp"
#include "Visual/Modelos/ModeloDoApp.hpp"
#include "Visual/Modelos/PedidoDeJanela.hpp"
#include "Visual/Modelos/Ponte.hpp"
#include "Visual/Telas/JanelaNativa.hpp"

#include <nlohmann/json.hpp>

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace zentrivo::nativo {

// What the start-up takes from its surroundings. The program fills it from the install tree
// and the environment (`doPrograma`); the whole-application tests point it at their fakes.
struct EntornoDoAplicativo {
    nlohmann::json info = nlohmann::json::object();  // the build settings (montagem.json)
    std::filesystem::path pastaDeDados = {};
    std::optional<std::filesystem::path> projetos = std::nullopt;  // the install tree's "projetos"
    AjustesDaComposicao composicao = {};
    // Tests point the machine's vendor clients and agent runner at their fakes here.
    std::function<void(AjustesDaMaquina&)> ajustarMaquina = nullptr;
    // Opens an address in the person's browser without waiting; none: xdg-open.
    NavegadorDoSistema::Abrir abrirEndereco = nullptr;
    // The updater; none: the feed's when updates are on for this program (see seLigado).
    std::function<std::shared_ptr<Atualizador>(AtualizadorDoFeed::Ajustes)> fazerAtualizador = nullptr;
    // The bridge's workers.
    std::size_t trabalhadores = 4;
    // The status-bar host's watch and the item; none: the session bus's watcher and the
    // system's item.
    std::function<std::unique_ptr<visual::VigiaDaBandeja>()> vigiaDaBandeja = nullptr;
    visual::FabricaDoItem itemDaBandeja = {};
    // Runs after the core is built and before the status-bar item and the window are (the
    // program waits here for its fonts, registered meanwhile on another thread). What it throws
    // ends what was built in order and leaves the constructor.
    std::function<void()> antesDasCenas = nullptr;

    // The build setting that names the lab file (the fakes of the tests, see abrirLaboratorio).
    static constexpr std::string_view chaveDoLaboratorio = "Laboratorio";

    // From the install tree and the environment; in a lab build, pointed at the lab.
    static EntornoDoAplicativo doPrograma();

    // Only when the build settings name the "laboratorio" environment: the lab file named by
    // `chaveDoLaboratorio` points the program at the fakes of the tests (the transport trusts
    // only their authority, Jira and Microsoft are reached at their addresses, the agent tools
    // are looked for in their home folder), logged once. Any other build ignores the setting
    // (logged). A lab file that cannot be used leaves the program without its core, never half
    // on the fakes.
    void abrirLaboratorio();
};

// The application: its one composition root. Builds, in this order, the update delegate, the
// build settings, the core (composition and machine), the browser opener and the window model,
// starts the model's opening step, then the status-bar item and the main window, which opens
// at once. Lives on the GUI thread.
//
// Quitting takes one path whatever asks for it (the panel, Ctrl+Q, a signal, an update's
// relaunch): the beat and a sign-in are stopped, the machine is ended, the bridge's workers
// are waited for (bounded), the machine is dropped off the GUI thread, and `aoTerminar` runs
// (the program releases its single-instance lock and leaves the event loop).
class Aplicativo : public QObject {
    Q_OBJECT

public:
    // The longest the quit waits for the machine to end and the workers to return.
    static constexpr std::chrono::seconds esperaAoSair{20};
    // The argument of a start that follows an update's switch: the program it replaces may
    // still hold the single-instance lock while it ends.
    static constexpr std::string_view opcaoAposAtualizar = "--apos-atualizar";

    explicit Aplicativo(EntornoDoAplicativo entorno, QObject* pai = nullptr);
    ~Aplicativo() override;

    visual::ModeloDoApp& modelo() { return *modelo_; }
    Delegado& delegado() { return *delegado_; }
    visual::PedidoDeJanela& pedido() { return pedido_; }
    visual::Ponte& ponte() { return *ponte_; }
    visual::JanelaNativa& janela() { return *janela_; }
    visual::RotuloNativo& rotulo() { return *rotulo_; }
    // None: no valid build settings, or the machine could not be made.
    const std::shared_ptr<Maquina>& maquina() const { return maquina_; }
    std::shared_ptr<Relogio> relogio() const { return composicao_.relogio; }

    // Runs after every quit step; idempotent through `sair`.
    void aoTerminar(std::function<void()> acao) { aoTerminar_ = std::move(acao); }
    // The come-back action: asks for the window (the program shows and raises it).
    void trazerJanela();
    // The one quit path. Idempotent; returns when everything is ended.
    void sair();
    bool saindo() const { return saindo_; }

signals:
    // The window must come to the front (a second launch, a finished browser sign-in).
    void janelaPedida();

private:
    void montarNucleo(const EntornoDoAplicativo& entorno);
    void montarAtualizador(const EntornoDoAplicativo& entorno);
    void montarCenas(const EntornoDoAplicativo& entorno);
    void registrarItemDeLogin();
    void reiniciar(const std::filesystem::path& programa);

    visual::PedidoDeJanela pedido_;
    std::unique_ptr<visual::Ponte> ponte_;
    Composicao composicao_;
    std::unique_ptr<Delegado> delegado_;
    std::shared_ptr<Atualizador> atualizador_;
    std::shared_ptr<Maquina> maquina_;
    std::shared_ptr<NavegadorDoSistema> navegador_;
    std::unique_ptr<visual::ModeloDoApp> modelo_;
    std::unique_ptr<visual::AtualizacaoDoDelegado> atualizacao_;
    std::unique_ptr<visual::RotuloNativo> rotulo_;
    std::unique_ptr<visual::JanelaNativa> janela_;
    std::function<void()> aoTerminar_;
    bool saindo_ = false;
};

}  // namespace zentrivo::nativo
