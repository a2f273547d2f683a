/*
 * Plays the project state of a Jira server in memory for tests: cards, comments, transitions,
 * searches and a server clock. Public methods take mutex_ and then call unlocked helpers, since
 * the mutex is not recursive and a helper that locked again would deadlock. Changes to a card draw
 * a new number from one counter, which is what searches sort by. Operations that stand for server
 * requests throw Recusa for an unknown card, while the test-side accessors answer with nullopt or
 * an empty list. Results are copies, so callers can keep them after the lock is released.
 */
#include "Apoio/MundoDoJira.hpp"

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace zentrivo::teste {
namespace {

using nlohmann::json;

// Timestamps when the world has no clock.
const Instante instantePadrao{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{3}};

// The card's status name; empty when its fields hold none.
std::string statusDe(const json& campos) {
    // An absent, non-object or nameless status reads as the empty string instead of throwing. Such
    // a card matches no ordinary workflow name, so transicoesDe offers it every status.
    auto s = campos.find("status");
    if (s == campos.end() || !s->is_object()) return {};
    auto n = s->find("name");
    return n != s->end() && n->is_string() ? n->get<std::string>() : std::string();
}

// The keys of the query's "key in (A-1, B-2)"; nothing when it has none.
std::optional<std::set<std::string>> restricaoDe(const std::string& jql) {
    static constexpr std::string_view marca = "key in (";
    const std::size_t i = jql.find(marca);
    // Nothing and an empty set differ: without the marker buscar filters nothing, while "key in
    // ()" gives an empty set that matches no card.
    if (i == std::string::npos) return std::nullopt;
    const std::size_t inicio = i + marca.size();
    const std::size_t fim = jql.find(')', inicio);
    // An unclosed parenthesis takes the rest of the query as the list.
    const std::string lista = jql.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
    std::set<std::string> chaves;
    std::size_t j = 0;
    // For "A-1, B-2" (8 characters) the commas are found at 3 and then at the end, 8, giving "A-1"
    // and "B-2"; j becomes 9 and the loop ends. An empty piece, as after a trailing comma, adds no
    // key.
    while (j <= lista.size()) {
        std::size_t virgula = lista.find(',', j);
        if (virgula == std::string::npos) virgula = lista.size();
        std::string chave = Texto::aparado(std::string_view(lista).substr(j, virgula - j));
        if (!chave.empty()) chaves.insert(std::move(chave));
        j = virgula + 1;
    }
    return chaves;
}

// Recusa is itself the thrown type, so whoever answers a request catches it and reads the status
// and body from it.
MundoDoJira::Recusa cardNaoExiste() { return MundoDoJira::Recusa{404, MundoDoJira::naoExiste}; }

}  // namespace

std::string MundoDoJira::Recusa::corpo() const {
    return json{{"errorMessages", json::array({mensagem})}, {"errors", json::object()}}.dump();
}

json MundoDoJira::Issue::comoJson(const std::optional<std::vector<std::string>>& pedidos) const {
    json f = json::object();
    for (const auto& [k, v] : campos.items()) {
        // A requested name the card lacks is left out, not sent as null. An empty list, unlike no
        // list, gives no fields at all.
        if (!pedidos || std::find(pedidos->begin(), pedidos->end(), k) != pedidos->end()) f[k] = v;
    }
    return json{{"id", std::to_string(id)}, {"key", chave}, {"fields", std::move(f)}};
}

MundoDoJira::MundoDoJira(std::string projeto, std::vector<std::string> statuses)
    : projeto_(std::move(projeto)), workflow_(std::move(statuses)) {
    // Must come before back() below, which is undefined on an empty vector; card and criar also
    // rely on there being a first status.
    if (workflow_.empty()) throw std::invalid_argument("MundoDoJira sem statuses");
    concluidos_ = {workflow_.back()};
}

std::string MundoDoJira::textoDoJira(Instante instante) {
    using namespace std::chrono;
    // Looked up once and shared by later calls. If the zone cannot be found, timestamps come out
    // in UTC with "+0000".
    static const Fuso fuso = Fuso::deIdentificador("America/Sao_Paulo").value_or(Fuso::utc());
    const seconds deslocamento = fuso.deslocamento(instante);
    // The offset is added to the instant so that the calendar arithmetic below yields local parts.
    // 2026-12-17T03:00Z with an offset of -10800 s becomes 00:00 on the 17th.
    const sys_time<milliseconds> local = floor<milliseconds>(instante) + deslocamento;
    const sys_days dia = floor<days>(local);
    const year_month_day data{dia};
    const hh_mm_ss<milliseconds> hora{local - dia};
    // The sign is printed separately, so the magnitude is taken first: -10800 s gives 180 minutes,
    // printed as '-', "03" and "00".
    const long minutos = std::abs(static_cast<long>(deslocamento.count())) / 60;
    char texto[64];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ld%c%02ld%02ld", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()), static_cast<long>(hora.hours().count()),
                  static_cast<long>(hora.minutes().count()), static_cast<long>(hora.seconds().count()),
                  static_cast<long>(hora.subseconds().count()), deslocamento.count() < 0 ? '-' : '+', minutos / 60, minutos % 60);
    return texto;
}

