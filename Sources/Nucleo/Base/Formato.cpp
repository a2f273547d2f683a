#include "Nucleo/Base/Formato.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace zentrivo::Formato {

namespace {

using namespace icu::number;

const icu::Locale& local() {
    static const icu::Locale pt("pt_BR");
    return pt;
}

// Grouping is forced on: the locale's own minimum-grouping rule would leave "1234,5" ungrouped.
std::string formatar(const LocalizedNumberFormatter& formatador, double valor) {
    UErrorCode st = U_ZERO_ERROR;
    FormattedNumber numero = formatador.formatDouble(valor, st);
    icu::UnicodeString u = numero.toString(st);
    if (U_FAILURE(st)) return {};
    std::string texto;
    u.toUTF8String(texto);
    return texto;
}

// std::round on the double, then a safe narrowing: durations beyond the 64-bit range never
// reach these functions, but a bad value must not be undefined behaviour.
std::int64_t inteiro(double valor) {
    double r = std::round(valor);
    if (std::isnan(r)) return 0;
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::string decimal(double valor, int minimo, int maximo) {
    // Building a formatter loads the locale's symbols and compiles the pattern, many times the
    // cost of one number: each thread keeps the few it uses (a formatter is immutable).
    thread_local std::map<std::pair<int, int>, LocalizedNumberFormatter> formatadores;
    auto it = formatadores.find({minimo, maximo});
    if (it == formatadores.end())
        it = formatadores
                 .emplace(std::pair{minimo, maximo}, NumberFormatter::withLocale(local())
                                                         .precision(Precision::minMaxFraction(minimo, maximo))
                                                         .roundingMode(UNUM_ROUND_HALFUP)
                                                         .grouping(UNUM_GROUPING_ON_ALIGNED))
                 .first;
    return formatar(it->second, valor);
}

std::string moeda(std::optional<double> dolares) {
    if (!dolares) return "—";
    return "US$ " + decimal(*dolares, 2, 2);
}

std::string custo(std::optional<double> dolares) {
    if (!dolares) return "não informado";
    return moeda(dolares);
}

std::string duracao(std::optional<double> segundos) {
    double s = segundos.value_or(0);
    if (s >= 3600) return decimal(s / 3600, 0, 1) + " h";
    return std::to_string(inteiro(s / 60)) + " min";
}

std::string horas(double horas) { return decimal(horas, 0, 1) + " h"; }

std::string milhares(std::optional<std::int64_t> numero) {
    if (!numero) return "—";
    thread_local const LocalizedNumberFormatter formatador =
        NumberFormatter::withLocale(local()).precision(Precision::integer()).grouping(UNUM_GROUPING_ON_ALIGNED);
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeString u = formatador.formatInt(*numero, st).toString(st);
    std::string texto;
    if (U_SUCCESS(st)) u.toUTF8String(texto);
    return texto;
}

std::string ha(Instante data, Instante agora) {
    std::chrono::duration<double> passado = agora - data;
    std::int64_t n = inteiro(passado.count());
    if (n < 0) return "0 s";
    if (n < 60) return std::to_string(n) + " s";
    std::int64_t m = inteiro(static_cast<double>(n) / 60);
    if (m <= 89) return std::to_string(m) + " min";
    return std::to_string(inteiro(static_cast<double>(m) / 60)) + " h";
}

std::string hora(Instante data, const Fuso& fuso) {
    auto local = fuso.horaLocal(data);
    auto noDia = local - std::chrono::floor<std::chrono::days>(local);
    auto h = std::chrono::floor<std::chrono::hours>(noDia);
    auto m = std::chrono::floor<std::chrono::minutes>(noDia - h);
    char texto[8];
    std::snprintf(texto, sizeof texto, "%02d:%02d", static_cast<int>(h.count()), static_cast<int>(m.count()));
    return texto;
}

std::string dia(std::string_view texto, bool ano) {
    std::string inicio = Texto::primeiros(texto, 10);
    std::vector<std::string> pecas;
    std::size_t de = 0;
    while (de <= inicio.size()) {
        std::size_t ate = inicio.find('-', de);
        if (ate == std::string::npos) ate = inicio.size();
        if (ate > de) pecas.push_back(inicio.substr(de, ate - de));
        de = ate + 1;
    }
    std::vector<std::string> invertidas(pecas.rbegin(), pecas.rend());
    std::size_t quantas = ano ? invertidas.size() : std::min<std::size_t>(2, invertidas.size());
    std::string r;
    for (std::size_t i = 0; i < quantas; ++i) {
        if (i > 0) r += '/';
        r += invertidas[i];
    }
    return r;
}

std::string plural(std::int64_t numero, std::string_view singular, std::string_view plural) {
    return std::to_string(numero) + " " + std::string(numero == 1 ? singular : plural);
}

}  // namespace zentrivo::Formato
