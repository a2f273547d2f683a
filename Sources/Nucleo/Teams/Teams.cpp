/*
 * Signs a person in to Microsoft with a device code, keeps an access token fresh, and uses it to
 * find Teams chats and post to them through Graph. pedirCodigo followed by aguardarLogin puts a
 * refresh token in cofre_; tokenValido trades it for access tokens, and graph sends these with its
 * requests. eu, chatDoCanal and enviar rest on graph and throw on failure, while publicar and
 * situacao turn failures into a false or a text. The mutex guards the cached token, the sign-in
 * flag and the chats found, and is released before any network call.
 */
#include "Nucleo/Teams/Teams.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Saturado.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <typeinfo>

namespace zentrivo {

namespace {

constexpr std::string_view semChatDoPortal = "o Portal não informou o chat '";

// "error_description" as text: a JSON text as it is, any other value written as JSON.
std::optional<std::string> descricaoDoErro(const nlohmann::json& resposta) {
    const auto* valor = Json::campo(resposta, "error_description");
    // Nothing is returned for a missing field, which lets callers fall back to the error code or
    // the status.
    if (!valor) return std::nullopt;
    return Json::comoTexto(valor, Json::Barras::escapadas, Json::Bordas::intactas);
}

// Chat titles compare with white space collapsed and in lower case; accents count.
std::string normalizarTopico(std::string_view texto) { return Texto::minusculas(Texto::colapsado(texto)); }

// The unqualified name of an exception's type, for the log.
std::string nomeDoTipo(const std::exception& e) {
    int estado = 0;
    // The demangler allocates with malloc, so the buffer has to be released with free, not delete.
    std::unique_ptr<char, decltype(&std::free)> nome(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &estado),
                                                     &std::free);
    // When demangling fails the raw name is used. The erase below keeps what follows the last
    // "::", so "std::runtime_error" becomes "runtime_error".
    std::string texto = estado == 0 && nome ? nome.get() : typeid(e).name();
    if (auto p = texto.rfind("::"); p != std::string::npos) texto.erase(0, p + 2);
    return texto;
}

const Logger& registro() { return Registro::canal<"teams">(); }

}  // namespace

// --- Static members ---

const std::map<std::string, std::string, std::less<>>& Teams::rotas() {
    // The values must be channel names that chatDoCanal accepts, "agentes" or "fila"; with another
    // one, posting the event would fail.
    static const std::map<std::string, std::string, std::less<>> tabela = {
        {"analise", "agentes"}, {"pausa", "agentes"},    {"desenvolvimento", "agentes"}, {"merge", "agentes"},
        {"teste", "agentes"},   {"autorizacao", "fila"}, {"pendencia", "fila"},          {"teste_fila", "fila"},
    };
    return tabela;
}

std::string Teams::canalDoEvento(std::string_view evento) {
    const auto& tabela = rotas();
    auto it = tabela.find(evento);
    // An event outside the table goes to "agentes" instead of failing.
    return it == tabela.end() ? "agentes" : it->second;
}

// Prefers the "message" inside the "error" object, the usual shape of a Graph refusal. Any other
// body is shown by its first 200 bytes. SharePoint::falha uses it as well.
std::string Teams::detalhe(std::string_view corpo) {
    const std::string bytes(corpo);
    const auto objeto = CorpoHttp::objetoOuVazio(bytes);
    if (const auto* erro = Json::objeto(objeto, "error")) {
        if (auto mensagem = Json::texto(*erro, "message")) return *mensagem;
    }
    return Texto::primeirosBytes(corpo, 200);
}

PoliticaHttp Teams::politicaDoGraph() {
    // graph passes this policy to mandar; the sign-in forms do not. 500 is not in the list.
    return PoliticaHttp{.retentar = {429, 502, 503, 504}, .tentativas = 3, .lerRetryAfter = true, .teto = 30};
}

std::optional<std::int64_t> esperaDoGraph(long status, const std::optional<std::string>& retryAfter, int tentativa) {
    // Asks the same policy that graph uses, so the two cannot drift apart.
    return Teams::politicaDoGraph().espera(status, retryAfter, tentativa);
}

