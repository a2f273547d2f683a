#include <gtest/gtest.h>

#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Chamadas/Chamadas.hpp"
#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"

#include <mutex>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::PedidoDeTeste;

constexpr std::int64_t t0 = 1'767'225'600;  // 2026-01-01T00:00:00Z

// The executor: records what it was given; answers "feito/ok" or fails when told to.
class AlvoFalso final : public Comandada {
public:
    SituacaoDaMaquina situacao() override {
        return SituacaoDaMaquina::criar("1.0", "rodando", "ABC/1", {.grok = 1, .claude = 2, .codex = 0}, {});
    }
    std::string executar(const Comando& comando, std::stop_token) override {
        std::lock_guard lock(trava);
        recebidos.push_back(comando);
        if (falha) throw Erro(*falha);
        return "feito/ok";
    }
    std::mutex trava;
    std::vector<Comando> recebidos;
    std::optional<std::string> falha;
};

class Chamadas_ : public ::testing::Test {
protected:
    Chamadas_() {
        chamadas = std::make_shared<Chamadas>(
            "estacao", "ABC",
            [this]() -> std::optional<std::string> {
                std::lock_guard lock(travaDaChave);
                ++leiturasDaChave;
                return chave;
            },
            alvo, relogio);
        escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1"}, EscutaDasChamadas::de(chamadas));
    }

    std::string agora(std::int64_t desvio = 0) const {
        return std::to_string(std::chrono::floor<std::chrono::seconds>(relogio->agora()).time_since_epoch().count() + desvio);
    }
    teste::RespostaHTTP enviar(const PedidoDeTeste& p) { return teste::enviar(escuta->porta(), p.bytes()); }
    teste::RespostaHTTP comando(const std::string& corpo, const std::string& id = uuid) {
        return enviar({.metodo = "POST", .caminho = "/vq/v1/comandos", .momento = agora(), .id = id, .corpo = corpo});
    }

    static inline const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    std::shared_ptr<teste::RelogioDeTeste> relogio =
        std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{t0}} + 250ms);
    int leituras() {
        std::lock_guard lock(travaDaChave);
        return leiturasDaChave;
    }
    void trocarChave(std::optional<std::string> nova) {
        std::lock_guard lock(travaDaChave);
        chave = std::move(nova);
    }

    std::mutex travaDaChave;
    std::optional<std::string> chave = teste::chaveDeTeste;
    int leiturasDaChave = 0;
    std::shared_ptr<AlvoFalso> alvo = std::make_shared<AlvoFalso>();
    std::shared_ptr<Chamadas> chamadas;
    std::unique_ptr<EscutaDasChamadas> escuta;
};

TEST(ChamadasAssinatura, MatchesKnownVectors) {
    const std::string corpo = R"({"acao":"pausar","id":"0f8fad5b-d9cb-469f-a165-70867728950e","projeto":"ABC"})";
    const std::string esperada = "v1=92eb20a5f8ab80ee917000f344bff5f7258bfd05687f27342d8f90ced6f0c71a";
    EXPECT_EQ(Chamadas::assinatura(teste::chaveDeTeste, "POST", "/vq/v1/comandos", "1767225600",
                                   "0f8fad5b-d9cb-469f-a165-70867728950e", corpo),
              esperada);
    EXPECT_EQ(teste::assinar("POST", "/vq/v1/comandos", "1767225600", "0f8fad5b-d9cb-469f-a165-70867728950e", corpo), esperada);
    EXPECT_EQ(Chamadas::assinatura(teste::chaveDeTeste, "get", "/vq/v1/situacao", "+1767225600", "req-1", ""),
              "v1=4e99d445a81cf1d6e15e2256c6945cb942f6d1b25fc780a2785e5b664e388616");
    // Padded and standard-alphabet forms of the key read the same; nothing decodes to no key.
    EXPECT_EQ(Chamadas::assinatura(teste::chaveDeTeste + "=", "GET", "/", "1", "i", ""),
              Chamadas::assinatura(teste::chaveDeTeste, "GET", "/", "1", "i", ""));
    EXPECT_EQ(Chamadas::assinatura("Zg", "GET", "/", "1", "i", ""), Chamadas::assinatura("Zg==", "GET", "/", "1", "i", ""));
    EXPECT_EQ(Chamadas::assinatura("+/8", "GET", "/", "1", "i", ""), Chamadas::assinatura("-_8", "GET", "/", "1", "i", ""));
    for (const char* ruim : {"", "A", "Zm9v!", "Zm 9v", "===="})
        EXPECT_EQ(Chamadas::assinatura(ruim, "GET", "/", "1", "i", ""), std::nullopt) << ruim;
}

