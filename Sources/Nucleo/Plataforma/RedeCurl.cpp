/*
 * Sends one HTTPS request through libcurl and blocks until it has an answer, a failure or a stop.
 * enviar checks the request, starts libcurl once per process, builds the header list, configures
 * an easy handle and runs it on a multi handle made for that request alone. During the transfer
 * libcurl hands each body piece to guardarCorpo, which works on the Coleta on enviar's stack. A
 * result other than CURLE_OK becomes an ErroDeRede, while an HTTP error status is returned as an
 * ordinary answer.
 */
#include "Nucleo/Plataforma/RedeCurl.hpp"

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"

#include "Nucleo/Plataforma/Curl.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>

namespace zentrivo {

namespace {

const Logger& registro() { return Registro::canal<"rede">(); }

void iniciarCurl() {
    static std::once_flag feito;
    // Threads sending their first requests together wait here for one initialisation. When the
    // callable throws, the flag stays unset, so the next request tries again.
    std::call_once(feito, [] {
        if (curl().global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl não iniciou");
        }
    });
}

// State shared between enviar and the write callback. `recebidos` counts the body in both modes,
// since `corpo` stays empty while streaming, and never passes `limite`. `excedeu` tells a body
// over the limit from the other reasons for a write error.
struct Coleta {
    std::string corpo;
    std::size_t recebidos = 0;
    std::size_t limite = 0;
    bool excedeu = false;
    const std::function<bool(std::string_view)>* destino = nullptr;  // streams instead of `corpo`
};

std::size_t guardarCorpo(char* dados, std::size_t, std::size_t n, void* usuario) {
    auto* coleta = static_cast<Coleta*>(usuario);
    // Written as a subtraction because recebidos + n could wrap, while recebidos <= limite keeps
    // this one from going below zero. With a limit of 10 and 8 bytes received, a piece of 2 passes
    // and a piece of 3 stops the transfer. The unnamed size argument is always 1 in libcurl, so n
    // is the full length.
    if (n > coleta->limite - coleta->recebidos) {
        coleta->excedeu = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    coleta->recebidos += n;
    if (coleta->destino) {
        try {
            // A refusal also ends as CURLE_WRITE_ERROR, but with `excedeu` still false, so falhaDe
            // turns it into `outra`.
            if (!(*coleta->destino)(std::string_view(dados, n))) return 0;
        } catch (...) {
            return 0;  // nothing may cross libcurl's C frames
        }
        return n;
    }
    coleta->corpo.append(dados, n);
    return n;
}

// Used for the method and for header names. Blanks, line breaks and separators are refused because
// they would change how the request line or header is read.
bool token(std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) return false;
        switch (c) {
            case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
            case '"': case '/': case '[': case ']': case '?': case '=': case '{': case '}':
                return false;
            default:
                break;
        }
    }
    return true;
}

// CR or LF would start another header line, and a NUL would cut the value short when it is passed
// on as a C string. Tabs and non-ASCII bytes are accepted.
bool valorAceito(std::string_view s) {
    for (char ch : s) {
        if (ch == '\r' || ch == '\n' || ch == '\0') return false;
    }
    return true;
}

// CURLE_FILESIZE_EXCEEDED is the limit noticed by libcurl itself. The limit noticed by
// guardarCorpo arrives as CURLE_WRITE_ERROR, which would fall to the default here, so enviar looks
// at `excedeu` before calling this.
FalhaDeRede falhaDe(CURLcode codigo) {
    switch (codigo) {
        case CURLE_UNSUPPORTED_PROTOCOL: return FalhaDeRede::protocoloRecusado;
        case CURLE_URL_MALFORMAT: return FalhaDeRede::pedidoInvalido;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return FalhaDeRede::semConexao;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return FalhaDeRede::certificado;
        case CURLE_OPERATION_TIMEDOUT: return FalhaDeRede::tempoEsgotado;
        case CURLE_ABORTED_BY_CALLBACK: return FalhaDeRede::cancelado;
        case CURLE_FILESIZE_EXCEEDED: return FalhaDeRede::respostaGrande;
        case CURLE_TOO_MANY_REDIRECTS: return FalhaDeRede::redirecionamentos;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_SSL_CONNECT_ERROR: return FalhaDeRede::interrompida;
        default: return FalhaDeRede::outra;
    }
}

struct LiberaEasy { void operator()(CURL* h) const { curl().easy_cleanup(h); } };
struct LiberaMulti { void operator()(CURLM* m) const { curl().multi_cleanup(m); } };
struct LiberaLista { void operator()(curl_slist* l) const { curl().slist_free_all(l); } };

// The easy handle stays added to the multi handle only inside this scope.
class Adicionado {
public:
    Adicionado(CURLM* m, CURL* h) : m_(m), h_(h) {
        // When this throws, the destructor does not run, so a handle that was never added is not
        // removed.
        if (curl().multi_add_handle(m, h) != CURLM_OK) throw ErroDeRede(FalhaDeRede::outra);
    }
    ~Adicionado() { curl().multi_remove_handle(m_, h_); }
    Adicionado(const Adicionado&) = delete;
    Adicionado& operator=(const Adicionado&) = delete;

private:
    CURLM* m_;
    CURL* h_;
};

using Lista = std::unique_ptr<curl_slist, LiberaLista>;

// The caller's headers as libcurl takes them, plus the two it must not add on its own.
Lista montarCabecalhos(const CabecalhosHttp& cabecalhos) {
    Lista lista;
    const auto acrescentar = [&lista](const std::string& linha) {
        // On failure slist_append leaves the old list untouched and still owned by `lista`. On
        // success it returns the head, usually the same pointer as before, so the old one has to
        // be released first: a plain reset would free the list just extended.
        curl_slist* nova = curl().slist_append(lista.get(), linha.c_str());
        if (!nova) throw std::bad_alloc();
        (void)lista.release();
        lista.reset(nova);
    };
    bool temTipo = false;
    for (const auto& [nome, valor] : cabecalhos) {
        if (!token(nome) || !valorAceito(valor)) throw ErroDeRede(FalhaDeRede::pedidoInvalido);
        if (mesmoNomeDeCabecalho(nome, "Content-Type")) temTipo = true;
        // "Name:" would remove the header; "Name;" is libcurl's form of an empty value.
        acrescentar(valor.empty() ? nome + ";" : nome + ": " + valor);
    }
    acrescentar("Expect:");  // no 100-continue round trip
    if (!temTipo) acrescentar("Content-Type:");  // no form type added behind the caller's back
    return lista;
}

// Every option of one exchange. `pedido`, `lista` and `coleta` must outlive the transfer.
void configurar(CURL* h, const PedidoHttp& pedido, curl_slist* lista, Coleta& coleta) {
    // For libcurl a timeout of 0 means no limit at all, so zero and negative times become 1 ms.
    const long tempo = pedido.tempoLimite.count() < 1 ? 1L : static_cast<long>(pedido.tempoLimite.count());
    curl().easy_setopt(h, CURLOPT_URL, pedido.url.c_str());
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // CURLOPT_UNRESTRICTED_AUTH stays off: libcurl then drops "Authorization" when a redirect
    // leaves the original host, port or scheme.
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, tempo);
    curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl().easy_setopt(h, CURLOPT_USERAGENT, "Zentrivo/" ZENTRIVO_VERSAO);
    // libcurl keeps this pointer without copying the list, so enviar holds it until the transfer
    // ends.
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, lista);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &guardarCorpo);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &coleta);
    // Refuses early when the server declares a size over the limit. guardarCorpo must still count,
    // because the declared size can be absent or describe the compressed bytes.
    curl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(pedido.limiteDoCorpo));

    // Static because POSTFIELDS is not copied: libcurl reads the bytes after this function has
    // returned.
    static const std::string vazio;
    const std::string& corpo = pedido.corpo ? *pedido.corpo : vazio;
    // These three methods send a zero-length body when `corpo` is absent. POST depends on it: no
    // CUSTOMREQUEST is set for it, so without POSTFIELDS it would go out as libcurl's default GET.
    const bool comCorpo = pedido.corpo.has_value() || pedido.metodo == "POST" || pedido.metodo == "PUT" ||
                          pedido.metodo == "PATCH";
    if (pedido.metodo == "GET" && !comCorpo) {
        curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (pedido.metodo == "HEAD" && !comCorpo) {
        curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // POST keeps libcurl's own method (so a 303 turns it into GET like any client);
        // other methods are custom requests.
        if (pedido.metodo != "POST") curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, pedido.metodo.c_str());
        if (comCorpo) {
            // The explicit size lets the body contain NUL bytes; otherwise libcurl would measure
            // it with strlen.
            curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
            curl().easy_setopt(h, CURLOPT_POSTFIELDS, corpo.data());
        }
    }
}

