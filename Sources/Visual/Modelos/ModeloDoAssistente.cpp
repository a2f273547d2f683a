/*
 * Drives the setup assistant from choosing a project to saving the agents. Service calls go
 * through `chamar`, which runs them on the bridge's workers and hands the answer to a callback;
 * the callback writes fields through `mudar`, and `mudou` names the field that changed. The chosen
 * project and the imported one are kept apart, and the steps after the project step open only
 * while the two agree. `Andamento` carries the progress line the person sees, and most operations
 * set it at the start and replace it at the end.
 */
#include "Visual/Modelos/ModeloDoAssistente.hpp"

#include "Nucleo/Base/ParadaConjunta.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"

#include <algorithm>
#include <utility>

namespace zentrivo::visual {

namespace {

// What the import reads of the machine once the project is in.
struct Importacao {
    std::string mensagem;
    AgentesConfig agentes;
    bool temTeams = false;
    bool clonado = false;
    bool microsoftConectada = false;
};

struct Releitura {
    ModeloDoAssistente::Ferramentas ferramentas;
    bool microsoftConectada = false;
};

// The end of a Microsoft sign-in. No `erro` means the wait succeeded; the stored sign-in is read
// in both cases.
struct FimDoLogin {
    std::optional<std::string> erro;
    bool microsoftConectada = false;
};

constexpr std::string_view prefixoDoLogin = "O login Microsoft não foi concluído: ";

}  // namespace

std::string_view nome(ModeloDoAssistente::Passo passo) {
    using P = ModeloDoAssistente::Passo;
    switch (passo) {
    case P::entrar: return "Entrar";
    case P::projeto: return "Projeto";
    case P::configuracoes: return "Configurações";
    case P::agentes: return "Agentes em paralelo";
    case P::verificacao: return "Verificação";
    case P::concluido: break;
    }
    return "Concluído";
}

std::optional<ModeloDoAssistente::Passo> ModeloDoAssistente::passoDe(int valor) {
    // Checked before the cast, so that 0 or 7 gives nothing and not an enum value that matches no
    // step.
    if (valor < 1 || valor > 6) return std::nullopt;
    return static_cast<Passo>(valor);
}

// The agents start at the cycle's default and are replaced by the machine's own numbers after an
// import.
ModeloDoAssistente::ModeloDoAssistente(std::shared_ptr<ServicoDoAssistente> servico, std::string maquina, Ponte& ponte,
                                       QObject* pai)
    : servico_(std::move(servico)), maquina_(std::move(maquina)), ponte_(ponte), paralelo_(EstadoDoCiclo::padrao) {
    setParent(pai);
}

ModeloDoAssistente::~ModeloDoAssistente() {
    // Calls still running end early; their answers are dropped by the bridge.
    parada_.request_stop();
}

// Listeners run after the field holds its new value, and an equal value signals nothing.
template <typename T> void ModeloDoAssistente::mudar(T& campo, T valor, Campo qual) {
    if (campo == valor) return;
    campo = std::move(valor);
    emit mudou(qual);
}

// The job keeps the service alive through its own shared pointer and stops when either the
// bridge's token or the model's asks. It dereferences the service without a test, so callers must
// check `servico_` first. `trabalho` runs on the worker and must not touch the model; `aoTerminar`
// may.
template <typename Trabalho, typename AoTerminar> void ModeloDoAssistente::chamar(Trabalho trabalho, AoTerminar aoTerminar) {
    ponte_.emSegundoPlano(
        this,
        [s = servico_, meu = parada_.get_token(), trabalho = std::move(trabalho)](std::stop_token executor) mutable {
            ParadaConjunta parar(executor, meu);
            return trabalho(*s, parar.token());
        },
        std::move(aoTerminar));
}

// --- Derived values ---

std::optional<ProjetoDaPessoa> ModeloDoAssistente::projeto() const {
    // Only the key is stored, and the project is looked up on each call, so a key that has left
    // the list gives nothing.
    if (!escolhido_) return std::nullopt;
    auto it = std::find_if(projetos_.begin(), projetos_.end(), [&](const ProjetoDaPessoa& p) { return p.chave == *escolhido_; });
    if (it == projetos_.end()) return std::nullopt;
    return *it;
}

RegrasDoAssistente::Situacoes ModeloDoAssistente::situacoes() const {
    RegrasDoAssistente::Situacoes r;
    for (Ferramenta f : todasAsFerramentas) {
        auto it = ferramentas_.find(f);
        // A tool missing from the survey is passed on as empty instead of being skipped, so the
        // result has an entry for every tool.
        std::optional<FerramentaLocal> local;
        if (it != ferramentas_.end()) local = it->second;
        r[f] = RegrasDoAssistente::situacao(true, local);
    }
    return r;
}

std::int64_t ModeloDoAssistente::total() const { return RegrasDoAssistente::total(paralelo_, ativas_); }

// The reasons that keep the setup from ending; `concluir()` goes ahead only when the list is
// empty.
std::vector<std::string> ModeloDoAssistente::bloqueios() const {
    return RegrasDoAssistente::bloqueios(paralelo_, ativas_, situacoes(), faltaMicrosoft());
}

// --- Written by the screen ---

void ModeloDoAssistente::definirEscolhido(std::optional<std::string> chave) {
    mudar(escolhido_, std::move(chave), Campo::escolhido);
}

void ModeloDoAssistente::alternar(Ferramenta ferramenta) {
    RegrasDoAssistente::Liberadas novas = ativas_;
    // `erase` returns how many entries it removed, so 0 means the tool was off and is now added.
    // Working on a copy lets `mudar` see the difference and signal it.
    if (!novas.erase(ferramenta)) novas.insert(ferramenta);
    mudar(ativas_, std::move(novas), Campo::ativas);
}

void ModeloDoAssistente::definirParalelo(AgentesConfig paralelo) {
    // The machine keeps at most 32 per tool: what is shown is what will be saved.
    mudar(paralelo_, paralelo.limitado(), Campo::paralelo);
}

// --- Operations ---

void ModeloDoAssistente::comecar(const std::string& pessoa) {
    // Set before the step, because `ir()` refuses the steps after `entrar` while there is no
    // person.
    mudar(pessoa_, std::optional<std::string>(pessoa), Campo::pessoa);
    definirPasso(Passo::projeto);
    carregarProjetos();
}

bool ModeloDoAssistente::ir(Passo passo) {
    // The last step cannot be chosen here; `concluir()` sets it itself.
    if (passo == Passo::concluido || ocupado()) return false;
    if (passo > Passo::entrar && !pessoa_) return false;
    // After an import the selection may move on to another project, which the machine does not
    // serve: the later steps would name it. They wait until the imported one is chosen again.
    if (passo > Passo::projeto && !importadoEscolhido()) return false;
    // Clears the previous step's message so that it does not show under the new one.
    definirAndamento({});
    definirPasso(passo);
    return true;
}

void ModeloDoAssistente::carregarProjetos() {
    if (!servico_) return;
    chamar([](ServicoDoAssistente& s, std::stop_token parar) { return s.projetos(parar); },
           [this](Resultado<std::vector<ProjetoDaPessoa>> lista) {
               if (!lista.ok()) {
                   definirAndamento(Andamento::erro("Não consegui ler os projetos: " + lista.erro()));
                   return;
               }
               mudar(projetos_, std::move(*lista), Campo::projetos);
               // Depends on the new list being in place already, since `projeto()` searches it. A
               // choice still listed is kept; with B chosen and a new list of A and C, the choice
               // moves to A, and an empty list clears it.
               if (!projeto())
                   definirEscolhido(projetos_.empty() ? std::nullopt : std::optional<std::string>(projetos_.front().chave));
               definirAndamento({});
           });
}

void ModeloDoAssistente::importar() {
    std::optional<ProjetoDaPessoa> p = projeto();
    if (!servico_ || !p) return;
    definirAndamento(Andamento::ocupado("Importando o projeto…"));
    chamar(
        [chave = p->chave](ServicoDoAssistente& s, std::stop_token parar) {
            Importacao i;
            // Comes first because the readings below describe the machine as the import leaves it.
            // If any of them throws, the whole import is reported as failed.
            i.mensagem = s.importar(chave, parar);
            i.agentes = s.agentes();
            i.temTeams = s.temTeams();
            i.clonado = s.clonado();
            i.microsoftConectada = s.microsoftConectada();
            return i;
        },
        [this, chave = p->chave](Resultado<Importacao> i) {
            if (!i.ok()) {
                definirAndamento(Andamento::erro("O projeto não foi importado: " + i.erro()));
                return;
            }
            // Records the key captured at the start, not the current choice, which may have moved
            // while the import ran.
            mudar(importado_, std::optional<std::string>(chave), Campo::importado);
            definirParalelo(i->agentes);
            mudar(temTeams_, i->temTeams, Campo::temTeams);
            mudar(clonado_, i->clonado, Campo::clonado);
            definirMicrosoftConectada(i->microsoftConectada);
            // The survey may take up to a minute; the line stays busy meanwhile.
            chamar([](ServicoDoAssistente& s, std::stop_token parar) { return s.ferramentas(parar); },
                   [this, mensagem = std::move(i->mensagem)](Resultado<Ferramentas> f) {
                       // A failed survey does not undo the import: the tools shown stay as they
                       // were and the assistant still moves on.
                       if (f.ok()) definirFerramentas(std::move(*f));
                       definirPasso(Passo::configuracoes);
                       definirAndamento(Andamento::ok(mensagem));
                   });
        });
}

// A quiet refresh: it leaves the progress line alone, and a failure keeps what was shown.
void ModeloDoAssistente::verificarFerramentas() {
    if (!servico_) return;
    chamar(
        [](ServicoDoAssistente& s, std::stop_token parar) {
            Releitura r;
            r.ferramentas = s.ferramentas(parar);
            r.microsoftConectada = s.microsoftConectada();
            return r;
        },
        [this](Resultado<Releitura> r) {
            if (!r.ok()) return;
            definirFerramentas(std::move(r->ferramentas));
            definirMicrosoftConectada(r->microsoftConectada);
        });
}

// The survey follows a failed installation as well as a successful one, so the tools shown come
// from the machine and not from the reported outcome.
void ModeloDoAssistente::instalar(Ferramenta ferramenta) {
    if (!servico_) return;
    const std::string nomeDaFerramenta(nome(ferramenta));
    definirAndamento(Andamento::ocupado("Instalando o " + nomeDaFerramenta + "…"));
    chamar([ferramenta](ServicoDoAssistente& s, std::stop_token parar) { s.instalar(ferramenta, parar); },
           [this, nomeDaFerramenta](Resultado<Nada> r) {
               definirAndamento(
                   r.ok() ? Andamento::ok(nomeDaFerramenta + " instalado. Falta entrar com o seu usuário do fabricante.")
                          : Andamento::erro("O " + nomeDaFerramenta + " não foi instalado: " + r.erro()));
               // The outcome is already shown: the screen is not busy during this survey.
               chamar([](ServicoDoAssistente& s, std::stop_token parar) { return s.ferramentas(parar); },
                      [this](Resultado<Ferramentas> f) {
                          if (f.ok()) definirFerramentas(std::move(*f));
                      });
           });
}

// Takes two jobs: the first obtains the code, the second waits for the person to use it. They are
// split so that the code can be shown between them.
void ModeloDoAssistente::entrarNaMicrosoft() {
    if (!servico_) return;
    definirAndamento(Andamento::ocupado("Aguardando o login Microsoft…"));
    // Both ends of the sign-in clear the code and read the stored sign-in again.
    auto terminar = [this](Resultado<FimDoLogin> fim) {
        if (!fim.ok()) return;
        definirAndamento(fim->erro ? Andamento::erro(std::string(prefixoDoLogin) + *fim->erro)
                                   : Andamento::ok("Conta Microsoft ligada a esta máquina."));
        definirCodigo(std::nullopt);
        definirMicrosoftConectada(fim->microsoftConectada);
    };
    chamar([](ServicoDoAssistente& s, std::stop_token parar) { return s.pedirCodigoDaMicrosoft(parar); },
           [this, terminar](Resultado<CodigoDeLogin> codigo) {
               if (!codigo.ok()) {
                   // Even without a code a job is needed, because the stored sign-in is read from
                   // the service on a worker. The first error travels along to be shown at the
                   // end.
                   chamar(
                       [erro = codigo.erro()](ServicoDoAssistente& s, std::stop_token) {
                           return FimDoLogin{erro, s.microsoftConectada()};
                       },
                       terminar);
                   return;
               }
               // Shown before the wait begins, as the wait can succeed only once the person has
               // used the code.
               definirCodigo(*codigo);
               chamar(
                   [c = *codigo](ServicoDoAssistente& s, std::stop_token parar) {
                       FimDoLogin fim;
                       // Caught inside the job so that the stored sign-in is still read after a
                       // failed wait, and both reach the screen together.
                       try {
                           s.aguardarMicrosoft(c, parar);
                       } catch (...) {
                           fim.erro = textoDaFalha(std::current_exception());
                       }
                       fim.microsoftConectada = s.microsoftConectada();
                       return fim;
                   },
                   terminar);
           });
}

void ModeloDoAssistente::verificar() {
    if (!servico_) return;
    definirAndamento(Andamento::ocupado("Conferindo o Teams e o SharePoint…"));
    chamar([](ServicoDoAssistente& s, std::stop_token parar) { return s.verificar(parar); },
           [this](Resultado<std::vector<ItemDaVerificacao>> itens) {
               // A failed check keeps the previous items.
               if (itens.ok()) mudar(verificacao_, std::move(*itens), Campo::verificacao);
               definirAndamento({});
           });
}

void ModeloDoAssistente::concluir() {
    // The conditions are tested again here, whatever the screen allowed: nothing may block, and
    // the chosen project must be the imported one.
    if (!servico_ || !bloqueios().empty() || !importadoEscolhido()) return;
    // The numbers to save are worked out before the job starts, so later changes on the screen do
    // not alter them.
    chamar([agentes = RegrasDoAssistente::paraGravar(paralelo_, ativas_)](ServicoDoAssistente& s,
                                                                          std::stop_token) { s.concluir(agentes); },
           [this](Resultado<Nada>) {
               definirAndamento({});
               definirPasso(Passo::concluido);
           });
}

}  // namespace zentrivo::visual
