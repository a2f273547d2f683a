// The reservation markers of Jira comments (anyone can write a comment): any comments give a
// list ordered by numeric comment id, every reservation comes from a comment holding a marker,
// its owner is one run of non-blank characters, and the live ones are some of them in order.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    FuzzedDataProvider p(dados, n);
    const Instante referencia{std::chrono::seconds{p.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000)}};
    std::vector<Comentario> comentarios;
    const int quantos = p.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < quantos; ++i) {
        Comentario c;
        c.id = p.ConsumeRandomLengthString(24);
        c.texto = Texto::reparado(p.ConsumeRandomLengthString(400));
        comentarios.push_back(std::move(c));
    }
    const auto todas = Reserva::reservas(comentarios, std::nullopt);
    const auto vivas = Reserva::ativas(comentarios, referencia);
    FUZZ_EXIGIR(vivas.size() <= todas.size());
    for (std::size_t i = 0; i < todas.size(); ++i) {
        const auto numero = Texto::inteiroComSinal(todas[i].id);
        FUZZ_EXIGIR(numero.has_value());
        if (i > 0) FUZZ_EXIGIR(*Texto::inteiroComSinal(todas[i - 1].id) <= *numero);
        FUZZ_EXIGIR(!todas[i].dono.empty());
        FUZZ_EXIGIR(std::any_of(comentarios.begin(), comentarios.end(),
                                [&](const Comentario& c) { return c.id == todas[i].id && Reserva::eReserva(c.texto); }));
    }
    for (const auto& v : vivas) {
        FUZZ_EXIGIR(std::find(todas.begin(), todas.end(), v) != todas.end());
        FUZZ_EXIGIR(v.ate + Reserva::tolerancia > referencia && v.ate <= referencia + Reserva::horizonte);
    }
    return 0;
}
