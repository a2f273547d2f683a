#include <gtest/gtest.h>

#include "Apoio/ClienteTcp.hpp"
#include "Nucleo/Plataforma/Escuta.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::ClienteTcp;

// What the test leitores report: how many exist, and the connections they were handed.
struct Painel {
    std::mutex trava;
    std::condition_variable mudou;
    int vivos = 0;
    int criados = 0;
    std::vector<std::shared_ptr<Escuta::Conexao>> guardadas;

    template <typename P> bool esperar(P condicao) {
        std::unique_lock lock(trava);
        return mudou.wait_for(lock, 5s, [&] { return condicao(*this); });
    }
};

enum class Modo { linha, cedo, guardar, guardarLendo };

// Answers "eco:<line>" once a line is complete; `cedo` answers at the first byte; `guardar` keeps
// the connection for the test to answer.
class LeitorDeLinha final : public Escuta::Leitor {
public:
    LeitorDeLinha(Painel& painel, Modo modo) : painel_(painel), modo_(modo) {
        std::lock_guard lock(painel_.trava);
        ++painel_.vivos;
        ++painel_.criados;
        painel_.mudou.notify_all();
    }
    ~LeitorDeLinha() override {
        std::lock_guard lock(painel_.trava);
        --painel_.vivos;
        painel_.mudou.notify_all();
    }
    void receber(std::string_view pedaco, const std::shared_ptr<Escuta::Conexao>& conexao) override {
        if (modo_ == Modo::cedo) {
            conexao->responder("cedo\n");
            return;
        }
        if (modo_ == Modo::guardarLendo) {
            // Keeps reading: the answer comes from another thread while a read is pending.
            std::lock_guard lock(painel_.trava);
            if (painel_.guardadas.empty()) painel_.guardadas.push_back(conexao);
            painel_.mudou.notify_all();
            return;
        }
        linha_.append(pedaco);
        const auto fim = linha_.find('\n');
        if (fim == std::string::npos) return;
        conexao->lido();
        if (modo_ == Modo::guardar) {
            std::lock_guard lock(painel_.trava);
            painel_.guardadas.push_back(conexao);
            painel_.mudou.notify_all();
            return;
        }
        conexao->responder("eco:" + linha_.substr(0, fim) + "@" + conexao->par() + "\n");
    }

private:
    Painel& painel_;
    Modo modo_;
    std::string linha_;
};

Escuta::Fabrica fabrica(Painel& painel, Modo modo = Modo::linha) {
    return [&painel, modo] { return std::make_unique<LeitorDeLinha>(painel, modo); };
}

TEST(Escuta, AnswersOnceFromPiecesThenCloses) {
    Painel painel;
    Escuta escuta({.porta = 0, .drenagem = 100ms}, fabrica(painel));
    ASSERT_NE(escuta.porta(), 0);
    ClienteTcp cliente("127.0.0.1", escuta.porta());
    ASSERT_TRUE(cliente.enviar("ola "));
    ASSERT_TRUE(cliente.enviar("mundo\nresto que ninguem le"));
    const auto l = cliente.lerAteFechar();
    EXPECT_TRUE(l.fechou);
    EXPECT_FALSE(l.reiniciada);
    EXPECT_EQ(l.bytes, "eco:ola mundo@127.0.0.1\n");
    EXPECT_TRUE(painel.esperar([](Painel& p) { return p.vivos == 0; }));
    EXPECT_EQ(escuta.abertas(), 0u);
    EXPECT_TRUE(escuta.viva());
}