// --- Construction and state ---

Teams::Teams(ConfiguracaoDoTeams configuracao, std::shared_ptr<Cofre> cofre, std::shared_ptr<Rede> rede,
             std::shared_ptr<Relogio> relogio, AjustesDoTeams ajustes)
    : configuracao_(std::move(configuracao)),
      cofre_(std::move(cofre)),
      http_(std::move(rede), std::move(relogio), ajustes.parar),
      identidade_(std::move(ajustes.identidade)),
      graph_(std::move(ajustes.graph)),
      paginaDeLogin_(std::move(ajustes.paginaDeLogin)) {}

bool Teams::loginNecessario() const {
    std::lock_guard trava(mutex_);
    return loginNecessario_;
}

// Takes the lock itself; tokenValido calls it without holding it. The success paths set the flag
// directly, under the lock they already have.
void Teams::marcarLogin(bool necessario) {
    std::lock_guard trava(mutex_);
    loginNecessario_ = necessario;
}

// The expiry of the cached token is computed and compared with this one clock.
RelogioContinuo::time_point Teams::agora() const { return http_.relogio().continuo(); }

// Caller holds the lock.
void Teams::guardarAcesso(const nlohmann::json& resposta, RelogioContinuo::time_point agora) {
    auto token = Json::texto(resposta, "access_token");
    // An answer without a token leaves the cached one untouched.
    if (!token) return;
    // A missing lifetime counts as 3600 seconds, which makes the token usable for 3480 after the
    // margin below.
    const auto validade = Json::inteiroOuDigitos(Json::campo(resposta, "expires_in")).value_or(3600);
    // Used until two minutes before the stated expiry; a life under two minutes is cached in
    // the past, so the next call refreshes.
    acesso_ = Acesso{std::move(*token), somarSegundos(agora, Saturado::somar(validade, -120))};
}

// --- Transport ---

RespostaHttp Teams::mandar(const PedidoHttp& pedido, const PoliticaHttp& politica) {
    // Requests of this class go out here. A refusal by status is not a failure at this level: the
    // answer is returned, and the caller judges it. Only a call that brings no usable answer
    // becomes an ErroDoTeams.
    RespostaHttp resposta;
    try {
        resposta = http_.chamar(pedido, politica);
    } catch (const ErroDoTeams&) {
        // Already worded for people, so it passes unchanged and is not reworded below as a lost
        // connection.
        throw;
    } catch (const std::exception& e) {
        // People read the kind of failure, never a type name; the log keeps the type as well.
        const auto* rede = dynamic_cast<const ErroDeRede*>(&e);
        // Exceptions other than ErroDeRede carry no kind of their own and count as "outra".
        const std::string rotulo(rede ? rede->tipo() : nomeDaFalha(FalhaDeRede::outra));
        registro().erro("sem conexão com a Microsoft: {} ({})", rotulo, nomeDoTipo(e));
        throw ErroDoTeams("sem conexão com a Microsoft (" + rotulo + ")");
    }
    if (resposta.status < 100 || resposta.status > 999) throw ErroDoTeams("resposta sem HTTP da Microsoft");
    return resposta;
}

std::pair<long, nlohmann::json> Teams::formulario(std::string_view segmento, std::map<std::string, std::string> campos) {
    const std::string endereco = identidade_ + configuracao_.tenantId + "/oauth2/v2.0/" + std::string(segmento);
    // The tenant enters the path without encoding, so a bad one shows up as an invalid address
    // before anything is sent.
    if (!enderecoValido(endereco)) throw ErroDoTeams("tenant do Teams inválido");
    // Filled in here for every form, so callers pass only the fields of their own grant.
    campos["client_id"] = configuracao_.clientId;

    // Keys in byte order (std::map), written as they are; values percent-encoded.
    std::string corpo;
    for (const auto& [chave, valor] : campos) {
        if (!corpo.empty()) corpo += '&';
        corpo += chave;
        corpo += '=';
        corpo += Texto::codificadoParaUrl(valor);
    }
    PedidoHttp pedido;
    pedido.metodo = "POST";
    pedido.url = endereco;
    pedido.cabecalhos = {{"Content-Type", "application/x-www-form-urlencoded"}};
    pedido.corpo = std::move(corpo);
    pedido.tempoLimite = std::chrono::seconds(30);
    auto resposta = mandar(pedido);
    // Refusals are returned too, with their status: aguardarLogin and tokenValido need the "error"
    // code in the body to decide what to do next.
    return {resposta.status, CorpoHttp::objetoOuVazio(resposta.corpo)};
}

