/*
 * Finds, fetches and stages a new version of the program, then hands out an action that installs
 * it. One background thread alternates between waiting and checking. A check goes from the feed's
 * answer through the signature, the manifest and the package download to the version tree, and
 * stops at the first step that fails. An atomic flag admits one check at a time, while the mutex
 * guards what other threads may touch: the waker of the current wait, a request made too early and
 * the version already offered.
 */
#include "Nucleo/Atualizacao/Atualizador.hpp"

#include "Nucleo/Atualizacao/Atualizacao.hpp"
#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Plataforma/Descritor.hpp"
#include "Nucleo/Plataforma/ErroDeRede.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zentrivo {

namespace fs = std::filesystem;

namespace {

const Logger& registro() { return Registro::canal<"atualizacao">(); }

// One write may accept only part of the data, so the accepted prefix is dropped and the rest tried
// again: 10000 bytes taken out of 16384 leave 6384 for the next turn. A signal's interruption is
// retried; another error gives false, possibly with part of the data already in the file.
bool escreverTudo(int fd, std::string_view d) {
    while (!d.empty()) {
        const ssize_t n = ::write(fd, d.data(), d.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        d.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::shared_ptr<AtualizadorDoFeed> AtualizadorDoFeed::seLigado(const nlohmann::json& info, std::optional<ArvoreDeVersoes> arvore,
                                                               Ajustes ajustes) {
    if (!Atualizacao::ligada(info)) {
        registro().info("atualizações desligadas: o feed não é o do Portal de produção");
        return nullptr;
    }
    const auto texto = Json::texto(info, "ChaveDeAtualizacao");
    // A missing text and one that does not decode both end as an empty optional, so the test below
    // covers them together with a wrong length.
    const auto chave = texto ? Cripto::deBase64(*texto) : std::nullopt;
    if (!chave || chave->size() != 32) {
        registro().aviso("atualizações desligadas: a chave de atualização não é a Base64 de 32 bytes");
        return nullptr;
    }
    if (!arvore) {
        registro().info(
            "atualizações desligadas: o programa não roda de uma árvore por usuário "
            "(instalação do sistema ou árvore de build)");
        return nullptr;
    }
    // Dereferenced without a test: this relies on ligada() having accepted `info` above, so keep
    // that check first.
    ajustes.feed = *Json::texto(info, Atualizacao::chaveDoFeed);
    ajustes.chave = *chave;
    ajustes.versaoAtual = Json::texto(info, "CFBundleShortVersionString").value_or("");
    ajustes.arvore = std::move(*arvore);
    return std::make_shared<AtualizadorDoFeed>(std::move(ajustes));
}

AtualizadorDoFeed::AtualizadorDoFeed(Ajustes ajustes) : a_(std::move(ajustes)) {}

// The thread works through a bare `this`, so it has to be joined before the members go away.
AtualizadorDoFeed::~AtualizadorDoFeed() { encerrar(); }

void AtualizadorDoFeed::iniciar() {
    if (laco_.joinable()) return;
    // Runs before the thread exists, so the cleaning cannot collide with a package that the thread
    // is staging.
    a_.arvore.limpar();
    laco_ = std::jthread([this](std::stop_token parar) { laco(std::move(parar)); });
}

void AtualizadorDoFeed::encerrar() {
    if (!laco_.joinable()) return;
    // The stop reaches whatever the thread is doing: it ends the wait through the callback in
    // laco(), and the same token goes into both requests and into preparar().
    laco_.request_stop();
    laco_.join();
}

void AtualizadorDoFeed::verificarEmSegundoPlano() {
    if (verificando_.load()) return;
    // `acordador_` points to a local of laco(). It is set and cleared under this mutex, so while
    // the lock is held a non-null pointer still has its object behind it.
    const std::lock_guard trava(mutex_);
    if (acordador_) {
        acordador_->request_stop();
    } else {
        // The thread is between waits, so the request is kept and cuts the next wait short.
        pedido_ = true;
    }
}

void AtualizadorDoFeed::laco(std::stop_token parar) {
    try {
        auto espera = a_.primeiraVerificacao;
        while (!parar.stop_requested()) {
            // A stop source cannot be rearmed once it was triggered, so each turn needs a new one.
            std::stop_source acordar;
            {
                const std::lock_guard trava(mutex_);
                // Taking over the early request and publishing the waker happen under one lock, so
                // a request arriving at this moment lands in one or the other and is not lost.
                if (pedido_) acordar.request_stop();
                pedido_ = false;
                acordador_ = &acordar;
            }
            {
                // Joins both reasons to wake into one token. If `parar` was already triggered, the
                // callback runs at once in its constructor; it is unregistered at the end of this
                // block, while `acordar` still exists.
                std::stop_callback repassar(parar, [&acordar] { acordar.request_stop(); });
                a_.relogio->esperar(espera, acordar.get_token());
            }
            {
                const std::lock_guard trava(mutex_);
                // Has to happen before `acordar` goes out of scope at the end of the turn, or a
                // later request would use a dead object.
                acordador_ = nullptr;
            }
            if (parar.stop_requested()) return;
            (void)verificar(parar);
            // The interval counts from the end of the last check, whatever woke the thread. With
            // the default 86400 s, a check asked for after one hour moves the next one to a day
            // after it finishes.
            espera = a_.intervalo;
        }
    } catch (const std::exception& e) {
        registro().erro("o laço de atualização parou: {}", e.what());
    }
}

AtualizadorDoFeed::Resultado AtualizadorDoFeed::verificar(std::stop_token parar) {
    bool livre = false;
    if (!verificando_.compare_exchange_strong(livre, true)) return Resultado::emAndamento;
    // Built only after the flag was won, so a caller turned away above does not clear the flag of
    // the running check. The destructor releases it on normal returns and exceptions alike.
    struct Soltar {
        std::atomic<bool>& f;
        ~Soltar() { f.store(false); }
    } soltar{verificando_};
    try {
        return verificarUma(std::move(parar));
    } catch (const std::exception& e) {
        registro().erro("a verificação de atualização falhou: {}", e.what());
        return Resultado::falhou;
    }
}

AtualizadorDoFeed::Resultado AtualizadorDoFeed::verificarUma(std::stop_token parar) {
    PedidoHttp pedidoDoFeed;
    pedidoDoFeed.url = a_.feed;
    pedidoDoFeed.cabecalhos = {{"Accept", "application/json"}};
    // 1 << 20 is 1048576 bytes, the most accepted for the feed's answer.
    pedidoDoFeed.limiteDoCorpo = std::size_t{1} << 20;
    pedidoDoFeed.parar = parar;
    RespostaHttp resposta;
    try {
        resposta = a_.rede->enviar(pedidoDoFeed);
    } catch (const ErroDeRede& e) {
        registro().aviso("o feed de atualização não respondeu: {}", e.what());
        return Resultado::falhou;
    }
    // Tested before the body is looked at: a 204 carries none, and would otherwise be refused as
    // not being JSON.
    if (resposta.status == 204) return Resultado::nada;
    if (!resposta.sucesso()) {
        registro().aviso("o feed de atualização respondeu {}", resposta.status);
        return Resultado::falhou;
    }
    const auto recusar = [](std::string_view motivo) {
        registro().aviso("atualização recusada: {}", motivo);
        return Resultado::recusada;
    };
    const auto doc = Json::ler(resposta.corpo);
    if (!doc || !doc->is_object()) return recusar("o feed não é um objeto JSON");
    if (doc->empty()) return Resultado::nada;
    if (Json::inteiro(*doc, "versaoformato") != 1) return recusar("o formato do feed é desconhecido");
    const auto m64 = Json::texto(*doc, "manifesto");
    const auto a64 = Json::texto(*doc, "assinatura");
    const auto bytes = m64 ? Cripto::deBase64(*m64) : std::nullopt;
    const auto assinatura = a64 ? Cripto::deBase64(*a64) : std::nullopt;
    if (!bytes || !assinatura) return recusar("o feed não traz manifesto e assinatura em Base64");
    // Checked on the decoded bytes before they are parsed, so the address, size and digest used
    // below come from a manifest that the key's owner signed. Keep this order.
    if (!Cripto::ed25519Valida(a_.chave, *bytes, *assinatura)) return recusar("a assinatura do manifesto não confere");
    const auto m = Atualizacao::lerManifesto(*bytes);
    if (!m) return recusar("o manifesto não é legível");
    if (const auto motivo = Atualizacao::recusa(*m, a_.versaoAtual, a_.arquitetura)) return recusar(*motivo);
    {
        const std::lock_guard trava(mutex_);
        // Avoids a second download and a second callback for the same version. `oferecida_` is set
        // only after staging succeeds, so a version that failed is tried again at the next check.
        if (oferecida_ == m->versao) return Resultado::nada;
    }

    // The package, streamed into a private file beside the trees (same file system).
    std::string modelo = (a_.arvore.versoes() / ".pacote-XXXXXX").string();
    // mkostemp writes the final name over the X's, so from here on `modelo` is the real path.
    Descritor fd(::mkostemp(modelo.data(), O_CLOEXEC));
    if (!fd.aberto()) {
        registro().erro("o pacote não pôde ser criado em {}", a_.arvore.versoes().string());
        return Resultado::falhou;
    }
    // Removes the downloaded file on every way out from here, success included.
    const Arquivos::RemoverAoSair remover{modelo};
    Cripto::Sha256 soma;
    std::uint64_t recebidos = 0;
    bool maior = false, gravou = true;
    PedidoHttp pedidoDoPacote;
    pedidoDoPacote.url = m->pacote;
    // The package is compressed already; a compressed transfer could also be refused for a
    // length over the decoded size.
    pedidoDoPacote.cabecalhos = {{"Accept-Encoding", "identity"}};
    pedidoDoPacote.tempoLimite = std::chrono::hours(1);
    pedidoDoPacote.limiteDoCorpo = static_cast<std::size_t>(m->tamanho);
    pedidoDoPacote.parar = parar;
    pedidoDoPacote.aoReceber = [&](std::string_view pedaco) {
        // `recebidos` never passes the announced size, so the subtraction cannot wrap. With 1000
        // announced and 900 received, a piece of 100 fits and one of 150 is refused before it is
        // hashed or written.
        if (pedaco.size() > m->tamanho - recebidos) {
            maior = true;
            return false;
        }
        recebidos += pedaco.size();
        soma.acrescentar(pedaco);
        gravou = escreverTudo(fd.fd(), pedaco);
        return gravou;
    };
    try {
        resposta = a_.rede->enviar(pedidoDoPacote);
    } catch (const ErroDeRede& e) {
        // Returning false from the receiver also ends the request with an error, so the two flags
        // are consulted first to tell an oversized package and a failed write from a real network
        // failure.
        if (maior || e.falha() == FalhaDeRede::respostaGrande) return recusar("o pacote é maior que o anunciado");
        if (!gravou) {
            registro().erro("o pacote não pôde ser gravado");
            return Resultado::falhou;
        }
        registro().aviso("o pacote não foi baixado: {}", e.what());
        return Resultado::falhou;
    }
    if (!resposta.sucesso()) {
        registro().aviso("o pacote respondeu {}", resposta.status);
        return Resultado::falhou;
    }
    // Larger packages were stopped in the receiver, so a difference here means too few bytes.
    if (recebidos != m->tamanho) return recusar("o pacote é menor que o anunciado");
    if (!Cripto::iguais(Cripto::hex(soma.final()), m->sha256)) return recusar("o SHA-256 do pacote não confere");
    // The data must be on disk before preparar() opens the file by its path. soltar() gives up the
    // descriptor, so it is not closed twice, and the result of close is checked because a write
    // error may only show up there.
    if (::fsync(fd.fd()) != 0 || ::close(fd.soltar()) != 0) {
        registro().erro("o pacote não pôde ser gravado");
        return Resultado::falhou;
    }
    try {
        a_.arvore.preparar(m->versao, modelo, parar);
    } catch (const std::exception& e) {
        registro().erro("a versão {} não pôde ser preparada: {}", m->versao, e.what());
        return Resultado::falhou;
    }
    {
        const std::lock_guard trava(mutex_);
        oferecida_ = m->versao;
    }
    registro().info("a versão {} está pronta para instalar", m->versao);
    // The action may be kept long after this check. Holding the updater weakly, it does nothing
    // once the updater is gone; the version is copied because the manifest dies with this call.
    std::weak_ptr<AtualizadorDoFeed> fraco = weak_from_this();
    const std::string versao = m->versao;
    if (a_.aoPreparar) {
        (void)a_.aoPreparar(ItemDeAtualizacao{.critico = m->critica, .versaoDeExibicao = m->versaoDeExibicao}, [fraco, versao] {
            if (const auto eu = fraco.lock()) eu->instalar(versao);
        });
    }
    return Resultado::oferecida;
}

void AtualizadorDoFeed::instalar(const std::string& versao) {
    try {
        a_.arvore.trocar(versao);
    } catch (const std::exception& e) {
        registro().erro("a versão {} não pôde ser instalada: {}", versao, e.what());
        return;
    }
    registro().info("versão {} instalada; o programa vai reiniciar", versao);
    // The program's path is asked for only after the switch, so it leads to the new version. A
    // failed switch returned earlier, without restarting.
    if (a_.reiniciar) a_.reiniciar(a_.arvore.programaAtual());
}

}  // namespace zentrivo
