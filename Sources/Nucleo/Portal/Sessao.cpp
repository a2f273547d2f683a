/*
 * Signs this machine in to the Portal through a browser, keeps the session renewed and ends it.
 * Sign-in records a pending request, waits for the browser's redirect on a loopback listener,
 * exchanges the code for tokens and pairs the machine before the session is kept. The refresh
 * token and the machine credential live in the secret store and the pairing record in the history,
 * while the access token, its expiry, the name and the connected flag live in memory under mutex_.
 * Concurrent renewals share one request, and sign-out raises an epoch so that a renewal already
 * under way drops its answer. Methods that take mutex_ themselves, such as esquecer and guardar,
 * are called with it released.
 */
#include "Nucleo/Portal/Sessao.hpp"

#include "Nucleo/Base/AoSair.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"
#include "Nucleo/Portal/EscutaDeRetorno.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zentrivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view rotaDoToken = "/api/auth/aplicativo/token";
constexpr std::string_view rotaDeSaida = "/api/auth/aplicativo/sair";

// The Portal's "message" when the body is an object holding a text there, else "HTTP <status>".
ErroDoPortal erroDaResposta(long status, const std::optional<json>& corpo) {
    std::optional<std::string> mensagem;
    if (corpo) mensagem = Json::texto(*corpo, "message");
    return ErroDoPortal(mensagem.value_or("HTTP " + std::to_string(status)), status);
}

// The last access token's moment of expiry: "prazo" seconds from now, less a 30-second margin.
RelogioContinuo::time_point vencimento(RelogioContinuo::time_point agora, std::optional<std::int64_t> prazo) {
    // Without a "prazo" the token counts as expired from the start, so acessoValido withholds it
    // and the next account call renews first. With 3600 the token serves for 3570 seconds; with 20
    // it is already 10 seconds past.
    if (!prazo) return agora - std::chrono::seconds(30);
    // The lowest values skip the margin because subtracting 30 from them would overflow a signed
    // integer, which is undefined behaviour.
    const std::int64_t segundos = *prazo < std::numeric_limits<std::int64_t>::min() + 30 ? *prazo : *prazo - 30;
    return somarSegundos(agora, segundos);
}

}  // namespace

const Logger& Sessao::log() { return Registro::canal<"sessao">(); }

// --- Operating system name ---

std::string Sessao::sistema() { return sistema(Sistema::versaoDoKernel()); }

// Keeps the first two numbers of the kernel version: "6.8.0-45-generic" gives "Linux 6.8", while
// "6", "6." and "v6.8" give plain "Linux".
std::string Sessao::sistema(std::string_view versaoDoKernel) {
    // Takes the index by reference and leaves it on the first character that is not a digit, so
    // the next read goes on from there. The result is an empty view when no digit stands at the
    // index.
    auto numero = [&](std::size_t& i) {
        const std::size_t inicio = i;
        while (i < versaoDoKernel.size() && versaoDoKernel[i] >= '0' && versaoDoKernel[i] <= '9') ++i;
        return versaoDoKernel.substr(inicio, i - inicio);
    };
    std::size_t i = 0;
    const auto maior = numero(i);
    // The size test has to come before the index, since a text such as "6" ends right after its
    // digits.
    if (maior.empty() || i >= versaoDoKernel.size() || versaoDoKernel[i] != '.') return "Linux";
    ++i;
    const auto menor = numero(i);
    if (menor.empty()) return "Linux";
    return "Linux " + std::string(maior) + "." + std::string(menor);
}

// --- Construction and state ---

Sessao::Sessao(std::string portal, std::string dispositivo, fs::path pasta, std::string versao,
               std::optional<std::string> projeto, std::shared_ptr<Cofre> cofre, std::shared_ptr<Historico> historico,
               std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio, std::function<std::string()> nomeDoHost)
    : portal_(std::move(portal)),
      dispositivo_(ApiDoPortal::limpo(dispositivo, 120)),
      pasta_(std::move(pasta)),
      versao_(std::move(versao)),
      projeto_(std::move(projeto)),
      cofre_(std::move(cofre)),
      historico_(std::move(historico)),
      relogio_(std::move(relogio)),
      http_(std::move(rede), relogio_),  // throws std::invalid_argument without either
      nomeDoHost_(nomeDoHost ? std::move(nomeDoHost) : std::function<std::string()>(Sistema::nomeDoHost)) {
    // The checks read the members because the parameters have already been moved from.
    ApiDoPortal::exigirHttps(portal_);
    if (!cofre_ || !historico_) throw std::invalid_argument("Sessao sem cofre ou histórico");
}