// ---- the server clock -------------------------------------------------------------------------

void MundoDoJira::hora(std::optional<Instante> hora) {
    std::lock_guard trava(mutex_);
    hora_ = hora;
    // The followed clock has to go, because agoraSemTrava prefers it to the fixed time. The
    // reading kept from the latest answer stays.
    relogio_.reset();
}

void MundoDoJira::relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio) {
    std::lock_guard trava(mutex_);
    relogio_ = std::move(relogio);
    desvio_ = desvio;
    hora_.reset();
    // Counts every call, even one that passes a null clock; after such a call the world has no
    // clock at all, since the fixed time is dropped too.
    ++versaoDoRelogio_;
    ultimaHora_.reset();
}

std::optional<Instante> MundoDoJira::agora() const {
    std::lock_guard trava(mutex_);
    return agoraSemTrava();
}

bool MundoDoJira::temRelogio() const {
    std::lock_guard trava(mutex_);
    return relogio_ != nullptr;
}

std::uint64_t MundoDoJira::versaoDoRelogio() const {
    std::lock_guard trava(mutex_);
    return versaoDoRelogio_;
}

std::optional<Instante> MundoDoJira::leitura() {
    std::lock_guard trava(mutex_);
    // Without a clock this stores nothing, replacing an earlier reading.
    ultimaHora_ = agoraSemTrava();
    return ultimaHora_;
}

std::optional<Instante> MundoDoJira::horaDaUltimaResposta() const {
    std::lock_guard trava(mutex_);
    return ultimaHora_;
}

void MundoDoJira::atraso(int leituras) {
    std::lock_guard trava(mutex_);
    atraso_ = std::max(leituras, 0);
}

// ---- project state ----------------------------------------------------------------------------

void MundoDoJira::card(const std::string& chave, json campos) {
    if (!campos.is_object()) throw std::invalid_argument("campos de card precisam ser um objeto");
    std::lock_guard trava(mutex_);
    // Only a missing status is filled in; one that is present is kept as given, whatever its
    // shape.
    if (!campos.contains("status")) campos["status"] = json{{"name", workflow_.front()}};
    if (Card* c = achar(chave)) {
        // Replacing swaps the whole fields object but keeps the card's id, comments and place in
        // cards_.
        c->issue.campos = std::move(campos);
        c->mudanca = ++mudancas_;
        return;
    }
    cards_.push_back(Card{Issue{chave, proximoCard_++, std::move(campos)}, {}, ++mudancas_});
}

std::optional<json> MundoDoJira::campos(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    const Card* c = achar(chave);
    if (!c) return std::nullopt;
    return c->issue.campos;
}

std::optional<std::string> MundoDoJira::status(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    const Card* c = achar(chave);
    if (!c) return std::nullopt;
    return statusDe(c->issue.campos);
}

std::vector<std::string> MundoDoJira::chaves() const {
    std::lock_guard trava(mutex_);
    std::vector<std::string> r;
    for (const Card& c : cards_) r.push_back(c.issue.chave);
    return r;
}

