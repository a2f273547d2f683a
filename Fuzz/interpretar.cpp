// The judgement of a finished agent run: any tool, role, exit status, output and error text gives
// a result or one of the two documented failures, never anything else.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Agentes/Interpretacao.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    using namespace std::chrono;
    FuzzedDataProvider p(dados, n);
    const Ferramenta ferramenta = todasAsFerramentas[p.ConsumeIntegralInRange<std::size_t>(0, 2)];
    const Papel papel = todosOsPapeis[p.ConsumeIntegralInRange<std::size_t>(0, 4)];
    SaidaDoAgente saida;
    if (p.ConsumeBool()) saida.codigo = p.ConsumeIntegral<std::int32_t>();
    saida.saida = p.ConsumeRandomLengthString(1 << 16);
    saida.erro = p.ConsumeRemainingBytesAsString();

    static const Instante agora{sys_days{2025y / 6 / 10} + 13h};
    agentes::ContextoDaInterpretacao contexto;
    contexto.home = "/nonexistent/zentrivo-fuzz";  // no Codex configuration to read
    contexto.fuso = Fuso::utc();
    contexto.relogio = [] { return agora; };
    try {
        ResultadoDoAgente r = agentes::interpretar(ferramenta, papel, saida, minutes{30}, contexto);
        FUZZ_EXIGIR(r.dados.is_object());
    } catch (const LimiteAtingido& e) {
        FUZZ_EXIGIR(!e.retomada || *e.retomada > agora);
    } catch (const FalhaDoAgente&) {
    }
    return 0;
}
