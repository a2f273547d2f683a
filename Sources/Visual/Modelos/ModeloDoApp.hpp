#pragma once

#include "Nucleo/Maquina/Ritmo.hpp"
#include "Visual/Modelos/AcoesDaMaquina.hpp"
#include "Visual/Modelos/NucleoDoApp.hpp"
#include "Visual/Modelos/Ponte.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo::visual {

using RetratoOpcional = std::optional<RetratoDaMaquina>;
using TextoOpcional = std::optional<std::string>;
using ListaDeVerificacao = std::vector<ItemDaVerificacao>;

// The open setup assistant as the window sees it. Its view model implements it; `comecar`
// returns at once (the assistant reaches the core through the bridge itself).
class AssistenteAberto : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void comecar(const std::string& pessoa) = 0;
};

// Builds a fresh assistant for the machine of that name.
using FabricaDoAssistente = std::function<std::unique_ptr<AssistenteAberto>(const std::string& maquina)>;

// The window model: the one object through which the window and the status-bar panel see the
// core, and the owner of the beat. Lives on the GUI thread and never calls the core there:
// every operation returns at once, its work runs on the bridge's workers, and its results are
// written back on the GUI thread (nothing is written once the model is gone). A write notifies
// only on a real change, so an equal snapshot redraws nothing.
//
// Operations interleave as they come (a beat, a refresh of an action, a sign-in); a later
// result overwrites an earlier one. Without a core every operation does nothing.
class ModeloDoApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tela tela READ tela WRITE definirTela NOTIFY telaMudou)
    Q_PROPERTY(zentrivo::visual::RetratoOpcional retrato READ retrato NOTIFY retratoMudou)
    Q_PROPERTY(zentrivo::visual::ListaDeVerificacao verificacao READ verificacao NOTIFY verificacaoMudou)
    Q_PROPERTY(zentrivo::visual::TextoOpcional motivo READ motivo NOTIFY motivoMudou)
    Q_PROPERTY(zentrivo::visual::AssistenteAberto* assistente READ assistente NOTIFY assistenteMudou)
    Q_PROPERTY(bool conectada READ conectada NOTIFY conectadaMudou)
    Q_PROPERTY(zentrivo::visual::TextoOpcional pessoa READ pessoa NOTIFY pessoaMudou)
    Q_PROPERTY(bool ocupado READ ocupado NOTIFY ocupadoMudou)
    Q_PROPERTY(bool entrando READ entrando NOTIFY entrandoMudou)
    Q_PROPERTY(zentrivo::visual::TextoOpcional avisoDaEntrada READ avisoDaEntrada NOTIFY avisoDaEntradaMudou)
    Q_PROPERTY(bool iniciando READ iniciando NOTIFY iniciandoMudou)
    Q_PROPERTY(bool precisaEntrar READ precisaEntrar NOTIFY precisaEntrarMudou)

