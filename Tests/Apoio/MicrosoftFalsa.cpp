/*
 * Plays Microsoft's sign-in and the parts of Graph that the Teams client uses, with chats,
 * messages and drive files held in memory. identidade() answers the device-code and token
 * requests, and tokens() records each token it issues; the Graph routes then let a request in only
 * if autorizado() finds its bearer token in that record. One mutex guards this state, and since it
 * can't be locked twice by one thread, handlers call autorizado() before they lock, while tokens()
 * relies on its caller's lock. TeamsDeTeste joins a real Teams client to this server with a clock
 * that moves without waiting.
 */
#include "Apoio/MicrosoftFalsa.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <algorithm>

namespace zentrivo::teste {

namespace {

// Gives -1 for a character that is not a hex digit, which decodificado() uses to tell a real
// escape from a stray "%".
int hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding byte by byte, so a UTF-8 letter sent as two escapes comes back as its two
// bytes. "a%20b+c" gives "a b c".
std::string decodificado(std::string_view s) {
    std::string saida;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            // A "%" without two hex digits after it is no escape and is copied as it stands: "50%"
            // stays "50%".
            saida += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexa(s[i + 1]) >= 0 && hexa(s[i + 2]) >= 0) {
            saida += static_cast<char>(hexa(s[i + 1]) * 16 + hexa(s[i + 2]));
            // Skips the two digits just used; the loop's own step skips the "%".
            i += 2;
        } else {
            saida += s[i];
        }
    }
    return saida;
}

// An application/x-www-form-urlencoded body.
std::map<std::string, std::string> formulario(std::string_view corpo) {
    // Pairs are cut at "&" and "=" before decoding, so an escaped "%26" inside a value does not
    // split it. A name without "=" gets an empty value, and when a name is repeated the last one
    // stays.
    std::map<std::string, std::string> campos;
    while (!corpo.empty()) {
        auto fim = corpo.find('&');
        auto par = corpo.substr(0, fim);
        auto igual = par.find('=');
        campos[decodificado(par.substr(0, igual))] = igual == std::string_view::npos ? "" : decodificado(par.substr(igual + 1));
        if (fim == std::string_view::npos) break;
        corpo.remove_prefix(fim + 1);
    }
    return campos;
}

// The same messages in pages of the same sizes, newest change first (lastModifiedDateTime,
// else createdDateTime), as Graph lists chat messages when no order is asked for.
std::vector<nlohmann::json> porUltimaMudanca(std::vector<nlohmann::json> paginas) {
    // The sort key. ISO 8601 times written in one format and zone sort as text in time order, so
    // no parsing is needed; a message without either date gets "" and goes to the end.
    auto mudanca = [](const nlohmann::json& m) {
        if (!m.is_object()) return std::string();
        for (const char* campo : {"lastModifiedDateTime", "createdDateTime"}) {
            if (auto i = m.find(campo); i != m.end() && i->is_string()) return i->get<std::string>();
        }
        return std::string();
    };
    std::vector<nlohmann::json> todas;
    for (const auto& pagina : paginas) todas.insert(todas.end(), pagina.begin(), pagina.end());
    // Stable, so messages with the same time keep the order in which the test gave them.
    std::stable_sort(todas.begin(), todas.end(),
                     [&](const nlohmann::json& a, const nlohmann::json& b) { return mudanca(a) > mudanca(b); });
    // Deals the sorted messages back into the old page sizes. Pages of 2 and 1 become the two
    // latest, then the remaining one; the totals match, so the iterator stops exactly at the end.
    auto proxima = todas.begin();
    for (auto& pagina : paginas) {
        for (auto& m : pagina) m = *proxima++;
    }
    return paginas;
}

// OAuth token errors name their code in "error". The description is left out when empty, as for a
// pending poll.
RespostaFalsa erroOAuth(std::string codigo, std::string descricao = "") {
    nlohmann::json corpo = {{"error", std::move(codigo)}};
    if (!descricao.empty()) corpo["error_description"] = std::move(descricao);
    return RespostaFalsa::json(400, corpo.dump());
}

}  // namespace