TEST(Escuta, AnEarlyAnswerSurvivesBytesTheLeitorNeverRead) {
    Painel painel;
    Escuta escuta({.porta = 0}, fabrica(painel, Modo::cedo));
    ClienteTcp cliente("127.0.0.1", escuta.porta());
    ASSERT_TRUE(cliente.enviar("x"));
    // A large body still on its way when the answer is written: without the drain the kernel
    // resets the connection and the answer can be lost.
    cliente.enviar(std::string(300'000, 'b'));
    cliente.terminarEnvio();
    const auto l = cliente.lerAteFechar();
    EXPECT_EQ(l.bytes, "cedo\n");
    EXPECT_TRUE(l.fechou);
    EXPECT_FALSE(l.reiniciada);
}

TEST(Escuta, DeadlinesCloseSilentConnectionsWithoutAWord) {
    struct Caso {
        const char* nome;
        Escuta::Opcoes opcoes;
        std::string enviado;
    } casos[] = {
        {"total, with bytes still coming", {.porta = 0, .prazoTotal = 200ms}, "parcial"},
        {"idle, nothing sent", {.porta = 0, .prazoOcioso = 200ms}, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Painel painel;
        Escuta escuta(c.opcoes, fabrica(painel));
        ClienteTcp cliente("127.0.0.1", escuta.porta());
        if (!c.enviado.empty()) cliente.enviar(c.enviado);
        const auto l = cliente.lerAteFechar(5s);
        EXPECT_TRUE(l.fechou);
        EXPECT_EQ(l.bytes, "");
        EXPECT_TRUE(painel.esperar([](Painel& p) { return p.vivos == 0; }));
    }
}

TEST(Escuta, AReadRequestIsAnsweredAfterTheDeadlineAndAfterAnotherThreadAnswers) {
    Painel painel;
    Escuta escuta({.porta = 0, .prazoTotal = 100ms, .prazoOcioso = 100ms}, fabrica(painel, Modo::guardar));
    ClienteTcp cliente("127.0.0.1", escuta.porta());
    cliente.enviar("lento\n");
    ASSERT_TRUE(painel.esperar([](Painel& p) { return p.guardadas.size() == 1; }));
    // Past both deadlines the connection is still open (the request was read).
    EXPECT_FALSE(cliente.algoChega(300ms));
    std::thread([c = painel.guardadas[0]] {
        c->responder("tarde\n");
        c->responder("segunda\n");
    }).join();
    const auto l = cliente.lerAteFechar();
    EXPECT_EQ(l.bytes, "tarde\n");
    EXPECT_TRUE(l.fechou);
}

TEST(Escuta, AnAnswerFromAnotherThreadWhileReadingDrainsTheRest) {
    Painel painel;
    Escuta escuta({.porta = 0}, fabrica(painel, Modo::guardarLendo));
    ClienteTcp cliente("127.0.0.1", escuta.porta());
    cliente.enviar("primeiro");
    ASSERT_TRUE(painel.esperar([](Painel& p) { return p.guardadas.size() == 1; }));
    std::thread([c = painel.guardadas[0]] { c->responder("ok\n"); }).join();
    cliente.enviar(std::string(200'000, 'x'));
    cliente.terminarEnvio();
    const auto l = cliente.lerAteFechar();
    EXPECT_EQ(l.bytes, "ok\n");
    EXPECT_FALSE(l.reiniciada);
    painel.guardadas.clear();
    EXPECT_TRUE(painel.esperar([](Painel& p) { return p.vivos == 0; }));
}

TEST(Escuta, ConnectionsBeyondTheCapAreClosedUnreadWhenEveryPlaceHoldsARequest) {
    Painel painel;
    Escuta escuta({.porta = 0, .maximoDeConexoes = 2}, fabrica(painel, Modo::guardar));
    ClienteTcp a("127.0.0.1", escuta.porta()), b("127.0.0.1", escuta.porta());
    a.enviar("a\n");
    ASSERT_TRUE(painel.esperar([](Painel& p) { return p.guardadas.size() == 1; }));
    b.enviar("b\n");
    ASSERT_TRUE(painel.esperar([](Painel& p) { return p.guardadas.size() == 2; }));
    ClienteTcp demais("127.0.0.1", escuta.porta());
    demais.enviar("oi\n");
    const auto recusada = demais.lerAteFechar();
    EXPECT_TRUE(recusada.fechou);
    EXPECT_EQ(recusada.bytes, "");
    EXPECT_EQ(escuta.abertas(), 2u);
    EXPECT_TRUE(painel.esperar([](Painel& p) { return p.criados == 2; }));

    // A freed place takes the next connection.
    painel.guardadas[0]->responder("ok\n");
    EXPECT_EQ(a.lerAteFechar().bytes, "ok\n");
    ClienteTcp depois("127.0.0.1", escuta.porta());
    depois.enviar("oi\n");
    ASSERT_TRUE(painel.esperar([](Painel& p) { return p.guardadas.size() == 3; }));
    painel.guardadas[2]->responder("depois\n");
    EXPECT_EQ(depois.lerAteFechar().bytes, "depois\n");
    painel.guardadas[1]->responder("b\n");
    EXPECT_EQ(b.lerAteFechar().bytes, "b\n");
    painel.guardadas.clear();
}

// Idle connections cannot keep a newcomer out: a full listener, and a peer at its share, give up
// the oldest connection that has not sent a whole request.
TEST(Escuta, TheOldestConnectionStillReadingGivesWayToANewcomer) {
    struct Caso {
        const char* nome;
        Escuta::Opcoes opcoes;
        std::string origemDoNovo;
    } casos[] = {
        {"a full listener", {.porta = 0, .maximoDeConexoes = 3}, "127.0.0.1"},
        {"a peer at its share", {.porta = 0, .maximoDeConexoes = 64, .maximoPorPar = 3}, "127.0.0.2"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Painel painel;
        Escuta escuta(c.opcoes, fabrica(painel));
        // From 127.0.0.2: a request still half sent (the oldest), then two idle connections.
        ClienteTcp antiga("127.0.0.1", escuta.porta(), "127.0.0.2");
        antiga.enviar("meio");
        ASSERT_TRUE(painel.esperar([](Painel& p) { return p.vivos == 1; }));
        ClienteTcp ociosa1("127.0.0.1", escuta.porta(), "127.0.0.2");
        ASSERT_TRUE(painel.esperar([](Painel& p) { return p.vivos == 2; }));
        ClienteTcp ociosa2("127.0.0.1", escuta.porta(), "127.0.0.2");
        ASSERT_TRUE(painel.esperar([](Painel& p) { return p.vivos == 3; }));

        ClienteTcp nova("127.0.0.1", escuta.porta(), c.origemDoNovo);
        const auto cedida = antiga.lerAteFechar();
        EXPECT_TRUE(cedida.fechou);
        EXPECT_EQ(cedida.bytes, "");
        nova.enviar("nova\n");
        EXPECT_EQ(nova.lerAteFechar().bytes, "eco:nova@" + c.origemDoNovo + "\n");
        ociosa1.enviar("um\n");
        EXPECT_EQ(ociosa1.lerAteFechar().bytes, "eco:um@127.0.0.2\n");
        ociosa2.enviar("dois\n");
        EXPECT_EQ(ociosa2.lerAteFechar().bytes, "eco:dois@127.0.0.2\n");
    }
}

TEST(Escuta, WithOnePeerConfiguredOthersAreClosedAtAcceptUnread) {
    for (const std::string somente : {"127.0.0.1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(somente);
        Painel painel;
        Escuta escuta({.porta = 0, .maximoDeConexoes = 2, .somenteDe = somente}, fabrica(painel));
        for (int i = 0; i < 4; ++i) {
            ClienteTcp outra("127.0.0.1", escuta.porta(), "127.0.0.2");
            outra.enviar("outra\n");
            const auto l = outra.lerAteFechar();
            EXPECT_TRUE(l.fechou);
            EXPECT_EQ(l.bytes, "");
        }
        EXPECT_TRUE(painel.esperar([](Painel& p) { return p.criados == 0; }));  // no place taken, nothing read
        ClienteTcp portal("127.0.0.1", escuta.porta());
        portal.enviar("portal\n");
        EXPECT_EQ(portal.lerAteFechar().bytes, "eco:portal@127.0.0.1\n");
    }
}

TEST(Escuta, ClosingEndsOpenConnectionsAndDropsLaterAnswers) {
    Painel painel;
    std::shared_ptr<Escuta::Conexao> guardada;
    {
        Escuta escuta({.porta = 0}, fabrica(painel, Modo::guardar));
        ClienteTcp parado("127.0.0.1", escuta.porta());
        ClienteTcp esperando("127.0.0.1", escuta.porta());
        esperando.enviar("pedido\n");
        ASSERT_TRUE(painel.esperar([](Painel& p) { return p.guardadas.size() == 1 && p.vivos == 2; }));
        guardada = painel.guardadas[0];
        escuta.fechar();
        EXPECT_TRUE(parado.lerAteFechar().fechou);
        const auto l = esperando.lerAteFechar();
        EXPECT_TRUE(l.fechou);
        EXPECT_EQ(l.bytes, "");
        EXPECT_THROW(ClienteTcp("127.0.0.1", escuta.porta()), std::runtime_error);
    }
    // The listener is gone; answering what it handed out does nothing.
    guardada->responder("tarde\n");
    guardada->fechar();
    painel.guardadas.clear();
    guardada.reset();
    EXPECT_EQ(painel.vivos, 0);
}

TEST(Escuta, BindFailuresAreThrown) {
    Painel painel;
    Escuta primeira({.porta = 0}, fabrica(painel));
    EXPECT_THROW(Escuta({.porta = primeira.porta()}, fabrica(painel)), ErroDaEscuta);
    EXPECT_THROW(Escuta({.endereco = "localhost"}, fabrica(painel)), ErroDaEscuta);
}

TEST(Escuta, AnIpv6ListenerSeesIpv4PeersAsPlainAddresses) {
    Painel painel;
    Escuta escuta({.endereco = "::", .porta = 0}, fabrica(painel));
    ClienteTcp cliente("127.0.0.1", escuta.porta());
    cliente.enviar("v4\n");
    EXPECT_EQ(cliente.lerAteFechar().bytes, "eco:v4@127.0.0.1\n");
}

// The listening descriptor of this process on `porta`.
int descritorDaEscuta(std::uint16_t porta) {
    for (int fd = 3; fd < 4096; ++fd) {
        int escutando = 0;
        socklen_t n = sizeof escutando;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &escutando, &n) != 0 || !escutando) continue;
        sockaddr_storage s{};
        socklen_t t = sizeof s;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &t) != 0) continue;
        if (s.ss_family == AF_INET && ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port) == porta) return fd;
    }
    return -1;
}

TEST(Escuta, ADeadAcceptorIsReportedOnce) {
    Painel painel;
    std::mutex trava;
    std::condition_variable cv;
    std::vector<std::string> motivos;
    Escuta escuta({.porta = 0}, fabrica(painel), [&](const std::string& motivo) {
        std::lock_guard lock(trava);
        motivos.push_back(motivo);
        cv.notify_all();
    });
    const int fd = descritorDaEscuta(escuta.porta());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
    std::unique_lock lock(trava);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !motivos.empty(); }));
    EXPECT_EQ(motivos.size(), 1u);
    EXPECT_TRUE(motivos[0].starts_with("a escuta parou: ")) << motivos[0];
    EXPECT_FALSE(escuta.viva());
}

