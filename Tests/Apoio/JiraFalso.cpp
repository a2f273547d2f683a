/*
 * Answers Jira Cloud REST calls for tests, with the project's data kept in a MundoDoJira that
 * other fakes may share. The constructor registers the routes, and those added through rest() go
 * through atenderRest(), which deals with queued refusals, the gateway id and the credential
 * before it runs the route's operation. The operations turn bodies and query items into calls on
 * the world, and its results into Jira's JSON; a MundoDoJira::Recusa thrown on the way becomes an
 * error answer. mutex_ guards this fake's own settings and is released before the operation runs,
 * because buscar() locks it again.
 */
#include "Apoio/JiraFalso.hpp"

#include "Apoio/RelogioDeTeste.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "Nucleo/Plataforma/Cripto.hpp"

namespace zentrivo::teste {
namespace {

using nlohmann::json;

// Takes the body from MundoDoJira::Recusa, so an error found here has the same JSON shape as one
// thrown by the world.
RespostaFalsa erroJira(int status, const std::string& mensagem) {
    return RespostaFalsa::json(status, MundoDoJira::Recusa{status, mensagem}.corpo());
}

RespostaFalsa jsonDe(int status, const json& corpo) { return RespostaFalsa::json(status, corpo.dump()); }

RespostaFalsa vazio() { return RespostaFalsa::json(204, ""); }

// An HTTP date: "Thu, 17 Dec 2026 03:00:00 GMT" (English names whatever the locale).
std::string dataHttp(Instante instante) {
    using namespace std::chrono;
    static constexpr const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // floor rounds towards the past even before 1970, so the time of day left after taking the
    // whole days away is never negative.
    const sys_seconds s = floor<seconds>(instante);
    const sys_days dia = floor<days>(s);
    const year_month_day data{dia};
    const hh_mm_ss<seconds> hora{s - dia};
    char texto[48];
    // c_encoding() counts from Sunday = 0, which is the order of dias, while months count from 1,
    // hence the - 1. For 17 December 2026 these give dias[4] = "Thu" and meses[11] = "Dec". With a
    // four-digit year the text is 29 characters long.
    std::snprintf(texto, sizeof texto, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT", dias[weekday{dia}.c_encoding()],
                  static_cast<unsigned>(data.day()), meses[static_cast<unsigned>(data.month()) - 1],
                  static_cast<int>(data.year()), static_cast<long>(hora.hours().count()),
                  static_cast<long>(hora.minutes().count()), static_cast<long>(hora.seconds().count()));
    return texto;
}

// Gives nothing for text that is not JSON, since the false argument makes parse return a discarded
// value instead of throwing. A valid array or number still comes through, so callers check
// is_object() themselves.
std::optional<json> corpoJson(const PedidoRecebido& p) {
    json j = json::parse(p.corpo, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// Splits on `sep`, trims spaces around each piece and drops the empty ones: "summary, ,status"
// gives "summary" and "status". An empty text gives an empty list.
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
        // Steps over the separator. After the last piece f is texto.size(), so i goes one past it
        // and the loop ends.
        i = f + 1;
    }
    return r;
}

}  // namespace

JiraFalso::JiraFalso(std::string projeto, std::vector<std::string> statuses)
    : JiraFalso(std::make_shared<MundoDoJira>(std::move(projeto), std::move(statuses))) {}

// mundo_ is moved in before the body runs, so the null check reads the member and not the emptied
// parameter. The handlers capture `this`, which ties them to this object's address; the class
// can't be copied for that reason to hold.
JiraFalso::JiraFalso(std::shared_ptr<MundoDoJira> mundo)
    : mundo_(std::move(mundo)), autorizacao_("Basic " + Cripto::base64(std::string(emailPadrao) + ":" + tokenPadrao)) {
    if (!mundo_) throw std::invalid_argument("JiraFalso sem mundo");

    // Registered straight on the server and not through rest(), so it needs no credential, uses up
    // no queued refusal and gets no "Date" header from atenderRest().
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
    // The key group excludes "/", so it takes in one path segment and the plain card route further
    // down does not swallow "/transitions" or "/comment".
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
    // The same prefix that rest() puts before each route as its optional gateway part; the two
    // must change together.
    ajustes.central = servidor_.endereco("/ex/jira/");
    return ajustes;
}

// The client signs in with the default pair even after credenciais() has changed what the server
// accepts, which is how a test gets a client with a wrong credential.
std::shared_ptr<Jira> JiraFalso::cliente(std::shared_ptr<Relogio> relogio, std::vector<std::string> somente) const {
    if (!relogio) relogio = std::make_shared<RelogioDeTeste>();
    return std::make_shared<Jira>(site(), emailPadrao, tokenPadrao, mundo_->projeto(), std::move(somente), rede(),
                                  std::move(relogio), ajustes());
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

// horaDada_ is kept apart from hora_ because an empty hora_ has a meaning of its own once set:
// send no "Date" header at all.
void JiraFalso::hora(std::optional<std::string> valor) {
    std::lock_guard trava(mutex_);
    horaDada_ = true;
    hora_ = std::move(valor);
}

void JiraFalso::relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio) {
    {
        // The lock covers this fake's fields only and is released before the world is called, as
        // in atenderRest().
        std::lock_guard trava(mutex_);
        horaDada_ = false;
        hora_.reset();
    }
    mundo_->relogio(std::move(relogio), desvio);
}

void JiraFalso::atraso(int leituras) { mundo_->atraso(leituras); }

// Refusals queue up behind those still waiting: recusar(429, 2) then recusar(503) answers 429,
// 429, 503. A `vezes` of zero or less adds none.
void JiraFalso::recusar(int status, int vezes, std::optional<std::string> retryAfter, std::string corpo) {
    std::lock_guard trava(mutex_);
    for (int i = 0; i < vezes; ++i) recusas_.push_back(Recusa{status, retryAfter, corpo});
}

void JiraFalso::card(std::string chave, nlohmann::json campos) { mundo_->card(chave, std::move(campos)); }

void JiraFalso::tarefa(std::string chave, const std::string& titulo, const std::string& descricao) {
    // Jira's v3 API carries descriptions as Atlassian Document Format, so the plain text is
    // wrapped in a document with one paragraph and one text node.
    const nlohmann::json adf = {
        {"type", "doc"},
        {"version", 1},
        {"content", nlohmann::json::array({{{"type", "paragraph"},
                                            {"content", nlohmann::json::array({{{"type", "text"}, {"text", descricao}}})}}})}};
    card(std::move(chave), {{"summary", titulo},
                            {"description", adf},
                            {"issuetype", {{"name", "Tarefa"}}},
                            {"labels", nlohmann::json::array()},
                            {"components", nlohmann::json::array()}});
}

std::optional<nlohmann::json> JiraFalso::campos(const std::string& chave) const { return mundo_->campos(chave); }

std::optional<std::string> JiraFalso::status(const std::string& chave) const { return mundo_->status(chave); }

std::vector<std::string> JiraFalso::chaves() const { return mundo_->chaves(); }

void JiraFalso::transicoes(const std::string& deStatus, std::vector<Transicao> transicoes) {
    mundo_->transicoes(deStatus, std::move(transicoes));
}

void JiraFalso::concluidos(std::vector<std::string> nomes) { mundo_->concluidos(std::move(nomes)); }

void JiraFalso::tamanhoDaPagina(int n) {
    std::lock_guard trava(mutex_);
    // At least one issue per page, or a search with results would never move forward.
    tamanhoDaPagina_ = std::max(n, 1);
}

// An unknown card here is a mistake in the test and not an answer to a client, so the world's
// refusal is turned into invalid_argument. The type needs its MundoDoJira prefix because a plain
// Recusa is this class's own queued refusal.
std::string JiraFalso::comentario(const std::string& chave, nlohmann::json corpoAdf, std::string autor) {
    try {
        return mundo_->comentar(chave, std::move(corpoAdf), autor)["id"].get<std::string>();
    } catch (const MundoDoJira::Recusa&) {
        throw std::invalid_argument("card desconhecido: " + chave);
    }
}

std::vector<nlohmann::json> JiraFalso::comentarios(const std::string& chave) const { return mundo_->comentarios(chave); }

// ---- routing ------------------------------------------------------------------------------

void JiraFalso::rest(const std::string& metodo, const std::string& resto, Operacao operacao) {
    // Group 1 is the gateway's cloud id (empty on the site); the route's own groups follow.
    servidor_.rota(metodo, "(?:/ex/jira/([^/]+))?" + resto,
                   [this, operacao = std::move(operacao)](const PedidoRecebido& p) { return atenderRest(p, operacao); });
}

// Builds the answer in two stages: under the lock it settles refusals and the "Date" value, and
// `r` stays empty only when the request may go on to the operation.
RespostaFalsa JiraFalso::atenderRest(const PedidoRecebido& p, const Operacao& operacao) {
    // Every answer, a refusal too, carries the server clock.
    const std::optional<Instante> leitura = mundo_->leitura();
    std::optional<RespostaFalsa> r;
    std::optional<std::string> data;
    {
        std::lock_guard trava(mutex_);
        const std::string id = p.partes.empty() ? std::string() : p.partes.front();
        const bool gateway = !id.empty();
        // The order decides which error wins: a queued refusal comes before the cloud id, and the
        // id before the credential. A gateway request with an unknown id therefore gets 404 even
        // when its credential is wrong too.
        if (!recusas_.empty()) {
            Recusa recusa = recusas_.front();
            recusas_.pop_front();
            r = RespostaFalsa::json(recusa.status, recusa.corpo);
            if (recusa.retryAfter) r->cabecalhos.emplace_back("Retry-After", *recusa.retryAfter);
        } else if (gateway && id != cloudId_) {
            r = erroJira(404, "Site não encontrado.");
        } else if (p.cabecalho("Authorization") != autorizacao_ || (gateway ? !aceitaGateway_ : !aceitaSite_)) {
            r = erroJira(401, "Client must be authenticated to access this resource.");
        }
        if (horaDada_) {
            data = hora_;
        } else {
            // An empty reading means the world has no clock to tell, so the fixed default goes
            // out.
            data = leitura ? dataHttp(*leitura) : std::string(horaPadrao);
        }
    }
    if (!r) {
        // The world is asked outside this fake's lock.
        PedidoRecebido semPrefixo = p;
        // Drops the gateway group, so partes.at(0) is the operation's own first group, such as the
        // card key, whichever address the request used.
        semPrefixo.partes.erase(semPrefixo.partes.begin());
        try {
            r = operacao(semPrefixo);
        } catch (const MundoDoJira::Recusa& recusa) {
            r = erroJira(recusa.status, recusa.mensagem);
        }
    }
    if (data) r->cabecalhos.emplace_back("Date", *data);
    return std::move(*r);
}

RespostaFalsa JiraFalso::buscar(const PedidoRecebido& p) {
    const std::optional<json> corpo = corpoJson(p);
    if (!corpo || !corpo->is_object() || !(*corpo).contains("jql") || !(*corpo)["jql"].is_string()) {
        return erroJira(400, "JQL ausente.");
    }
    const std::string jql = (*corpo)["jql"].get<std::string>();
    // Left empty when "fields" is missing or is not an array, which comoJson() can tell apart from
    // an empty list.
    std::optional<std::vector<std::string>> campos;
    if (corpo->contains("fields") && (*corpo)["fields"].is_array()) campos = (*corpo)["fields"].get<std::vector<std::string>>();
    int maximo = 50;
    if (corpo->contains("maxResults") && (*corpo)["maxResults"].is_number_integer()) maximo = (*corpo)["maxResults"].get<int>();
    std::size_t inicio = 0;
    if (corpo->contains("nextPageToken")) {
        const json& t = (*corpo)["nextPageToken"];
        if (!t.is_string() || !t.get<std::string>().starts_with("pagina-")) return erroJira(400, "nextPageToken inválido.");
        // The token is "pagina-" plus the index of the next issue; 7 is the length of that prefix.
        inicio = std::stoul(t.get<std::string>().substr(7));
    }
    int tamanho = 0;
    {
        std::lock_guard trava(mutex_);
        tamanho = tamanhoDaPagina_;
    }

    const std::vector<MundoDoJira::Issue> achados = mundo_->buscar(jql);
    // The smaller of the two limits rules, but never below 1. With 5 hits and a page size of 2,
    // the pages start at 0, 2 and 4, with tokens "pagina-2" and "pagina-4" between them.
    const std::size_t pagina = static_cast<std::size_t>(std::max(1, std::min(maximo, tamanho)));
    json issues = json::array();
    std::size_t i = inicio;
    for (; i < achados.size() && i < inicio + pagina; ++i) issues.push_back(achados[i].comoJson(campos));
    // A start past the end gives an empty page marked as last, without a token.
    json r{{"issues", std::move(issues)}, {"isLast", i >= achados.size()}};
    if (i < achados.size()) r["nextPageToken"] = "pagina-" + std::to_string(i);
    return jsonDe(200, r);
}

RespostaFalsa JiraFalso::listarTransicoes(const PedidoRecebido& p) {
    json lista = json::array();
    for (const Transicao& t : mundo_->transicoesDoCard(p.partes.at(0))) {
        lista.push_back(json{{"id", t.id}, {"name", t.para}, {"to", {{"name", t.para}}}, {"isAvailable", true}});
    }
    return jsonDe(200, json{{"transitions", std::move(lista)}});
}

RespostaFalsa JiraFalso::mover(const PedidoRecebido& p) {
    const std::string& chave = p.partes.at(0);
    // An unknown card is told before a bad body, as Jira does.
    mundo_->transicoesDoCard(chave);
    const std::optional<json> corpo = corpoJson(p);
    // Stays empty when the body has no usable transition id, and the world then judges that empty
    // id.
    std::string id;
    if (corpo && corpo->is_object() && corpo->contains("transition") && (*corpo)["transition"].is_object()) {
        const json& t = (*corpo)["transition"];
        if (t.contains("id") && t["id"].is_string()) id = t["id"].get<std::string>();
    }
    mundo_->mover(chave, id);
    return vazio();
}

RespostaFalsa JiraFalso::listarComentarios(const PedidoRecebido& p) {
    std::vector<json> lista = mundo_->lerComentarios(p.partes.at(0));
    // Counted before the list is cut, so the client can tell that there are more comments than it
    // got.
    const std::size_t total = lista.size();
    // The world keeps comments oldest first. Reversing before the cut makes "-created" with
    // maxResults=1 give the newest comment and not the oldest.
    if (p.item("orderBy") == "-created") std::reverse(lista.begin(), lista.end());
    std::size_t maximo = 5000;
    if (auto m = p.item("maxResults")) maximo = std::stoul(*m);
    if (lista.size() > maximo) lista.resize(maximo);
    return jsonDe(200, json{{"startAt", 0}, {"maxResults", maximo}, {"total", total}, {"comments", lista}});
}

RespostaFalsa JiraFalso::comentar(const PedidoRecebido& p) {
    const std::string& chave = p.partes.at(0);
    mundo_->transicoesDoCard(chave);  // 404 before the body is looked at
    const std::optional<json> corpo = corpoJson(p);
    if (!corpo || !corpo->is_object() || !corpo->contains("body") || !(*corpo)["body"].is_object()) {
        return erroJira(400, "Comment body can not be empty!");
    }
    return jsonDe(201, mundo_->comentar(chave, (*corpo)["body"], "Máquina de Testes"));
}

RespostaFalsa JiraFalso::apagarComentario(const PedidoRecebido& p) {
    mundo_->apagarComentario(p.partes.at(0), p.partes.at(1));
    return vazio();
}

RespostaFalsa JiraFalso::criar(const PedidoRecebido& p) {
    const std::optional<json> corpo = corpoJson(p);
    if (!corpo || !corpo->is_object() || !corpo->contains("fields") || !(*corpo)["fields"].is_object()) {
        return erroJira(400, "fields ausente.");
    }
    // A refusal by the world, thrown here, is answered by atenderRest(), so what follows handles
    // only a created card.
    const MundoDoJira::Issue novo = mundo_->criar((*corpo)["fields"]);
    return jsonDe(201, json{{"id", std::to_string(novo.id)},
                            {"key", novo.chave},
                            {"self", servidor_.endereco("/rest/api/3/issue/" + std::to_string(novo.id))}});
}

RespostaFalsa JiraFalso::lerCard(const PedidoRecebido& p) {
    MundoDoJira::IssueComComentarios lido = mundo_->lerCard(p.partes.at(0));
    // Taken before the comments are moved into the JSON, after which their size can't be relied
    // on.
    const std::size_t n = lido.comentarios.size();
    // Put among the card's fields before comoJson() gets the requested names, so "comment" is
    // there to be chosen like the others.
    lido.issue.campos["comment"] =
        json{{"comments", std::move(lido.comentarios)}, {"maxResults", n}, {"total", n}, {"startAt", 0}};
    std::optional<std::vector<std::string>> pedidos;
    if (auto f = p.item("fields")) pedidos = separar(*f, ',');
    return jsonDe(200, lido.issue.comoJson(pedidos));
}

RespostaFalsa JiraFalso::statusDoProjeto(const PedidoRecebido& p) {
    if (p.partes.at(0) != mundo_->projeto()) return erroJira(404, "No project could be found with key '" + p.partes.at(0) + "'.");
    const std::vector<std::string>& workflow = mundo_->statuses();
    json statuses = json::array();
    // Ids are positions in the workflow counted from 1, so they change if the workflow is given in
    // another order. Both issue types below share this one list.
    for (std::size_t i = 0; i < workflow.size(); ++i)
        statuses.push_back(json{{"id", std::to_string(i + 1)}, {"name", workflow[i]}});
    return jsonDe(200, json::array({json{{"id", "10001"}, {"name", "Tarefa"}, {"statuses", statuses}},
                                    json{{"id", "10002"}, {"name", "Bug"}, {"statuses", statuses}}}));
}

}  // namespace zentrivo::teste