// --- Sign-in ---

CodigoDeLogin Teams::pedirCodigo() {
    // Both are needed to build the request, so this fails before any network call.
    if (configuracao_.clientId.empty() || configuracao_.tenantId.empty()) {
        throw ErroDoTeams("faltam o aplicativo (client_id) e o tenant do Teams");
    }
    auto [status, resposta] = formulario("devicecode", {{"scope", std::string(escopo)}});
    auto dispositivo = Json::texto(resposta, "device_code");
    auto pessoa = Json::texto(resposta, "user_code");
    // Both codes are required: aguardarLogin polls with the first, and the person types the
    // second.
    if (status == 200 && dispositivo && pessoa) {
        // Only the two codes are indispensable. Without the other fields the configured sign-in
        // page, 5 seconds between polls and a life of 900 seconds apply.
        return CodigoDeLogin{
            .codigoDoDispositivo = std::move(*dispositivo),
            .codigoDaPessoa = std::move(*pessoa),
            .endereco = Json::texto(resposta, "verification_uri").value_or(paginaDeLogin_),
            .intervalo = Json::inteiroOuDigitos(Json::campo(resposta, "interval")).value_or(5),
            .expiraEm = Json::inteiroOuDigitos(Json::campo(resposta, "expires_in")).value_or(900),
        };
    }
    const auto detalhe = descricaoDoErro(resposta).value_or(std::to_string(status));
    throw ErroDoTeams(Texto::primeiros("a Microsoft recusou o início do login: " + detalhe, 300));
}

// Blocks the calling thread until the person finishes, the code runs out, the wait is interrupted
// or Microsoft refuses. It returns only after the refresh token is stored; all other ends are
// exceptions.
void Teams::aguardarLogin(const CodigoDeLogin& codigo) {
    static constexpr std::string_view acabou = "o tempo do login acabou; entre de novo";
    if (codigo.expiraEm < 1) throw ErroDoTeams(std::string(acabou));
    // An interval of 0 or less would poll in a tight loop: it counts as the default 5.
    std::int64_t intervalo = codigo.intervalo < 1 ? 5 : codigo.intervalo;
    std::int64_t gasto = 0;  // only the waits count, not the requests
    for (;;) {
        // The wait comes before each request, the first included, so the server is never polled
        // faster than the interval. False means that the wait was interrupted.
        if (!http_.esperarSegundos(intervalo)) {
            registro().info("login interrompido");
            throw ErroDoTeams("sem conexão com a Microsoft (" + std::string(nomeDaFalha(FalhaDeRede::cancelado)) + ")");
        }
        // With an interval of 5 and a life of 900, the sum reaches 900 at the 180th wait, and a
        // pending answer then ends the login.
        gasto = Saturado::somar(gasto, intervalo);
        auto [status, resposta] = formulario("token", {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                                       {"device_code", codigo.codigoDoDispositivo}});
        auto renovacao = Json::texto(resposta, "refresh_token");
        if (status == 200 && renovacao) {
            try {
                // Stored before any state changes: if this fails, the flag, the chats and the
                // cached token stay as they were.
                cofre_->guardar(configuracao_.segredo, *renovacao);
            } catch (const std::exception& e) {
                throw ErroDoTeams(e.what());
            }
            const auto momento = agora();
            std::lock_guard trava(mutex_);
            loginNecessario_ = false;
            chatsAchados_.clear();  // the new account may see other chats
            guardarAcesso(resposta, momento);
            return;
        }
        // No error code and no refresh token leaves nothing to decide on, so polling stops here.
        auto erro = Json::texto(resposta, "error");
        if (!erro) {
            const auto detalhe = descricaoDoErro(resposta).value_or(std::to_string(status));
            throw ErroDoTeams(Texto::primeiros("login não concluído: " + detalhe, 300));
        }
        if (*erro == "authorization_pending" || *erro == "slow_down") {
            // The longer interval lasts for the rest of the login: 5 becomes 10, and a second
            // "slow_down" makes it 15.
            if (*erro == "slow_down") intervalo = Saturado::somar(intervalo, 5);
            // Tested after the request, so a sign-in completed just before the last poll still
            // counts.
            if (gasto < codigo.expiraEm) continue;
            throw ErroDoTeams(std::string(acabou));
        }
        // Any other code is final, such as a refusal by the person or an expired code.
        const auto detalhe = descricaoDoErro(resposta).value_or(*erro);
        throw ErroDoTeams(Texto::primeiros("login não concluído: " + detalhe, 300));
    }
}

