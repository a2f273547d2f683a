/*
 * Runs the window's operations as background jobs on the core and brings their results back into
 * observable fields. Each job holds its own shared pointer to the core, so the core stays alive
 * until the job ends even if the model goes first. Results pass through `mudar`, which compares,
 * stores and signals. Opening is a chain: the session is read, then the machine is entered and
 * read, and then the beat starts and keeps feeding readings through the same `escrever` as the
 * other operations.
 */
#include "Visual/Modelos/ModeloDoApp.hpp"

#include "Nucleo/Base/Registro.hpp"

#include <utility>

namespace zentrivo::visual {

namespace {

const Logger& log() { return Registro::canal<"janela">(); }

// Runs a step whose failure the window ignores (the machine keeps its reason text).
template <typename F> void ignorandoFalhas(std::string_view passo, F&& f) {
    try {
        f();
    } catch (...) {
        log().aviso("{} falhou: {}", passo, textoDaFalha(std::current_exception()));
    }
}

// The outcome of a sign-in with the project check that follows it. Both are gathered on the worker
// so that the GUI callback can choose the next screen without calling the core.
struct Entrada {
    ResultadoDaEntrada resultado;
    bool temProjeto = false;
};

struct LeituraDaSessao {
    bool conectada = false;
    std::optional<std::string> pessoa;
};

struct Abertura {
    LeituraDaMaquina leitura;
    bool temProjeto = false;
};

}  // namespace

std::string_view rawValue(ModeloDoApp::Tela tela) {
    switch (tela) {
    case ModeloDoApp::Tela::inicio: return "Início";
    case ModeloDoApp::Tela::maquina: return "Máquina";
    case ModeloDoApp::Tela::custo: return "Custo";
    // Breaks out to the final return, which also gives a value for a number outside the enum.
    case ModeloDoApp::Tela::conta: break;
    }
    return "Conta";
}

std::optional<ModeloDoApp::Tela> telaDe(std::string_view texto) {
    for (auto t : ModeloDoApp::todasAsTelas)
        if (rawValue(t) == texto) return t;
    return std::nullopt;
}

// `iniciando_` starts true only with a core: `abrir()` is what clears it, and without a core it
// returns at once, so the flag would stay set.
ModeloDoApp::ModeloDoApp(std::shared_ptr<NucleoDoApp> nucleo, Ponte& ponte, FabricaDoAssistente fabrica, QObject* pai)
    : QObject(pai), nucleo_(std::move(nucleo)), ponte_(ponte), fabrica_(std::move(fabrica)), iniciando_(nucleo_ != nullptr) {}

ModeloDoApp::~ModeloDoApp() {
    // Asked before the beat is ended, which can block on its thread, so a sign-in under way winds
    // down in the meantime.
    entrada_.request_stop();
    if (ritmo_) ritmo_->encerrar();
}

// Stops the work while the model stays alive. `parado_` makes it final: an opening still under way
// can no longer start the beat, and `entrar()` refuses new sign-ins.
void ModeloDoApp::parar() {
    parado_ = true;
    entrada_.request_stop();
    if (ritmo_) ritmo_->parar();
}

template <typename T> void ModeloDoApp::mudar(T& campo, T valor, void (ModeloDoApp::*sinal)()) {
    if (campo == valor) return;
    // `precisaEntrar()` is derived from other fields, so it is sampled on both sides of the write.
    // With a core and no one signed in, clearing `iniciando_` turns it from false to true, and
    // `precisaEntrarMudou` follows `iniciandoMudou`.
    const bool antes = precisaEntrar();
    campo = std::move(valor);
    emit(this->*sinal)();
    if (precisaEntrar() != antes) emit precisaEntrarMudou();
}

void ModeloDoApp::definirTela(Tela tela) { mudar(tela_, tela, &ModeloDoApp::telaMudou); }
void ModeloDoApp::definirRetrato(RetratoOpcional retrato) { mudar(retrato_, std::move(retrato), &ModeloDoApp::retratoMudou); }
void ModeloDoApp::definirVerificacao(ListaDeVerificacao verificacao) {
    mudar(verificacao_, std::move(verificacao), &ModeloDoApp::verificacaoMudou);
}
void ModeloDoApp::definirMotivo(TextoOpcional motivo) { mudar(motivo_, std::move(motivo), &ModeloDoApp::motivoMudou); }
void ModeloDoApp::definirConectada(bool conectada) { mudar(conectada_, conectada, &ModeloDoApp::conectadaMudou); }
void ModeloDoApp::definirPessoa(TextoOpcional pessoa) { mudar(pessoa_, std::move(pessoa), &ModeloDoApp::pessoaMudou); }
void ModeloDoApp::definirOcupado(bool ocupado) { mudar(ocupado_, ocupado, &ModeloDoApp::ocupadoMudou); }
void ModeloDoApp::definirEntrando(bool entrando) { mudar(entrando_, entrando, &ModeloDoApp::entrandoMudou); }
void ModeloDoApp::definirAvisoDaEntrada(TextoOpcional aviso) {
    mudar(avisoDaEntrada_, std::move(aviso), &ModeloDoApp::avisoDaEntradaMudou);
}
void ModeloDoApp::definirIniciando(bool iniciando) { mudar(iniciando_, iniciando, &ModeloDoApp::iniciandoMudou); }

// Passing nullptr closes the assistant. The field changes before the signal, so listeners already
// read the new value while the old object still exists.
void ModeloDoApp::definirAssistente(AssistenteAberto* assistente) {
    if (assistente_ == assistente) return;
    // The view may be inside one of the old assistant's signals: it goes on the next turn.
    if (assistente_) assistente_->deleteLater();
    assistente_ = assistente;
    emit assistenteMudou();
}

// These are two separate notifications: a listener of `retratoMudou` still reads the previous
// reason.
void ModeloDoApp::escrever(LeituraDaMaquina leitura) {
    definirRetrato(std::move(leitura.retrato));
    definirMotivo(std::move(leitura.motivo));
}

// Uses two jobs, one started from the other's callback, so that the window learns whether anyone
// is signed in without waiting for the machine to be entered.
void ModeloDoApp::abrir() {
    if (!nucleo_) return;
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this,
        [n](std::stop_token parar) {
            bool conectada = n->retomarSessao(parar);
            return LeituraDaSessao{conectada, n->pessoa()};
        },
        [this, n](Resultado<LeituraDaSessao> sessao) {
            if (sessao.ok()) {
                definirConectada(sessao->conectada);
                definirPessoa(sessao->pessoa);
            }
            // Cleared after the session fields are written; the other way round, `precisaEntrar()`
            // would turn true for a moment for a person who is signed in. It is also cleared after
            // a failed reading, or `entrar()` would keep refusing.
            definirIniciando(false);
            ponte_.emSegundoPlano(
                this,
                [n] {
                    ignorandoFalhas("a entrada da máquina", [&] { n->entrarNaMaquina(); });
                    LeituraDaMaquina leitura = n->ler();
                    return Abertura{std::move(leitura), n->temProjeto()};
                },
                [this](Resultado<Abertura> abertura) {
                    if (abertura.ok()) {
                        escrever(std::move(abertura->leitura));
                        // Tests the field as it is now, not the session read earlier: a sign-in or
                        // sign-out may have finished between the two jobs.
                        if (conectada_ && !abertura->temProjeto) abrirAssistente();
                    } else {
                        log().erro("a abertura falhou: {}", abertura.erro());
                    }
                    // Runs even when the opening failed, so that the beat can still bring in later
                    // readings.
                    iniciarRitmo();
                });
        });
}