// True also while the Portal cannot be reached: renovarAgora sets the flag once it finds a refresh
// token and a valid pairing, before any request.
bool Sessao::conectada() const {
    std::lock_guard trava(mutex_);
    return conectada_;
}

std::optional<std::string> Sessao::nome() const {
    std::lock_guard trava(mutex_);
    return nome_;
}

// The Portal's text from the last refused exchange. It outlives esquecer and is cleared by the
// next successful sign-in.
std::optional<std::string> Sessao::recusa() const {
    std::lock_guard trava(mutex_);
    return recusa_;
}

// The access token while its shortened lifetime lasts, else nothing. It never renews; callers that
// need a token call renovar themselves. At the exact moment of vence_ the token is already
// refused.
std::optional<std::string> Sessao::acessoValido() const {
    const auto agora = relogio_->continuo();
    std::lock_guard trava(mutex_);
    if (acesso_ && vence_ && agora < *vence_) return acesso_;
    return std::nullopt;
}

// --- Sign-in ---

ResultadoDaEntrada Sessao::entrar(Navegador& navegador, std::stop_token parar) {
    const std::shared_ptr<EscutaDeRetorno> escuta = EscutaDeRetorno::abrir(relogio_);
    // Closed on every path, whatever the browser or the exchange did.
    const AoSair fechar([&escuta] { escuta->fechar(); });

    // The listener is opened first because the authorisation address must carry its port.
    const std::string autorizacao = comecar(escuta->porta());
    // The browser may keep the callback longer than this call lasts. A weak reference lets a late
    // callback do nothing instead of using a destroyed listener or keeping it alive.
    std::weak_ptr<EscutaDeRetorno> fraca = escuta;
    navegador.abrir(autorizacao, [fraca] {
        if (auto viva = fraca.lock()) viva->fechar();
    });
    auto consulta = escuta->esperar(std::chrono::seconds(prazoDaEntrada), parar);
    // The browser is closed before the exchange, for a cancelled wait as well as for an answered
    // one.
    navegador.fechar();
    if (!consulta) return ResultadoDaEntrada::cancelada();
    return concluir(*consulta, parar);
}

// Registers a pending request under a random "state" and returns the address to open. The address
// carries the challenge derived from the verifier; the verifier itself stays in pedidos_ until
// concluir sends it, so a code seen in the redirect is not enough to obtain the tokens.
std::string Sessao::comecar(std::uint16_t porta) {
    std::string verificador = ApiDoPortal::aleatorio(48);
    std::string estado = ApiDoPortal::aleatorio(24);
    std::string retorno = "http://127.0.0.1:" + std::to_string(porta) + "/retorno";
    const std::string desafioDoPedido = ApiDoPortal::desafio(verificador);
    const auto agora = relogio_->continuo();
    {
        std::lock_guard trava(mutex_);
        // Abandoned sign-ins are never concluded, so they are dropped here when the next one
        // starts. A request aged exactly prazoDaEntrada stays, by the same comparison that
        // concluir uses.
        std::erase_if(pedidos_,
                      [&](const auto& par) { return agora - par.second.instante > std::chrono::seconds(prazoDaEntrada); });
        // The verifier is moved away here, so its challenge must be computed before this step. The
        // return address is copied because the query below still needs it.
        pedidos_[estado] = Pedido{std::move(verificador), retorno, agora};
    }
    // The views point at locals and at dispositivo_, which must stay unchanged until the loop has
    // built the address.
    const std::pair<std::string_view, std::string_view> itens[] = {
        {"aplicativo", "zentrivo"},          {"dispositivo", dispositivo_},     {"redirect_uri", retorno},
        {"code_challenge", desafioDoPedido}, {"code_challenge_method", "S256"}, {"state", estado},
    };
    std::string url = ApiDoPortal::endereco(portal_, "/aplicativo/autorizar");
    char separador = '?';
    for (const auto& [nome, valor] : itens) {
        url += separador;
        url += nome;
        url += '=';
        url += Texto::codificadoParaUrl(valor);
        separador = '&';
    }
    return url;
}