std::string Teams::token() { return tokenValido(); }

// Returns the cached token while it lasts; otherwise trades the stored refresh token for a new
// one. Failures that only a new sign-in can cure set the flag and throw with true as second
// argument; the others leave the flag as it was.
std::string Teams::tokenValido() {
    {
        // The block ends the lock before the vault and the network are used, so a slow refresh
        // does not hold up threads that only read the flag.
        const auto momento = agora();
        std::lock_guard trava(mutex_);
        if (acesso_ && acesso_->ate > momento) return acesso_->token;
    }
    auto guardado = cofre_->obter(configuracao_.segredo);
    if (!guardado) {
        marcarLogin(true);
        throw ErroDoTeams("falta o login Microsoft nesta máquina (Entrar na Microsoft)", true);
    }
    auto [status, resposta] =
        formulario("token", {{"grant_type", "refresh_token"}, {"refresh_token", *guardado}, {"scope", std::string(escopo)}});
    auto acesso = Json::texto(resposta, "access_token");
    if (status == 200 && acesso) {
        // Microsoft may send a new refresh token with each renewal. It is written only when it
        // differs, which spares the vault needless writes.
        if (auto nova = Json::texto(resposta, "refresh_token"); nova && *nova != *guardado) {
            try {
                cofre_->guardar(configuracao_.segredo, *nova);
            } catch (const std::exception&) {
                // The old token still works until Microsoft retires it; the next refresh retries.
            }
        }
        // Checked only when the answer lists its scopes, and in lower case, so the spelling of the
        // permission does not matter. A sign-in made without file access ends here.
        if (auto concedido = Json::texto(resposta, "scope")) {
            if (Texto::minusculas(*concedido).find("files.readwrite.all") == std::string::npos) {
                // Not cached: every call refreshes and fails alike until the person signs in anew.
                marcarLogin(true);
                throw ErroDoTeams("o login Microsoft precisa ser refeito para liberar o SharePoint", true);
            }
        }
        const auto momento = agora();
        // Flag and token change under one lock, so no other thread sees the new token with the old
        // flag.
        std::lock_guard trava(mutex_);
        loginNecessario_ = false;
        guardarAcesso(resposta, momento);
        return *acesso;
    }
    // These two codes mean that the stored token cannot be renewed without the person. Any other
    // refusal is reported below without asking for a sign-in.
    if (auto erro = Json::texto(resposta, "error"); erro && (*erro == "invalid_grant" || *erro == "interaction_required")) {
        marcarLogin(true);
        throw ErroDoTeams("o login Microsoft venceu nesta máquina (Entrar na Microsoft)", true);
    }
    const auto detalhe = descricaoDoErro(resposta).value_or(std::to_string(status));
    throw ErroDoTeams(Texto::primeiros("a Microsoft recusou a renovação do login: " + detalhe, 300));
}

// --- Graph ---