// Runs the exchange on a multi handle whose poll a stop wakes at once; gives libcurl's result.
// Throws ErroDeRede(cancelado) when stopped.
CURLcode transferir(CURL* h, const std::stop_token& parar) {
    // The order of these locals matters on every exit, throws included. The stop callback is
    // destroyed first, waiting for a wakeup running on another thread, then the easy handle leaves
    // the multi handle, and only then is the multi handle freed.
    std::unique_ptr<CURLM, LiberaMulti> multi(curl().multi_init());
    if (!multi) throw ErroDeRede(FalhaDeRede::outra);
    CURLM* m = multi.get();
    Adicionado adicionado(m, h);
    std::stop_callback acordar(parar, [m] { curl().multi_wakeup(m); });
    for (;;) {
        // A stop that comes after this test is not lost: the wakeup makes the next multi_poll
        // return at once and the loop gets back here.
        if (parar.stop_requested()) throw ErroDeRede(FalhaDeRede::cancelado);
        int ativos = 0;
        if (curl().multi_perform(m, &ativos) != CURLM_OK) throw ErroDeRede(FalhaDeRede::outra);
        if (ativos == 0) break;
        // The 1000 ms are only an upper bound; socket activity, a wakeup or one of libcurl's own
        // timers ends the poll sooner.
        if (curl().multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) throw ErroDeRede(FalhaDeRede::outra);
    }
    int restantes = 0;
    // Stays as the result if no completion message for this handle turns up, which falhaDe reports
    // as `interrompida`.
    CURLcode resultado = CURLE_GOT_NOTHING;
    while (CURLMsg* msg = curl().multi_info_read(m, &restantes)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) resultado = msg->data.result;
    }
    return resultado;
}