// Matches the redirect to its pending request, exchanges the code, pairs the machine and then
// stores the session. Throws for an unknown or expired request and for a missing code.
ResultadoDaEntrada Sessao::concluir(const std::map<std::string, std::string>& consulta, std::stop_token parar) {
    const auto estado = consulta.find("state");
    const std::string chave = estado == consulta.end() ? "" : estado->second;
    const auto agora = relogio_->continuo();
    std::optional<Pedido> pedido;
    {
        std::lock_guard trava(mutex_);
        // Finding and erasing under one lock makes each "state" good for a single use: a repeated
        // redirect ends as an unknown request, whatever the first one led to.
        if (auto achado = pedidos_.find(chave); achado != pedidos_.end()) {
            pedido = std::move(achado->second);
            pedidos_.erase(achado);
        }
    }
    // Age is tested again because expired requests are swept only when another sign-in starts.
    if (!pedido || agora - pedido->instante > std::chrono::seconds(prazoDaEntrada))
        throw ErroDoPortal("Pedido de entrada desconhecido ou vencido. Peça a entrada de novo pelo app.");
    // Looked at after the "state" has matched, so an error redirect that belongs to no pending
    // request throws instead of passing for a cancelled sign-in.
    if (consulta.contains("error")) return ResultadoDaEntrada::cancelada();
    const auto codigo = consulta.find("code");
    if (codigo == consulta.end() || codigo->second.empty())
        throw ErroDoPortal("O Portal não devolveu o código. Peça a entrada de novo pelo app.");

    // The return address must be the same text that went into the authorisation address, which is
    // why it was kept with the request.
    nlohmann::json corpo = {
        {"tipo", "codigo"}, {"code", codigo->second}, {"code_verifier", pedido->verificador}, {"redirect_uri", pedido->retorno}};
    for (auto& [campo, valor] : dadosDaMaquina()) corpo[campo] = std::move(valor);

    nlohmann::json resposta;
    try {
        resposta = postar(rotaDoToken, corpo, std::nullopt, parar);
    } catch (const ErroDoPortal& erro) {
        const auto status = erro.codigo().value_or(0);
        // These statuses are taken as the Portal's refusal: the local session is wiped and the
        // text kept for recusa(). Other failures, including those without a status (read as 0),
        // pass on and leave the stored session untouched.
        if (status != 400 && status != 403 && status != 409) throw;
        esquecer();
        std::string texto = ApiDoPortal::limpo(erro.mensagem(), 300);
        {
            std::lock_guard trava(mutex_);
            recusa_ = texto;
        }
        log().info("troca recusada: {}", status);
        return ResultadoDaEntrada::recusada(std::move(texto));
    }

    // Pairing comes before guardar because a session without a matching credential would be
    // discarded by the next renewal.
    if (!parear(Json::campo(resposta, "maquina"))) {
        esquecer();
        log().info("troca sem a credencial desta máquina");
        return ResultadoDaEntrada::naoPareada();
    }
    guardar(resposta);
    std::optional<std::string> nome;
    {
        std::lock_guard trava(mutex_);
        recusa_.reset();
        nome = nome_;
    }
    log().info("entrou e pareou");
    return ResultadoDaEntrada::entrou(std::move(nome));
}

void Sessao::guardar(const nlohmann::json& resposta) {
    const auto acesso = Json::texto(resposta, "acesso");
    const auto renovacao = Json::texto(resposta, "renovacao");
    // Both tokens are required before anything is written, so an incomplete answer leaves the
    // earlier session as it was.
    if (!acesso || !renovacao) throw ErroDoPortal("resposta do Portal sem a sessão");
    // The store comes before the memory state: if it throws, the fields below keep their old
    // values.
    cofre_->guardar(itemDaSessao, *renovacao);

    std::optional<std::string> nome;
    // An answer with no name, or an empty one, clears the name held so far.
    if (auto lido = Json::texto(resposta, "nome"); lido && !lido->empty()) nome = Texto::primeiros(*lido, 120);
    const auto vence = vencimento(relogio_->continuo(), Json::inteiro(resposta, "prazo"));
    std::lock_guard trava(mutex_);
    acesso_ = *acesso;
    nome_ = std::move(nome);
    vence_ = vence;
    conectada_ = true;
}