bool Teams::sobOGraph(std::string_view endereco) const {
    // A matching prefix alone is not enough: the base followed by "/me" passes, but the base
    // followed by "x/me" is a different address, possibly another host.
    if (!endereco.starts_with(graph_)) return false;
    // Must come before the index below, which would otherwise read past the end when the address
    // is exactly the base.
    if (endereco.size() == graph_.size()) return true;
    const char seguinte = endereco[graph_.size()];
    return seguinte == '/' || seguinte == '?';
}

nlohmann::json Teams::graph(std::string_view metodo, std::string_view caminho, const std::optional<nlohmann::json>& corpo) {
    // Callers pass a path relative to the base; chatDoCanal also passes the full address of a next
    // page.
    const std::string endereco = caminho.starts_with("https://") ? std::string(caminho) : graph_ + std::string(caminho);
    // The bearer token goes to the Graph base only.
    if (!enderecoValido(endereco) || !sobOGraph(endereco)) throw ErroDoTeams("endereço do Graph inválido");

    PedidoHttp pedido;
    pedido.metodo = std::string(metodo);
    pedido.url = endereco;
    pedido.tempoLimite = std::chrono::seconds(30);
    // The token is fetched only after the address was accepted, and it stays the same through the
    // retries of this call.
    pedido.cabecalhos = {{"Authorization", "Bearer " + tokenValido()}, {"Accept", "application/json"}};
    if (corpo) {
        pedido.cabecalhos.emplace_back("Content-Type", "application/json");
        pedido.corpo = Json::escrever(*corpo, Json::Barras::escapadas);
    }
    const auto resposta = mandar(pedido, politicaDoGraph());
    // Callers read the fields as optional, so a success with an empty body needs no special case
    // here.
    if (resposta.sucesso()) return CorpoHttp::objetoOuVazio(resposta.corpo);
    auto texto = detalhe(resposta.corpo);
    if (resposta.status == 403) {
        // A 403 is a matter of consent in the tenant, not of this request, so the text says where
        // to look.
        texto = "sem permissão (" + texto + "). Confira as permissões do aplicativo no Entra ID";
    }
    throw ErroDoTeams(Texto::primeiros("o Teams respondeu " + std::to_string(resposta.status) + ": " + texto, 400));
}

Teams::Conta Teams::eu() {
    const auto resposta = graph("GET", "/me?$select=id,displayName,userPrincipalName");
    return Conta{
        .id = Json::texto(resposta, "id"),
        .nome = Json::texto(resposta, "displayName"),
        .email = Json::texto(resposta, "userPrincipalName"),
    };
}

std::string Teams::acharChat(std::string_view canal) { return chatDoCanal(canal); }

// Tries the cheapest source first: the configured id, then an earlier find, then a search by title
// through the account's chats.
std::string Teams::chatDoCanal(std::string_view canal) {
    if (canal != "agentes" && canal != "fila") throw ErroDoTeams("chat desconhecido: " + std::string(canal));
    const auto par = configuracao_.chats.find(std::string(canal));
    if (par == configuracao_.chats.end()) throw ErroDoTeams(std::string(semChatDoPortal) + std::string(canal) + "'");
    const auto& [nome, id] = par->second;
    // A configured id wins over the name and costs no request.
    if (id && !id->empty()) return *id;
    if (!nome || nome->empty()) throw ErroDoTeams(std::string(semChatDoPortal) + std::string(canal) + "'");
    {
        std::lock_guard trava(mutex_);
        // Keyed by the configured name, so two channels with the same name share one entry.
        // aguardarLogin empties this cache.
        if (auto achado = chatsAchados_.find(*nome); achado != chatsAchados_.end()) return achado->second;
    }

    const auto procurado = normalizarTopico(*nome);
    std::string pagina = "/me/chats?$top=50";
    // At most 20 pages of 50, so 1000 chats; a chat beyond them is reported as not found.
    for (int lidas = 1; lidas <= 20; ++lidas) {
        const auto resposta = graph("GET", pagina);
        if (const auto* chats = Json::lista(resposta, "value")) {
            for (const auto& chat : *chats) {
                // The first match in the order of the answer wins when several chats share a
                // title. A match without an id is skipped and the search goes on.
                if (normalizarTopico(Json::texto(chat, "topic").value_or("")) != procurado) continue;
                auto achado = Json::texto(chat, "id");
                if (!achado) continue;
                std::lock_guard trava(mutex_);
                chatsAchados_[*nome] = *achado;
                return *achado;
            }
        }
        // A next link outside the Graph base ends the search (it would get the token).
        auto proxima = Json::texto(resposta, "@odata.nextLink");
        if (!proxima || !sobOGraph(*proxima)) break;
        pagina = std::move(*proxima);
    }
    throw ErroDoTeams("a conta logada não é membro de um chat chamado '" + *nome + "'");
}

