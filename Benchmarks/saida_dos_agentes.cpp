// Reading agent output: Claude Code's stream with the result last, beside a plain line scan of
// the same bytes (the floor), and the worst cases of extracting the final JSON answer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Nucleo/Agentes/Interpretacao.hpp"
#include "Nucleo/Agentes/SaidaDosAgentes.hpp"

using namespace zentrivo;

namespace {

// About `tamanho` bytes of stream-json: assistant turns, tool calls and tool results, then the
// "result" envelope.
std::string streamDoClaude(std::size_t tamanho) {
    const std::string assistente =
        R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","model":"claude-x","content":[{"type":"text","text":"Vou ler o arquivo e rodar os testes do módulo."}],"usage":{"input_tokens":12,"output_tokens":40}},"session_id":"s1"})";
    const std::string ferramenta =
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"tu_1","name":"Bash","input":{"command":"make test"}}]},"session_id":"s1"})";
    std::string resultado = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"tu_1","content":")";
    for (int i = 0; i < 20; ++i) resultado += "ok   src/modulo" + std::to_string(i) + "_test.cpp   (12 testes)\\n";
    resultado += R"("}]},"session_id":"s1"})";
    std::string s = R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-x"})";
    s += '\n';
    while (s.size() < tamanho) s += assistente + '\n' + ferramenta + '\n' + resultado + '\n';
    s += R"({"type":"result","subtype":"success","is_error":false,"result":"Pronto.\n```json\n{\"status\":\"ok\",\"arquivos\":[\"a.cpp\"]}\n```","total_cost_usd":1.25,"num_turns":40,"session_id":"s1","usage":{"input_tokens":1000,"output_tokens":500,"cache_read_input_tokens":9000}})";
    s += '\n';
    return s;
}

const std::string& stream50MB() {
    static const std::string s = streamDoClaude(50u << 20);
    return s;
}

}  // namespace

// The floor: count the lines of the same bytes with memchr.
static void BM_VarreduraDeLinhas(benchmark::State& state) {
    const std::string& s = stream50MB();
    for (auto _ : state) {
        std::size_t linhas = 0;
        for (const char *p = s.data(), *fim = s.data() + s.size(); (p = static_cast<const char*>(std::memchr(p, '\n', fim - p))); ++p)
            ++linhas;
        benchmark::DoNotOptimize(linhas);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_VarreduraDeLinhas)->Unit(benchmark::kMillisecond);

static void BM_LerSaidaDoClaude(benchmark::State& state) {
    const std::string& s = stream50MB();
    for (auto _ : state) benchmark::DoNotOptimize(agentes::lerSaida(Ferramenta::claude, s));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_LerSaidaDoClaude)->Unit(benchmark::kMillisecond);

// A stream cut before its envelope (a run killed at its limit): every line is looked at.
static void BM_LerSaidaDoClaudeSemResultado(benchmark::State& state) {
    const std::string& completo = stream50MB();
    const std::string s = completo.substr(0, completo.rfind("{\"type\":\"result\""));
    for (auto _ : state) benchmark::DoNotOptimize(agentes::lerSaida(Ferramenta::claude, s));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_LerSaidaDoClaudeSemResultado)->Unit(benchmark::kMillisecond);

// The whole judgement of the run: reader, final JSON, usage.
static void BM_InterpretarClaude(benchmark::State& state) {
    const SaidaDoAgente saida{0, stream50MB(), ""};
    agentes::ContextoDaInterpretacao contexto{"/nonexistent", {}, Fuso::utc(), instanteAtual};
    for (auto _ : state)
        benchmark::DoNotOptimize(agentes::interpretar(Ferramenta::claude, Papel::dev, saida, std::chrono::seconds{3600}, contexto));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * saida.saida.size()));
}
BENCHMARK(BM_InterpretarClaude)->Unit(benchmark::kMillisecond);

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
