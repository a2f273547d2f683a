// Reading agent output, for each of the three tools with its result last, in the middle (more
// output after it) and missing, beside the floor: a bare JSON parse of every line of the same
// bytes. Then the whole judgement of a run, and the worst cases of extracting the final answer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Nucleo/Agentes/Interpretacao.hpp"
#include "Nucleo/Agentes/SaidaDosAgentes.hpp"

#include <nlohmann/json.hpp>

using namespace zentrivo;

namespace {

constexpr std::size_t tamanho = 16u << 20;

enum class Onde { fim, meio, nenhum };

// Claude Code's stream-json: assistant turns, tool calls and tool results; its "result" envelope.
std::string linhasDoClaude() {
    const std::string assistente =
        R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","model":"claude-x","content":[{"type":"text","text":"Vou ler o arquivo e rodar os testes do módulo."}],"usage":{"input_tokens":12,"output_tokens":40}},"session_id":"s1"})";
    const std::string ferramenta =
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"tu_1","name":"Bash","input":{"command":"make test"}}]},"session_id":"s1"})";
    std::string resultado = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"tu_1","content":")";
    for (int i = 0; i < 20; ++i) resultado += "ok   src/modulo" + std::to_string(i) + "_test.cpp   (12 testes)\\n";
    resultado += R"("}]},"session_id":"s1"})";
    return assistente + '\n' + ferramenta + '\n' + resultado + '\n';
}
const std::string envelopeDoClaude =
    R"({"type":"result","subtype":"success","is_error":false,"result":"Pronto.\n```json\n{\"status\":\"ok\",\"arquivos\":[\"a.cpp\"]}\n```","total_cost_usd":1.25,"num_turns":40,"session_id":"s1","usage":{"input_tokens":1000,"output_tokens":500,"cache_read_input_tokens":9000}})"
    "\n";

// Codex's events: commands and reasoning; the agent's message and the completed turn.
std::string linhasDoCodex() {
    std::string comando = R"({"type":"item.completed","item":{"id":"item_1","type":"command_execution","command":"make test","aggregated_output":")";
    for (int i = 0; i < 20; ++i) comando += "ok   src/modulo" + std::to_string(i) + "_test.cpp   (12 testes)\\n";
    comando += R"(","exit_code":0,"status":"completed"}})";
    return comando + '\n' + R"({"type":"item.completed","item":{"id":"item_2","type":"reasoning","text":"Os testes passaram; falta revisar o módulo."}})" + '\n';
}
const std::string fimDoCodex =
    R"({"type":"item.completed","item":{"id":"item_9","type":"agent_message","text":"Pronto.\n```json\n{\"status\":\"ok\"}\n```"}})"
    "\n"
    R"({"type":"turn.completed","usage":{"input_tokens":1000,"cached_input_tokens":900,"output_tokens":500}})"
    "\n";

// Grok Build writes one object; what it logs around it makes the whole output not one object.
std::string linhasDoGrok() { return "[grok] chamando ferramenta bash: make test -- ok   src/modulo_test.cpp   (12 testes)\n"; }
std::string objetoDoGrok(std::size_t bytes) {
    std::string texto;
    while (texto.size() < bytes) texto += "Rodei os testes do módulo e revisei o código.\\n";
    return R"({"text":")" + texto + R"(```json\n{\"status\":\"ok\"}\n```","cost":{"total_usd":0.1},"usage":{"inputTokens":5,"outputTokens":2}})" + "\n";
}

// About `tamanho` bytes of `ferramenta`'s output with its result at `onde`.
std::string saida(Ferramenta ferramenta, Onde onde) {
    if (ferramenta == Ferramenta::grok && onde == Onde::fim) return objetoDoGrok(tamanho);
    const std::string linhas = ferramenta == Ferramenta::claude ? linhasDoClaude()
                               : ferramenta == Ferramenta::codex ? linhasDoCodex()
                                                                 : linhasDoGrok();
    const std::string resultado = ferramenta == Ferramenta::claude ? envelopeDoClaude
                                  : ferramenta == Ferramenta::codex ? fimDoCodex
                                                                    : objetoDoGrok(4096);
    std::string s = ferramenta == Ferramenta::claude ? R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-x"})" "\n"
                    : ferramenta == Ferramenta::codex ? R"({"type":"thread.started","thread_id":"t1"})" "\n"
                                                      : "";
    bool posto = onde == Onde::nenhum;
    while (s.size() < tamanho) {
        if (!posto && onde == Onde::meio && s.size() >= tamanho / 2) {
            s += resultado;
            posto = true;
        }
        s += linhas;
    }
    if (!posto) s += resultado;
    return s;
}