// Sets a default account and device-code answer, then registers the routes. Handlers capture
// `this` and run for requests as they come, so what they read can be changed by a test between two
// calls.
MicrosoftFalsa::MicrosoftFalsa() {
    respostaDoCodigo_ = {
        {"device_code", codigoDoDispositivo},
        {"user_code", codigoDaPessoa},
        {"verification_uri", "https://microsoft.com/devicelogin"},
        {"interval", 5},
        {"expires_in", 900},
        {"message", "To sign in, use a web browser."},
    };
    escopo_ = std::string(Teams::escopo);
    me_ = {{"id", "usuario-1"}, {"displayName", "Ana Souza"}, {"userPrincipalName", "ana@exemplo.test"}};

    // Both sign-in addresses share one handler, so the tenant and client checks are the same; the
    // flag says whether a device code is asked for or a token.
    servidor_.rota("POST", "/([^/]+)/oauth2/v2.0/devicecode", [this](const PedidoRecebido& p) { return identidade(p, true); });
    servidor_.rota("POST", "/([^/]+)/oauth2/v2.0/token", [this](const PedidoRecebido& p) { return identidade(p, false); });

    servidor_.rota("GET", "/v1.0/me", [this](const PedidoRecebido& p) {
        // Checked before the lock below: autorizado() takes the same mutex, and locking it twice
        // in one thread would hang or worse.
        if (!autorizado(p)) return RespostaFalsa::json(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})");
        std::lock_guard trava(mutex_);
        return RespostaFalsa::json(200, me_.dump());
    });
    servidor_.rota("GET", "/v1.0/me/chats", [this](const PedidoRecebido& p) {
        if (!autorizado(p)) return RespostaFalsa::json(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})");
        const int top = std::max(1, std::stoi(p.item("$top").value_or("50")));
        const std::size_t inicio = std::stoul(p.item("$skiptoken").value_or("0"));
        std::lock_guard trava(mutex_);
        // The client's $top and the test's page size both limit the page. With 5 chats and a size
        // of 2, the pages start at 0, 2 and 4, and the third has no next link.
        const std::size_t tamanho = static_cast<std::size_t>(std::min(top, tamanhoDaPagina_));
        nlohmann::json pagina = {{"value", nlohmann::json::array()}};
        for (std::size_t i = inicio; i < chats_.size() && i < inicio + tamanho; ++i) {
            pagina["value"].push_back({{"id", chats_[i].first}, {"topic", chats_[i].second}, {"chatType", "group"}});
        }
        if (inicio + tamanho < chats_.size()) {
            // Repeats the client's $top and not the reduced size, so the following page works out
            // its limit from the same two numbers.
            pagina["@odata.nextLink"] = servidor_.endereco("/v1.0/me/chats?$top=" + std::to_string(top) +
                                                           "&$skiptoken=" + std::to_string(inicio + tamanho));
        }
        return RespostaFalsa::json(200, pagina.dump());
    });
    servidor_.rota("GET", "/v1.0/chats/(.+)/members", [this](const PedidoRecebido& p) {
        if (!autorizado(p)) return RespostaFalsa::json(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})");
        std::lock_guard trava(mutex_);
        // A chat for which no members were set gets an empty list, not an error.
        const auto it = membros_.find(p.partes.at(0));
        return RespostaFalsa::json(200, nlohmann::json{{"value", it != membros_.end() ? it->second : nlohmann::json::array()}}.dump());
    });
    servidor_.rota("GET", "/v1.0/chats/(.+)/messages", [this](const PedidoRecebido& p) {
        if (!autorizado(p)) return RespostaFalsa::json(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})");
        // Here the token is the index of a page, not of a message as in the chat list, because the
        // test supplies the messages already split into pages.
        const std::size_t indice = std::stoul(p.item("$skiptoken").value_or("0"));
        const auto ordem = p.item("$orderby");
        if (ordem && *ordem != "createdDateTime desc" && *ordem != "lastModifiedDateTime desc") {
            return RespostaFalsa::json(400, R"({"error":{"code":"BadRequest","message":"Unsupported $orderby."}})");
        }
        std::lock_guard trava(mutex_);
        // Counts only requests that passed the token and order checks.
        ++paginasServidas_;
        // A copy, so the sort below leaves the test's own order in place for a request that asks
        // for "createdDateTime desc", which gets the pages just as given.
        auto paginas = mensagens_[p.partes.at(0)];
        if (!ordem || *ordem == "lastModifiedDateTime desc") paginas = porUltimaMudanca(std::move(paginas));
        nlohmann::json pagina = {{"value", indice < paginas.size() ? paginas[indice] : nlohmann::json::array()}};
        if (indice + 1 < paginas.size()) {
            std::string proxima = "/v1.0/chats/" + p.partes.at(0) + "/messages?$top=50";
            // The next link must carry the order along. Without it the second page would fall back
            // to last-change order, and messages could be repeated or missed between pages.
            if (ordem) proxima += "&$orderby=" + Texto::codificadoParaUrl(*ordem);
            pagina["@odata.nextLink"] = servidor_.endereco(proxima + "&$skiptoken=" + std::to_string(indice + 1));
        }
        return RespostaFalsa::json(200, pagina.dump());
    });
    servidor_.rota("POST", "/v1.0/chats/(.+)/messages", [this](const PedidoRecebido& p) {
        if (!autorizado(p)) return RespostaFalsa::json(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})");
        auto corpo = nlohmann::json::parse(p.corpo, nullptr, false);
        std::lock_guard trava(mutex_);
        // Kept with the chat id and the full request target, so a test can check both where a
        // message went and what it held.
        postadas_.push_back({p.partes.at(0), p.alvo, corpo});
        nlohmann::json resposta = {{"messageType", "message"}, {"body", corpo.value("body", nlohmann::json::object())}};
        // The number is the count after the message was added, so the first one posted is
        // "mensagem-1".
        if (postagemComId_) resposta["id"] = "mensagem-" + std::to_string(postadas_.size());
        return RespostaFalsa::json(201, resposta.dump());
    });

    const auto semToken = [] {
        return RespostaFalsa::json(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})");
    };
    servidor_.rota("PUT", "/v1.0/drives/([^/]+)/root:/(.+):/content", [this, semToken](const PedidoRecebido& p) {
        if (!autorizado(p)) return semToken();
        std::lock_guard trava(mutex_);
        // Looked up before the write, since afterwards the file exists in either case; it decides
        // between 200 for a replaced file and 201 for a new one.
        const bool existia = arquivos_.contains({p.partes.at(0), p.partes.at(1)});
        arquivos_[{p.partes.at(0), p.partes.at(1)}] = p.corpo;
        return RespostaFalsa::json(existia ? 200 : 201, nlohmann::json{{"name", p.partes.at(1)}}.dump());
    });
    // Gives details and a link, not the content. The client fetches the bytes from the link in a
    // second request.
    servidor_.rota("GET", "/v1.0/drives/([^/]+)/root:/(.+)", [this, semToken](const PedidoRecebido& p) {
        if (!autorizado(p)) return semToken();
        std::lock_guard trava(mutex_);
        if (!arquivos_.contains({p.partes.at(0), p.partes.at(1)})) {
            return RespostaFalsa::json(404, R"({"error":{"code":"itemNotFound","message":"The resource could not be found."}})");
        }
        // Drive and path travel as query items, so both are encoded; a "&" or "=" in a file name
        // would otherwise cut the query short.
        const auto link = servidor_.endereco("/download?drive=" + Texto::codificadoParaUrl(p.partes.at(0)) +
                                             "&caminho=" + Texto::codificadoParaUrl(p.partes.at(1)));
        return RespostaFalsa::json(200, nlohmann::json{{"name", p.partes.at(1)}, {"@microsoft.graph.downloadUrl", link}}.dump());
    });
    servidor_.rota("DELETE", "/v1.0/drives/([^/]+)/root:/(.+)", [this, semToken](const PedidoRecebido& p) {
        if (!autorizado(p)) return semToken();
        std::lock_guard trava(mutex_);
        // erase() returns how many entries went, so 0 means there was no such file, and one call
        // both tests and deletes.
        if (arquivos_.erase({p.partes.at(0), p.partes.at(1)}) == 0) {
            return RespostaFalsa::json(404, R"({"error":{"code":"itemNotFound","message":"The resource could not be found."}})");
        }
        return RespostaFalsa::texto(204, "");
    });
    // Asks for no bearer token, like Graph's download links, which are meant to be opened without
    // an Authorization header.
    servidor_.rota("GET", "/download", [this](const PedidoRecebido& p) {
        std::lock_guard trava(mutex_);
        const auto achado = arquivos_.find({p.item("drive").value_or(""), p.item("caminho").value_or("")});
        if (achado == arquivos_.end()) return RespostaFalsa::texto(404, "not found");
        return RespostaFalsa::texto(200, achado->second);
    });
}

