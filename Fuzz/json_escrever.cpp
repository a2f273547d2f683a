// The JSON writer over values built from the input: any strings (invalid UTF-8 included) and
// any doubles (non-finite included). The output always parses; when every string is valid UTF-8
// and every number finite, it parses back to the same value.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>

namespace {

using nlohmann::json;

json valor(FuzzedDataProvider& p, int profundidade, bool& exato) {
    switch (p.ConsumeIntegralInRange<int>(0, profundidade > 6 ? 5 : 7)) {
        case 0: return nullptr;
        case 1: return p.ConsumeBool();
        case 2: return p.ConsumeIntegral<std::int64_t>();
        case 3: return p.ConsumeIntegral<std::uint64_t>();
        case 4: {
            double d = p.ConsumeFloatingPoint<double>();
            if (p.ConsumeBool()) {
                d = std::bit_cast<double>(p.ConsumeIntegral<std::uint64_t>());  // NaN and infinities too
            }
            if (!std::isfinite(d)) exato = false;
            return d;
        }
        case 5: {
            std::string s = p.ConsumeRandomLengthString(64);
            if (!zentrivo::Texto::utf8Valido(s)) exato = false;
            return s;
        }
        case 6: {
            json a = json::array();
            for (int i = p.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) a.push_back(valor(p, profundidade + 1, exato));
            return a;
        }
        default: {
            json o = json::object();
            for (int i = p.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) {
                std::string chave = p.ConsumeRandomLengthString(16);
                if (!zentrivo::Texto::utf8Valido(chave)) exato = false;
                o[chave] = valor(p, profundidade + 1, exato);
            }
            return o;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    FuzzedDataProvider p(dados, n);
    bool exato = true;
    const json v = valor(p, 0, exato);
    for (auto barras : {Json::Barras::escapadas, Json::Barras::simples}) {
        const std::string compacto = Json::escrever(v, barras);
        const std::string indentado = Json::escreverIndentado(v, barras);
        FUZZ_EXIGIR(Texto::utf8Valido(compacto) && Texto::utf8Valido(indentado));
        // A non-finite number alone is the empty text; anything else parses.
        const bool vazio = v.is_number_float() && !std::isfinite(v.get<double>());
        FUZZ_EXIGIR(vazio ? compacto.empty() : Json::valido(compacto));
        FUZZ_EXIGIR(vazio ? indentado.empty() : Json::valido(indentado));
        if (exato) {
            FUZZ_EXIGIR(Json::ler(compacto) == v);
            FUZZ_EXIGIR(Json::ler(indentado) == v);
        }
    }
    return 0;
}