std::optional<std::string> Teams::enviar(std::string_view canal, std::string_view html) {
    const auto chat = chatDoCanal(canal);
    // The machine name is cut and escaped here, but html is appended as it is: the caller must
    // pass finished markup, such as that of cartao or mensagem.
    std::string conteudo = "<p><i>[zentrivo · " + Texto::escaparHtml(Texto::cortado(configuracao_.maquina, 60)) + "]</i></p>";
    conteudo += html;
    const nlohmann::json corpo = {{"body", {{"contentType", "html"}, {"content", std::move(conteudo)}}}};
    // The chat id is encoded because it stands as one segment of the path; a reserved character in
    // it would change the address.
    const auto resposta = graph("POST", "/chats/" + Texto::segmentoDeUrl(chat) + "/messages", corpo);
    // The message has been accepted by now, so an answer without an id gives nothing rather than a
    // failure.
    return Json::texto(resposta, "id");
}

// The form of enviar for callers that must not fail over a notice: whatever goes wrong ends up in
// the log, and the result only says whether it was sent.
bool Teams::publicar(std::string_view evento, std::string_view html) noexcept {
    // Declared outside the try so that the handlers can log it; it is empty if the failure came
    // before the channel was known.
    std::string canal;
    try {
        canal = canalDoEvento(evento);
        enviar(canal, html);
        registro().info("teams evento={} canal={} ok", evento, canal);
        return true;
    } catch (const std::exception& e) {
        registro().erro("teams evento={} canal={} falhou: {}", evento, canal, e.what());
    } catch (...) {
        registro().erro("teams evento={} canal={} falhou: {}", evento, canal, "erro desconhecido");
    }
    return false;
}

Teams::Avisador Teams::avisador() {
    auto eu = shared_from_this();
    // The captured shared_ptr keeps the client alive as long as the callback exists. This needs a
    // client owned by a shared_ptr, or shared_from_this throws. The result of publicar is dropped,
    // so failures show only in the log.
    return [eu](const std::string& evento, const std::string& html) { eu->publicar(evento, html); };
}

SituacaoDoTeams Teams::situacao() noexcept {
    SituacaoDoTeams situacao;
    try {
        Conta conta;
        try {
            // Asked first: without a working account the chat searches would fail for the same
            // reason, so one error is reported and the chats stay out of the result.
            conta = eu();
        } catch (const std::exception& e) {
            situacao.erro = e.what();
            return situacao;
        }
        // The first present of display name and address is used; the fixed text covers an account
        // with neither.
        situacao.conta = conta.nome ? *conta.nome : conta.email ? *conta.email : "conta sem nome";
        for (const char* canal : {"agentes", "fila"}) {
            try {
                chatDoCanal(canal);
                // Verificacao::teamsESharePoint compares with this exact word and shows any other
                // text as a problem. Each channel has its own try, so a failure in one does not
                // hide the state of the other.
                situacao.chats[canal] = "ok";
            } catch (const std::exception& e) {
                situacao.chats[canal] = e.what();
            }
        }
    } catch (...) {
        // Only an allocation failure reaches here; the partial result is what we have.
    }
    return situacao;
}

}  // namespace zentrivo