// Points the sign-in, Graph and login page addresses at this server; the clock is handed on as
// given.
AjustesDoTeams MicrosoftFalsa::ajustes(std::function<RelogioContinuo::time_point()> relogio) const {
    return AjustesDoTeams{
        .identidade = servidor_.endereco("/"),
        .graph = servidor_.endereco("/v1.0"),
        .paginaDeLogin = servidor_.endereco("/devicelogin"),
        .relogio = std::move(relogio),
    };
}

// Joins the text as it is, so `caminho` has to begin with "/".
std::string MicrosoftFalsa::enderecoDoGraph(std::string_view caminho) const {
    return servidor_.endereco("/v1.0") + std::string(caminho);
}

// Uses the same tenant and client id that identidade() checks, so a client set up with it gets
// past both.
ConfiguracaoDoTeams MicrosoftFalsa::configuracao(std::map<std::string, ConfiguracaoDoTeams::Chat> chats) {
    ConfiguracaoDoTeams c;
    c.tenantId = tenant;
    c.clientId = clientId;
    c.maquina = "maquina-teste";
    c.projeto = "AB";
    c.chats = std::move(chats);
    return c;
}

bool MicrosoftFalsa::autorizado(const PedidoRecebido& p) const {
    auto valor = p.cabecalho("Authorization");
    // Only the exact "Bearer " prefix counts; its 7 characters are cut off before the token is
    // looked up.
    if (!valor || !valor->starts_with("Bearer ")) return false;
    std::lock_guard trava(mutex_);
    return acessos_.contains(valor->substr(7));
}

