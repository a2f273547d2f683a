/*
 * Watches machines that share one fake Jira and records every breach of the card reservation rules
 * it detects. JiraObservado and TurnoObservado wrap the real Jira client and agent runner: they
 * check who holds the card, pass the call on and report what happened to a shared Observatorio.
 * That object keeps marker histories, card paths, runs and failures under one mutex. Some rules
 * are checked during the calls, while merges, paths and overlapping runs are checked over the
 * collected data. vigiarRemoto has to run before the pushes that conferirUnioes is to judge.
 * Breaches are gathered in falhas() and do not stop the machines.
 */
#include "PontaAPonta/Observatorio.hpp"

#include "Apoio/Filho.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Jira/ADF.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace zentrivo::teste {

namespace {

using Marco = Observatorio::Marco;

// Wall-clock time, because conferirUnioes compares these instants with stamps that the git hooks
// take from the date command. A steady clock would share no origin with them.
Marco agoraReal() { return std::chrono::system_clock::now(); }

// The owner named by the first reservation marker of a text.
std::optional<std::string> donoDoMarcador(std::string_view texto) {
    // The owner runs up to the next blank, so "[ztv-reserva maquina=mac-a~1 ate=x]" gives
    // "mac-a~1". The expiry is matched but not returned, so a marker counts for as long as its
    // comment exists.
    static const Regex padrao(R"(\[ztv-reserva maquina=(\S+) ate=\S+\])");
    const auto achado = padrao.primeiro(texto);
    if (!achado) return std::nullopt;
    return achado->grupos.at(1);
}

// The owner a slot thread reserves as; a thread is one slot task, so it never changes.
thread_local std::optional<std::string> donoDaThread;

// The card key in an agent's working folder ("revisao-AB-3", "feature__AB-3-titulo").
std::string chaveDaPasta(const std::filesystem::path& pasta) {
    // The first match wins, and a lower-case prefix cannot match because a key starts with a
    // capital: "feature__AB-3-titulo" gives "AB-3". A folder without a key is reported under its
    // whole name.
    static const Regex padrao(R"(([A-Z][A-Z0-9]*-[0-9]+))");
    const auto achado = padrao.primeiro(pasta.filename().string());
    return achado ? *achado->grupos.at(1) : pasta.filename().string();
}

// These labels group runs for conferirRodadas and are not all stage keys of the workflow. Roles
// that share a label must not run on one card at the same time, so a dev run overlapping a ux run
// counts as a breach.
std::string etapaDoPapel(Papel papel) {
    switch (papel) {
    case Papel::analista: return "analise";
    case Papel::dev:
    case Papel::ux: return "dev";
    case Papel::revisor:
    case Papel::revisorUX: return "teste";
    }
    return "?";
}

// Stage keys a card may go to from each stage key.
const std::map<std::string, std::set<std::string>>& grafo() {
    // A stage without an entry has no way out, so a move away from "feito" is reported. So is a
    // shortcut such as "fila" to "pronto_dev", which would skip "autorizacao".
    static const std::map<std::string, std::set<std::string>> g = {
        {"fila", {"autorizacao", "pendencia"}},
        {"autorizacao", {"pronto_dev", "pendencia"}},
        {"pendencia", {"fila"}},
        {"pronto_dev", {"dev", "pendencia"}},
        // Delivered, parked, or given back as stranded.
        {"dev", {"pronto_teste", "pendencia", "pronto_dev"}},
        {"pronto_teste", {"teste", "pendencia"}},
        // Merged, rejected, parked, screen approved, or given back as stranded.
        {"teste", {"feito", "pronto_dev", "pendencia", "validacao", "pronto_teste"}},
        {"validacao", {"feito", "pronto_dev"}},
    };
    return g;
}

std::string texto(Marco t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()) + "us";
}

}  // namespace

Observatorio::Observatorio(JiraFalso& mundo, std::map<std::string, std::string> etapas)
    : mundo_(mundo), etapas_(std::move(etapas)) {}

// Status names are compared in normalized form. A name that maps to no stage comes back unchanged,
// and conferirCaminhos then reports it because the graph does not know it.
std::string Observatorio::etapaDe(const std::string& status) const {
    for (const auto& [nome, etapa] : etapas_) {
        if (Texto::normalizadoParaComparar(nome) == Texto::normalizadoParaComparar(status)) return etapa;
    }
    return status;
}

// Asks the fake directly, not through a machine's client, so the answer is the card's status at
// this moment whoever moved it.
std::string Observatorio::etapa(const std::string& chave) const { return etapaDe(mundo_.status(chave).value_or("")); }

