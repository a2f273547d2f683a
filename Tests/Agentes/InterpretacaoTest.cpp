#include <gtest/gtest.h>

#include <variant>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Agentes/Interpretacao.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"

namespace zentrivo::agentes {
namespace {

using namespace std::chrono;
using nlohmann::json;

const Instante agora{sys_days{2025y / 6 / 10} + 13h};  // 10:00 in São Paulo

std::string envelope(const std::string& resultado, const std::string& extra = "") {
    return R"({"type":"system","subtype":"init"})"
           "\n"
           R"({"type":"result","subtype":"success","result":)" +
           json(resultado).dump() + extra + R"(,"total_cost_usd":0.5,"num_turns":2,"usage":{"input_tokens":3,"output_tokens":4}})" + "\n";
}

// What a run came to: the answer, or the text of the failure or of the limit.
struct Desfecho {
    enum Tipo { resultado, falha, limite } tipo;
    std::string texto;
    Consumo consumo;
    std::optional<Instante> retomada;
};

class Interpretar : public ::testing::Test {
protected:
    Desfecho rodar(Ferramenta f, Papel p, SaidaDoAgente s, nanoseconds limite = seconds{900}) {
        try {
            ResultadoDoAgente r = interpretar(f, p, s, limite, contexto);
            return {Desfecho::resultado, r.dados.dump(), r.consumo, std::nullopt};
        } catch (const FalhaDoAgente& e) {
            return {Desfecho::falha, e.description(), e.consumo, std::nullopt};
        } catch (const LimiteAtingido& e) {
            EXPECT_EQ(e.ferramenta, f);
            return {Desfecho::limite, e.description(), {}, e.retomada};
        }
    }