// Caller holds the lock.
RespostaFalsa MicrosoftFalsa::tokens() {
    // One counter numbers both tokens of a pair, and novaRenovacao() shares it, so no name is
    // given out twice. After one novaRenovacao(), the first pair issued is "acesso-2" and
    // "renovacao-2".
    ++emitidos_;
    auto acesso = "acesso-" + std::to_string(emitidos_);
    auto renovacao = "renovacao-" + std::to_string(emitidos_);
    acessos_.insert(acesso);
    renovacoes_.insert(renovacao);
    nlohmann::json corpo = {{"token_type", "Bearer"}, {"access_token", acesso}, {"refresh_token", renovacao}};
    if (escopo_) corpo["scope"] = *escopo_;
    // Changes only what the client is told. The access token stays in acessos_ and goes on being
    // accepted, however short the validity.
    if (!validade_.is_null()) corpo["expires_in"] = validade_;
    return RespostaFalsa::json(200, corpo.dump());
}

RespostaFalsa MicrosoftFalsa::identidade(const PedidoRecebido& p, bool codigo) {
    const auto campos = formulario(p.corpo);
    // A missing field reads as "", so it fails the comparisons below like a wrong value.
    auto campo = [&](const char* nome) {
        auto i = campos.find(nome);
        return i == campos.end() ? std::string() : i->second;
    };
    if (p.partes.at(0) != tenant) return erroOAuth("invalid_request", "AADSTS90002: Tenant not found.");
    if (campo("client_id") != clientId) return erroOAuth("unauthorized_client", "AADSTS700016: Application not found.");

    std::lock_guard trava(mutex_);
    if (codigo) return RespostaFalsa::json(statusDoCodigo_, respostaDoCodigo_.dump());

    const auto tipo = campo("grant_type");
    if (tipo == "urn:ietf:params:oauth:grant-type:device_code") {
        if (campo("device_code") != codigoDoDispositivo) return erroOAuth("invalid_grant", "unknown device code");
        // Each poll takes one prepared answer, and an empty queue means success. After
        // polls({"authorization_pending", "ok"}) the first poll gets that error with status 400
        // and the second gets tokens.
        std::string proxima = "ok";
        if (!polls_.empty()) {
            proxima = polls_.front();
            polls_.pop_front();
        }
        if (proxima != "ok") return erroOAuth(proxima);
        return tokens();
    }
    if (tipo == "refresh_token") {
        // Counted before the refusal checks, so failed attempts show up in renovacoesPedidas()
        // too.
        ++renovacoesPedidas_;
        // Stays in force for each renewal until recusarRenovacao() is called with nothing, unlike
        // the poll answers, which are used up.
        if (recusarRenovacao_) return erroOAuth(*recusarRenovacao_, "refused by the test");
        const auto renovacao = campo("refresh_token");
        if (!renovacoes_.contains(renovacao)) return erroOAuth("invalid_grant", "AADSTS70000: refresh token unknown");
        // The token just used is not removed, so it still works after a new one has been handed
        // out.
        auto resposta = tokens();
        if (!girar_) {
            // Hand the same refresh token back, as Microsoft often does.
            auto corpo = nlohmann::json::parse(resposta.corpo);
            // tokens() has already recorded a new refresh token that the client will never see, so
            // it is forgotten again. The new access token stays.
            renovacoes_.erase(corpo["refresh_token"].get<std::string>());
            corpo["refresh_token"] = renovacao;
            resposta.corpo = corpo.dump();
        }
        return resposta;
    }
    return erroOAuth("unsupported_grant_type");
}

