/*
 * Carries authenticated JSON requests to Jira's REST API and decides which address they go to.
 * conectar checks the settings, builds the client against the site and proves the credential with
 * quemSou; on a 401 it moves the client to the gateway and proves it again. REST calls go through
 * chamar, which checks the path, sends the request with retries and turns network failures and
 * unsuccessful answers into ErroDoJira. The cloud id lookup is the one request that bypasses it.
 * mutex_ guards base_ and horaDoServidor_, the members that change after construction, and is not
 * held during a request.
 */
#include "Nucleo/Jira/Jira.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

namespace zentrivo {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds tempoLimite{30};

// Spelled out as ASCII ranges so that neither the locale nor the bytes of a multi-byte character
// can pass. "?" and "%" are refused too: a query has to go through the `consulta` argument of
// chamar.
bool caractereDeCaminho(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_';
}

// Only ASCII letters, digits, "/", "-" and "_", and no "." or ".." segment (the whitelist
// already leaves no "." at all; the segment rule is kept as a second line).
bool caminhoAceito(std::string_view caminho) {
    for (char c : caminho) {
        if (!caractereDeCaminho(c)) return false;
    }
    std::size_t i = 0;
    // The "<=" lets the piece after the last "/" be checked, even an empty one. "/a/b" gives "",
    // "a" and "b", then i becomes 5, past the size of 4, and the loop ends.
    while (i <= caminho.size()) {
        std::size_t fim = caminho.find('/', i);
        if (fim == std::string_view::npos) fim = caminho.size();
        std::string_view segmento = caminho.substr(i, fim - i);
        if (segmento == "." || segmento == "..") return false;
        i = fim + 1;
    }
    return true;
}

ErroDoJira caminhoInvalido(std::string_view caminho) {
    return ErroDoJira(std::nullopt, "caminho inválido para o Jira: " + Texto::primeiros(Texto::reparado(caminho), 80));
}

// Query items percent-encoded as UTF-8: unreserved characters and the delimiters a value may
// hold without changing the query's structure stay; "&", "=", "+", "#", space and the rest
// are encoded, so a value can never add or split an item.
std::string codificarConsulta(const std::vector<std::pair<std::string, std::string>>& consulta) {
    static constexpr std::string_view livres = "!$'()*,;:@/?";
    std::string q;
    for (const auto& [nome, valor] : consulta) {
        if (!q.empty()) q += '&';
        // The items orderBy, -created and maxResults, 50 give orderBy=-created&maxResults=50.
        q += Texto::codificadoParaUrl(nome, livres) + "=" + Texto::codificadoParaUrl(valor, livres);
    }
    return q;
}

// The id is joined to the gateway prefix as a path segment, so a "/", "." or "?" in it would
// change the address; an empty one would leave the bare prefix.
bool cloudIdAceito(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Paths begin with "/", so a kept one would double it. Only one is removed: a site ending in "//"
// still ends in "/".
std::string semBarraFinal(std::string site) {
    if (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

}  // namespace

PoliticaHttp Jira::politica(int tentativas) {
    // A count of 0 or less is raised to 1, so that the request is made at least once.
    return PoliticaHttp{
        .retentar = {429}, .tentativas = std::max(tentativas, 1), .lerRetryAfter = true, .esperaFixa = 5, .teto = 60};
}

// Asks the real policy about a first attempt, so this rule and the one chamar applies cannot drift
// apart. The dereference counts on 429 staying in the policy's `retentar` and on the default
// allowing more than one attempt.
std::int64_t esperaDoJira(const std::optional<std::string>& retryAfter) { return *Jira::politica().espera(429, retryAfter, 1); }

std::optional<Instante> horaDoCabecalho(const std::optional<std::string>& valor) {
    // In Internet date formats "-0000" marks a time whose zone is unknown, so it is turned away
    // before the parser can take it for UTC.
    if (!valor || valor->ends_with("-0000")) return std::nullopt;
    UErrorCode estado = U_ZERO_ERROR;
    // One formatter per answer: ICU formatters are not safe to share between threads.
    icu::SimpleDateFormat formato(icu::UnicodeString(u"EEE, dd MMM yyyy HH:mm:ss zzz"), icu::Locale("en_US_POSIX"), estado);
    if (U_FAILURE(estado)) return std::nullopt;
    // A lenient formatter would roll 32 January over to 1 February instead of failing.
    formato.setLenient(false);
    const icu::UnicodeString texto = icu::UnicodeString::fromUTF8(*valor);
    icu::ParsePosition posicao(0);
    const UDate data = formato.parse(texto, posicao);
    // The parser stops quietly at the first text it does not need, so the position must have
    // reached the end; both it and length() count UTF-16 units. The finite test protects the
    // rounding below, since UDate is a double holding milliseconds.
    if (posicao.getErrorIndex() >= 0 || posicao.getIndex() != texto.length() || !std::isfinite(data)) return std::nullopt;
    return Instante{std::chrono::milliseconds(std::llround(data))};
}

namespace {

const Logger& registro() { return Registro::canal<"jira">(); }

}  // namespace

// Members are initialised in the order the class declares them, which lets base_ copy the finished
// site_. Calls therefore go to the site itself until usarEnderecoCentral. The token is kept only
// inside the ready-made Authorization value.
Jira::Jira(std::string site, std::string_view usuario, std::string_view token, std::string projeto,
           std::vector<std::string> somente, std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio, AjustesDoJira ajustes)
    : site_(semBarraFinal(std::move(site))),
      projeto_(std::move(projeto)),
      somente_(std::move(somente)),
      autorizacao_("Basic " + Cripto::base64(std::string(usuario) + ":" + std::string(token))),
      http_(std::move(rede), std::move(relogio), ajustes.parar),
      central_(std::move(ajustes.central)),
      base_(site_) {}

// Gives a copy taken under the lock, so a call keeps one whole address while another thread
// switches it.
std::string Jira::base() const {
    std::lock_guard trava(mutex_);
    return base_;
}

std::optional<Instante> Jira::horaDoServidor() const {
    std::lock_guard trava(mutex_);
    return horaDoServidor_;
}

void Jira::guardarHora(const std::optional<std::string>& valor) {
    // Parsed before the lock is taken, to keep the lock short. An unreadable or absent date clears
    // the earlier time, so an old clock is not mistaken for that of the latest answer.
    std::optional<Instante> hora = horaDoCabecalho(valor);
    std::lock_guard trava(mutex_);
    horaDoServidor_ = hora;
}

nlohmann::json Jira::chamar(std::string_view metodo, std::string_view caminho, const std::optional<nlohmann::json>& corpo,
                            const std::vector<std::pair<std::string, std::string>>& consulta, int tentativas) {
    // Checked before the address is joined, because `caminho` is appended to the base as it
    // stands; it has to begin with "/". The query is added only after the whole address has
    // passed.
    if (!caminhoAceito(caminho)) throw caminhoInvalido(caminho);
    std::string url = base() + std::string(caminho);
    if (!enderecoValido(url)) throw caminhoInvalido(caminho);
    if (!consulta.empty()) url += "?" + codificarConsulta(consulta);

    PedidoHttp pedido;
    pedido.metodo = std::string(metodo);
    pedido.url = std::move(url);
    pedido.tempoLimite = tempoLimite;
    pedido.cabecalhos = {{"Authorization", autorizacao_}, {"Accept", "application/json"}, {"Content-Type", "application/json"}};
    if (corpo) pedido.corpo = Json::escrever(*corpo, Json::Barras::escapadas);

    RespostaHttp resposta;
    try {
        resposta = http_.chamar(std::move(pedido), politica(tentativas),
                                [this](const RespostaHttp& r) { guardarHora(r.cabecalho("Date")); });
    } catch (const ErroDeRede&) {
        // Carries no code, so conectar does not take a lost connection for a refused credential.
        throw ErroDoJira(std::nullopt, "sem conexão com o Jira");
    }
    if (resposta.sucesso()) return CorpoHttp::estrito(resposta.corpo);
    // The log gets only the status and the method; the path and up to 300 bytes of the answer go
    // into the exception.
    registro().info("Jira respondeu {} em {}", resposta.status, metodo);
    throw ErroDoJira(resposta.status, "Jira respondeu " + std::to_string(resposta.status) + " em " + std::string(metodo) + " " +
                                          std::string(caminho) + ": " + Texto::primeirosBytes(resposta.corpo, 300));
}

// Asks site_, not base_, so it works the same after a switch to the gateway. It sends no
// Authorization header and leaves horaDoServidor_ untouched.
std::string Jira::descobrirCloudId() {
    const std::string url = site_ + "/_edge/tenant_info";
    if (!enderecoValido(url)) throw ErroDoJira(std::nullopt, "site do Jira inválido");
    PedidoHttp pedido;
    pedido.metodo = "GET";
    pedido.url = url;
    pedido.tempoLimite = tempoLimite;
    pedido.cabecalhos = {{"Accept", "application/json"}};
    RespostaHttp resposta;
    try {
        resposta = http_.chamar(std::move(pedido), PoliticaHttp{});
    } catch (const ErroDeRede&) {
        throw ErroDoJira(std::nullopt, "sem conexão com o Jira");
    }
    if (resposta.status == 200) {
        const json corpo = CorpoHttp::objetoOuVazio(resposta.corpo);
        // The id becomes part of every later address: only a plain token is taken.
        if (std::optional<std::string> id = Json::texto(corpo, "cloudId"); id && cloudIdAceito(*id)) return *id;
    }
    // Also reached by a 200 whose id is missing or malformed, so the error's code can be 200.
    throw ErroDoJira(resposta.status,
                     "não consegui descobrir o cloudId do Jira (resposta " + std::to_string(resposta.status) + ")");
}

// An empty id counts as absent and starts the lookup. The lookup is a request, so it ends before
// the lock is taken; if it fails, base_ keeps its old value. A call that has already read base()
// goes on with the former address.
void Jira::usarEnderecoCentral(const std::optional<std::string>& cloudId) {
    std::string id;
    if (cloudId && !cloudId->empty()) {
        if (!cloudIdAceito(*cloudId)) throw ErroDoJira(std::nullopt, "cloudId do Jira inválido");
        id = *cloudId;
    } else {
        id = descobrirCloudId();
    }
    std::lock_guard trava(mutex_);
    base_ = central_ + id;
}

Jira::Identidade Jira::quemSou() {
    const json eu = chamar("GET", "/rest/api/3/myself");
    return Identidade{
        .id = Json::texto(eu, "accountId"),
        .nome = Json::texto(eu, "displayName"),
        .email = Json::texto(eu, "emailAddress"),
    };
}

std::shared_ptr<Jira> Jira::conectar(std::string_view site, std::string_view usuario, std::string_view projeto, Cofre& cofre,
                                     std::vector<std::string> somente, std::optional<std::string> cloudId,
                                     std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio, AjustesDoJira ajustes) {
    std::string faltam;
    // Gathers the names of all empty settings for one message: with site and usuario empty it ends
    // in "falta site, usuario".
    for (const auto& [nome, valor] : {std::pair{"site", site}, std::pair{"projeto", projeto}, std::pair{"usuario", usuario}}) {
        if (!valor.empty()) continue;
        if (!faltam.empty()) faltam += ", ";
        faltam += nome;
    }
    if (!faltam.empty()) throw ErroDoJira(std::nullopt, "configuração do Jira incompleta: falta " + faltam);

    // Lower-casing cannot turn a non-ASCII character into one of "https://", so an ASCII
    // comparison of the first eight bytes is the same test.
    static constexpr std::string_view https = "https://";
    // substr stops at the end of a shorter text, so a site under eight characters fails the
    // comparison instead of throwing.
    if (!Texto::iguaisSemCaixaAscii(site.substr(0, https.size()), https))
        throw ErroDoJira(std::nullopt, "o site do Jira precisa começar com https://");

    // Read only after the settings have passed, so an incomplete configuration does not touch the
    // secret store.
    std::optional<std::string> token = cofre.obter(ItensDoCofre::portalJira);
    if (!token) throw ErroDoJira(std::nullopt, "token do Jira não guardado no cofre ('velquora-portal-jira')");

    auto jira = std::make_shared<Jira>(std::string(site), usuario, *token, std::string(projeto), std::move(somente),
                                       std::move(rede), std::move(relogio), std::move(ajustes));
    try {
        jira->quemSou();
        return jira;
    } catch (const ErroDoJira& e) {
        // Only a 401 leads on to the gateway. A 403, another status or a lost connection goes to
        // the caller as it is.
        if (e.codigo != 401) throw;
    }
    jira->usarEnderecoCentral(cloudId);
    try {
        jira->quemSou();
    } catch (const ErroDoJira& e) {
        // Here a 403 counts as a refusal as well; other failures pass unchanged. Past this test
        // codigo holds 401 or 403, so the dereference below has a value.
        if (e.codigo != 401 && e.codigo != 403) throw;
        const std::string status = std::to_string(*e.codigo);
        throw ErroDoJira(e.codigo, "o Jira recusou o e-mail e o token nos dois endereços (" + status + "); " +
                                       "confira a conta e o token no Portal e, se o token for com escopos, veja se tem "
                                       "read:jira-work e read:jira-user");
    }
    return jira;
}

std::string Jira::normalizar(std::string_view texto) { return Texto::normalizadoParaComparar(texto); }

}  // namespace zentrivo