    teste::PastaTemporaria home;
    ContextoDaInterpretacao contexto{home.caminho(), {}, *Fuso::deIdentificador("America/Sao_Paulo"), [] { return agora; }};
};

TEST_F(Interpretar, ClaudeAnswer) {
    Desfecho d = rodar(Ferramenta::claude, Papel::dev, {0, envelope("Feito.\n```json\n{\"a\":1}\n```"), ""});
    ASSERT_EQ(d.tipo, Desfecho::resultado) << d.texto;
    EXPECT_EQ(d.texto, R"({"a":1})");
    EXPECT_EQ(d.consumo.custoUSD, 0.5);
    EXPECT_EQ(d.consumo.tokensSaida, 4);
}

TEST_F(Interpretar, FailureSentences) {
    struct Caso {
        const char* nome;
        Ferramenta ferramenta;
        Papel papel;
        SaidaDoAgente saida;
        std::string frase;
    };
    const std::string codexSemTurno = R"({"type":"thread.started","thread_id":"t"})";
    const std::string tokenLongo = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const Caso casos[] = {
        {"killed", Ferramenta::claude, Papel::dev, {std::nullopt, envelope("x"), "erro"},
         "Claude Code (dev) passou do tempo limite de 900s."},
        {"Grok killed without output", Ferramenta::grok, Papel::analista, {std::nullopt, " \n", ""},
         "Grok Build (analista) passou do tempo limite de 900s sem responder nada; credencial do Grok inválida? Rode `grok "
         "login` e conclua no navegador."},
        {"Grok killed with output", Ferramenta::grok, Papel::analista, {std::nullopt, "{", ""},
         "Grok Build (analista) passou do tempo limite de 900s."},
        {"killed Codex with a limit message", Ferramenta::codex, Papel::revisorUX,
         {std::nullopt, R"({"type":"turn.failed","error":{"message":"usage limit reached, resets 3pm"}})", ""},
         "Codex (revisor-ux) passou do tempo limite de 900s."},
        {"exit status quotes standard error", Ferramenta::codex, Papel::revisor, {2, codexSemTurno, "\n  boom  \n"},
         "Codex (revisor): saiu com código 2: boom"},
        {"then the reader's error", Ferramenta::claude, Papel::ux, {1, "Error: not logged in", " \n"},
         "Claude Code (ux): saiu com código 1: a saída não veio em JSON"},
        {"then the answer text, masked", Ferramenta::claude, Papel::dev,
         {1, envelope("  Authorization: Bearer " + tokenLongo + "\n"), ""},
         "Claude Code (dev): saiu com código 1: Authorization: Bearer ***"},
        {"token straddling the cut", Ferramenta::codex, Papel::dev,
         {1, codexSemTurno, "token sk-" + std::string(60, 'Q') + " " + std::string(290, '.')},
         "Codex (dev): saiu com código 1: token *** " + std::string(290, '.')},
        {"signal number", Ferramenta::grok, Papel::dev, {9, "", ""}, "Grok Build (dev): saiu com código 9: a saída não veio em JSON"},
        {"last 300 characters", Ferramenta::codex, Papel::dev, {1, codexSemTurno, std::string(100, 'a') + std::string(300, 'b')},
         "Codex (dev): saiu com código 1: " + std::string(300, 'b')},
        {"marked as error", Ferramenta::claude, Papel::dev,
         {0, envelope("parei", R"(,"is_error":true)"), ""}, "Claude Code (dev): o Claude Code marcou a execução como erro"},
        {"Grok error object", Ferramenta::grok, Papel::ux, {0, R"({"type":"error","message":"sem crédito"})", ""},
         "Grok Build (ux): sem crédito"},
        {"Grok error value", Ferramenta::grok, Papel::revisorUX, {0, R"({"text":"t","error":{"code":500}})", ""},
         R"(Grok Build (revisor-ux): {"code":500})"},
        {"Codex error event", Ferramenta::codex, Papel::dev, {0, R"({"type":"error","message":"stream disconnected"})", ""},
         "Codex (dev): stream disconnected"},
        {"Codex without a completed turn", Ferramenta::codex, Papel::analista, {0, codexSemTurno, ""},
         "Codex (analista): o Codex não concluiu o turno (saída sem turn.completed)"},
        {"no final JSON, unusual stop reason", Ferramenta::claude, Papel::dev,
         {0, envelope("Ainda   trabalhando\n nisso", R"(,"stop_reason":"max_turns")"), ""},
         "Claude Code (dev): Resposta do agente sem bloco ```json. Fim da resposta: Ainda trabalhando nisso Motivo da parada "
         "informado pelo Claude Code: max_turns."},
        {"no final JSON, normal stop reason in capitals", Ferramenta::claude, Papel::dev,
         {0, envelope("", R"(,"stopReason":"END_TURN")"), ""}, "Claude Code (dev): Resposta do agente sem bloco ```json."},
        {"invalid last block", Ferramenta::grok, Papel::dev, {0, R"({"text":"```json\n{x}\n```","stopReason":"length"})", ""},
         "Grok Build (dev): Bloco JSON inválido na resposta do agente. Motivo da parada informado pelo Grok Build: length."},
        {"last block not an object", Ferramenta::claude, Papel::dev, {0, envelope("```json\n[1]\n```"), ""},
         "Claude Code (dev): O JSON final do agente precisa ser um objeto."},
        {"missing answer that mentions a limit is no limit", Ferramenta::claude, Papel::dev,
         {0, envelope("You've hit your usage limit · resets 3pm"), ""},
         "Claude Code (dev): Resposta do agente sem bloco ```json. Fim da resposta: You've hit your usage limit · resets 3pm"},
        {"refused permission", Ferramenta::claude, Papel::revisor,
         {0, envelope("parei", R"(,"is_error":true)"), "aviso\nPermission required:  \t rm -rf build \t\nmais"},
         "Claude Code (revisor): o Claude Code marcou a execução como erro O Claude Code cancelou a execução porque o agente "
         "pediu um comando sem permissão: rm -rf build"},
        {"refused permission after an exit status", Ferramenta::codex, Papel::dev,
         {1, codexSemTurno, "PERMISSION REQUIRED: " + std::string(200, 'c')},
         "Codex (dev): saiu com código 1: PERMISSION REQUIRED: " + std::string(200, 'c') +
             " O Codex cancelou a execução porque o agente pediu um comando sem permissão: " + std::string(160, 'c')},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Desfecho d = rodar(c.ferramenta, c.papel, c.saida);
        EXPECT_EQ(d.tipo, Desfecho::falha);
        EXPECT_EQ(d.texto, c.frase);
    }
}

TEST_F(Interpretar, FailureCarriesTheUsage) {
    Desfecho d = rodar(Ferramenta::claude, Papel::dev, {0, envelope("sem json"), ""});
    EXPECT_EQ(d.consumo.custoUSD, 0.5);
    EXPECT_EQ(d.consumo.turnos, 2);
    EXPECT_EQ(d.consumo.parada, "success");
}

TEST_F(Interpretar, CodexModelFallsBackToSettingsThenConfiguration) {
    SaidaDoAgente semModelo{std::nullopt, R"({"type":"turn.completed"})", ""};
    EXPECT_EQ(rodar(Ferramenta::codex, Papel::dev, semModelo).consumo.modelo, std::nullopt);
    home.escrever(".codex/config.toml", "model = \"do-arquivo\"\n");
    EXPECT_EQ(rodar(Ferramenta::codex, Papel::dev, semModelo).consumo.modelo, "do-arquivo");
    contexto.modelos[Ferramenta::codex] = "do-app";
    EXPECT_EQ(rodar(Ferramenta::codex, Papel::dev, semModelo).consumo.modelo, "do-app");
    SaidaDoAgente comModelo{std::nullopt, R"({"type":"turn.completed","model":"do-evento"})", ""};
    EXPECT_EQ(rodar(Ferramenta::codex, Papel::dev, comModelo).consumo.modelo, "do-evento");
    // Only Codex takes a model from elsewhere.
    contexto.modelos[Ferramenta::claude] = "do-app";
    EXPECT_EQ(rodar(Ferramenta::claude, Papel::dev, {std::nullopt, "", ""}).consumo.modelo, std::nullopt);
}

TEST_F(Interpretar, UsageLimits) {
    const Instante as1502{sys_days{2025y / 6 / 10} + 18h + 2min};
    struct Caso {
        const char* nome;
        Ferramenta ferramenta;
        SaidaDoAgente saida;
        std::string descricao;
        std::optional<Instante> retomada;
    };
    const Caso casos[] = {
        {"Claude envelope marked as error", Ferramenta::claude,
         {0, envelope("You've hit your limit · resets 3pm (America/Sao_Paulo)", R"(,"is_error":true)"), ""},
         "You've hit your limit · resets 3pm (America/Sao_Paulo) o Claude Code marcou a execução como erro", as1502},
        {"Codex failed turn", Ferramenta::codex,
         {0, R"({"type":"turn.failed","error":{"message":"You've hit your usage limit. Try again later."}})", ""},
         "You've hit your usage limit. Try again later.", std::nullopt},
        {"Grok exit status with the limit on standard error", Ferramenta::grok,
         {1, "", "Error: 429 Too Many Requests\nrate limit resets at 3pm\n"},
         "saiu com código 1: Error: 429 Too Many Requests rate limit resets at 3pm Error: 429 Too Many Requests rate limit "
         "resets at 3pm",
         as1502},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Desfecho d = rodar(c.ferramenta, Papel::dev, c.saida);
        ASSERT_EQ(d.tipo, Desfecho::limite) << d.texto;
        EXPECT_EQ(d.texto, c.descricao);
        EXPECT_EQ(d.retomada, c.retomada);
    }
}

TEST_F(Interpretar, LimitDescriptionIsMaskedBeforeItIsCut) {
    // The 3000-character tail starts inside the token and the description keeps its first 200
    // characters: the token's end must not show.
    std::string token = "sk-" + std::string(4000, 'Q');
    Desfecho d = rodar(Ferramenta::claude, Papel::dev,
                       {3, envelope("Authorization failed for " + token + " usage limit reached " + std::string(250, '.')), ""});
    ASSERT_EQ(d.tipo, Desfecho::limite) << d.texto;
    EXPECT_TRUE(d.texto.starts_with("*** usage limit reached ...")) << d.texto;
    EXPECT_EQ(d.texto.find("QQ"), std::string::npos);
}

}  // namespace
}  // namespace zentrivo::agentes