void MicrosoftFalsa::respostaDoCodigo(int status, nlohmann::json corpo) {
    std::lock_guard trava(mutex_);
    statusDoCodigo_ = status;
    respostaDoCodigo_ = std::move(corpo);
}

void MicrosoftFalsa::polls(std::vector<std::string> respostas) {
    std::lock_guard trava(mutex_);
    // Replaces what was still queued instead of adding to it.
    polls_.assign(respostas.begin(), respostas.end());
}

// With nothing given, the token answer has no "scope" field at all.
void MicrosoftFalsa::escopoConcedido(std::optional<std::string> escopo) {
    std::lock_guard trava(mutex_);
    escopo_ = std::move(escopo);
}

// Takes any JSON value, so a test can send a number, a string or another type as "expires_in";
// null leaves the field out.
void MicrosoftFalsa::validade(nlohmann::json expiresIn) {
    std::lock_guard trava(mutex_);
    validade_ = std::move(expiresIn);
}

void MicrosoftFalsa::girarRenovacao(bool girar) {
    std::lock_guard trava(mutex_);
    girar_ = girar;
}

void MicrosoftFalsa::recusarRenovacao(std::optional<std::string> erro) {
    std::lock_guard trava(mutex_);
    recusarRenovacao_ = std::move(erro);
}

// Gives a refresh token that the token route accepts, without going through the device-code flow;
// TeamsDeTeste::logar() builds on it.
std::string MicrosoftFalsa::novaRenovacao() {
    std::lock_guard trava(mutex_);
    ++emitidos_;
    auto renovacao = "renovacao-" + std::to_string(emitidos_);
    renovacoes_.insert(renovacao);
    return renovacao;
}