void ModeloDoApp::iniciarRitmo() {
    // The opening's callback can arrive after `parar()`, which found no beat to stop; `parado_`
    // keeps one from starting then.
    if (ritmo_ || !nucleo_ || parado_) return;
    auto n = nucleo_;
    // The steps capture the core and not the model, because they run off the GUI thread. Only
    // `relatar` touches the model, and it goes through the bridge's poster to write on the GUI
    // thread.
    ritmo_ = std::make_unique<Ritmo>(n->relogio(), Ritmo::Passos{
                                                       .tique = [n] { n->tique(); },
                                                       .ler = [n] { return n->ler(); },
                                                       .intervaloMin = [n] { return n->intervaloMin(); },
                                                       .relatar = ponte_.postador<LeituraDaMaquina>(
                                                           this, [this](LeituraDaMaquina l) { escrever(std::move(l)); }),
                                                   });
    ritmo_->iniciar();
}

void ModeloDoApp::atualizar() {
    if (!nucleo_) return;
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this, [n] { return n->ler(); },
        [this](Resultado<LeituraDaMaquina> leitura) {
            // A failed reading leaves the last snapshot and reason in place.
            if (leitura.ok()) escrever(std::move(*leitura));
        });
}

void ModeloDoApp::abrirAssistente() {
    if (!nucleo_ || !fabrica_) return;
    std::unique_ptr<AssistenteAberto> novo = fabrica_(nucleo_->nome());
    // A factory that builds nothing leaves the current assistant open.
    if (!novo) return;
    // Ownership passes from the unique pointer to the Qt parent, so the assistant goes with the
    // model unless it is replaced earlier.
    AssistenteAberto* assistente = novo.release();
    assistente->setParent(this);
    definirAssistente(assistente);
    // Started last, once the window has been told of the assistant and can follow its first
    // changes.
    assistente->comecar(pessoa_.value_or(std::string(contaDoPortal)));
}