const std::string& saidaGuardada(Ferramenta ferramenta, Onde onde) {
    static std::string guardadas[3][3];
    std::string& s = guardadas[static_cast<int>(ferramenta)][static_cast<int>(onde)];
    if (s.empty()) s = saida(ferramenta, onde);
    return s;
}

// The floor: every line parsed as JSON and dropped, found with memchr.
void pisoJson(benchmark::State& state, Ferramenta ferramenta, Onde onde) {
    const std::string& s = saidaGuardada(ferramenta, onde);
    for (auto _ : state) {
        std::size_t objetos = 0;
        for (const char *p = s.data(), *fim = s.data() + s.size(); p < fim;) {
            const char* quebra = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(fim - p)));
            if (!quebra) quebra = fim;
            objetos += !nlohmann::json::parse(p, quebra, nullptr, false).is_discarded();
            p = quebra + 1;
        }
        benchmark::DoNotOptimize(objetos);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}

void lerSaida(benchmark::State& state, Ferramenta ferramenta, Onde onde) {
    const std::string& s = saidaGuardada(ferramenta, onde);
    for (auto _ : state) benchmark::DoNotOptimize(agentes::lerSaida(ferramenta, s));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}

}  // namespace

#define LEITURA(ferramenta, onde)                                                                              \
    BENCHMARK_CAPTURE(pisoJson, ferramenta##_##onde, Ferramenta::ferramenta, Onde::onde)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(lerSaida, ferramenta##_##onde, Ferramenta::ferramenta, Onde::onde)->Unit(benchmark::kMillisecond)

LEITURA(claude, fim);
LEITURA(claude, meio);
LEITURA(claude, nenhum);
LEITURA(codex, fim);
LEITURA(codex, meio);
LEITURA(codex, nenhum);
LEITURA(grok, fim);
LEITURA(grok, meio);
LEITURA(grok, nenhum);

// The whole judgement of a run (reader, final JSON, usage), for the stream without its result
// too: the failure quotes the tail of the output, masked.
static void BM_InterpretarClaude(benchmark::State& state) {
    const SaidaDoAgente saida{0, saidaGuardada(Ferramenta::claude, static_cast<Onde>(state.range(0))), ""};
    agentes::ContextoDaInterpretacao contexto{"/nonexistent", {}, Fuso::utc(), instanteAtual};
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(agentes::interpretar(Ferramenta::claude, Papel::dev, saida, std::chrono::seconds{3600}, contexto));
        } catch (const FalhaDoAgente& f) {
            benchmark::DoNotOptimize(f.description());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * saida.saida.size()));
}
BENCHMARK(BM_InterpretarClaude)->ArgName("onde")->Arg(static_cast<int>(Onde::fim))->Arg(static_cast<int>(Onde::nenhum))->Unit(benchmark::kMillisecond);

namespace {

// Replies of `tamanho` bytes with thousands of braces and no valid object, each aimed at one
// part of the extraction.
std::string resposta(int tipo, std::size_t tamanho) {
    std::string s;
    switch (tipo) {
    case 0:  // prose and code with braces everywhere, ending in a brace
        while (s.size() < tamanho) s += "if (x) { y(\"a\"); } else { z(); // nota: {chave} \n";
        s += "{ fim }";
        break;
    case 1:  // fences that open a block and never close it
        while (s.size() < tamanho) s += "```js\n{ \"a\": 1,\n";
        s += "}";
        break;
    case 2:  // the last 300 braces each open a long almost-valid object
        while (s.size() < tamanho) {
            s += "{\"a\":[";
            for (std::size_t i = 0; i < tamanho / 300 / 2; ++i) s += "1,";
            s += "1],\"b\":";
        }
        s += "}";
        break;
    case 3:  // the last 300 braces nest and close at the end, with a fault deep inside
        for (int i = 0; i < 300; ++i) s += "{\"a\":";
        s += "[";
        while (s.size() < tamanho) s += "1,";
        s += "1 x]";
        for (int i = 0; i < 300; ++i) s += "}";
        break;
    }
    return s;
}

}  // namespace

static void BM_ExtrairJSONPiorCaso(benchmark::State& state) {
    const std::string texto = resposta(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        try {
            agentes::extrairJSON(texto);
            state.SkipWithError("found an object");
        } catch (const FalhaDoAgente& f) {
            benchmark::DoNotOptimize(f.description());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto.size()));
    state.SetComplexityN(state.range(1));
}
BENCHMARK(BM_ExtrairJSONPiorCaso)
    ->ArgNames({"caso", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {1 << 18, 1 << 19, 1 << 20, 1 << 21}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