// Lists the reservation markers now on a card, with the holder first: the lowest id wins. Ids are
// compared as numbers, since as text "10" would come before "9". Comments without a marker are
// skipped.
std::vector<Observatorio::Marca> Observatorio::marcas(const std::string& chave) const {
    std::vector<Marca> r;
    for (const nlohmann::json& c : mundo_.comentarios(chave)) {
        const auto dono = donoDoMarcador(ADF::paraTexto(c.value("body", nlohmann::json())));
        if (!dono) continue;
        r.push_back({.id = std::stoll(c.at("id").get<std::string>()), .dono = *dono});
    }
    std::sort(r.begin(), r.end(), [](const Marca& a, const Marca& b) { return a.id < b.id; });
    return r;
}

// Takes the mutex itself, so code already holding it, such as movido or conferirRodadas, appends
// to falhas_ directly.
void Observatorio::falha(std::string texto) {
    std::lock_guard trava(mutex_);
    falhas_.push_back(std::move(texto));
}

// Checks that the first live marker belongs to whoever is acting. With a known slot the owner must
// match exactly; without one, any slot of the machine will do. Call it without holding the mutex,
// because a breach goes through falha.
void Observatorio::conferirDono(const std::optional<std::string>& dono, const std::string& maquina, const std::string& chave,
                                std::string_view passo) {
    const auto vivas = marcas(chave);
    const std::string quem = dono.value_or(maquina + "~*");
    if (vivas.empty()) {
        falha(std::string(passo) + " em " + chave + " por " + quem + " sem reserva viva");
        return;
    }
    const std::string& titular = vivas.front().dono;
    // The "~" closes the host name, so the prefix for "mac-a" does not accept an owner of a
    // machine called "mac-ab".
    const bool ok = dono ? titular == *dono : titular.starts_with(maquina + "~");
    if (!ok) falha(std::string(passo) + " em " + chave + " por " + quem + " enquanto " + titular + " tinha o card");
}

// The two instants bracket the real call: the marker appeared somewhere between them, and nothing
// narrower is known. conferirUnioes relies on both ends.
void Observatorio::marcaEscrita(const std::string& chave, const std::string& id, const std::string& dono, Marco desde,
                                Marco ate) {
    std::lock_guard trava(mutex_);
    historias_[chave].push_back({.id = std::stoll(id), .dono = dono, .escritaDesde = desde, .escritaAte = ate});
}

// Looks across all cards, since a slot that moved on to another card may have left its marker on
// the previous one.
bool Observatorio::segurando(const std::string& dono) const {
    std::lock_guard trava(mutex_);
    for (const auto& [chave, historias] : historias_)
        for (const Historia& h : historias)
            if (h.dono == dono && !h.apagadaDesde) return true;
    return false;
}

void Observatorio::marcaApagada(const std::string& chave, const std::string& id, Marco desde, Marco ate) {
    std::lock_guard trava(mutex_);
    for (Historia& h : historias_[chave]) {
        // The first recorded deletion stands; deleting the same id again leaves its window
        // unchanged.
        if (std::to_string(h.id) == id && !h.apagadaDesde) {
            h.apagadaDesde = desde;
            h.apagadaAte = ate;
        }
    }
}

// The first move also records the starting stage, so a path holds at least two entries. A
// departure from a stage other than the last recorded one means the card changed place without
// that being seen in order. The new stage is appended even then, so later moves are still
// compared.
void Observatorio::movido(const std::string& chave, const std::string& de, const std::string& para) {
    std::lock_guard trava(mutex_);
    ++movimentos_;
    auto& caminho = caminhos_[chave];
    if (caminho.empty()) caminho.push_back(de);
    if (caminho.back() != de) falhas_.push_back(chave + " saiu de " + de + " mas estava em " + caminho.back());
    caminho.push_back(para);
}

// Counts ordinary comments. Markers take the other branch of JiraObservado::comentar and are not
// included.
void Observatorio::comentado() {
    std::lock_guard trava(mutex_);
    ++comentarios_;
}

void Observatorio::rodou(Rodada rodada) {
    std::lock_guard trava(mutex_);
    rodadas_.push_back(std::move(rodada));
}