void MundoDoJira::transicoes(const std::string& deStatus, std::vector<Transicao> transicoes) {
    std::lock_guard trava(mutex_);
    // An empty list is kept as an entry, so that status then has no transitions instead of the
    // default ones.
    transicoes_[deStatus] = std::move(transicoes);
}

void MundoDoJira::concluidos(std::vector<std::string> nomes) {
    std::lock_guard trava(mutex_);
    concluidos_ = std::move(nomes);
}

std::vector<json> MundoDoJira::comentarios(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    std::vector<json> r;
    if (const Card* c = achar(chave)) {
        for (const Escrito& e : c->comentarios) r.push_back(e.comentario);
    }
    return r;
}

// ---- what the server does ---------------------------------------------------------------------

std::vector<MundoDoJira::Issue> MundoDoJira::buscar(const std::string& jql) const {
    const std::optional<std::set<std::string>> soEstas = restricaoDe(jql);
    std::lock_guard trava(mutex_);
    // The pointers into cards_ hold only while the lock keeps the vector from changing; the issues
    // are copied out before it is released.
    std::vector<const Card*> abertos;
    for (const Card& c : cards_) {
        if (std::find(concluidos_.begin(), concluidos_.end(), statusDe(c.issue.campos)) != concluidos_.end()) continue;
        if (soEstas && !soEstas->contains(c.issue.chave)) continue;
        abertos.push_back(&c);
    }
    // Change numbers come from one increasing counter, so no two cards tie.
    std::stable_sort(abertos.begin(), abertos.end(), [](const Card* a, const Card* b) { return a->mudanca > b->mudanca; });
    std::vector<Issue> r;
    for (const Card* c : abertos) r.push_back(c->issue);
    return r;
}

std::vector<MundoDoJira::Transicao> MundoDoJira::transicoesDoCard(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    return transicoesDe(statusDe(existente(chave).issue.campos));
}

void MundoDoJira::mover(const std::string& chave, const std::string& idDaTransicao) {
    std::lock_guard trava(mutex_);
    Card& c = existente(chave);
    // transicoesDe returns its own vector, so rewriting the card's status inside the loop does not
    // disturb t.
    for (const Transicao& t : transicoesDe(statusDe(c.issue.campos))) {
        if (t.id == idDaTransicao) {
            c.issue.campos["status"] = json{{"name", t.para}};
            c.mudanca = ++mudancas_;
            return;
        }
    }
    throw Recusa{400, "Transition id '" + idDaTransicao + "' is not valid for this issue."};
}

std::vector<json> MundoDoJira::lerComentarios(const std::string& chave) {
    std::lock_guard trava(mutex_);
    return visiveis(existente(chave));
}

json MundoDoJira::comentar(const std::string& chave, json corpoAdf, const std::string& autor, std::optional<std::string> criado) {
    std::lock_guard trava(mutex_);
    Card& c = existente(chave);
    const std::string quando = criado ? *criado : carimboAgora();
    json comentario{{"id", std::to_string(proximoComentario_++)},
                    {"author", {{"accountId", "conta-" + autor}, {"displayName", autor}}},
                    {"body", std::move(corpoAdf)},
                    {"created", quando},
                    {"updated", quando}};
    // The lag is copied into the comment, so a later atraso call does not change how long this one
    // stays hidden. The writer gets the comment back at once even while reads leave it out.
    c.comentarios.push_back(Escrito{comentario, atraso_});
    c.mudanca = ++mudancas_;
    return comentario;
}

void MundoDoJira::apagarComentario(const std::string& chave, const std::string& id) {
    std::lock_guard trava(mutex_);
    Card& c = existente(chave);
    auto it = std::find_if(c.comentarios.begin(), c.comentarios.end(), [&](const Escrito& e) { return e.comentario["id"] == id; });
    if (it == c.comentarios.end()) throw Recusa{404, "Can not find a comment for the id: " + id + "."};
    c.comentarios.erase(it);
    c.mudanca = ++mudancas_;
}

