/*
 * Checks that an HTTP/1.x request is read from raw bytes into a method, target, headers and body,
 * or turned away with 400 or 413. A table pairs input bytes with one of three readings: ready,
 * more bytes needed, or refused. Each entry goes through the one-shot ler and then through a fresh
 * Leitor fed in pieces, so both ways of reading must agree at every prefix tried. A second test
 * builds a request with criar and checks that header names ignore case.
 */
#include <gtest/gtest.h>

#include "Nucleo/Chamadas/PedidoHTTP.hpp"

namespace zentrivo {
namespace {

using Leitura = PedidoHTTP::Leitura;

// The declared length and the number of body bytes agree, so the size alone decides: 10000 is read
// as ready, 10001 gives 413.
std::string comCorpo(std::size_t n) {
    return "POST /vq/v1/comandos HTTP/1.1\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" + std::string(n, 'b');
}

// A request whose head (before the blank line) has exactly `n` bytes.
std::string cabecaDe(std::size_t n) {
    // The base takes 30 bytes, so n must be at least 30 or the unsigned subtraction wraps round.
    // For 16384 the header value gets 16354 letters; the four closing bytes are not counted.
    std::string base = "GET / HTTP/1.1\r\nX-Enchimento: ";
    return base + std::string(n - base.size(), 'a') + "\r\n\r\n";
}

TEST(PedidoHTTP, ReadsTheRulesOfTheHead) {
    // Names come out in lower case. A value is split off at the first colon and loses its outer
    // spaces and tabs, so the raw "  \ta : b\t " becomes "a : b".
    const PedidoHTTP simples{"GET", "/vq/v1/situacao?x=1", {{"host", "m"}, {"x-vq-id", "a : b"}}, ""};
    struct Caso {
        const char* nome;
        std::string bytes;
        Leitura esperada;
    } casos[] = {
        {"plain", "GET /vq/v1/situacao?x=1 HTTP/1.1\r\nHost: m\r\nX-VQ-Id:  \ta : b\t \r\n\r\n", Leitura::pronto(simples)},
        {"method case kept", "get / HTTP/1.0\r\n\r\n", Leitura::pronto({"get", "/", {}, ""})},
        {"no blank line yet", "GET / HTTP/1.1\r\nHost: m\r\n", Leitura::falta()},
        {"body still coming", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", Leitura::falta()},
        {"body, extra bytes ignored", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\nabcdef",
         Leitura::pronto({"POST", "/", {{"content-length", "+3"}}, "abc"})},
        {"space before the colon is another name", "POST / HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc",
         Leitura::pronto({"POST", "/", {{"content-length ", "3"}}, ""})},
        {"empty value", "GET / HTTP/1.1\r\nX:\r\n\r\n", Leitura::pronto({"GET", "/", {{"x", ""}}, ""})},
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", Leitura::invalido(400)},
        {"lower-case version", "GET / http/1.1\r\n\r\n", Leitura::invalido(400)},
        {"HTTP/2", "GET / HTTP/2\r\n\r\n", Leitura::invalido(400)},
        {"two parts", "GET /\r\n\r\n", Leitura::invalido(400)},
        {"empty head", "\r\n\r\n", Leitura::invalido(400)},
        {"header without colon", "GET / HTTP/1.1\r\nHost m\r\n\r\n", Leitura::invalido(400)},
        {"repeated name", "GET / HTTP/1.1\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n", Leitura::invalido(400)},
        {"transfer-encoding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Leitura::invalido(400)},
        {"transfer-encoding empty", "POST / HTTP/1.1\r\ntransfer-encoding:\r\n\r\n", Leitura::invalido(400)},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Leitura::invalido(400)},
        {"minus zero", "POST / HTTP/1.1\r\nContent-Length: -0\r\n\r\n", Leitura::pronto({"POST", "/", {{"content-length", "-0"}}, ""})},
        {"fraction", "POST / HTTP/1.1\r\nContent-Length: 1.0\r\n\r\nb", Leitura::invalido(400)},
        {"lone sign", "POST / HTTP/1.1\r\nContent-Length: +\r\n\r\n", Leitura::invalido(400)},
        {"64-bit overflow is 400", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", Leitura::invalido(400)},
        {"huge but in range is 413", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n", Leitura::invalido(413)},
        {"head not UTF-8", "GET /\xff HTTP/1.1\r\n\r\n", Leitura::invalido(400)},
        {"overlong UTF-8", "GET /\xc0\xaf HTTP/1.1\r\n\r\n", Leitura::invalido(400)},
        {"body 10000", comCorpo(10000), Leitura::pronto({"POST", "/vq/v1/comandos", {{"content-length", "10000"}}, std::string(10000, 'b')})},
        {"body 10001", comCorpo(10001), Leitura::invalido(413)},
        {"head 16384", cabecaDe(16384), Leitura::pronto({"GET", "/", {{"x-enchimento", std::string(16384 - 30, 'a')}}, ""})},
        {"head 16385", cabecaDe(16385), Leitura::invalido(413)},
        {"16385 bytes without a blank line", std::string(16385, 'a'), Leitura::invalido(413)},
        {"16384 bytes without a blank line", std::string(16384, 'a'), Leitura::falta()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(PedidoHTTP::ler(c.bytes), c.esperada);
        // Fed in pieces (one byte, then seven), after every piece the reading equals the whole
        // reading of what was fed, until it ends.
        for (std::size_t passo : {std::size_t{1}, std::size_t{7}}) {
            // A new Leitor for each step size, since it keeps the bytes it has been given so far.
            PedidoHTTP::Leitor leitor;
            std::size_t i = 0;
            Leitura ultima;
            do {
                // Clamped to the input's end, so the last piece may be shorter than seven bytes.
                const auto fim = std::min(c.bytes.size(), i + passo);
                ultima = leitor.adicionar(std::string_view(c.bytes).substr(i, fim - i));
                i = fim;
                // The expected value comes from ler on the same prefix, so early refusals count
                // too. The loop stops at the first reading other than falta, and later bytes are
                // never fed.
                ASSERT_EQ(ultima, PedidoHTTP::ler(std::string_view(c.bytes).substr(0, i))) << "at " << i;
            } while (i < c.bytes.size() && ultima.estado == Leitura::Estado::falta);
        }
    }
}

TEST(PedidoHTTP, HeadersAreLookedUpWithoutCase) {
    const auto p = PedidoHTTP::criar("GET", "/", {{"X-VQ-Id", "1"}, {"Host", "m"}}, "");
    // The map already holds the lowered name, while cabecalho also lowers the name it is asked
    // for. An absent header gives nullopt, which differs from a present but empty value.
    EXPECT_EQ(p.cabecalhos.count("x-vq-id"), 1u);
    EXPECT_EQ(p.cabecalho("x-Vq-ID"), "1");
    EXPECT_EQ(p.cabecalho("X-VQ-Momento"), std::nullopt);
}

}  // namespace
}  // namespace zentrivo