// Installs two hooks in the bare remote that stamp updates of the base branch before and after the
// refs change. Each stamp line holds the word, nanoseconds since the epoch, the old commit and the
// new commit, which is the order conferirUnioes reads them in.
void Observatorio::vigiarRemoto(const std::filesystem::path& remoto, const std::string& base) {
    remoto_ = remoto;
    base_ = base;
    const auto gancho = [&](const std::string& nome, const std::string& quando) {
        const auto arquivo = remoto / "hooks" / nome;
        // The stream is a temporary, so the script is flushed and closed by the end of this
        // statement, before chmod and before git can run it. The final exit 0 keeps the
        // pre-receive hook from refusing a push.
        std::ofstream(arquivo) << "#!/bin/sh\n"
                                  "while read antigo novo ref; do\n"
                                  "  if [ \"$ref\" = refs/heads/" +
                                      base +
                                      " ]; then\n"
                                      "    echo \"" +
                                      quando + " $(date +%s%N) $antigo $novo\" >> \"" + (remoto / "carimbos").string() +
                                      "\"\n"
                                      "  fi\n"
                                      "done\n"
                                      "exit 0\n";
        ::chmod(arquivo.c_str(), 0755);
    };
    gancho("pre-receive", "antes");
    gancho("post-receive", "depois");
}

// Runs git on the bare remote without the system configuration and with untranslated messages, so
// results do not vary with the host's setup. A failing command throws with git's own error text
// and is not added to falhas().
std::string Observatorio::git(std::vector<std::string> argumentos) const {
    argumentos.insert(argumentos.begin(), {"/usr/bin/git", "--git-dir", remoto_.string()});
    const auto r = rodarFilho(argumentos, {{"PATH", "/usr/bin:/bin"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"LC_ALL", "C"}});
    if (r.status != 0) throw std::runtime_error("git: " + r.erro);
    return r.saida;
}

std::map<std::string, int> Observatorio::unioes() const {
    std::map<std::string, int> r;
    std::istringstream linhas(git({"log", "--merges", "--format=%s", base_}));
    // The card key is the merge subject up to the first colon, so "APP-1: title" counts for
    // "APP-1" and a second merge of that card makes 2. A subject without a colon is used whole.
    for (std::string linha; std::getline(linhas, linha);) ++r[linha.substr(0, linha.find(':'))];
    return r;
}

// Judges each base update by its window, from the stamp before it to the stamp after it: the
// merged card needs one owner surely holding it throughout, and no possible earlier one. It runs
// git and reads the stamp file, so call it once pushes have ended.
void Observatorio::conferirUnioes() {
    std::map<std::pair<std::string, std::string>, std::pair<std::optional<Marco>, std::optional<Marco>>> janelas;
    std::ifstream carimbos(remoto_ / "carimbos");
    std::string quando, antigo, novo;
    long long ns = 0;
    while (carimbos >> quando >> ns >> antigo >> novo) {
        const Marco t{std::chrono::duration_cast<Marco::duration>(std::chrono::nanoseconds{ns})};
        // Stamps are paired by old and new commit. If the same pair is stamped again, as when a
        // push is repeated, the later stamp replaces the earlier one.
        auto& janela = janelas[{antigo, novo}];
        (quando == "antes" ? janela.first : janela.second) = t;
    }
    // Works on a copy, so the mutex is not held while git runs and falha can take it.
    const auto historias = [&] {
        std::lock_guard trava(mutex_);
        return historias_;
    }();
    for (const auto& [refs, janela] : janelas) {
        const auto& [antigo, novo] = refs;
        // A push stamped only before its update was refused (another one moved the base first).
        if (!janela.second) continue;
        if (!janela.first) {
            falha("atualização de " + base_ + " sem carimbo anterior: " + novo);
            continue;
        }
        const Marco de = *janela.first;
        const Marco ate = *janela.second;
        // The range limits the log to merges this push brought in, leaving out those already on
        // the base.
        std::istringstream linhas(git({"log", "--merges", "--format=%s", antigo + ".." + novo}));
        for (std::string linha; std::getline(linhas, linha);) {
            const std::string chave = linha.substr(0, linha.find(':'));
            const auto h = historias.find(chave);
            // A marker surely there over the whole push, with none possibly there before it.
            std::optional<Historia> titular;
            if (h != historias.end()) {
                for (const Historia& m : h->second) {
                    // The strict reading: writing had ended by the start of the push and deletion
                    // had not begun before its end. For a push from 100 to 130, a marker written
                    // during 80..90 with deletion begun at 140 qualifies; with deletion begun at
                    // 120 it does not.
                    const bool certa = m.escritaAte <= de && (!m.apagadaDesde || *m.apagadaDesde >= ate);
                    if (certa && (!titular || m.id < titular->id)) titular = m;
                }
            }
            if (!titular) {
                falha("união de " + chave + " sem reserva viva (" + texto(de) + ".." + texto(ate) + ")");
                continue;
            }
            for (const Historia& m : h->second) {
                // The wide reading, for rivals: writing may have begun by the end of the push, and
                // deletion may have finished as late as its start. For the same push, a deletion
                // that ended at 105 leaves doubt and one that ended at 95 does not. A rival
                // matters just with a lower id, since a higher one loses to the holder.
                const bool talvez = m.escritaDesde <= ate && (!m.apagadaAte || *m.apagadaAte >= de);
                if (talvez && m.id < titular->id) {
                    falha("união de " + chave + " por " + titular->dono + " enquanto " + m.dono + " podia ter o card");
                }
            }
        }
    }
}