// --- Tokens ---

bool Sessao::retomar(std::stop_token parar) noexcept {
    // The result is the connected flag, not the success of the renewal: with a stored token, a
    // valid pairing and no network, the failure is logged and the answer is still true.
    try {
        renovar(std::move(parar));
    } catch (const std::exception& e) {
        log().info("retomada sem renovar: {}", e.what());
    } catch (...) {
    }
    std::lock_guard trava(mutex_);
    return conectada_;
}

// Lets one request serve concurrent callers. The first becomes the owner and publishes its future;
// the others wait on it and receive the same name or the same exception. A joiner's own stop token
// has no effect on that wait. Must not be called with mutex_ held.
std::optional<std::string> Sessao::renovar(std::stop_token parar) {
    std::promise<std::optional<std::string>> promessa;
    std::shared_future<std::optional<std::string>> futuro;
    bool dono = false;
    {
        std::lock_guard trava(mutex_);
        if (renovando_.valid()) {
            futuro = renovando_;
            log().depurar("renovação em curso: aguardando a mesma resposta");
        } else {
            futuro = promessa.get_future().share();
            renovando_ = futuro;
            dono = true;
        }
    }
    if (dono) {
        try {
            promessa.set_value(renovarAgora(std::move(parar)));
        } catch (...) {
            // The failure goes into the promise so that joiners get the real error and the shared
            // future is still cleared below.
            promessa.set_exception(std::current_exception());
        }
        std::lock_guard trava(mutex_);
        // Cleared after the promise is fulfilled: a caller arriving in between gets the finished
        // answer, and a later one starts a new request.
        renovando_ = {};
    }
    // A joiner waits for the owner's request, which its own time limit bounds.
    return futuro.get();
}

std::optional<std::string> Sessao::renovarAgora(std::stop_token parar) {
    std::uint64_t epoca = 0;
    {
        std::lock_guard trava(mutex_);
        // Noted before the store is read, so that a sign-out beginning at any later point shows as
        // a changed epoch.
        epoca = epoca_;
    }
    const auto renovacao = cofre_->obter(itemDaSessao);
    // No stored token means signed out, not an error: the memory state is cleared and the Portal
    // is not asked.
    if (!renovacao) {
        std::lock_guard trava(mutex_);
        conectada_ = false;
        nome_.reset();
        acesso_.reset();
        vence_.reset();
        return std::nullopt;
    }
    if (!pareamentoValido()) {
        esquecer();
        log().info("sessão descartada: credencial não pareada");
        return std::nullopt;
    }
    {
        // A stored refresh token with a valid pairing counts as signed in, network or not.
        std::lock_guard trava(mutex_);
        conectada_ = true;
    }
    try {
        const auto resposta = postar(rotaDoToken, {{"tipo", "renovacao"}, {"renovacao", *renovacao}}, std::nullopt, parar);
        {
            std::lock_guard trava(mutex_);
            // Checked before guardar, which would otherwise put a new token in the store for a
            // session that is being ended.
            if (epoca_ != epoca) return std::nullopt;  // a sign-out started meanwhile
        }
        guardar(resposta);
        std::lock_guard trava(mutex_);
        return nome_;
    } catch (const ErroDoPortal& erro) {
        // A 401 ends the session here. Other errors, with or without a status, keep the token and
        // the connected flag so that a later renewal can try again.
        if (erro.codigo() != 401) throw;
        esquecer();
        log().info("sessão recusada pelo Portal");
        throw;
    }
}