public:
    // The screen selected in the window's sidebar; the raw value is its label.
    enum class Tela { inicio, maquina, custo, conta };
    Q_ENUM(Tela)
    static constexpr std::array<Tela, 4> todasAsTelas{Tela::inicio, Tela::maquina, Tela::custo, Tela::conta};

    // The name shown for a signed-in person whose name the Portal did not give.
    static constexpr std::string_view contaDoPortal = "Conta do Portal";

    // `nucleo` none: the application has no core (no valid build settings, or the machine
    // could not be made). `ponte` must outlive the model.
    ModeloDoApp(std::shared_ptr<NucleoDoApp> nucleo, Ponte& ponte, FabricaDoAssistente fabrica = nullptr, QObject* pai = nullptr);
    // Ends the beat (joining its thread after the step under way) and stops a sign-in.
    ~ModeloDoApp() override;

    bool temNucleo() const { return nucleo_ != nullptr; }
    Tela tela() const { return tela_; }
    void definirTela(Tela tela);
    const RetratoOpcional& retrato() const { return retrato_; }
    const ListaDeVerificacao& verificacao() const { return verificacao_; }
    const TextoOpcional& motivo() const { return motivo_; }
    AssistenteAberto* assistente() const { return assistente_; }
    bool conectada() const { return conectada_; }
    const TextoOpcional& pessoa() const { return pessoa_; }
    bool ocupado() const { return ocupado_; }
    bool entrando() const { return entrando_; }
    const TextoOpcional& avisoDaEntrada() const { return avisoDaEntrada_; }
    bool iniciando() const { return iniciando_; }
    // A core exists, the session was read, and no one is signed in.
    bool precisaEntrar() const { return nucleo_ && !iniciando_ && !conectada_; }
    // Whether the beat was started.
    bool ritmoIniciado() const { return ritmo_ != nullptr; }

    // The opening step: reads the session, prepares and registers the machine, refreshes,
    // opens the assistant when signed in without a project, and starts the beat once.
    void abrir();
    // Refreshes the snapshot and the reason.
    void atualizar();
    void abrirAssistente();
    // One extra tick, then a refresh.
    void tique();
    // The browser sign-in; nothing without a core or an opener, while one runs, or while the
    // opening step has not read the session.
    void entrar();
    // Abandons the sign-in under way; returns at once.
    void cancelarEntrada();
    void fecharAssistente();
    // A readiness check; the last to finish wins.
    void verificar();
    void sair();
    // The machine screen's actions, built anew on each call.
    AcoesDaMaquina acoes();

signals:
    void telaMudou();
    void retratoMudou();
    void verificacaoMudou();
    void motivoMudou();
    void assistenteMudou();
    void conectadaMudou();
    void pessoaMudou();
    void ocupadoMudou();
    void entrandoMudou();
    void avisoDaEntradaMudou();
    void iniciandoMudou();
    void precisaEntrarMudou();

private:
    // Runs `acao` on the cycle (nothing without one), then refreshes; `ocupado` meanwhile.
    void agir(AcaoNoCiclo acao);
    void iniciarRitmo();
    // Prepares the machine (its answer ignored), refreshes, then runs `depois`.
    void prepararEAtualizar(std::function<void()> depois = nullptr);
    void escrever(LeituraDaMaquina leitura);
    void definirRetrato(RetratoOpcional retrato);
    void definirVerificacao(ListaDeVerificacao verificacao);
    void definirMotivo(TextoOpcional motivo);
    void definirAssistente(AssistenteAberto* assistente);
    void definirConectada(bool conectada);
    void definirPessoa(TextoOpcional pessoa);
    void definirOcupado(bool ocupado);
    void definirEntrando(bool entrando);
    void definirAvisoDaEntrada(TextoOpcional aviso);
    void definirIniciando(bool iniciando);
    // Writes a field and signals only when the value changed; also re-signals precisaEntrar.
    template <typename T> void mudar(T& campo, T valor, void (ModeloDoApp::*sinal)());

    const std::shared_ptr<NucleoDoApp> nucleo_;
    Ponte& ponte_;
    const FabricaDoAssistente fabrica_;

    Tela tela_ = Tela::inicio;
    RetratoOpcional retrato_;
    ListaDeVerificacao verificacao_;
    TextoOpcional motivo_;
    QPointer<AssistenteAberto> assistente_;
    bool conectada_ = false;
    TextoOpcional pessoa_;
    bool ocupado_ = false;
    bool entrando_ = false;
    TextoOpcional avisoDaEntrada_;
    bool iniciando_;

    // Asked when the sign-in is cancelled or the model goes.
    std::stop_source entrada_;
    std::unique_ptr<Ritmo> ritmo_;
};

// The label of a screen ("Início", "Máquina", "Custo", "Conta").
std::string_view rawValue(ModeloDoApp::Tela tela);
// The screen whose label is exactly `texto`.
std::optional<ModeloDoApp::Tela> telaDe(std::string_view texto);

}  // namespace zentrivo::visual