MundoDoJira::Issue MundoDoJira::criar(json campos) {
    if (!campos.is_object()) throw Recusa{400, "fields ausente."};
    const json projeto = campos.value("project", json::object());
    // Checked before locking, which is fine because projeto_ is const.
    if (!projeto.is_object() || projeto.value("key", "") != projeto_) throw Recusa{400, "project: projeto inválido."};
    std::lock_guard trava(mutex_);
    std::int64_t numero = 1;
    const std::string prefixo = projeto_ + "-";
    for (const Card& c : cards_) {
        if (!c.issue.chave.starts_with(prefixo)) continue;
        // Takes the highest number, not the card count: with AB-2 and AB-7 the new key is AB-8,
        // and an empty project starts at AB-1. Keys whose suffix gives no integer are ignored.
        if (auto n = Texto::inteiroComSinal(std::string_view(c.issue.chave).substr(prefixo.size()))) numero = std::max(numero, *n + 1);
    }
    campos.erase("project");
    // Overwrites a status sent in the request, unlike card, which keeps it.
    campos["status"] = json{{"name", workflow_.front()}};
    const std::string quando = carimboAgora();
    campos["created"] = quando;
    campos["updated"] = quando;
    cards_.push_back(Card{Issue{prefixo + std::to_string(numero), proximoCard_++, std::move(campos)}, {}, ++mudancas_});
    return cards_.back().issue;
}

MundoDoJira::IssueComComentarios MundoDoJira::lerCard(const std::string& chave) {
    std::lock_guard trava(mutex_);
    Card& c = existente(chave);
    return IssueComComentarios{c.issue, visiveis(c)};
}

// ---- helpers (callers hold mutex_) ------------------------------------------------------------

MundoDoJira::Card* MundoDoJira::achar(const std::string& chave) {
    // The pointer is good only until cards_ grows, so callers must not keep it past the lock or
    // across a push_back.
    auto it = std::find_if(cards_.begin(), cards_.end(), [&](const Card& c) { return c.issue.chave == chave; });
    return it == cards_.end() ? nullptr : &*it;
}

const MundoDoJira::Card* MundoDoJira::achar(const std::string& chave) const { return const_cast<MundoDoJira*>(this)->achar(chave); }

MundoDoJira::Card& MundoDoJira::existente(const std::string& chave) {
    if (Card* c = achar(chave)) return *c;
    throw cardNaoExiste();
}

const MundoDoJira::Card& MundoDoJira::existente(const std::string& chave) const {
    return const_cast<MundoDoJira*>(this)->existente(chave);
}

std::vector<MundoDoJira::Transicao> MundoDoJira::transicoesDe(const std::string& status) const {
    if (auto it = transicoes_.find(status); it != transicoes_.end()) return it->second;
    std::vector<Transicao> r;
    for (std::size_t i = 0; i < workflow_.size(); ++i) {
        // The id depends on the target's position, not on the current status: from the second of
        // four statuses the ids are 11, 31 and 41.
        if (workflow_[i] != status) r.push_back(Transicao{std::to_string((i + 1) * 10 + 1), workflow_[i]});
    }
    return r;
}

std::optional<Instante> MundoDoJira::agoraSemTrava() const {
    // The skew applies only to a followed clock; a fixed time is returned as set.
    if (relogio_) return relogio_->agora() + desvio_;
    return hora_;
}

// Writing a timestamp does not count as an answer's reading: only leitura updates ultimaHora_.
std::string MundoDoJira::carimboAgora() const { return textoDoJira(agoraSemTrava().value_or(instantePadrao)); }

std::vector<json> MundoDoJira::visiveis(Card& card) {
    std::vector<json> r;
    for (Escrito& e : card.comentarios) {
        if (e.oculto > 0) {
            // With a lag of 2, the first read lowers it to 1, the second to 0, and the third shows
            // the comment. Both lerComentarios and lerCard come through here, so either one uses
            // up a read.
            --e.oculto;
            continue;
        }
        r.push_back(e.comentario);
    }
    return r;
}

}  // namespace zentrivo::teste