// Tells the Portal when it can, then removes the local session and the project configuration
// whatever the Portal answered. The returned text carries a warning when the Portal could not
// confirm.
std::string Sessao::sair(std::stop_token parar) {
    std::shared_future<std::optional<std::string>> emCurso;
    {
        std::lock_guard trava(mutex_);
        // Raised in the same lock that reads the current renewal: one already running sees the
        // change and drops its answer, while the renewal made below notes the new value and keeps
        // its own.
        ++epoca_;
        emCurso = renovando_;
    }
    if (emCurso.valid()) {
        log().depurar("saída aguarda a renovação em curso");
        // Waits without taking the result, since an error of that renewal must not stop the
        // sign-out.
        emCurso.wait();
    }

    std::string aviso;
    try {
        auto acesso = acessoValido();
        if (!acesso) {
            // Ending the session needs an access token, so an expired one is renewed first. The
            // token is then read from acesso_, because renovar returns the name.
            renovar(parar);
            std::lock_guard trava(mutex_);
            acesso = acesso_;
        }
        if (acesso) postar(rotaDeSaida, nlohmann::json::object(), acesso, parar);
    } catch (const ErroDoPortal& erro) {
        // With a 401 the Portal no longer accepts the session, so there is nothing to warn about.
        if (erro.codigo() != 401)
            aviso = " O Portal não respondeu (" + erro.description() +
                    "); a sessão some sozinha em 30 dias ou em Minhas sessões, no Portal.";
    } catch (const std::exception& e) {
        log().info("saída sem avisar o Portal: {}", e.what());
    }

    std::exception_ptr falha;
    try {
        esquecer();
    } catch (...) {
        // Held back so that the project configuration is forgotten as well, and thrown again after
        // that.
        falha = std::current_exception();
    }
    ProjetoPortal::esquecer(pasta_, *cofre_);
    log().info("saiu");
    if (falha) std::rethrow_exception(falha);
    return "Você saiu da conta neste app." + aviso;
}

// Ends the local session: refresh token, pairing record and memory state. The machine credential
// stays in the secret store and recusa_ is kept.
void Sessao::esquecer() {
    cofre_->apagar(itemDaSessao);
    gravar("portal_pareamento", nlohmann::json::object());
    std::lock_guard trava(mutex_);
    conectada_ = false;
    nome_.reset();
    acesso_.reset();
    vence_.reset();
}

// --- Pairing ---

bool Sessao::parear(const nlohmann::json* maquina) {
    if (!maquina || !maquina->is_object()) return false;
    const auto credencial = Json::texto(*maquina, "credencial");
    const auto nome = Json::texto(*maquina, "nome");
    // The name must equal dispositivo_, which was cleaned and cut to 120 characters at
    // construction. Anything else counts as not paired, and nothing is written.
    if (!credencial || !credencial->starts_with("vq_") || !nome || *nome != dispositivo_) return false;

    cofre_->guardar(itemDaMaquina, *credencial);
    // The history receives this mark in place of the credential, which stays in the secret store.
    const std::string token = ApiDoPortal::marca(*credencial);
    nlohmann::json lista = nlohmann::json::array();
    for (auto escopo : ApiDoPortal::escopos) lista.push_back(escopo);
    gravar("portal_pareamento", {{"escopos", std::move(lista)}, {"maquina", dispositivo_}, {"token", token}});

    const auto validade = Json::texto(*maquina, "validade");
    // Without an end date the pairing still holds and no grant is recorded.
    if (!validade) return true;
    // One step on the store: the Portal link updates the same row.
    const nlohmann::json concessao = {{"concessao", {{"ate", *validade}, {"token", token}}}};
    historico_->mesclarMeta("portal_ligacao", Json::escrever(concessao, Json::Barras::escapadas));
    return true;
}

// Compares the pairing record, the stored credential and the device name, read afresh on each
// call.
bool Sessao::pareamentoValido() {
    return ApiDoPortal::pareamentoConfere(historico_->meta("portal_pareamento"), cofre_->obter(itemDaMaquina), dispositivo_);
}

void Sessao::gravar(const std::string& chave, const nlohmann::json& objeto) {
    historico_->meta(chave, Json::escrever(objeto, Json::Barras::escapadas));
}

// --- Account calls ---