// The map gives the stage each card should have started from. Cards that never moved have no path
// and are skipped, so this does not prove that a card got anywhere.
void Observatorio::conferirCaminhos(const std::map<std::string, std::string>& inicio) {
    std::lock_guard trava(mutex_);
    for (const auto& [chave, primeiro] : inicio) {
        const auto c = caminhos_.find(chave);
        if (c == caminhos_.end()) continue;
        if (c->second.front() != primeiro) falhas_.push_back(chave + " começou em " + c->second.front());
        for (std::size_t i = 1; i < c->second.size(); ++i) {
            const std::string& de = c->second[i - 1];
            const std::string& para = c->second[i];
            const auto saidas = grafo().find(de);
            if (saidas == grafo().end() || !saidas->second.contains(para)) {
                falhas_.push_back(chave + " foi de " + de + " para " + para);
            }
        }
    }
}

void Observatorio::conferirRodadas() {
    std::lock_guard trava(mutex_);
    // Runs are compared within one card and one label, so an analysis overlapping a development
    // run is not looked at. The pointers stay valid because the lock is held and rodadas_ cannot
    // grow meanwhile.
    std::map<std::pair<std::string, std::string>, std::vector<const Rodada*>> porEtapa;
    for (const Rodada& r : rodadas_) porEtapa[{r.chave, r.etapa}].push_back(&r);
    for (auto& [qual, lista] : porEtapa) {
        std::sort(lista.begin(), lista.end(), [](const Rodada* a, const Rodada* b) { return a->inicio < b->inicio; });
        for (std::size_t i = 1; i < lista.size(); ++i) {
            // After sorting by start, if two runs overlap then some neighbouring pair does too, so
            // checking neighbours is enough to find a breach, though not to list every pair. Runs
            // at 10..20 and 20..30 pass; 10..20 and 15..25 are reported.
            if (lista[i]->inicio < lista[i - 1]->fim) {
                falhas_.push_back("rodadas de " + qual.second + " em " + qual.first + " ao mesmo tempo em " +
                                  lista[i - 1]->maquina + " e " + lista[i]->maquina);
            }
        }
    }
}

std::vector<std::string> Observatorio::falhas() const {
    std::lock_guard trava(mutex_);
    return falhas_;
}

// Stages in the order visited, starting with the one the first move left. A card without recorded
// moves gives an empty list.
std::vector<std::string> Observatorio::caminho(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    const auto c = caminhos_.find(chave);
    return c == caminhos_.end() ? std::vector<std::string>{} : c->second;
}

std::size_t Observatorio::movimentos() const {
    std::lock_guard trava(mutex_);
    return movimentos_;
}

std::size_t Observatorio::comentarios() const {
    std::lock_guard trava(mutex_);
    return comentarios_;
}

std::size_t Observatorio::rodadas() const {
    std::lock_guard trava(mutex_);
    return rodadas_.size();
}

// ---- JiraObservado --------------------------------------------------------------------------

JiraObservado::JiraObservado(std::shared_ptr<OperacoesDoJira> real, std::shared_ptr<Observatorio> observatorio,
                             std::string maquina)
    : real_(std::move(real)), observatorio_(std::move(observatorio)), maquina_(std::move(maquina)) {}

// The stage left has to be read before the real call, as afterwards the fake shows the new one. If
// the real call throws, no move is recorded.
void JiraObservado::mover(const std::string& chave, const std::string& status) {
    const std::string de = observatorio_->etapa(chave);
    const std::string para = observatorio_->etapaDe(status);
    const std::string passo = "mover de " + de + " para " + para;
    // The return of stranded cards reserves nothing: it may only move cards nobody holds.
    const bool devolucao = !donoDaThread && (para == "pronto_dev" || para == "pronto_teste");
    // Applies to a thread that has never reserved. Such a thread moving a card to another stage
    // still goes through the owner check, which then accepts any slot of this machine.
    if (devolucao) {
        if (const auto vivas = observatorio_->marcas(chave); !vivas.empty()) {
            observatorio_->falha(passo + " em " + chave + " por " + maquina_ + " sem reserva enquanto " + vivas.front().dono +
                                 " tinha o card");
        }
    } else {
        observatorio_->conferirDono(donoDaThread, maquina_, chave, passo);
    }
    real_->mover(chave, status);
    // The second check catches a reservation lost while the move was under way. A returned card is
    // exempt, because another machine may reserve it as soon as it lands.
    if (!devolucao) observatorio_->conferirDono(donoDaThread, maquina_, chave, "depois de " + passo);
    observatorio_->movido(chave, de, observatorio_->etapa(chave));
}

