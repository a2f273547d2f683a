/*
 * Keeps the machine's agent slots busy. Unless something blocks it, passada starts the gathering
 * task and one task for each idle configured slot; a slot task then loops in rodar, looking for
 * work until a look finds none or the cycle should stop. pausar, retomar and definirAgentes only
 * change stored state, which bloqueio and vagas read afresh, so a change takes effect between two
 * looks and never interrupts one. Tasks hold a shared pointer to the cycle, which keeps it alive
 * while they run; mutex_ guards the map of agents.
 */
#include "Nucleo/Ciclo/Ciclo.hpp"

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/DonosEmUso.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"

#include <algorithm>

namespace zentrivo {

namespace {

std::string resumo(const AgentesConfig& agentes) {
    return "agentes: grok " + std::to_string(agentes.grok) + ", claude " + std::to_string(agentes.claude) + ", codex " +
           std::to_string(agentes.codex);
}

}  // namespace

std::string Ciclo::campos(const std::map<std::string, std::string>& campos) {
    std::string r;
    // The map yields its fields sorted by name, so {por: ana, agentes: x} becomes "agentes=x
    // por=ana", whatever order the caller wrote.
    for (const auto& [nome, valor] : campos) {
        if (!r.empty()) r += ' ';
        r += nome + "=" + Texto::primeiros(valor, 300);
    }
    return r;
}

void Ciclo::log(const std::string& evento, const std::map<std::string, std::string>& campos) noexcept {
    // Building the text can throw, for instance when memory runs out, and in a noexcept function
    // that would end the process; the log line is given up instead.
    try {
        Registro::canal<"ciclo">().info("{} {}", evento, Privado{Ciclo::campos(campos)});
    } catch (...) {
    }
}

std::shared_ptr<Ciclo> Ciclo::criar(ContextoDoCiclo contexto, BloqueiaCardNovo bloqueiaCardNovo) {
    // The cycle must be owned by a shared_ptr from the start, because passada and iniciar call
    // shared_from_this, which throws without such an owner.
    return std::make_shared<Ciclo>(Chave{}, std::move(contexto), std::move(bloqueiaCardNovo));
}

// Work in progress is not cut short: rodar reads the flag after a look and then starts no other.
void Ciclo::largar() noexcept { largado_ = true; }

Ciclo::Ciclo(Chave, ContextoDoCiclo contexto, BloqueiaCardNovo bloqueiaCardNovo)
    : contexto_(std::make_unique<const ContextoDoCiclo>(std::move(contexto))), bloqueiaCardNovo_(std::move(bloqueiaCardNovo)) {}

Ciclo::~Ciclo() = default;

void Ciclo::registrar(const std::string& evento, const std::map<std::string, std::string>& campos) const noexcept {
    Fronteira::registrar(*contexto_, evento, campos);
}

std::vector<Vaga> Ciclo::vagas() const { return Vaga::configuradas(contexto_->estado->agentes()); }

std::optional<std::string> Ciclo::bloqueio() const {
    // A pause is checked first and wins over an expired grant, so `bloqueiaCardNovo_` is not even
    // called while the machine is paused. An empty callback blocks nothing.
    if (contexto_->estado->pausada()) return "pausada";
    const bool vencida = Fronteira::nuncaFalha(
        *contexto_, "concessao", [&] { return bloqueiaCardNovo_ && bloqueiaCardNovo_(); }, false);
    if (vencida) return "concessao_vencida";
    return std::nullopt;
}

void Ciclo::passada() noexcept {
    Fronteira::nuncaFalha(*contexto_, "passada", [&] {
        if (const auto motivo = bloqueio()) {
            registrar("passada", {{"bloqueio", *motivo}});
            return;
        }
        // Comes before any task is started, so the slots of this pass begin with the new pass
        // already in place.
        contexto_->statusDaPassada->novaPassada();
        if (!tarefas_.emCurso(recolhimento)) {
            tarefas_.iniciarSeLivre(recolhimento,
                                    [eu = shared_from_this()](std::stop_token parar) { eu->recolhimentoDe(parar); });
        }
        iniciarVagas();
    });
}

void Ciclo::recolhimentoDe(std::stop_token parar) noexcept {
    respostas(parar);
    recolher(parar);
}

void Ciclo::iniciar(const Vaga& vaga) {
    const std::string nome = vaga.nome();
    std::shared_ptr<AgenteDoCiclo> agente;
    {
        std::lock_guard trava(mutex_);
        auto& slot = agentes_[nome];
        // An agent is built the first time its name starts and reused afterwards, so emExecucao
        // and agente(nome) keep finding the same object.
        if (!slot) slot = std::make_shared<AgenteDoCiclo>(vaga, *contexto_, contexto_->regras.dono(nome));
        agente = slot;
    }
    // An owner still working in another (older) cycle of this process counts as running here.
    auto posse = DonosEmUso::doProcesso().tomar(agente->dono().texto());
    if (!posse) return;
    // The shared holder lets the closure carry the claim and release it at a moment it chooses.
    // When the task is not started, the claim goes with the last copy of the pointer.
    auto dono = std::make_shared<std::optional<DonosEmUso::Posse>>(std::move(posse));
    tarefas_.iniciarSeLivre(nome, [eu = shared_from_this(), agente, dono](std::stop_token parar) {
        eu->rodar(agente, parar);
        dono->reset();  // before the entry goes, so the next pass may start the name again
    });
}

void Ciclo::iniciarVagas() {
    for (const Vaga& vaga : vagas()) {
        // A slot still at work is left alone; surplus slots are not stopped here but end by
        // themselves in rodar.
        if (!tarefas_.emCurso(vaga.nome())) iniciar(vaga);
    }
}

void Ciclo::rodar(const std::shared_ptr<AgenteDoCiclo>& agente, std::stop_token parar) noexcept {
    Fronteira::nuncaFalha(*contexto_, agente->nome(), [&] {
        while (true) {
            const ResultadoDaOlhada resultado = agente->olhar(parar);
            registrar("etapas", {{"agente", agente->nome()}, {"resultado", resultado.texto()}});
            // Checked after the look, so a started task looks at least once, and a card already
            // taken is worked to its end before the flag counts.
            if (!resultado.trabalhou() || parar.stop_requested() || largado_) return;
            if (bloqueio()) return;
            // The configuration is read again after every look, so a slot removed by
            // definirAgentes ends once its current card is done.
            const auto configuradas = vagas();
            if (std::find(configuradas.begin(), configuradas.end(), agente->vaga()) == configuradas.end()) return;
        }
    });
}

bool Ciclo::aguardar(std::optional<std::chrono::milliseconds> limite) { return tarefas_.aguardar(limite); }

void Ciclo::encerrar() noexcept {
    // The flag goes up first, so that no loop begins another look while the tasks are being ended.
    largar();
    tarefas_.encerrar();
}

std::shared_ptr<AgenteDoCiclo> Ciclo::agente(const std::string& nome) const {
    std::lock_guard trava(mutex_);
    const auto it = agentes_.find(nome);
    // Null also for a configured slot that has not been started yet, since agents are created on
    // their first start.
    return it == agentes_.end() ? nullptr : it->second;
}

std::vector<AgenteEmExecucao> Ciclo::emExecucao() const {
    std::vector<std::shared_ptr<AgenteDoCiclo>> agentes;
    {
        // Only the pointers are copied under mutex_. atual() takes each agent's own lock
        // afterwards, so the two locks are never held together here.
        std::lock_guard trava(mutex_);
        for (const auto& [_, agente] : agentes_) agentes.push_back(agente);
    }
    std::vector<AgenteEmExecucao> runs;
    for (const auto& agente : agentes) {
        if (auto atual = agente->atual()) runs.push_back(std::move(*atual));
    }
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.inicio < b.inicio; });
    return runs;
}