void ModeloDoApp::tique() {
    if (!nucleo_) return;
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this,
        [n] {
            // A failed tick is only logged, so the reading below is still taken and shown.
            ignorandoFalhas("o tique", [&] { n->tique(); });
            return n->ler();
        },
        [this](Resultado<LeituraDaMaquina> leitura) {
            if (leitura.ok()) escrever(std::move(*leitura));
        });
}

void ModeloDoApp::entrar() {
    if (!nucleo_ || !nucleo_->temNavegador() || entrando_ || iniciando_ || parado_) return;
    definirEntrando(true);
    definirAvisoDaEntrada(std::nullopt);
    // A stop source stays stopped once asked, so reusing the one from a cancelled attempt would
    // end this attempt at once. The job takes a copy, which shares its state with the member; that
    // is how `cancelarEntrada()` reaches it.
    entrada_ = std::stop_source();
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this,
        [n, entrada = entrada_](std::stop_token parar) mutable {
            // Ended by a cancel, by the model going, or by the application's end.
            std::stop_callback repassar(parar, [&entrada] { entrada.request_stop(); });
            Entrada e{n->entrar(entrada.get_token())};
            // The project is asked for only after a successful sign-in; for other outcomes the
            // flag keeps its false default.
            if (std::holds_alternative<ResultadoDaEntrada::Entrou>(e.resultado.valor)) e.temProjeto = n->temProjeto();
            return e;
        },
        [this, n](Resultado<Entrada> entrada) {
            if (!entrada.ok()) {
                definirAvisoDaEntrada("Não foi possível entrar: " + entrada.erro());
                definirEntrando(false);
                return;
            }
            const auto& valor = entrada->resultado.valor;
            if (const auto* entrou = std::get_if<ResultadoDaEntrada::Entrou>(&valor)) {
                definirConectada(true);
                definirPessoa(entrou->nome.value_or(std::string(contaDoPortal)));
                // Without a project there is nothing to prepare yet: the assistant takes over, and
                // `fecharAssistente()` does the preparation when it closes.
                if (!entrada->temProjeto) {
                    abrirAssistente();
                    definirEntrando(false);
                    return;
                }
                // `entrando` stays set until the preparation and the reading end, so a second
                // sign-in is refused during them too.
                prepararEAtualizar([this] { definirEntrando(false); });
                return;
            }
            if (const auto* recusada = std::get_if<ResultadoDaEntrada::Recusada>(&valor)) {
                definirAvisoDaEntrada("O Portal recusou a entrada: " + recusada->texto + " Resolva a causa e entre de novo.");
            } else if (std::holds_alternative<ResultadoDaEntrada::NaoPareada>(valor)) {
                definirAvisoDaEntrada("Esta máquina (" + n->nome() +
                                      ") não está cadastrada no seu nome. Peça ao administrador do Portal "
                                      "o cadastro dela no seu nome, ativa no projeto, e entre de novo.");
            }
            // Outcomes not named above, such as a cancel, end here with no notice.
            definirEntrando(false);
        });
}

