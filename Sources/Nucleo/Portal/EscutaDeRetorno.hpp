#pragma once

#include "Nucleo/Base/Relogio.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zentrivo {

// The one-shot HTTP listener on 127.0.0.1 that receives the Portal's sign-in redirect: it hands
// the redirect's query to the waiting session and answers the browser with a short page.
//
// Until fechar() every connection is served: a valid return ("GET /retorno?...") gets the page
// (only the first query is kept), anything else "404 Not Found". At most 16 connections are
// open at once (more are closed at once), each is closed after an idle deadline, and fechar()
// closes the listener with every open connection. Safe from any thread.
class EscutaDeRetorno {
public:
    using Consulta = std::map<std::string, std::string>;

    // Bytes read for the request line before giving up; also the longest single read.
    static constexpr std::size_t limiteDaLinha = 16384;
    static constexpr std::size_t maximoDeConexoes = 16;
    static constexpr std::chrono::seconds prazoOcioso{30};

    // The request line of an incoming connection, read piece by piece. The line is the text
    // before the first CR LF once the whole buffer is valid UTF-8; bytes that are not UTF-8
    // count as an unfinished line. Each byte is looked at a bounded number of times.
    class Linha {
    public:
        // Appends the bytes read; the request line once it is complete.
        std::optional<std::string> acrescentar(std::string_view bytes);
        // True once the buffer holds limiteDaLinha bytes without a complete line.
        bool esgotada() const noexcept { return buffer_.size() >= limiteDaLinha; }

    private:
        std::string buffer_;
        std::size_t validos_ = 0;    // bytes known to be whole, valid UTF-8 sequences
        bool invalida_ = false;      // an ill-formed sequence: the buffer never becomes valid
        std::size_t procurado_ = 0;  // CR LF searched up to here
        std::optional<std::size_t> fim_;
    };

    // Parses a request line: exactly three pieces split at spaces (empty pieces dropped), the
    // first "GET", the second a reference whose path is exactly "/retorno". Its query items,
    // percent-decoded ("+" stays "+"; an item without "=" maps to the empty text; of repeated
    // names the first wins); an empty map without a query. Nothing for every other line.
    static std::optional<Consulta> consulta(std::string_view linha);
    // The page of a successful return.
    static const std::string& pagina();
    // The whole HTTP answer: the page with "200 OK", or "Não encontrado." with "404 Not Found".
    static std::string resposta(bool encontrado);

    // A listener bound and ready on 127.0.0.1 with a port from the system, served on an I/O
    // thread of its own; `relogio` times the wait. Throws ErroDaEscuta when it cannot bind.
    static std::shared_ptr<EscutaDeRetorno> abrir(std::shared_ptr<Relogio> relogio);

    ~EscutaDeRetorno();
    EscutaDeRetorno(const EscutaDeRetorno&) = delete;
    EscutaDeRetorno& operator=(const EscutaDeRetorno&) = delete;

    std::uint16_t porta() const noexcept;
    // "http://127.0.0.1:<port>/retorno".
    std::string endereco() const;

    // Waits at most `prazo` for the first query; nothing when the deadline passed, the listener
    // was closed without a query, or `parar` was requested. Returns at once when a query was
    // already delivered or the listener is closed.
    std::optional<Consulta> esperar(std::chrono::seconds prazo, std::stop_token parar = {});
    // Closes the listener and its open connections and releases a waiting caller. Safe to call
    // more than once and from any thread.
    void fechar();

private:
    struct Estado;
    explicit EscutaDeRetorno(std::shared_ptr<Estado> estado);
    std::shared_ptr<Estado> estado_;
};

}  // namespace zentrivo