// A comment carrying a marker is a reservation and establishes the owner, so it is not checked
// against one. Other comments require the card to be held both before and after the call.
std::string JiraObservado::comentar(const std::string& chave, const std::string& texto) {
    if (const auto dono = donoDoMarcador(texto)) {
        if (!dono->starts_with(maquina_ + "~")) observatorio_->falha("marcador de " + *dono + " escrito por " + maquina_);
        // Slot tasks run on pooled threads, so a thread may serve another slot's task once the
        // one before ended; a task still holding a card while reserving as another slot is the fault.
        if (donoDaThread && donoDaThread != dono && observatorio_->segurando(*donoDaThread))
            observatorio_->falha("a tarefa de " + *donoDaThread + " reservou como " + *dono);
        // Stays set after the marker is deleted, so later steps on this thread are checked against
        // this owner until the next reservation replaces it.
        donoDaThread = *dono;
        // Taken right before the call, with the second instant taken right after it, so the window
        // surely contains the moment the marker appeared.
        const Marco desde = agoraReal();
        std::string id = real_->comentar(chave, texto);
        observatorio_->marcaEscrita(chave, id, *dono, desde, agoraReal());
        return id;
    }
    observatorio_->conferirDono(donoDaThread, maquina_, chave, "comentário");
    std::string id = real_->comentar(chave, texto);
    observatorio_->conferirDono(donoDaThread, maquina_, chave, "depois do comentário");
    observatorio_->comentado();
    return id;
}

// An id that is not among the card's live markers leaves proprio false, so deleting an ordinary
// comment or an already removed marker is reported as well. The deletion is passed on either way.
void JiraObservado::apagarComentario(const std::string& chave, const std::string& id) {
    // Only the owner's own markers are ever deleted.
    bool proprio = false;
    for (const auto& m : observatorio_->marcas(chave)) {
        if (std::to_string(m.id) != id) continue;
        proprio = donoDaThread ? m.dono == *donoDaThread : m.dono.starts_with(maquina_ + "~");
    }
    if (!proprio) observatorio_->falha("comentário " + id + " de " + chave + " apagado por " + donoDaThread.value_or(maquina_));
    const Marco desde = agoraReal();
    real_->apagarComentario(chave, id);
    observatorio_->marcaApagada(chave, id, desde, agoraReal());
}

// Any creation counts as a breach, yet it is passed on so the caller gets a real answer and
// carries on.
std::string JiraObservado::criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                                 const std::vector<std::string>& etiquetas) {
    observatorio_->falha("card criado durante a corrida: " + titulo);
    return real_->criar(titulo, descricao, tipo, etiquetas);
}

// ---- TurnoObservado -------------------------------------------------------------------------

TurnoObservado::TurnoObservado(std::shared_ptr<const TurnoDoAgente> real, std::shared_ptr<Observatorio> observatorio,
                               std::string maquina)
    : real_(std::move(real)), observatorio_(std::move(observatorio)), maquina_(std::move(maquina)) {}

// Ownership is checked when the run starts. The run's start and end are then recorded for
// conferirRodadas, which can tell whether another one overlapped it.
ResultadoDoAgente TurnoObservado::rodarTurno(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                                             const std::filesystem::path& em, std::optional<std::chrono::nanoseconds> tempo,
                                             std::stop_token parar) const {
    const std::string chave = chaveDaPasta(em);
    observatorio_->conferirDono(donoDaThread, maquina_, chave, "rodada de " + std::string(rawValue(papel)));
    const Observatorio::Rodada base{.chave = chave, .etapa = etapaDoPapel(papel), .maquina = maquina_, .inicio = agoraReal()};
    try {
        ResultadoDoAgente r = real_->rodarTurno(ferramenta, papel, prompt, em, tempo, std::move(parar));
        auto feita = base;
        feita.fim = agoraReal();
        observatorio_->rodou(std::move(feita));
        return r;
    } catch (...) {
        // A run that ends in an exception occupied the card as well, so it is recorded with its
        // end before the exception continues unchanged to the cycle.
        auto feita = base;
        feita.fim = agoraReal();
        observatorio_->rodou(std::move(feita));
        throw;
    }
}

}  // namespace zentrivo::teste
