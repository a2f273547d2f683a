#include <gtest/gtest.h>

#include <random>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Agentes/SaidaDosAgentes.hpp"
#include "Nucleo/Base/Json.hpp"

#include <nlohmann/json.hpp>

namespace zentrivo::agentes {
namespace {

using nlohmann::json;

// Claude Code's stream-json output as the tool writes it: system and assistant lines, then the
// "result" envelope last.
std::string streamDoClaude(const std::string& envelope) {
    return R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-x","tools":["Read","Bash"]})"
           "\n"
           R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Olhando o código."}]},"session_id":"s1"})"
           "\n" +
           envelope + "\n";
}

const std::string envelopeBasico =
    R"({"type":"result","subtype":"success","is_error":false,"result":"Pronto.\n```json\n{\"a\":1}\n```","total_cost_usd":0.42,"num_turns":7,"session_id":"s1","usage":{"input_tokens":10,"output_tokens":5}})";

TEST(LerSaida, ClaudeStreamWithResultLast) {
    Leitura l = lerSaida(Ferramenta::claude, streamDoClaude(envelopeBasico));
    EXPECT_EQ(l.texto, "Pronto.\n```json\n{\"a\":1}\n```");
    EXPECT_EQ(l.erro, std::nullopt);
    Consumo esperado;
    esperado.custoUSD = 0.42;
    esperado.turnos = 7;
    esperado.tokensEntrada = 10;
    esperado.tokensSaida = 5;
    esperado.parada = "success";
    esperado.sessao = "s1";
    EXPECT_EQ(l.consumo, esperado);
    EXPECT_EQ(extrairJSON(l.texto), json({{"a", 1}}));
}

TEST(LerSaida, ClaudeEnvelopeForms) {
    struct Caso {
        const char* nome;
        std::string saida;
        std::string texto;
        std::optional<std::string> erro;
    };
    const std::string naoJson = "a saída não veio em JSON";
    const Caso casos[] = {
        {"marked as error", streamDoClaude(R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":"falhou"})"),
         "falhou", "o Claude Code marcou a execução como erro"},
        {"is_error as a text is not true", streamDoClaude(R"({"type":"result","is_error":"true","result":"ok"})"), "ok",
         std::nullopt},
        {"array of messages", R"([{"type":"system"},{"type":"result","result":"primeiro"},{"type":"result","result":"último"},{"type":"assistant"}])",
         "último", std::nullopt},
        {"array without a result", R"([{"type":"system"},{"type":"assistant"}])",
         R"([{"type":"system"},{"type":"assistant"}])", naoJson},
        {"one object, whatever its type", R"({"type":"assistant","result":"x"})", "x", std::nullopt},
        {"result line with CRLF, spaces and a trailing line", "{\"type\":\"system\"}\r\n \t{\"type\":\"result\",\"result\":\"r\"}\t\r\nnot json\r\n",
         "r", std::nullopt},
        {"line separators count as breaks", "{\"type\":\"result\",\"result\":\"a\"}\u2028{\"type\":\"system\"}\u0085", "a",
         std::nullopt},
        {"type spelled with escapes", "{\"type\":\"\\u0072esult\",\"result\":\"e\"}\n{\"type\":\"tool_result\"}", "e",
         std::nullopt},
        {"no result line", streamDoClaude(R"({"type":"assistant"})"), streamDoClaude(R"({"type":"assistant"})"), naoJson},
        {"empty output", "", "", naoJson},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Leitura l = lerSaida(Ferramenta::claude, c.saida);
        EXPECT_EQ(l.texto, c.texto);
        EXPECT_EQ(l.erro, c.erro);
        EXPECT_EQ(l.consumo.custoUSD, 0.0);
    }
}

TEST(LerSaida, GrokObjectCostAndErrors) {
    struct Caso {
        const char* nome;
        std::string saida;
        std::string texto;
        std::optional<std::string> erro;
        double custo;
    };
    const Caso casos[] = {
        {"raw line break inside the text", "{\"text\":\"linha 1\nlinha 2\",\"num_turns\":3}", "linha 1\nlinha 2", std::nullopt, 0},
        {"cost object", R"({"text":"t","cost":{"total_usd":0.1}})", "t", std::nullopt, 0.1},
        {"total_cost_usd wins over cost", R"({"text":"t","total_cost_usd":0.3,"cost":0.2})", "t", std::nullopt, 0.3},
        {"numeric cost", R"({"text":"t","cost":0.2})", "t", std::nullopt, 0.2},
        {"cost as a text is absent", R"({"text":"t","cost":"0.5"})", "t", std::nullopt, 0},
        {"cost object without total", R"({"text":"t","cost":{"usd":1}})", "t", std::nullopt, 0},
        {"error object with message", R"({"type":"error","message":"sem crédito"})", "sem crédito", "sem crédito", 0},
        {"error object without message", R"({"type":"error"})", "", "o Grok Build informou erro", 0},
        {"error message that is not text", R"({"type":"error","message":{"code":7}})", R"({"code":7})", R"({"code":7})", 0},
        {"error value", R"({"text":"t","error":{"code":429,"kind":"a/b"}})", "t", R"({"code":429,"kind":"a/b"})", 0},
        {"null error", R"({"text":"t","error":null})", "t", std::nullopt, 0},
        {"empty error", R"({"text":"t","error":""})", "t", std::nullopt, 0},
        {"not JSON", "Error: not logged in", "Error: not logged in", "a saída não veio em JSON", 0},
        {"an array is not an object", R"([{"text":"t"}])", R"([{"text":"t"}])", "a saída não veio em JSON", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Leitura l = lerSaida(Ferramenta::grok, c.saida);
        EXPECT_EQ(l.texto, c.texto);
        EXPECT_EQ(l.erro, c.erro);
        EXPECT_EQ(l.consumo.custoUSD, c.custo);
    }
}

TEST(LerSaida, GrokUsage) {
    Leitura l = lerSaida(
        Ferramenta::grok,
        "{\"text\":\"feito\n```json\n{\\\"ok\\\":true}\n```\",\"cost\":{\"total_usd\":0.1},\"num_turns\":3.9,"
        "\"usage\":{\"inputTokens\":5,\"prompt_tokens\":1,\"outputTokens\":2},\"modelId\":\"g\",\"stopReason\":\"end_turn\","
        "\"sessionId\":\"g1\"}");
    Consumo esperado;
    esperado.custoUSD = 0.1;
    esperado.turnos = 3;
    esperado.modelo = "g";
    esperado.tokensEntrada = 6;
    esperado.tokensSaida = 2;
    esperado.parada = "end_turn";
    esperado.sessao = "g1";
    EXPECT_EQ(l.consumo, esperado);
    EXPECT_EQ(extrairJSON(l.texto), json({{"ok", true}}));
}

// Codex's --json events as the tool writes them.
std::string eventos(std::initializer_list<std::string> linhas) {
    std::string s;
    for (const auto& l : linhas) s += l + "\n";
    return s;
}

TEST(EventosDoCodex, TurnsAddNetInputAndCache) {
    Leitura l = eventosDoCodex(eventos({
        R"({"type":"thread.started","thread_id":"t1"})",
        R"({"type":"turn.started"})",
        R"({"type":"item.completed","item":{"id":"i0","type":"reasoning","text":"pensando"}})",
        R"({"type":"item.completed","item":{"id":"i1","type":"agent_message","text":"primeira"}})",
        R"({"type":"turn.completed","usage":{"input_tokens":100,"cached_input_tokens":40,"output_tokens":10},"model":"x"})",
        R"({"type":"item.completed","item":{"id":"i2","item_type":"assistant_message","text":"```json\n{\"b\":2}\n```"}})",
        R"({"type":"turn.completed","usage":{"input_tokens":30,"cached_input_tokens":50,"output_tokens":5},"model":123,"model_id":"ignorado"})",
    }));
    EXPECT_EQ(l.texto, "```json\n{\"b\":2}\n```");
    EXPECT_EQ(l.erro, std::nullopt);
    Consumo esperado;
    esperado.turnos = 2;
    esperado.modelo = "x";
    esperado.tokensEntrada = 60;
    esperado.tokensSaida = 15;
    esperado.tokensCacheLeitura = 90;
    esperado.sessao = "t1";
    EXPECT_EQ(l.consumo, esperado);
}

TEST(EventosDoCodex, FailuresAndMissingTurns) {
    struct Caso {
        const char* nome;
        std::string saida;
        std::optional<std::string> erro;
        std::optional<std::string> parada;
    };
    const std::string longa(600, 'x');
    const Caso casos[] = {
        {"failed after a completed turn",
         eventos({R"({"type":"turn.completed","usage":{}})",
                  R"j({"type":"turn.failed","error":{"message":"usage limit reached, resets at 3pm (America/Sao_Paulo)"}})j"}),
         "usage limit reached, resets at 3pm (America/Sao_Paulo)", "incompleta"},
        {"error then a completed turn", eventos({R"({"type":"error","message":"reconectando"})", R"({"type":"turn.completed"})"}),
         "reconectando", std::nullopt},
        {"error text under error", eventos({R"({"type":"turn.failed","error":"falhou"})"}), "falhou", "incompleta"},
        {"no message at all", eventos({R"({"type":"error"})"}), "o Codex informou erro", "incompleta"},
        {"message cut to 500", eventos({R"({"type":"error","message":")" + longa + "\"}"}), std::string(500, 'x'), "incompleta"},
        {"no events", "", "o Codex não concluiu o turno (saída sem turn.completed)", "incompleta"},
        {"not JSON", "Not logged in\n", "o Codex não concluiu o turno (saída sem turn.completed)", "incompleta"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Leitura l = eventosDoCodex(c.saida);
        EXPECT_EQ(l.erro, c.erro);
        EXPECT_EQ(l.consumo.parada, c.parada);
        EXPECT_EQ(l.consumo.custoUSD, std::nullopt);
        EXPECT_EQ(l.consumo.tokensCacheLeitura, 0);
    }
}

TEST(Detalhes, ModelStopReasonSessionAndCache) {
    struct Caso {
        const char* nome;
        json objeto;
        std::optional<std::string> modelo;
        std::optional<std::string> parada;
        std::optional<std::string> sessao;
    };
    const Caso casos[] = {
        {"costliest model", json::parse(R"({"modelUsage":{"a":{"costUSD":0.1},"b":{"costUSD":0.4},"c":{"costUSD":"9"}},"model":"m"})"),
         "b", std::nullopt, std::nullopt},
        {"tie keeps the first key", json::parse(R"({"modelUsage":{"z":{"costUSD":1},"y":{"costUSD":1}}})"), "y", std::nullopt,
         std::nullopt},
        {"empty modelUsage falls back", json::parse(R"({"modelUsage":{},"usage":{"model_id":"u"}})"), "u", std::nullopt,
         std::nullopt},
        {"a key present on the object shadows usage", json::parse(R"({"model":5,"usage":{"model":"u"},"modelId":"o"})"), "o",
         std::nullopt, std::nullopt},
        {"first stop key present decides", json::parse(R"({"stopReason":null,"stop_reason":"max_turns","subtype":"success"})"),
         std::nullopt, std::nullopt, std::nullopt},
        {"subtype", json::parse(R"({"subtype":"error_max_turns","session_id":"s","sessionId":7})"), std::nullopt,
         "error_max_turns", std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Consumo consumo = detalhes(&c.objeto);
        EXPECT_EQ(consumo.modelo, c.modelo);
        EXPECT_EQ(consumo.parada, c.parada);
        EXPECT_EQ(consumo.sessao, c.sessao);
    }
    json cache = json::parse(R"({"usage":{"cache_read_input_tokens":null,"cache_creation_input_tokens":12}})");
    EXPECT_EQ(detalhes(&cache).tokensCacheLeitura, 0);
    EXPECT_EQ(detalhes(&cache).tokensCacheEscrita, 12);
    EXPECT_EQ(detalhes(nullptr), Consumo());
}

TEST(Inteiro, TruncatesAndSaturates) {
    const std::pair<const char*, std::int64_t> casos[] = {
        {"5", 5},           {"5.9", 5},          {"-5.9", -5},          {"true", 0},
        {"\"5\"", 0},       {"null", 0},         {"1e300", INT64_MAX},  {"-1e300", INT64_MIN},
        {"18446744073709551615", INT64_MAX},     {"9223372036854775807", INT64_MAX},
    };
    for (const auto& [texto, esperado] : casos) {
        json v = json::parse(texto);
        EXPECT_EQ(Json::inteiroSaturado(&v), esperado) << texto;
    }
    EXPECT_EQ(Json::inteiroSaturado(nullptr), 0);
    json uso = json::parse(R"({"usage":{"input_tokens":9223372036854775807,"prompt_tokens":10}})");
    EXPECT_EQ(detalhes(&uso).tokensEntrada, INT64_MAX);
}

TEST(Tolerante, EscapesRawControlsOnlyInsideStrings) {
    const std::pair<std::string, std::string> casos[] = {
        {R"({"a": "b\"c", "d": [1, 2]})", R"({"a": "b\"c", "d": [1, 2]})"},
        {"{\n\t\"a\":\r\n\"x\ny\tz\rw\"}", "{\n\t\"a\":\r\n\"x\\ny\\tz\\rw\"}"},
        {"{\"a\":\"fim\\\\\"\n}", "{\"a\":\"fim\\\\\"\n}"},
        {"{\"é\":\"ação\n\"}", "{\"é\":\"ação\\n\"}"},
    };
    for (const auto& [entrada, saida] : casos) EXPECT_EQ(tolerante(entrada), saida) << entrada;
}

TEST(Linhas, OneObjectPerLineThatHoldsOne) {
    auto objetos = linhas("{\"n\":1}\r{\"n\":2}\r\n  [1]\n\t{\"n\":3}  \f{nope}\v\"texto\"\u2029{\"n\":4}");
    ASSERT_EQ(objetos.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(objetos[i], json({{"n", i + 1}}));
}

TEST(ExtrairJSON, FencesTrailingObjectsAndFailures) {
    struct Caso {
        const char* nome;
        std::string texto;
        std::optional<json> objeto;
        std::string falha;
    };
    const std::string semBloco = "Resposta do agente sem bloco ```json.";
    std::string longa, colapsada;
    for (int i = 0; i < 40; ++i) {
        longa += "palavra" + std::to_string(i) + "\n\n";
        colapsada += (i ? " palavra" : "palavra") + std::to_string(i);
    }
    // 300 braces in a string after a valid start: the opening brace is the 301st from the end.
    const std::string dentro = R"({"ok":1,"x":")";
    const Caso casos[] = {
        {"json block", "Feito.\n```json\n{\"a\":1}\n```\nObrigado.", json({{"a", 1}}), ""},
        {"last of two blocks", "```json\n{\"a\":1}\n```\n```json {\"a\":2} ```", json({{"a", 2}}), ""},
        {"last block invalid", "```json\n{\"a\":1}\n```\n```json\n{a:2}\n```", std::nullopt,
         "Bloco JSON inválido na resposta do agente."},
        {"last block a bare string", "```json\n\"só texto\"\n```", std::nullopt,
         "O JSON final do agente precisa ser um objeto."},
        {"jsonc is an unreadable json block", "```jsonc\n{\"a\":1}\n```", std::nullopt,
         "Bloco JSON inválido na resposta do agente."},
        {"raw line break inside a string", "```json\n{\"nota\":\"linha 1\nlinha 2\"}\n```",
         json({{"nota", "linha 1\nlinha 2"}}), ""},
        {"unclosed json fence falls back to the trailing object", "```json\n{\"a\":1}", json({{"a", 1}}), ""},
        {"object then a bare fence", "Resultado:\n{\"a\":3}\n```", json({{"a", 3}}), ""},
        {"block of another language", "```python\n{\"a\":4}\n```\nmais texto depois", json({{"a", 4}}), ""},
        {"later valid block wins", "```js\n{\"a\":5}\n```\n```\n{\"a\":6}\n```\nfim", json({{"a", 6}}), ""},
        {"invalid block, trailing object", "```js\n{a}\n```\nenfim {\"a\":7} `", json({{"a", 7}}), ""},
        {"trailing object with raw tab", "ok {\"a\":\"x\ty\"}", json({{"a", "x\ty"}}), ""},
        {"trailing object after an unclosed quote", "nota: \" {\"b\":2}", json({{"b", 2}}), ""},
        {"nested trailing object", "veja {\"a\":{\"b\":[1,{\"c\":2}]}}", json::parse(R"({"a":{"b":[1,{"c":2}]}})"), ""},
        {"300th brace from the end is tried", dentro + std::string(299, '{') + "\"}", json({{"ok", 1}, {"x", std::string(299, '{')}}),
         ""},
        {"301st brace from the end is not", dentro + std::string(300, '{') + "\"}", std::nullopt,
         semBloco + " Fim da resposta: " + std::string(158, '{') + "\"}"},
        {"no object", "Não consegui.\n\n  Tentei   tudo.", std::nullopt, semBloco + " Fim da resposta: Não consegui. Tentei tudo."},
        {"last 160 characters, white space collapsed", longa, std::nullopt,
         semBloco + " Fim da resposta: " + colapsada.substr(colapsada.size() - 160)},
        {"empty reply", "", std::nullopt, semBloco},
        {"white space only", " \n\t\u00a0", std::nullopt, semBloco},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.objeto) {
            EXPECT_EQ(extrairJSON(c.texto), *c.objeto);
            continue;
        }
        try {
            extrairJSON(c.texto);
            ADD_FAILURE() << "no failure";
        } catch (const FalhaDoAgente& f) {
            EXPECT_EQ(f.description(), c.falha);
            EXPECT_EQ(f.consumo, Consumo());
        }
    }
}

// The trailing-object search skips most suffixes without parsing them; on random texts it
// must find exactly what parsing every one of the last 300 suffixes finds.
TEST(ObjetoNoFim, AgreesWithParsingEverySuffix) {
    const std::string alfabeto = "{}[]\"\\:,a1 \n";
    std::mt19937 gerador(12345);
    std::uniform_int_distribution<std::size_t> letra(0, alfabeto.size() - 1), tamanho(1, 40);
    int achados = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string texto;
        for (std::size_t i = tamanho(gerador); i > 0; --i) texto += alfabeto[letra(gerador)];
        std::string_view resto = texto;
        while (!resto.empty() && (resto.back() == ' ' || resto.back() == '\n')) resto.remove_suffix(1);
        std::optional<json> esperado;
        int tentativas = 0;
        for (std::size_t p = resto.rfind('{'); p != std::string_view::npos && tentativas < 300 && !esperado;
             p = p == 0 ? std::string_view::npos : resto.rfind('{', p - 1), ++tentativas)
            esperado = objeto(resto.substr(p));
        ASSERT_EQ(objetoNoFim(texto), esperado) << texto;
        achados += esperado.has_value();
    }
    EXPECT_GT(achados, 100);
}

TEST(ModeloDoCodex, TopLevelModelOnly) {
    const std::pair<const char*, std::optional<std::string>> casos[] = {
        {"model = \"gpt-5\"\n[profiles.x]\nmodel = \"outro\"\n", "gpt-5"},
        {"# comentário\n\n  model   =\t\"m\"  # nota\n", "m"},
        {"model_provider = \"p\"\nmodel = \"z\"\n", "z"},
        {"[profiles.x]\nmodel = \"outro\"\n", std::nullopt},
        {"   [tabela]\nmodel = \"outro\"\n", std::nullopt},
        {"model = 'aspas simples'\n", std::nullopt},
        {"model = \"\"\n", ""},
        {"model = \"ok\"\xff\n", std::nullopt},
    };
    for (const auto& [conteudo, esperado] : casos) {
        teste::PastaTemporaria home;
        home.escrever(".codex/config.toml", conteudo);
        EXPECT_EQ(modeloDoCodex(home.caminho()), esperado) << conteudo;
    }
    teste::PastaTemporaria vazia;
    EXPECT_EQ(modeloDoCodex(vazia.caminho()), std::nullopt);
}

}  // namespace
}  // namespace zentrivo::agentes
