/*
 * Sends real requests over HTTPS to a server inside the test process and checks what arrives, what
 * comes back and how failures are named. An answer of any status is a return value, while a
 * request without an answer throws `ErroDeRede`, whose kind `falhaDe` extracts. The server records
 * the requests it receives, so many checks look at both ends, often to prove that nothing was
 * sent. Its own routing and shutdown are tested here as well, because the other tests lean on
 * them. The two tables at the end check address parsing without any network.
 */
#include "Apoio/ServidorFalso.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/RedeCurl.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrivo;
using namespace zentrivo::teste;
using namespace std::chrono_literals;

namespace {

// Runs the request and returns the failure kind, failing the test when an answer came back.
FalhaDeRede falhaDe(Rede& rede, const PedidoHttp& pedido) {
    try {
        auto r = rede.enviar(pedido);
        ADD_FAILURE() << "answer " << r.status << " instead of a transport failure";
        // The test has already failed at this point; the value just completes the function.
        return FalhaDeRede::outra;
    } catch (const ErroDeRede& e) {
        // The text has to be exactly the kind and nothing else, so no address or header can slip
        // into it.
        EXPECT_EQ(e.description(), "falha de rede (" + std::string(e.tipo()) + ")");
        return e.falha();
    }
}

// Gives 260 bytes: every byte value once, then NUL, CR, LF and NUL. A body cut at a NUL or with
// its line ends converted would not compare equal.
std::string binario() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s + std::string("\0\r\n\0", 4);
}

class RedeTest : public ::testing::Test {
protected:
    ServidorFalso servidor;
    // Made from `servidor`, so it has to be declared after it.
    std::shared_ptr<RedeCurl> rede = servidor.rede();

    PedidoHttp pedido(std::string caminho, std::string metodo = "GET") const {
        PedidoHttp p;
        p.metodo = std::move(metodo);
        p.url = servidor.endereco(caminho);
        return p;
    }
};

TEST_F(RedeTest, MethodsAndBinaryBodiesArriveExactlyAndComeBack) {
    servidor.rota("GET", "/eco", [](const PedidoRecebido& p) { return RespostaFalsa::texto(200, p.metodo + "|" + p.corpo); });
    for (const char* m : {"POST", "PUT", "PATCH", "DELETE"}) {
        servidor.rota(m, "/eco", [](const PedidoRecebido& p) {
            RespostaFalsa r;
            r.corpo = p.metodo + "|" + p.corpo;
            return r;
        });
    }
    struct Caso {
        std::string metodo;
        std::optional<std::string> corpo;
        std::string contentLength;  // "" = header absent
    };
    // A POST without a body still announces a length of 0, whereas GET and DELETE without one send
    // no Content-Length at all. An empty body is still a body, so PATCH announces 0.
    const Caso casos[] = {
        {"GET", std::nullopt, ""},
        {"POST", binario(), std::to_string(binario().size())},
        {"POST", std::nullopt, "0"},
        {"PUT", std::string("{\"a\":1}"), "7"},
        {"PATCH", std::string(), "0"},
        {"DELETE", std::nullopt, ""},
        {"DELETE", std::string("x"), "1"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.metodo + (c.corpo ? " with body" : ""));
        // Clears the earlier cases, so that exactly one recorded request belongs to this one.
        servidor.esquecerPedidos();
        auto p = pedido("/eco", c.metodo);
        p.corpo = c.corpo;
        const auto r = rede->enviar(p);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.corpo, c.metodo + "|" + c.corpo.value_or(""));
        const auto recebidos = servidor.pedidos();
        ASSERT_EQ(recebidos.size(), 1u);
        EXPECT_EQ(recebidos[0].metodo, c.metodo);
        EXPECT_EQ(recebidos[0].corpo, c.corpo.value_or(""));
        EXPECT_EQ(recebidos[0].cabecalho("Content-Length").value_or(""), c.contentLength);
        // No form type slipped in and no 100-continue round trip.
        EXPECT_FALSE(recebidos[0].cabecalho("Content-Type"));
        EXPECT_FALSE(recebidos[0].cabecalho("Expect"));
    }

    // The server has a 5-byte body for this path, but a HEAD answer carries none, and the client
    // must not wait for it.
    servidor.responder("GET", "/cabeca", RespostaFalsa::texto(200, "corpo"));
    const auto cabeca = rede->enviar(pedido("/cabeca", "HEAD"));
    EXPECT_EQ(cabeca.status, 200);
    EXPECT_EQ(cabeca.corpo, "");
}