TEST(Escuta, KeepsAcceptingAfterRunningOutOfDescriptors) {
    Painel painel;
    Escuta escuta({.porta = 0, .prazoOcioso = 10s, .pausaSemDescritores = 20ms}, fabrica(painel));
    {
        // One full round first: the sanitizers' runtime needs descriptors of its own the first
        // time it checks a call, which it will not get once the table is full.
        ClienteTcp aquecer("127.0.0.1", escuta.porta());
        aquecer.enviar("antes\n");
        ASSERT_EQ(aquecer.lerAteFechar().bytes, "eco:antes@127.0.0.1\n");
    }
    // Its descriptor must be given back before the table is filled.
    ASSERT_TRUE(painel.esperar([](Painel& p) { return p.vivos == 0; }));

    rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &antes), 0);
    std::vector<int> ocupados;
    {
        // Fill the table up to a lowered limit, so the next accept fails with EMFILE.
        rlimit baixo = antes;
        baixo.rlim_cur = 256;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &baixo), 0);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            ocupados.push_back(fd);
        }
    }
    ASSERT_FALSE(ocupados.empty());
    // One descriptor for the client; none is left for the listener's accept.
    ::close(ocupados.back());
    ocupados.pop_back();
    std::optional<ClienteTcp> cliente;
    cliente.emplace("127.0.0.1", escuta.porta());
    cliente->enviar("sem lugar\n");
    const bool chegouCedo = cliente->algoChega(300ms);
    for (int fd : ocupados) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &antes), 0);
    EXPECT_FALSE(chegouCedo);
    EXPECT_EQ(cliente->lerAteFechar().bytes, "eco:sem lugar@127.0.0.1\n");
    EXPECT_TRUE(escuta.viva());
}

}  // namespace
}  // namespace zentrivo
