// The normal form of Jira names: ASCII, no capitals, single spaces, and a fixed point.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Jira/Jira.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    const std::string r = Jira::normalizar(fuzz::texto(dados, n));
    for (char c : r) FUZZ_EXIGIR(static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z'));
    FUZZ_EXIGIR(r.empty() || (r.front() != ' ' && r.back() != ' '));
    FUZZ_EXIGIR(r.find("  ") == std::string::npos);
    FUZZ_EXIGIR(Jira::normalizar(r) == r);
    return 0;
}