TEST_F(RedeTest, HeadersGoOutAsGivenAndAnswersReadWithoutCase) {
    servidor.responder("GET", "/h", RespostaFalsa::json(429, "{}")
                                        .com("ETag", "\"v7\"")
                                        .com("retry-after", "  12  ")
                                        .com("X-Dois", "a"));
    // Starts collecting log lines before the request goes out; the last check expects none.
    Registro::Captura captura;
    auto p = pedido("/h?q=a%20b&q=c&vazio=");
    p.cabecalhos = {{"Authorization", "Basic c2VncmVkbw=="}, {"Content-Type", "application/json"},
                    {"If-None-Match", "\"v6\""}};
    const auto r = rede->enviar(p);

    EXPECT_EQ(r.status, 429);  // any status is an answer, not a failure
    EXPECT_EQ(r.corpo, "{}");
    EXPECT_EQ(r.cabecalho("etag"), "\"v7\"");
    // The spaces around the value sent by the server, "  12  ", are trimmed.
    EXPECT_EQ(r.cabecalho("Retry-After"), "12");
    EXPECT_EQ(r.cabecalho("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(r.cabecalho("X-Ausente"));

    const auto recebido = servidor.pedidos().at(0);
    EXPECT_EQ(recebido.cabecalho("authorization"), "Basic c2VncmVkbw==");
    EXPECT_EQ(recebido.cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(recebido.cabecalho("If-None-Match"), "\"v6\"");
    // The target goes out byte for byte: %20 is neither decoded nor encoded again, and the
    // repeated "q" and the empty "vazio" stay.
    EXPECT_EQ(recebido.alvo, "/h?q=a%20b&q=c&vazio=");
    EXPECT_EQ(recebido.consulta.count("q"), 2u);
    // Of the two values of "q" the server's lookup gives the first, decoded.
    EXPECT_EQ(recebido.item("q"), "a b");
    // The transport never logs (headers and bodies carry credentials).
    EXPECT_TRUE(captura.linhas().empty());
}

TEST_F(RedeTest, BadRequestsAreRefusedBeforeAnythingIsSent) {
    struct Caso {
        const char* nome;
        std::string url;
        std::string metodo;
        CabecalhosHttp cabecalhos;
        FalhaDeRede falha;
    };
    const std::string ok = servidor.endereco("/x");
    // The plain http case aims at the server's real port, so the refusal has to come from the
    // scheme and not from a failed connection. The line break case would otherwise add a second
    // header, "X-Injetado: 2", to the request.
    const Caso casos[] = {
        {"plain http", "http://127.0.0.1:" + std::to_string(servidor.porta()) + "/x", "GET", {}, FalhaDeRede::protocoloRecusado},
        {"other scheme", "ftp://127.0.0.1/x", "GET", {}, FalhaDeRede::protocoloRecusado},
        {"space in address", ok + " y", "GET", {}, FalhaDeRede::pedidoInvalido},
        {"line break in header", ok, "GET", {{"X-A", "1\r\nX-Injetado: 2"}}, FalhaDeRede::pedidoInvalido},
        {"colon in header name", ok, "GET", {{"X:A", "1"}}, FalhaDeRede::pedidoInvalido},
        {"empty header name", ok, "GET", {{"", "1"}}, FalhaDeRede::pedidoInvalido},
        {"method with space", ok, "GET /y", {}, FalhaDeRede::pedidoInvalido},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PedidoHttp p;
        p.url = c.url;
        p.metodo = c.metodo;
        p.cabecalhos = c.cabecalhos;
        EXPECT_EQ(falhaDe(*rede, p), c.falha);
    }
    EXPECT_TRUE(servidor.pedidos().empty());
}

TEST_F(RedeTest, RedirectsStayOnHttpsAndKeepAuthorizationOnlyOnTheSameOrigin) {
    // Same host but another port, which makes it another origin.
    ServidorFalso outro;
    servidor.responder("GET", "/fim", RespostaFalsa::texto(200, "aqui"));
    outro.responder("GET", "/fim", RespostaFalsa::texto(200, "ali"));
    // The relative target keeps scheme, host and port. The extra header sits on the redirect
    // itself and must not show up in the final answer.
    servidor.responder("GET", "/mesmo", RespostaFalsa::redirecionar("/fim", 301).com("X-Primeiro", "1"));
    servidor.responder("GET", "/host", RespostaFalsa::redirecionar(servidor.enderecoLocalhost("/fim"), 302));
    servidor.responder("GET", "/porta", RespostaFalsa::redirecionar(outro.endereco("/fim"), 307));

    struct Caso {
        const char* caminho;
        ServidorFalso* destino;
        bool levaCredencial;
    };
    // A change of host name alone, or of port alone, is enough to drop Authorization. The ordinary
    // X-Outro header travels along in all three cases.
    const Caso casos[] = {{"/mesmo", &servidor, true}, {"/host", &servidor, false}, {"/porta", &outro, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        servidor.esquecerPedidos();
        outro.esquecerPedidos();
        auto p = pedido(c.caminho);
        p.cabecalhos = {{"Authorization", "Bearer segredo"}, {"X-Outro", "fica"}};
        const auto r = rede->enviar(p);
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.cabecalho("X-Primeiro"));  // only the last hop's headers
        // Where both hops reach the same server, the last recorded request is the arrival.
        const auto chegada = c.destino->pedidos().back();
        EXPECT_EQ(chegada.caminho, "/fim");
        EXPECT_EQ(chegada.cabecalho("Authorization").has_value(), c.levaCredencial);
        EXPECT_EQ(chegada.cabecalho("X-Outro"), "fica");
    }

    const auto http = "http://127.0.0.1:" + std::to_string(servidor.porta()) + "/fim";
    servidor.responder("GET", "/inseguro", RespostaFalsa::redirecionar(http));
    servidor.esquecerPedidos();
    EXPECT_EQ(falhaDe(*rede, pedido("/inseguro")), FalhaDeRede::protocoloRecusado);
    // The redirect was fetched, but its plain http target was not.
    EXPECT_EQ(servidor.pedidos().size(), 1u);

    servidor.responder("GET", "/volta", RespostaFalsa::redirecionar("/volta"));
    servidor.esquecerPedidos();
    EXPECT_EQ(falhaDe(*rede, pedido("/volta")), FalhaDeRede::redirecionamentos);
    // The first request and five followed redirects make 6; the sixth redirect is the one that
    // fails.
    EXPECT_EQ(servidor.pedidos().size(), 6u);
}

TEST_F(RedeTest, TimeOutAndCancellationEndAHeldRequest) {
    RespostaFalsa presa;
    // Keeps the answer back until `liberar`. The pattern "/presa.*" below covers all three paths
    // used in this test.
    presa.segurar = true;
    servidor.responder("GET", "/presa.*", presa);

    // On a loaded machine the limit may pass before the request even arrives: same failure.
    auto p = pedido("/presa-tempo");
    p.tempoLimite = 300ms;
    EXPECT_EQ(falhaDe(*rede, p), FalhaDeRede::tempoEsgotado);
    EXPECT_LE(servidor.contagem("GET", "/presa-tempo"), 1u);  // never retried

    std::stop_source fonte;
    auto q = pedido("/presa-cancelada");
    q.parar = fonte.get_token();
    // Written by the thread and read after `join`, so it needs no lock.
    std::optional<FalhaDeRede> falha;
    std::thread t([&] { falha = falhaDe(*rede, q); });
    // Waits for the request to arrive, so the stop hits it in flight. An assertion would leave the
    // function here with the thread still joinable, which ends the whole program.
    EXPECT_TRUE(servidor.esperarPedidos(1, 10s, "/presa-cancelada"));
    fonte.request_stop();
    t.join();
    EXPECT_EQ(falha, FalhaDeRede::cancelado);

    // Already stopped: nothing is sent.
    q.url = servidor.endereco("/presa-nunca");
    // `q` still carries the stopped token; just its address is new.
    EXPECT_EQ(falhaDe(*rede, q), FalhaDeRede::cancelado);
    servidor.liberar();
    EXPECT_EQ(servidor.contagem("GET", "/presa-nunca"), 0u);
}

TEST_F(RedeTest, BodiesOverTheCapFail) {
    const std::string grande(100000, 'z');
    RespostaFalsa comTamanho;  // octet-stream: sent as is, with its length
    comTamanho.corpo = grande;
    RespostaFalsa emPedacos = comTamanho;
    emPedacos.emPedacos = true;
    servidor.responder("GET", "/tamanho", comTamanho);
    servidor.responder("GET", "/pedacos", emPedacos);
    // Text is sent compressed: the cap counts the decoded bytes.
    servidor.responder("GET", "/comprimido", RespostaFalsa::texto(200, grande));

    for (const char* caminho : {"/tamanho", "/pedacos", "/comprimido"}) {
        SCOPED_TRACE(caminho);
        auto p = pedido(caminho);
        // The cap is inclusive: with 100000 bytes to receive, 99999 fails and 100000 passes.
        p.limiteDoCorpo = grande.size() - 1;
        // A long run of one letter shrinks to far less than the cap when compressed, so a count of
        // the bytes on the wire would let the third case through.
        EXPECT_EQ(falhaDe(*rede, p), FalhaDeRede::respostaGrande);
        p.limiteDoCorpo = grande.size();
        const auto r = rede->enviar(p);
        EXPECT_EQ(r.corpo, grande);
        // Confirms that the third case really came compressed and the other two did not. The
        // header stays even though the body is decoded.
        EXPECT_EQ(r.cabecalho("Content-Encoding").has_value(), std::string(caminho) == "/comprimido");
    }
}

TEST_F(RedeTest, OneClientServesManyThreadsAtOnce) {
    servidor.rota("*", "/n/([0-9]+)", [](const PedidoRecebido& p) { return RespostaFalsa::texto(200, p.partes.at(0)); });
    // One place per thread, sized before the threads start, so the writes need no lock.
    std::vector<std::string> respostas(16);
    {
        std::vector<std::jthread> fios;
        for (std::size_t i = 0; i < respostas.size(); ++i) {
            fios.emplace_back([&, i] {
                // An exception that leaves a thread ends the whole program. Its text is stored
                // instead and then shows up as a wrong answer.
                try {
                    respostas[i] = rede->enviar(pedido("/n/" + std::to_string(i), i % 2 ? "POST" : "GET")).corpo;
                } catch (const std::exception& e) {
                    respostas[i] = e.what();
                }
            });
        }
    }
    for (std::size_t i = 0; i < respostas.size(); ++i) EXPECT_EQ(respostas[i], std::to_string(i));
}

TEST_F(RedeTest, AnUntrustedCertificateIsAFailure) {
    servidor.responder("GET", "/x", RespostaFalsa::texto(200, "nao"));
    RedeCurl sistema;  // the system's authorities only
    // Trusts one freshly made certificate and nothing else; it is not the server's, so trust in
    // one must not extend to the other.
    RedeCurl outraAutoridade(RedeCurl::ParaTestes{.autoridadePem = CertificadoDeTeste::gerar()->pem()});
    EXPECT_EQ(falhaDe(sistema, pedido("/x")), FalhaDeRede::certificado);
    EXPECT_EQ(falhaDe(outraAutoridade, pedido("/x")), FalhaDeRede::certificado);
    // The connection fails before any request goes out, so no credentials could have reached the
    // server.
    EXPECT_TRUE(servidor.pedidos().empty());
}

TEST_F(RedeTest, DroppedConnectionsAndClosedPortsAreFailures) {
    RespostaFalsa derrubada = RespostaFalsa::texto(200, "meio");
    // The server breaks off the connection, which must not be mistaken for a short but complete
    // answer.
    derrubada.derrubar = true;
    servidor.responder("GET", "/cai", derrubada);
    EXPECT_EQ(falhaDe(*rede, pedido("/cai")), FalhaDeRede::interrompida);

    // Outlives the server in the block below, whose end leaves a port where nothing listens any
    // more.
    std::string fechado;
    {
        ServidorFalso breve;
        fechado = breve.endereco("/x");
    }
    PedidoHttp p;
    p.url = fechado;
    EXPECT_EQ(falhaDe(*rede, p), FalhaDeRede::semConexao);
}

TEST(ServidorFalsoTest, SequencesOverridesAndUnknownRoutes) {
    ServidorFalso servidor;
    auto rede = servidor.rede();
    servidor.responder("GET", "/a/.*", RespostaFalsa::json(200, "geral"));
    // Takes precedence over the broader pattern registered just before it, which also matches this
    // path.
    servidor.responderEmSequencia("GET", "/a/b", {RespostaFalsa::json(429, "1"), RespostaFalsa::json(200, "2")});
    PedidoHttp p;
    std::vector<std::string> vistos;
    for (const char* caminho : {"/a/b", "/a/b", "/a/b", "/a/c", "/z"}) {
        p.url = servidor.endereco(caminho);
        const auto r = rede->enviar(p);
        vistos.push_back(std::to_string(r.status) + " " + r.corpo);
    }
    // The sequence gives 429 and 200, then repeats its last answer for the third request. "/a/c"
    // falls back to the broad pattern, and a path without a route gets a 404.
    EXPECT_EQ(vistos, (std::vector<std::string>{"429 1", "200 2", "200 2", "200 geral", "404 {\"error\":\"rota desconhecida\"}"}));
    EXPECT_EQ(servidor.contagem("GET", "/a/b"), 3u);
}

TEST(ServidorFalsoTest, EndingTheServerReleasesHeldAndDelayedRequests) {
    // Held by pointer so that the test can destroy it while requests are still open.
    auto servidor = std::make_unique<ServidorFalso>();
    auto rede = servidor->rede();
    RespostaFalsa presa, atrasada;
    presa.segurar = true;
    // With an hour of delay, the request can end in time only if the shutdown cuts the wait short.
    atrasada.atraso = std::chrono::hours(1);
    servidor->responder("GET", "/presa", presa);
    servidor->responder("GET", "/atrasada", atrasada);

    std::vector<long> status(2, -1);
    std::vector<std::jthread> fios;
    for (std::size_t i = 0; i < 2; ++i) {
        PedidoHttp p;
        p.url = servidor->endereco(i == 0 ? "/presa" : "/atrasada");
        // The client and the request are captured by value, because `p` is gone before the thread
        // is done. Each thread writes to its own place in `status`.
        fios.emplace_back([&status, rede, p, i] { status[i] = rede->enviar(p).status; });
    }
    // Both requests must have reached the server before it goes; a later one would find no server
    // and throw inside its thread.
    ASSERT_TRUE(servidor->esperarPedidos(2));
    servidor.reset();
    // Joins both threads, so their results are complete before the comparison.
    fios.clear();
    EXPECT_EQ(status, (std::vector<long>{503, 503}));
}

TEST(EnderecoValido, AcceptsOnlyStrictAbsoluteAddresses) {
    // Several entries sit on either side of a limit: port 65535 passes and 65536 fails; "%2F"
    // passes while the cut "%2" and the non-hexadecimal "%zz" fail. User information is accepted,
    // but not with a second "@" or without a host after it.
    const std::pair<const char*, bool> casos[] = {
        {"https://login.example.com/tenant/oauth2/v2.0/token", true},
        {"https://graph.example.com/v1.0/me?$select=id,displayName", true},
        {"https://h.example.com/a%2Fb#frag", true},
        {"https://127.0.0.1:8443/x", true},
        {"", false},
        {"/relative/path", false},
        {"https://", false},
        {"https://login.example.com/   /oauth2", false},
        {"https://login.example.com/a\tb", false},
        {"https://login.example.com/ação", false},
        {"https://login.example.com/a%2", false},
        {"https://login.example.com/a%zz", false},
        {"https://login.example.com/a<b", false},
        {"https://login.example.com/a\"b", false},
        {"https://login.example.com/a{b}", false},
        {"https://login.example.com/a|b", false},
        {"https://login.example.com/a\\b", false},
        {"https://login.example.com/a^b", false},
        {"https://login.example.com/a`b", false},
        {"https://user:pw@h.example.com:65535/x", true},
        {"https://[::1]:8443/x", true},
        {"ssh://git@bitbucket.org/e/r.git", true},
        {"https://h.example.com?x#y", true},
        {"https://h.example.com:65536/x", false},
        {"https://h.example.com:/x", false},
        {"https://h.example.com:8a/x", false},
        {"https://h.example.com:-1/x", false},
        {"https:/h.example.com/x", false},
        {"https:h.example.com", false},
        {"file:///etc/passwd", false},
        {"1https://h.example.com", false},
        {"ht_tps://h.example.com", false},
        {"https://h%41.example.com/", false},
        {"https://h.example.com!/", false},
        {"https://a@b@h.example.com/", false},
        {"https://[zz::1]/", false},
        {"https://[::1/", false},
        {"https://[]/", false},
        {"https://user@/x", false},
    };
    for (const auto& [endereco, valido] : casos) {
        EXPECT_EQ(enderecoValido(endereco), valido) << endereco;
    }
}

TEST(PartesDoEndereco, SchemeAndHostLowerCasedOrNothing) {
    // Keeps the scheme and host in lower case and drops user, port, path, query and fragment; an
    // IPv6 host keeps its brackets. It is laxer than `enderecoValido`: a path with "ação" still
    // gives its parts, although a space gives nothing.
    const std::pair<const char*, std::optional<PartesDoEndereco>> casos[] = {
        {"HTTPS://User:pw@Api.BitBucket.ORG:8443/x?y#z", PartesDoEndereco{"https", "api.bitbucket.org"}},
        {"ssh://git@bitbucket.org/x", PartesDoEndereco{"ssh", "bitbucket.org"}},
        {"git@bitbucket.org:e/r.git", std::nullopt},
        {"/relative/path", std::nullopt},
        {"https://", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"", std::nullopt},
        {"https://[::1]:8443/ação", PartesDoEndereco{"https", "[::1]"}},
        {"https://h.example.com/a b", std::nullopt},
    };
    for (const auto& [endereco, partes] : casos) {
        EXPECT_EQ(partesDoEndereco(endereco), partes) << endereco;
    }
}

}  // namespace