TEST_F(Chamadas_, SignatureTimeAndReplayTable) {
    // Within the window but stamped before the handler existed.
    const std::string inicio = agora();
    relogio->avancar(30s);
    EXPECT_EQ(enviar({.momento = inicio, .id = "c1"}).status, 200);
    EXPECT_EQ(enviar({.momento = agora(-31), .id = "c2"}).status, 401);
    relogio->avancar(90s - 250ms);  // now on a whole second, so the window edges are exact

    // Only a request that passes every cheap check (route, moment, id, machine, signature form)
    // costs a look at the key.
    struct Caso {
        const char* nome;
        PedidoDeTeste pedido;
        int status;
        bool leChave = false;
    } casos[] = {
        {"signed status read", {.momento = agora(), .id = "a1"}, 200, true},
        {"60 s behind", {.momento = agora(-60), .id = "a2"}, 200, true},
        {"61 s behind", {.momento = agora(-61), .id = "a3"}, 401},
        {"60 s ahead", {.momento = agora(60), .id = "a4"}, 200, true},
        {"61 s ahead", {.momento = agora(61), .id = "a5"}, 401},
        {"leading plus, signed with it", {.momento = "+" + agora(), .id = "a7"}, 200, true},
        {"moment with a fraction", {.momento = agora() + ".0", .id = "a8"}, 401},
        {"lone sign", {.momento = "+", .id = "a9"}, 401},
        {"smallest 64-bit moment", {.momento = "-9223372036854775808", .id = "a10"}, 401},
        {"moment past 64 bits", {.momento = "9223372036854775808", .id = "a11"}, 401},
        {"no id", {.momento = agora(), .id = ""}, 401},
        {"another machine", {.momento = agora(), .id = "a12", .maquina = "Estacao"}, 401},
        {"upper-case hex", {.momento = agora(), .id = "a13", .assinatura = "v1=" + std::string(64, 'A')}, 401},
        {"wrong signature",
         {.momento = agora(), .id = "a14", .assinatura = teste::assinar("GET", "/vq/v1/situacao", agora(), "outro", "")},
         401,
         true},
        {"signature too short", {.momento = agora(), .id = "a21", .assinatura = "v1=" + std::string(63, 'a')}, 401},
        {"signature without its version", {.momento = agora(), .id = "a22", .assinatura = std::string(67, 'a')}, 401},
        {"lower-case method", {.metodo = "get", .momento = agora(), .id = "a15"}, 404},
        {"trailing slash", {.caminho = "/vq/v1/situacao/", .momento = agora(), .id = "a16"}, 404},
        {"query", {.caminho = "/vq/v1/situacao?x=1", .momento = agora(), .id = "a17"}, 404},
        {"POST on the status route", {.metodo = "POST", .momento = agora(), .id = "a18"}, 404},
        {"GET on the command route", {.caminho = "/vq/v1/comandos", .momento = agora(), .id = "a19"}, 404},
    };
    for (const auto& c : casos) {
        const int antes = leituras();
        const auto r = enviar(c.pedido);
        EXPECT_EQ(r.status, c.status) << c.nome;
        EXPECT_EQ(leituras() - antes, c.leChave ? 1 : 0) << c.nome;
        if (c.status != 200) {
            EXPECT_EQ(r.corpo, R"({"ok":false})") << c.nome;
        }
    }
    // Upper-case hex of the right signature.
    PedidoDeTeste maiuscula{.momento = agora(), .id = "a20"};
    maiuscula.assinatura = teste::assinar("GET", "/vq/v1/situacao", maiuscula.momento, "a20", "");
    for (std::size_t i = 3; i < maiuscula.assinatura.size(); ++i)
        maiuscula.assinatura[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(maiuscula.assinatura[i])));
    EXPECT_EQ(enviar(maiuscula).status, 401);

    // The body is signed: a changed body fails.
    PedidoDeTeste trocado{.metodo = "POST",
                          .caminho = "/vq/v1/comandos",
                          .momento = agora(),
                          .id = uuid,
                          .corpo = R"({"acao":"pausar","id":")" + uuid + R"("})"};
    trocado.assinatura = teste::assinar("POST", "/vq/v1/comandos", trocado.momento, uuid, R"({"acao":"retomar"})");
    EXPECT_EQ(enviar(trocado).status, 401);
    EXPECT_TRUE(alvo->recebidos.empty());
}