std::vector<ProjetoDaPessoa> Sessao::projetos(std::stop_token parar) {
    auto acesso = acessoValido();
    if (!acesso) {
        renovar(parar);
        std::lock_guard trava(mutex_);
        acesso = acesso_;
    }
    // Reached when renovar returned without throwing but left no token, as it does with no stored
    // session or with a pairing that no longer matches.
    if (!acesso) throw ErroDoPortal("entre pelo Portal para ver os seus projetos");

    PedidoHttp pedido;
    pedido.metodo = "GET";
    pedido.url = ApiDoPortal::endereco(portal_, "/api/aplicativo/projetos");
    pedido.tempoLimite = ApiDoPortal::tempo;
    pedido.cabecalhos = {{"Authorization", "Bearer " + *acesso}};
    const RespostaHttp resposta = ApiDoPortal::enviar(http_, std::move(pedido), std::move(parar));
    const auto corpo = Json::ler(Texto::reparado(resposta.corpo));
    if (!resposta.sucesso()) throw erroDaResposta(resposta.status, corpo);

    std::vector<ProjetoDaPessoa> projetos;
    // A successful answer that is not a list yields no projects rather than an error.
    if (!corpo || !corpo->is_array()) return projetos;
    for (const auto& elemento : *corpo) {
        if (!elemento.is_object()) continue;
        const nlohmann::json* chave = Json::campo(elemento, "chave");
        std::string texto;
        // The key may come as text or as a number: 42 becomes "42". Other types leave the text
        // empty and the entry is skipped.
        if (chave && chave->is_string()) texto = chave->get<std::string>();
        else if (chave && chave->is_number()) texto = Json::escrever(*chave, Json::Barras::simples);
        if (texto.empty()) continue;
        auto nome = Json::texto(elemento, "nome");
        projetos.push_back(ProjetoDaPessoa{.chave = texto, .nome = nome && !nome->empty() ? *nome : texto});
    }
    return projetos;
}

std::map<std::string, std::string> Sessao::dadosDaMaquina() {
    std::string host = ApiDoPortal::limpo(nomeDoHost_(), 200);
    // A host name with nothing left after cleaning is replaced by the device name, so the field is
    // still sent.
    if (host.empty()) host = ApiDoPortal::limpo(dispositivo_, 200);
    std::map<std::string, std::string> campos{
        {"instancia", instancia()},
        {"hostname", std::move(host)},
        {"sistema", sistema()},
        {"versao", ApiDoPortal::limpo(versao_, 40)},
    };
    // The field is left out, not sent empty, when no project was given or nothing remains of it
    // after cleaning.
    if (projeto_)
        if (std::string projeto = ApiDoPortal::limpo(*projeto_, 40); !projeto.empty()) campos["projeto"] = std::move(projeto);
    return campos;
}

std::string Sessao::instancia() {
    const fs::path caminho = pasta_ / "instancia";
    // An unreadable file is passed on, never replaced: a new identifier would make this
    // installation another machine (reservation owners carry it).
    std::string lido;
    if (auto conteudo = Arquivos::ler(caminho); conteudo && Texto::utf8Valido(*conteudo)) lido = Texto::aparado(*conteudo);
    // The stored text is accepted only if cleaning to 200 characters leaves it unchanged. Missing,
    // blank, overlong or invalid UTF-8 content leads to a new identifier.
    if (!lido.empty() && ApiDoPortal::limpo(lido, 200) == lido) return lido;

    std::string novo = Texto::minusculasAscii(Uuid::novo().texto());
    Arquivos::garantirPastaPrivada(pasta_);
    // Saved before it is returned: if the write throws, no request goes out with an identifier the
    // next start would not know.
    Arquivos::gravarAtomico(caminho, novo + "\n");
    return novo;
}

// --- Requests ---

nlohmann::json Sessao::postar(std::string_view caminho, const nlohmann::json& corpo, const std::optional<std::string>& acesso,
                              std::stop_token parar) {
    PedidoHttp pedido;
    pedido.metodo = "POST";
    pedido.url = ApiDoPortal::endereco(portal_, caminho);
    pedido.tempoLimite = ApiDoPortal::tempo;
    pedido.cabecalhos = {{"Content-Type", "application/json"}};
    if (acesso) pedido.cabecalhos.emplace_back("Authorization", "Bearer " + *acesso);
    pedido.corpo = Json::escrever(corpo, Json::Barras::escapadas);
    const RespostaHttp resposta = ApiDoPortal::enviar(http_, std::move(pedido), std::move(parar));
    // A body that is not an object becomes an empty one. A 502 with an HTML page is thus reported
    // as "HTTP 502", and a successful renewal with such a body fails in guardar for lack of
    // tokens.
    nlohmann::json objeto = Json::objetoOuVazio(Texto::reparado(resposta.corpo));
    if (!resposta.sucesso()) throw erroDaResposta(resposta.status, objeto);
    return objeto;
}

}  // namespace zentrivo
