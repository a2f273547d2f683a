// The loose JSON readers: `valido` agrees with `ler`, the strict and object forms agree with it,
// the keyed readers never throw, and what was read is written back to the same value.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    const std::string_view t = fuzz::texto(dados, n);
    const auto v = Json::ler(t);
    FUZZ_EXIGIR(Json::valido(t) == v.has_value());

    const nlohmann::json objeto = Json::objetoOuVazio(t);
    FUZZ_EXIGIR(objeto.is_object());
    FUZZ_EXIGIR(objeto == (v && v->is_object() ? *v : nlohmann::json::object()));
    try {
        const nlohmann::json e = Json::lerEstrito(t);
        FUZZ_EXIGIR(v && *v == e && (e.is_object() || e.is_array()));
    } catch (const Json::ErroDeJson&) {
        FUZZ_EXIGIR(!v || !(v->is_object() || v->is_array()));
    }
    if (!v) return 0;

    // Every reader on every member (and on the value itself).
    auto ler = [](const nlohmann::json& x) {
        (void)Json::texto(x);
        (void)Json::inteiro(x);
        (void)Json::inteiroSaturado(&x);
        (void)Json::inteiroOuDigitos(&x);
        (void)Json::comoTexto(&x, Json::Barras::escapadas, Json::Bordas::intactas);
        (void)Json::numero(x);
        (void)Json::booleano(x);
    };
    ler(*v);
    if (v->is_object()) {
        for (const auto& [chave, valor] : v->items()) {
            ler(valor);
            FUZZ_EXIGIR(Json::campo(*v, chave) != nullptr);
            (void)Json::texto(*v, chave);
            (void)Json::inteiro(*v, chave);
            (void)Json::numero(*v, chave);
            (void)Json::booleano(*v, chave);
            (void)Json::objeto(*v, chave);
            (void)Json::lista(*v, chave);
        }
    }
    for (auto barras : {Json::Barras::escapadas, Json::Barras::simples}) {
        const std::string compacto = Json::escrever(*v, barras);
        FUZZ_EXIGIR(Json::ler(compacto) == *v);
        FUZZ_EXIGIR(Json::ler(Json::escreverIndentado(*v, barras)) == *v);
    }
    return 0;
}