void Ciclo::pausar(const std::string& por, const std::string& motivo) noexcept {
    Fronteira::nuncaFalha(*contexto_, "pausar", [&] {
        const Instante agora = contexto_->agora();
        // The stored pause gets a readable name when `por` is empty, while the event below records
        // `por` as given. The event follows the store, so a store that throws leaves no
        // "maquina_pausada" behind.
        contexto_->estado->pausarMaquina(EstadoDoCiclo::Pausa{por.empty() ? "não informado" : por, motivo, agora}, agora);
        registrar("maquina_pausada", {{"por", por}});
    });
}

void Ciclo::retomar(const std::string& por) noexcept {
    Fronteira::nuncaFalha(*contexto_, "retomar", [&] {
        contexto_->estado->pausarMaquina(std::nullopt, contexto_->agora());
        registrar("maquina_retomada", {{"por", por}});
    });
    // Starts work at once instead of waiting for the next pass. If clearing the pause failed,
    // bloqueio still finds it and passada only records the block.
    passada();
}

std::string Ciclo::definirAgentes(AgentesConfig agentes, const std::string& por) noexcept {
    const AgentesConfig limitado = agentes.limitado();
    const std::string texto = resumo(limitado);
    Fronteira::nuncaFalha(*contexto_, "agentes", [&] {
        contexto_->estado->definirAgentes(limitado);
        registrar("agentes", {{"por", por}, {"agentes", texto}});
        // While blocked, the new counts are stored but no slot starts; a later pass picks them up.
        if (bloqueio()) return;
        contexto_->statusDaPassada->novaPassada();
        iniciarVagas();
    });
    return texto;
}

