// The date reader: a date it reads is written back (whole seconds, UTC or a zone) and read again
// as the same second, while the text form can hold it: four-digit years, and zones at whole-minute
// offsets (local mean times before 1914 have seconds in theirs, which "±HH:MM" cannot write).
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Iso8601.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    using namespace std::chrono;
    static const Fuso saoPaulo = *Fuso::deIdentificador("America/Sao_Paulo");
    auto i = Iso8601::ler(fuzz::texto(dados, n));
    if (!i) return 0;
    const Instante segundo = floor<seconds>(*i);
    static const Instante de{sys_days{1914y / 1 / 2}}, ate{sys_days{9999y / 12 / 31}};
    if (segundo < de || segundo >= ate) return 0;
    FUZZ_EXIGIR(Iso8601::ler(Iso8601::textoUtc(*i)) == segundo);
    FUZZ_EXIGIR(Iso8601::ler(Iso8601::textoLocal(*i, saoPaulo)) == segundo);
    FUZZ_EXIGIR(Iso8601::ler(Iso8601::textoLocal(*i, Fuso::utc())) == segundo);
    return 0;
}