// The answer of the last hop: status, headers as received (values trimmed), body.
RespostaHttp resposta(CURL* h, Coleta&& coleta) {
    RespostaHttp r;
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    curl_header* anterior = nullptr;
    // The -1 selects the last request of a redirect chain, and the previous header is the cursor
    // for the next. Names and values belong to the handle, so they are copied.
    while ((anterior = curl().easy_nextheader(h, CURLH_HEADER, -1, anterior)) != nullptr) {
        r.cabecalhos.emplace_back(anterior->name ? anterior->name : "",
                                  Texto::aparado(anterior->value ? anterior->value : "", Texto::Espacos::espacosETabs));
    }
    r.corpo = std::move(coleta.corpo);
    return r;
}

}  // namespace

RedeCurl::RedeCurl() = default;

RedeCurl::RedeCurl(ParaTestes teste) : autoridadePem_(std::move(teste.autoridadePem)), teste_(true) {}

RespostaHttp RedeCurl::enviar(const PedidoHttp& pedido) {
    // Tested before the request is checked, so a stopped request gives `cancelado` even when its
    // URL is invalid.
    if (pedido.parar.stop_requested()) throw ErroDeRede(FalhaDeRede::cancelado);
    if (!enderecoValido(pedido.url) || !token(pedido.metodo)) throw ErroDeRede(FalhaDeRede::pedidoInvalido);
    try {
        iniciarCurl();
    } catch (const std::exception& e) {
        // A missing or broken libcurl: said once, then every request fails as the transport's.
        static std::once_flag dito;
        std::call_once(dito, [&] { registro().erro("o transporte HTTPS não começou: {}", e.what()); });
        throw ErroDeRede(FalhaDeRede::outra);
    }
    const Lista lista = montarCabecalhos(pedido.cabecalhos);

    std::unique_ptr<CURL, LiberaEasy> easy(curl().easy_init());
    if (!easy) throw ErroDeRede(FalhaDeRede::outra);
    CURL* h = easy.get();
    Coleta coleta;
    coleta.limite = pedido.limiteDoCorpo;
    // The address of the request's own function is kept, not a copy. With no function set,
    // `destino` stays null and the body gathers in `corpo`.
    if (pedido.aoReceber) coleta.destino = &pedido.aoReceber;
    configurar(h, pedido, lista.get(), coleta);

    curl_blob autoridade{};
    if (teste_) {
        autoridade.data = autoridadePem_.data();
        autoridade.len = autoridadePem_.size();
        // libcurl reads the certificate straight from the member, so this object must outlive the
        // transfer.
        autoridade.flags = CURL_BLOB_NOCOPY;
        curl().easy_setopt(h, CURLOPT_CAINFO_BLOB, &autoridade);
        curl().easy_setopt(h, CURLOPT_NOPROXY, "*");
    }

    const CURLcode resultado = transferir(h, pedido.parar);
    // Has to come before the general test, which would report the same write error as `outra`.
    if (coleta.excedeu) throw ErroDeRede(FalhaDeRede::respostaGrande, static_cast<int>(resultado));
    if (resultado != CURLE_OK) throw ErroDeRede(falhaDe(resultado), static_cast<int>(resultado));
    // The status and headers are read from the easy handle, which is still alive here.
    return resposta(h, std::move(coleta));
}

}  // namespace zentrivo
