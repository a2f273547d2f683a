#include "Apoio/JiraFalso.hpp"

#include "Apoio/RelogioDeTeste.hpp"

#include <algorithm>
#include <ctime>
#include <set>
#include <stdexcept>

#include "Nucleo/Plataforma/Cripto.hpp"

namespace zentrivo::teste {
namespace {

using nlohmann::json;

RespostaFalsa erroJira(int status, const std::string& mensagem) {
    return RespostaFalsa::json(status, json{{"errorMessages", json::array({mensagem})}, {"errors", json::object()}}.dump());
}

RespostaFalsa jsonDe(int status, const json& corpo) { return RespostaFalsa::json(status, corpo.dump()); }

RespostaFalsa vazio() { return RespostaFalsa::json(204, ""); }

// Jira's own timestamp form, one second apart per event, from 2026-12-17T03:00:00Z.
std::string carimbo(std::int64_t n) {
    const std::time_t t = 1797476400 + static_cast<std::time_t>(n);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000+0000", &tm);
    return buf;
}

std::optional<json> corpoJson(const PedidoRecebido& p) {
    json j = json::parse(p.corpo, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// The card's status name; empty when its fields hold none.
std::string statusDe(const json& campos) {
    auto s = campos.find("status");
    if (s == campos.end() || !s->is_object()) return {};
    auto n = s->find("name");
    return n != s->end() && n->is_string() ? n->get<std::string>() : std::string();
}

std::vector<std::string> separar(const std::string& texto, char sep) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i <= texto.size()) {
        std::size_t f = texto.find(sep, i);
        if (f == std::string::npos) f = texto.size();
        std::string peca = texto.substr(i, f - i);
        while (!peca.empty() && peca.front() == ' ') peca.erase(peca.begin());
        while (!peca.empty() && peca.back() == ' ') peca.pop_back();
        if (!peca.empty()) r.push_back(peca);
        i = f + 1;
    }
    return r;
}

}  // namespace

JiraFalso::JiraFalso(std::string projeto, std::vector<std::string> statuses)
    : projeto_(std::move(projeto)),
      workflow_(std::move(statuses)),
      autorizacao_("Basic " + Cripto::base64(std::string(emailPadrao) + ":" + tokenPadrao)) {
    if (workflow_.empty()) throw std::invalid_argument("JiraFalso sem statuses");
    concluidos_ = {workflow_.back()};

    servidor_.rota("GET", "/_edge/tenant_info", [this](const PedidoRecebido&) {
        std::lock_guard trava(mutex_);
        return jsonDe(200, json{{"cloudId", cloudId_}});
    });
    rest("GET", "/rest/api/3/myself", [](const PedidoRecebido&) {
        return jsonDe(200, json{{"accountId", "5b10ac8d82e05b22cc7d4ef5"},
                                {"displayName", "Máquina de Testes"},
                                {"emailAddress", emailPadrao},
                                {"active", true}});
    });
    rest("POST", "/rest/api/3/search/jql", [this](const PedidoRecebido& p) { return buscar(p); });
    rest("GET", "/rest/api/3/issue/([^/]+)/transitions", [this](const PedidoRecebido& p) { return listarTransicoes(p); });
    rest("POST", "/rest/api/3/issue/([^/]+)/transitions", [this](const PedidoRecebido& p) { return mover(p); });
    rest("GET", "/rest/api/3/issue/([^/]+)/comment", [this](const PedidoRecebido& p) { return listarComentarios(p); });
    rest("POST", "/rest/api/3/issue/([^/]+)/comment", [this](const PedidoRecebido& p) { return comentar(p); });
    rest("DELETE", "/rest/api/3/issue/([^/]+)/comment/([^/]+)", [this](const PedidoRecebido& p) { return apagarComentario(p); });
    rest("POST", "/rest/api/3/issue", [this](const PedidoRecebido& p) { return criar(p); });
    rest("GET", "/rest/api/3/issue/([^/]+)", [this](const PedidoRecebido& p) { return lerCard(p); });
    rest("GET", "/rest/api/3/project/([^/]+)/statuses", [this](const PedidoRecebido& p) { return statusDoProjeto(p); });
}

AjustesDoJira JiraFalso::ajustes() const {
    AjustesDoJira ajustes;
    ajustes.central = servidor_.endereco("/ex/jira/");
    return ajustes;
}

std::shared_ptr<Jira> JiraFalso::cliente(std::shared_ptr<Relogio> relogio, std::vector<std::string> somente) const {
    if (!relogio) relogio = std::make_shared<RelogioDeTeste>();
    return std::make_shared<Jira>(site(), emailPadrao, tokenPadrao, projeto_, std::move(somente), rede(), std::move(relogio),
                                  ajustes());
}

void JiraFalso::credenciais(std::string email, std::string token) {
    std::lock_guard trava(mutex_);
    autorizacao_ = "Basic " + Cripto::base64(email + ":" + token);
}

void JiraFalso::aceitarNoSite(bool aceitar) {
    std::lock_guard trava(mutex_);
    aceitaSite_ = aceitar;
}

void JiraFalso::aceitarNoGateway(bool aceitar) {
    std::lock_guard trava(mutex_);
    aceitaGateway_ = aceitar;
}

void JiraFalso::cloudId(std::string id) {
    std::lock_guard trava(mutex_);
    cloudId_ = std::move(id);
}

void JiraFalso::hora(std::optional<std::string> valor) {
    std::lock_guard trava(mutex_);
    hora_ = std::move(valor);
}

void JiraFalso::recusar(int status, int vezes, std::optional<std::string> retryAfter, std::string corpo) {
    std::lock_guard trava(mutex_);
    for (int i = 0; i < vezes; ++i) recusas_.push_back(Recusa{status, retryAfter, corpo});
}

void JiraFalso::card(std::string chave, nlohmann::json campos) {
    if (!campos.is_object()) throw std::invalid_argument("campos de card precisam ser um objeto");
    std::lock_guard trava(mutex_);
    if (!campos.contains("status")) campos["status"] = json{{"name", workflow_.front()}};
    if (Card* c = achar(chave)) {
        c->campos = std::move(campos);
        return;
    }
    cards_.push_back(Card{std::move(chave), proximoCard_++, std::move(campos), {}});
}

std::optional<nlohmann::json> JiraFalso::campos(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    const Card* c = achar(chave);
    if (!c) return std::nullopt;
    return c->campos;
}

std::optional<std::string> JiraFalso::status(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    const Card* c = achar(chave);
    if (!c) return std::nullopt;
    return statusDe(c->campos);
}

std::vector<std::string> JiraFalso::chaves() const {
    std::lock_guard trava(mutex_);
    std::vector<std::string> r;
    for (const Card& c : cards_) r.push_back(c.chave);
    return r;
}

void JiraFalso::transicoes(const std::string& deStatus, std::vector<Transicao> transicoes) {
    std::lock_guard trava(mutex_);
    transicoes_[deStatus] = std::move(transicoes);
}

void JiraFalso::concluidos(std::vector<std::string> nomes) {
    std::lock_guard trava(mutex_);
    concluidos_ = std::move(nomes);
}

void JiraFalso::tamanhoDaPagina(int n) {
    std::lock_guard trava(mutex_);
    tamanhoDaPagina_ = std::max(n, 1);
}

std::string JiraFalso::comentario(const std::string& chave, nlohmann::json corpoAdf, std::string autor) {
    std::lock_guard trava(mutex_);
    Card* c = achar(chave);
    if (!c) throw std::invalid_argument("card desconhecido: " + chave);
    c->comentarios.push_back(comentarioNovo(std::move(corpoAdf), autor));
    return c->comentarios.back()["id"].get<std::string>();
}

std::vector<nlohmann::json> JiraFalso::comentarios(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    const Card* c = achar(chave);
    return c ? c->comentarios : std::vector<json>{};
}

// ---- routing ------------------------------------------------------------------------------

void JiraFalso::rest(const std::string& metodo, const std::string& resto, Operacao operacao) {
    // Group 1 is the gateway's cloud id (empty on the site); the route's own groups follow.
    servidor_.rota(metodo, "(?:/ex/jira/([^/]+))?" + resto,
                   [this, operacao = std::move(operacao)](const PedidoRecebido& p) { return atenderRest(p, operacao); });
}

RespostaFalsa JiraFalso::atenderRest(const PedidoRecebido& p, const Operacao& operacao) {
    std::lock_guard trava(mutex_);
    RespostaFalsa r;
    const std::string id = p.partes.empty() ? std::string() : p.partes.front();
    const bool gateway = !id.empty();
    if (!recusas_.empty()) {
        Recusa recusa = recusas_.front();
        recusas_.pop_front();
        r = RespostaFalsa::json(recusa.status, recusa.corpo);
        if (recusa.retryAfter) r.cabecalhos.emplace_back("Retry-After", *recusa.retryAfter);
    } else if (gateway && id != cloudId_) {
        r = erroJira(404, "Site não encontrado.");
    } else if (p.cabecalho("Authorization") != autorizacao_ || (gateway ? !aceitaGateway_ : !aceitaSite_)) {
        r = erroJira(401, "Client must be authenticated to access this resource.");
    } else {
        PedidoRecebido semPrefixo = p;
        semPrefixo.partes.erase(semPrefixo.partes.begin());
        r = operacao(semPrefixo);
    }
    if (hora_) r.cabecalhos.emplace_back("Date", *hora_);
    return r;
}

JiraFalso::Card* JiraFalso::achar(const std::string& chave) {
    auto it = std::find_if(cards_.begin(), cards_.end(), [&](const Card& c) { return c.chave == chave; });
    return it == cards_.end() ? nullptr : &*it;
}

const JiraFalso::Card* JiraFalso::achar(const std::string& chave) const {
    return const_cast<JiraFalso*>(this)->achar(chave);
}

std::vector<JiraFalso::Transicao> JiraFalso::transicoesDe(const std::string& status) const {
    if (auto it = transicoes_.find(status); it != transicoes_.end()) return it->second;
    std::vector<Transicao> r;
    for (std::size_t i = 0; i < workflow_.size(); ++i) {
        if (workflow_[i] != status) r.push_back(Transicao{std::to_string((i + 1) * 10 + 1), workflow_[i]});
    }
    return r;
}

nlohmann::json JiraFalso::comentarioNovo(nlohmann::json corpo, const std::string& autor) {
    const std::int64_t n = proximoComentario_++;
    const std::string quando = carimbo(n - 10001);
    return json{{"id", std::to_string(n)},
                {"author", {{"accountId", "conta-" + autor}, {"displayName", autor}}},
                {"body", std::move(corpo)},
                {"created", quando},
                {"updated", quando}};
}

namespace {

json issueDe(const std::string& chave, std::int64_t id, const json& campos, const std::optional<std::vector<std::string>>& pedidos) {
    json f = json::object();
    for (const auto& [k, v] : campos.items()) {
        if (!pedidos || std::find(pedidos->begin(), pedidos->end(), k) != pedidos->end()) f[k] = v;
    }
    return json{{"id", std::to_string(id)}, {"key", chave}, {"fields", std::move(f)}};
}

}  // namespace

RespostaFalsa JiraFalso::buscar(const PedidoRecebido& p) {
    const std::optional<json> corpo = corpoJson(p);
    if (!corpo || !corpo->is_object() || !(*corpo).contains("jql") || !(*corpo)["jql"].is_string()) {
        return erroJira(400, "JQL ausente.");
    }
    const std::string jql = (*corpo)["jql"].get<std::string>();
    std::optional<std::vector<std::string>> campos;
    if (corpo->contains("fields") && (*corpo)["fields"].is_array()) campos = (*corpo)["fields"].get<std::vector<std::string>>();
    int maximo = 50;
    if (corpo->contains("maxResults") && (*corpo)["maxResults"].is_number_integer()) maximo = (*corpo)["maxResults"].get<int>();
    std::size_t inicio = 0;
    if (corpo->contains("nextPageToken")) {
        const json& t = (*corpo)["nextPageToken"];
        if (!t.is_string() || !t.get<std::string>().starts_with("pagina-")) return erroJira(400, "nextPageToken inválido.");
        inicio = std::stoul(t.get<std::string>().substr(7));
    }

    // "key in (A-1, B-2)" restricts the result; everything else of the query is not interpreted.
    std::optional<std::set<std::string>> soEstas;
    if (std::size_t i = jql.find("key in ("); i != std::string::npos) {
        const std::size_t inicioDaLista = i + 8;
        const std::size_t fim = jql.find(')', inicioDaLista);
        std::vector<std::string> lista = separar(jql.substr(inicioDaLista, fim == std::string::npos ? std::string::npos : fim - inicioDaLista), ',');
        soEstas = std::set<std::string>(lista.begin(), lista.end());
    }
    std::vector<const Card*> achados;
    for (const Card& c : cards_) {
        if (std::find(concluidos_.begin(), concluidos_.end(), statusDe(c.campos)) != concluidos_.end()) continue;
        if (soEstas && !soEstas->contains(c.chave)) continue;
        achados.push_back(&c);
    }
    const std::size_t pagina = static_cast<std::size_t>(std::max(1, std::min(maximo, tamanhoDaPagina_)));
    json issues = json::array();
    std::size_t i = inicio;
    for (; i < achados.size() && i < inicio + pagina; ++i) issues.push_back(issueDe(achados[i]->chave, achados[i]->id, achados[i]->campos, campos));
    json r{{"issues", std::move(issues)}, {"isLast", i >= achados.size()}};
    if (i < achados.size()) r["nextPageToken"] = "pagina-" + std::to_string(i);
    return jsonDe(200, r);
}

RespostaFalsa JiraFalso::listarTransicoes(const PedidoRecebido& p) {
    const Card* c = achar(p.partes.at(0));
    if (!c) return erroJira(404, "Issue does not exist or you do not have permission to see it.");
    json lista = json::array();
    for (const Transicao& t : transicoesDe(statusDe(c->campos))) {
        lista.push_back(json{{"id", t.id}, {"name", t.para}, {"to", {{"name", t.para}}}, {"isAvailable", true}});
    }
    return jsonDe(200, json{{"transitions", std::move(lista)}});
}

RespostaFalsa JiraFalso::mover(const PedidoRecebido& p) {
    Card* c = achar(p.partes.at(0));
    if (!c) return erroJira(404, "Issue does not exist or you do not have permission to see it.");
    const std::optional<json> corpo = corpoJson(p);
    std::string id;
    if (corpo && corpo->is_object() && corpo->contains("transition") && (*corpo)["transition"].is_object()) {
        const json& t = (*corpo)["transition"];
        if (t.contains("id") && t["id"].is_string()) id = t["id"].get<std::string>();
    }
    for (const Transicao& t : transicoesDe(statusDe(c->campos))) {
        if (t.id == id) {
            c->campos["status"] = json{{"name", t.para}};
            return vazio();
        }
    }
    return erroJira(400, "Transition id '" + id + "' is not valid for this issue.");
}

RespostaFalsa JiraFalso::listarComentarios(const PedidoRecebido& p) {
    const Card* c = achar(p.partes.at(0));
    if (!c) return erroJira(404, "Issue does not exist or you do not have permission to see it.");
    std::vector<json> lista = c->comentarios;
    if (p.item("orderBy") == "-created") std::reverse(lista.begin(), lista.end());
    std::size_t maximo = 5000;
    if (auto m = p.item("maxResults")) maximo = std::stoul(*m);
    if (lista.size() > maximo) lista.resize(maximo);
    return jsonDe(200, json{{"startAt", 0}, {"maxResults", maximo}, {"total", c->comentarios.size()}, {"comments", lista}});
}

RespostaFalsa JiraFalso::comentar(const PedidoRecebido& p) {
    Card* c = achar(p.partes.at(0));
    if (!c) return erroJira(404, "Issue does not exist or you do not have permission to see it.");
    const std::optional<json> corpo = corpoJson(p);
    if (!corpo || !corpo->is_object() || !corpo->contains("body") || !(*corpo)["body"].is_object()) {
        return erroJira(400, "Comment body can not be empty!");
    }
    c->comentarios.push_back(comentarioNovo((*corpo)["body"], "Máquina de Testes"));
    return jsonDe(201, c->comentarios.back());
}

RespostaFalsa JiraFalso::apagarComentario(const PedidoRecebido& p) {
    Card* c = achar(p.partes.at(0));
    if (!c) return erroJira(404, "Issue does not exist or you do not have permission to see it.");
    auto it = std::find_if(c->comentarios.begin(), c->comentarios.end(), [&](const json& k) { return k["id"] == p.partes.at(1); });
    if (it == c->comentarios.end()) return erroJira(404, "Can not find a comment for the id: " + p.partes.at(1) + ".");
    c->comentarios.erase(it);
    return vazio();
}

RespostaFalsa JiraFalso::criar(const PedidoRecebido& p) {
    const std::optional<json> corpo = corpoJson(p);
    if (!corpo || !corpo->is_object() || !corpo->contains("fields") || !(*corpo)["fields"].is_object()) {
        return erroJira(400, "fields ausente.");
    }
    json campos = (*corpo)["fields"];
    const json projeto = campos.value("project", json::object());
    if (!projeto.is_object() || projeto.value("key", "") != projeto_) return erroJira(400, "project: projeto inválido.");
    int numero = 1;
    for (const Card& c : cards_) {
        if (c.chave.starts_with(projeto_ + "-")) numero = std::max(numero, std::stoi(c.chave.substr(projeto_.size() + 1)) + 1);
    }
    const std::string chave = projeto_ + "-" + std::to_string(numero);
    campos.erase("project");
    campos["status"] = json{{"name", workflow_.front()}};
    const std::string quando = carimbo(static_cast<std::int64_t>(cards_.size()));
    campos["created"] = quando;
    campos["updated"] = quando;
    const std::int64_t id = proximoCard_++;
    cards_.push_back(Card{chave, id, std::move(campos), {}});
    return jsonDe(201, json{{"id", std::to_string(id)}, {"key", chave}, {"self", servidor_.endereco("/rest/api/3/issue/" + std::to_string(id))}});
}

RespostaFalsa JiraFalso::lerCard(const PedidoRecebido& p) {
    const Card* c = achar(p.partes.at(0));
    if (!c) return erroJira(404, "Issue does not exist or you do not have permission to see it.");
    json campos = c->campos;
    campos["comment"] = json{{"comments", c->comentarios}, {"maxResults", c->comentarios.size()},
                             {"total", c->comentarios.size()}, {"startAt", 0}};
    std::optional<std::vector<std::string>> pedidos;
    if (auto f = p.item("fields")) pedidos = separar(*f, ',');
    return jsonDe(200, issueDe(c->chave, c->id, campos, pedidos));
}

RespostaFalsa JiraFalso::statusDoProjeto(const PedidoRecebido& p) {
    if (p.partes.at(0) != projeto_) return erroJira(404, "No project could be found with key '" + p.partes.at(0) + "'.");
    json statuses = json::array();
    for (std::size_t i = 0; i < workflow_.size(); ++i) statuses.push_back(json{{"id", std::to_string(i + 1)}, {"name", workflow_[i]}});
    return jsonDe(200, json::array({json{{"id", "10001"}, {"name", "Tarefa"}, {"statuses", statuses}},
                                    json{{"id", "10002"}, {"name", "Bug"}, {"statuses", statuses}}}));
}

}  // namespace zentrivo::teste