std::size_t MicrosoftFalsa::renovacoesPedidas() const {
    std::lock_guard trava(mutex_);
    return renovacoesPedidas_;
}

void MicrosoftFalsa::conta(nlohmann::json me) {
    std::lock_guard trava(mutex_);
    me_ = std::move(me);
}

void MicrosoftFalsa::chat(std::string id, std::string topico) {
    std::lock_guard trava(mutex_);
    chats_.emplace_back(std::move(id), std::move(topico));
}

void MicrosoftFalsa::tamanhoDaPagina(int n) {
    std::lock_guard trava(mutex_);
    // At least 1, because a page size of 0 would make the next link point back at the same start
    // and a client following it would never finish.
    tamanhoDaPagina_ = std::max(1, n);
}

void MicrosoftFalsa::postagemComId(bool comId) {
    std::lock_guard trava(mutex_);
    postagemComId_ = comId;
}

void MicrosoftFalsa::membros(std::string chat, nlohmann::json valor) {
    std::lock_guard trava(mutex_);
    membros_[std::move(chat)] = std::move(valor);
}

// Replaces the chat's messages; each element is the JSON array of one page.
void MicrosoftFalsa::mensagens(std::string chat, std::vector<nlohmann::json> paginas) {
    std::lock_guard trava(mutex_);
    mensagens_[std::move(chat)] = std::move(paginas);
}

std::size_t MicrosoftFalsa::paginasServidas() const {
    std::lock_guard trava(mutex_);
    return paginasServidas_;
}

void MicrosoftFalsa::arquivo(std::string drive, std::string caminho, std::string conteudo) {
    std::lock_guard trava(mutex_);
    arquivos_[{std::move(drive), std::move(caminho)}] = std::move(conteudo);
}

std::optional<std::string> MicrosoftFalsa::arquivo(const std::string& drive, const std::string& caminho) const {
    std::lock_guard trava(mutex_);
    const auto achado = arquivos_.find({drive, caminho});
    if (achado == arquivos_.end()) return std::nullopt;
    return achado->second;
}

// Returns a copy made under the lock, so a test can walk through it while requests are still
// adding messages.
std::vector<MicrosoftFalsa::Postada> MicrosoftFalsa::postadas() const {
    std::lock_guard trava(mutex_);
    return postadas_;
}

// The waiting and clock functions hold the shared state itself and not `this`, so they stay valid
// if the client outlives this object. A wait returns at once, is noted down and moves the clock:
// two waits of 5 seconds leave {5, 5} in esperas() and the clock 10 seconds ahead.
TeamsDeTeste::TeamsDeTeste(MicrosoftFalsa& microsoft_, ConfiguracaoDoTeams configuracao) : microsoft(microsoft_) {
    auto estado = estado_;
    auto esperar = [estado](std::int64_t segundos) {
        std::lock_guard trava(estado->mutex);
        estado->esperas.push_back(segundos);
        estado->segundos += segundos;
    };
    auto relogio = [estado] {
        std::lock_guard trava(estado->mutex);
        return RelogioContinuo::time_point(std::chrono::seconds(estado->segundos));
    };
    teams = std::make_shared<Teams>(std::move(configuracao), cofre, microsoft.rede(), esperar, microsoft.ajustes(relogio));
}

// Puts a refresh token the server knows into the vault under the configuration's secret name,
// where a finished sign-in would leave it.
void TeamsDeTeste::logar() { cofre->guardar(teams->configuracao().segredo, microsoft.novaRenovacao()); }

std::vector<std::int64_t> TeamsDeTeste::esperas() const {
    std::lock_guard trava(estado_->mutex);
    return estado_->esperas;
}

// Moves the clock without noting a wait, so a test can let time pass, for a token to age for
// instance, and esperas() still shows only the client's own waits.
void TeamsDeTeste::avancar(std::int64_t segundos) {
    std::lock_guard trava(estado_->mutex);
    estado_->segundos += segundos;
}

}  // namespace zentrivo::teste