TEST_F(Chamadas_, StatusReadWritesTheContractForm) {
    const auto r = enviar({.momento = agora()});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, R"({"agentes_config":{"claude":2,"codex":0,"grok":1},"agentes_em_execucao":[],)"
                       R"("projeto":"ABC/1","situacao":"rodando","versao":"1.0"})");
    EXPECT_NE(r.cabeca.find("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                            std::to_string(r.corpo.size()) + "\r\nCache-Control: no-store\r\nConnection: close"),
              std::string::npos)
        << r.cabeca;
}

TEST_F(Chamadas_, ARequestIdIsAcceptedOnceWithinTenMinutes) {
    const PedidoDeTeste p{.momento = agora(), .id = "r1"};
    EXPECT_EQ(enviar(p).status, 200);
    const auto repetido = enviar(p);
    EXPECT_EQ(repetido.status, 409);
    EXPECT_EQ(repetido.cabeca.substr(0, 22), "HTTP/1.1 409 Conflict\r");

    relogio->avancar(600s);  // exactly 600 s old: still remembered
    EXPECT_EQ(enviar({.momento = agora(), .id = "r1"}).status, 409);
    relogio->avancar(1s);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r1"}).status, 200);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r1"}).status, 409);

    // Ids leave in the order they age, each when it is more than 600 s old.
    EXPECT_EQ(enviar({.momento = agora(), .id = "r4"}).status, 200);
    relogio->avancar(300s);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r5"}).status, 200);
    relogio->avancar(301s);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r5"}).status, 409);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r4"}).status, 200);
    relogio->avancar(300s);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r5"}).status, 200);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r4"}).status, 409);

    // No key (no link, or none yet), or one that does not decode: every signed request is refused.
    trocarChave(std::nullopt);
    EXPECT_EQ(enviar({.momento = agora(), .id = "r2"}).status, 401);
    trocarChave("%%%");
    EXPECT_EQ(enviar({.momento = agora(), .id = "r3"}).status, 401);
}

TEST_F(Chamadas_, OfTwoRacingRequestsWithOneIdExactlyOneIsAccepted) {
    const std::string bytes = PedidoDeTeste{.momento = agora(), .id = "corrida"}.bytes();
    std::vector<int> status(8);
    std::vector<std::thread> fios;
    for (std::size_t i = 0; i < status.size(); ++i)
        fios.emplace_back([&, i] { status[i] = teste::enviar(escuta->porta(), bytes).status; });
    for (auto& f : fios) f.join();
    EXPECT_EQ(std::count(status.begin(), status.end(), 200), 1);
    EXPECT_EQ(std::count(status.begin(), status.end(), 409), 7);
}

