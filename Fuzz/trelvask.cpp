// The askpass helper's decision: case never matters, and a prompt is answered only when it names
// an https URL and every one it names is on the cloud host (its authority, after any user info
// and before any port, is the host or ends with "." and the host, maybe with a final dot).
#include "Fuzz/Apoio.hpp"
#include "Helpers/trelvask/Decisao.hpp"

#include <algorithm>
#include <string>

namespace {

std::string minusculo(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool hostDaNuvem(std::string h) {
    if (auto p = h.rfind(':'); p != std::string::npos && p + 1 < h.size() &&
                               h.find_first_not_of("0123456789", p + 1) == std::string::npos)
        h.resize(p);
    if (h.ends_with('.')) h.pop_back();
    return h == "bitbucket.org" || h.ends_with(".bitbucket.org");
}

bool todasNaNuvem(const std::string& prompt) {
    std::size_t achadas = 0;
    for (std::size_t i = prompt.find("https://"); i != std::string::npos; i = prompt.find("https://", i)) {
        ++achadas;
        i += 8;
        std::size_t fim = prompt.find_first_of(std::string("\t\n \"'", 5), i);
        std::string url = prompt.substr(i, fim == std::string::npos ? std::string::npos : fim - i);
        std::string autoridade = url.substr(0, url.find_first_of("/?#"));
        if (auto arroba = autoridade.rfind('@'); arroba != std::string::npos) autoridade.erase(0, arroba + 1);
        if (!hostDaNuvem(autoridade)) return false;
        i = fim == std::string::npos ? prompt.size() : fim;
    }
    return achadas > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    // argv strings end at the first NUL.
    const std::string prompt(reinterpret_cast<const char*>(dados), std::find(dados, dados + n, 0) - dados);
    const trelvask::Resposta r = trelvask::decidir(prompt.c_str());

    std::string maiusculo = prompt;
    for (char& c : maiusculo)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    FUZZ_EXIGIR(trelvask::decidir(maiusculo.c_str()) == r);

    const std::string m = minusculo(prompt);
    const bool aceita = !m.empty() && m.size() < trelvask::kMax && todasNaNuvem(m);
    FUZZ_EXIGIR((r != trelvask::Resposta::recusar) == aceita);
    if (aceita) {
        const bool usuario = m.starts_with("username for ") || m.starts_with("username:");
        FUZZ_EXIGIR(r == (usuario ? trelvask::Resposta::usuario : trelvask::Resposta::senha));
    }
    return 0;
}