SituacaoDaMaquina Ciclo::situacao() {
    // These defaults are what gets reported when reading the state fails, so the caller receives a
    // report in either case.
    std::vector<ExecucaoAtiva> ativas;
    std::string palavra = "livre";
    AgentesConfig agentes = EstadoDoCiclo::padrao;
    Fronteira::nuncaFalha(*contexto_, "situacao", [&] {
        const auto runs = emExecucao();
        const bool pausada = contexto_->estado->pausada().has_value();
        agentes = contexto_->estado->agentes();
        // A pause outranks running work: a paused machine with one agent finishing its card
        // reports "pausada" and still lists that run.
        palavra = pausada ? "pausada" : runs.empty() ? "livre" : "trabalhando";
        for (const auto& run : runs) {
            ativas.push_back(ExecucaoAtiva::criar(Texto::minusculas(run.id.texto()), run.ferramenta, run.chave,
                                                  rawValue(run.papel), run.inicio));
        }
    });
    return SituacaoDaMaquina::criar(contexto_->versao, palavra, contexto_->projeto, agentes, std::move(ativas));
}

RetratoDaMaquina Ciclo::retrato(const Fuso& fuso) const noexcept { return montarRetrato(*this, fuso); }

Instante Ciclo::agora() const { return contexto_->agora(); }
std::string Ciclo::maquina() const { return contexto_->regras.maquina; }
std::string Ciclo::projeto() const { return contexto_->projeto; }
std::string Ciclo::versao() const { return contexto_->versao; }
std::optional<Instante> Ciclo::pausaDe(Ferramenta ferramenta) const {
    // The reference time is the earliest instant rather than the present, so the answer does not
    // depend on the clock.
    return contexto_->estado->emPausa(ferramenta, Instante::min());
}
std::optional<EstadoDoCiclo::Pausa> Ciclo::pausada() const { return contexto_->estado->pausada(); }
std::optional<AgentesConfig> Ciclo::agentes() const { return contexto_->estado->agentes(); }
std::vector<MensagemDoChat> Ciclo::respostasDaPausa() const { return contexto_->estado->respostasDaPausa(); }
std::shared_ptr<Historico> Ciclo::historico() const { return contexto_->historico; }

}  // namespace zentrivo