void ModeloDoApp::cancelarEntrada() {
    // The waiting sign-in sees the stop and ends as cancelled; nothing here waits for it.
    if (nucleo_ && nucleo_->temNavegador()) entrada_.request_stop();
}

void ModeloDoApp::prepararEAtualizar(std::function<void()> depois) {
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this,
        [n] {
            ignorandoFalhas("a preparação", [&] { n->preparar(); });
            return n->ler();
        },
        [this, depois = std::move(depois)](Resultado<LeituraDaMaquina> leitura) {
            if (leitura.ok()) escrever(std::move(*leitura));
            // Runs even when the reading failed; `entrar()` depends on it to clear `entrando`.
            if (depois) depois();
        });
}

// The session is read again from the core, not assumed, because the fields may be out of date by
// the time the assistant closes. The preparation follows even if that reading fails.
void ModeloDoApp::fecharAssistente() {
    definirAssistente(nullptr);
    if (!nucleo_) return;
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this,
        [n] {
            return LeituraDaSessao{n->conectada(), n->pessoa()};
        },
        [this](Resultado<LeituraDaSessao> sessao) {
            if (sessao.ok()) {
                definirConectada(sessao->conectada);
                definirPessoa(sessao->pessoa);
            }
            prepararEAtualizar();
        });
}

void ModeloDoApp::verificar() {
    if (!nucleo_) return;
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this, [n] { return n->verificacao(); },
        [this](Resultado<ListaDeVerificacao> lista) {
            // A failed check keeps the previous list.
            if (lista.ok()) definirVerificacao(std::move(*lista));
            else log().erro("a verificação falhou: {}", lista.erro());
        });
}

void ModeloDoApp::sair() {
    if (!nucleo_) return;
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this,
        [n](std::stop_token parar) {
            // Locally the person is signed out whatever the Portal answers.
            ignorandoFalhas("a saída", [&] { n->sair(parar); });
            // Comes after the sign-out, so that the machine is prepared and read in its signed-out
            // state.
            ignorandoFalhas("a preparação", [&] { n->preparar(); });
            return n->ler();
        },
        [this](Resultado<LeituraDaMaquina> leitura) {
            if (leitura.ok()) escrever(std::move(*leitura));
            // The session fields are cleared whether or not the reading succeeded, and any open
            // assistant closes with them.
            definirConectada(false);
            definirPessoa(std::nullopt);
            definirAssistente(nullptr);
        });
}

void ModeloDoApp::agir(AcaoNoCiclo acao) {
    if (!nucleo_) return;
    // Not checked first: actions may overlap, and the first to end clears the flag.
    definirOcupado(true);
    auto n = nucleo_;
    ponte_.emSegundoPlano(
        this,
        [n, acao = std::move(acao)] {
            // The failure is logged and the reading still follows, so the screen shows the state
            // the cycle is really in.
            ignorandoFalhas("a ação no ciclo", [&] { n->agir(acao); });
            return n->ler();
        },
        [this](Resultado<LeituraDaMaquina> leitura) {
            if (leitura.ok()) escrever(std::move(*leitura));
            definirOcupado(false);
        });
}

AcoesDaMaquina ModeloDoApp::acoes() {
    // The pointer turns null when the model is destroyed, so actions a screen still holds then do
    // nothing.
    QPointer<ModeloDoApp> m(this);
    return AcoesDaMaquina{
        .pausar =
            [m] {
                if (m) m->agir({AcaoNoCiclo::Pausar{}});
            },
        .retomar =
            [m] {
                if (m) m->agir({AcaoNoCiclo::Retomar{}});
            },
        .rodarCiclo =
            [m] {
                // Goes through `tique()` and not `agir()`, so an extra cycle does not raise
                // `ocupado`.
                if (m) m->tique();
            },
        .verificar =
            [m] {
                if (m) m->verificar();
            },
        .mudarAgentes =
            [m](AgentesConfig agentes) {
                if (m) m->agir({AcaoNoCiclo::DefinirAgentes{agentes}});
            },
        .decidirResposta =
            [m](const std::string& id, bool confirmar) {
                if (m) m->agir({AcaoNoCiclo::DecidirResposta{id, confirmar}});
            },
    };
}

}  // namespace zentrivo::visual