TEST_F(Chamadas_, CommandContractTable) {
    const std::string motivo500(500, 'm'), motivo501(501, 'm');
    auto corpo = [](const std::string& resto) { return R"({"id":")" + uuid + R"(",)" + resto + "}"; };
    const std::string foraDoContrato = R"({"erro":"comando fora do contrato","ok":false})";
    const std::string foraDaRegra = R"({"erro":"parâmetro fora da regra","ok":false})";
    struct Caso {
        const char* nome;
        std::string corpo;
        int status;
        std::string resposta;
        std::optional<Comando> executado;
    } casos[] = {
        {"agentes, numeric reason ignored", corpo(R"("acao":"agentes","agentes":{"claude":1,"grok":0,"codex":2},"motivo":5)"),
         200, R"({"ok":true,"resultado":"concluido","saida":"feito\/ok"})",
         Comando{Acao::agentes, AgentesConfig{.grok = 0, .claude = 1, .codex = 2}, std::nullopt}},
        {"agentes at 32", corpo(R"("acao":"agentes","agentes":{"claude":32,"grok":32,"codex":32})"), 200, "",
         Comando{Acao::agentes, AgentesConfig{.grok = 32, .claude = 32, .codex = 32}, std::nullopt}},
        {"agentes at 33", corpo(R"("acao":"agentes","agentes":{"claude":33,"grok":0,"codex":0})"), 400, foraDaRegra, {}},
        {"agentes absent", corpo(R"("acao":"agentes")"), 400, foraDaRegra, {}},
        {"pausar, null reason", corpo(R"("acao":"pausar","motivo":null)"), 200, "", Comando{Acao::pausar, {}, {}}},
        {"reason of 500", corpo(R"("acao":"pausar","motivo":")" + motivo500 + "\""), 200, "",
         Comando{Acao::pausar, {}, motivo500}},
        {"reason of 501", corpo(R"("acao":"pausar","motivo":")" + motivo501 + "\""), 400, foraDaRegra, {}},
        {"numeric reason", corpo(R"("acao":"pausar","motivo":5)"), 400, foraDaRegra, {}},
        {"quantidade null", corpo(R"("acao":"ciclo","quantidade":null)"), 400, foraDaRegra, {}},
        {"papel", corpo(R"("acao":"agentes","papel":"dev","agentes":{"claude":1,"grok":0,"codex":2})"), 400, foraDaRegra, {}},
        {"ciclo ignores agentes", corpo(R"("acao":"ciclo","agentes":{"x":1})"), 200,
         R"({"ok":true,"resultado":"iniciado","saida":"feito\/ok"})", Comando{Acao::ciclo, {}, {}}},
        {"arquitetura without project", corpo(R"("acao":"arquitetura")"), 400, foraDaRegra, {}},
        {"arquitetura with empty project", corpo(R"("acao":"arquitetura","projeto":"")"), 400, foraDaRegra, {}},
        {"arquitetura of this project", corpo(R"("acao":"arquitetura","projeto":"ABC")"), 200,
         R"({"ok":true,"resultado":"iniciado","saida":"feito\/ok"})", Comando{Acao::arquitetura, {}, {}}},
        {"another project",
         corpo(R"("acao":"pausar","projeto":"XYZ/)" + std::string(50, 'k') + "\""),
         200,
         R"({"erro":"esta máquina não atende o projeto XYZ\/)" + std::string(36, 'k') + R"(","ok":false})",
         {}},
        {"numeric project",
         corpo(R"("acao":"verificar","projeto":5)"),
         200,
         R"({"erro":"esta máquina não atende o projeto 5","ok":false})",
         {}},
        {"unknown action", corpo(R"("acao":"Pausar")"), 400, foraDoContrato, {}},
        {"action not a text", corpo(R"("acao":1)"), 400, foraDoContrato, {}},
        {"not JSON", "pausar", 400, foraDoContrato, {}},
        {"a JSON array", "[1]", 400, foraDoContrato, {}},
        {"no id", R"({"acao":"pausar"})", 400, foraDoContrato, {}},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        alvo->recebidos.clear();
        // Each case is a fresh request (new id in header and body, same shape).
        relogio->avancar(601s);
        const auto r = comando(c.corpo);
        ++n;
        EXPECT_EQ(r.status, c.status);
        if (!c.resposta.empty()) {
            EXPECT_EQ(r.corpo, c.resposta);
        }
        if (c.executado) {
            ASSERT_EQ(alvo->recebidos.size(), 1u);
            EXPECT_EQ(alvo->recebidos[0], *c.executado);
        } else {
            EXPECT_TRUE(alvo->recebidos.empty());
        }
    }
    // The body's id must equal the header's exactly (letter case included), and be a UUID.
    relogio->avancar(601s);
    std::string maiusculo = uuid;
    for (char& ch : maiusculo) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(comando(R"({"acao":"pausar","id":")" + maiusculo + "\"}").corpo, foraDoContrato);
    EXPECT_EQ(comando(R"({"acao":"pausar","id":"nao-uuid"})", "nao-uuid").corpo, foraDoContrato);
    EXPECT_EQ(comando(R"({"acao":"pausar","id":")" + maiusculo + "\"}", maiusculo).status, 200);
}

TEST_F(Chamadas_, ExecutorFailuresAnswer200WithTheSentenceAndEveryAnswerIsLoggedPrivately) {
    Registro::Captura captura;
    alvo->falha = "o ciclo ainda não roda nesta máquina";
    const std::string corpo = R"({"acao":"retomar","id":")" + uuid + R"("})";
    const auto r = comando(corpo);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, R"({"erro":"o ciclo ainda não roda nesta máquina","ok":false})");
    EXPECT_TRUE(captura.contem("comando_portal id=" + uuid + " acao=<private> codigo=200 ok=0 <private>"));
    alvo->falha.reset();
    relogio->avancar(601s);
    comando(R"({"acao":"pausar","id":")" + uuid + R"("})");
    EXPECT_TRUE(captura.contem("comando_portal id=" + uuid + " acao=<private> codigo=200 ok=1 <private>"));
    for (const auto& l : captura.linhas()) {
        EXPECT_EQ(l.texto.find(teste::chaveDeTeste), std::string::npos);
        EXPECT_EQ(l.texto.find("v1="), std::string::npos);
        EXPECT_EQ(l.texto.find("retomar"), std::string::npos);
    }
}

}  // namespace
}  // namespace zentrivo
