// Usage-limit detection and its reset moment: a reset is always after now and at most about a
// week ahead (seven days plus the two-minute margin, with room for a zone's offset change).
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    using namespace std::chrono;
    static const Instante agora{sys_days{2025y / 6 / 10} + 13h};
    static const Fuso saoPaulo = *Fuso::deIdentificador("America/Sao_Paulo");
    const std::string_view t = fuzz::texto(dados, n);
    for (const Fuso* fuso : {&saoPaulo}) {
        auto limite = agentes::detectarLimite(t, agora, *fuso);
        auto r = agentes::retomada(t, agora, *fuso);
        if (limite && limite->retomada) {
            FUZZ_EXIGIR(*limite->retomada > agora);
            FUZZ_EXIGIR(*limite->retomada <= agora + days{8});
        }
        if (r) {
            FUZZ_EXIGIR(*r > agora);
            FUZZ_EXIGIR(*r <= agora + days{8});
        }
    }
    return 0;
}
