#include "Nucleo/Base/Iso8601.hpp"

#include <cstdio>
#include <cstdlib>

namespace zentrivo::Iso8601 {

namespace {

using namespace std::chrono;

// "YYYY-MM-DDTHH:MM:SS" of a wall-clock time given as microseconds since the epoch.
std::string dataEHora(microseconds desdeEpoca) {
    auto segundos = floor<seconds>(desdeEpoca);
    auto dias = floor<days>(segundos);
    year_month_day data{sys_days{dias}};
    hh_mm_ss<seconds> hora{segundos - dias};
    char texto[48];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()),
                  static_cast<int>(hora.hours().count()), static_cast<int>(hora.minutes().count()),
                  static_cast<int>(hora.seconds().count()));
    return texto;
}

// Reads exactly `n` ASCII digits at `pos`.
bool digitos(std::string_view t, std::size_t pos, std::size_t n, int& valor) {
    if (pos + n > t.size()) return false;
    valor = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        valor = valor * 10 + (t[i] - '0');
    }
    return true;
}

}  // namespace

std::string textoLocal(Instante instante, const Fuso& fuso) {
    auto inteiro = floor<seconds>(instante);
    auto desloc = fuso.deslocamento(inteiro);
    std::string texto = dataEHora(inteiro.time_since_epoch() + desloc);
    auto minutos = duration_cast<minutes>(desloc).count();
    if (minutos == 0) return texto + "Z";
    // Real offsets stay below 24 h; the cast keeps the formatter's bounds obvious.
    int abs = static_cast<int>((minutos < 0 ? -minutos : minutos) % (100 * 60));
    char zona[16];
    std::snprintf(zona, sizeof zona, "%c%02d:%02d", minutos < 0 ? '-' : '+', abs / 60, abs % 60);
    return texto + zona;
}

std::string textoUtc(Instante instante) {
    return dataEHora(floor<seconds>(instante).time_since_epoch()) + "Z";
}

std::optional<Instante> ler(std::string_view t) {
    int ano, mes, d, h, m, s;
    if (!digitos(t, 0, 4, ano) || t.size() < 19 || t[4] != '-' || !digitos(t, 5, 2, mes) || t[7] != '-' ||
        !digitos(t, 8, 2, d) || t[10] != 'T' || !digitos(t, 11, 2, h) || t[13] != ':' || !digitos(t, 14, 2, m) ||
        t[16] != ':' || !digitos(t, 17, 2, s))
        return std::nullopt;
    std::size_t pos = 19;
    std::int64_t fracao = 0;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        std::size_t inicio = pos;
        std::int64_t escala = 100000;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            fracao += (t[pos] - '0') * escala;
            escala /= 10;
            ++pos;
        }
        if (pos == inicio) return std::nullopt;
    }
    if (pos >= t.size()) return std::nullopt;
    int deslocamento = 0;  // minutes east of UTC
    if (t[pos] == 'Z') {
        ++pos;
    } else if (t[pos] == '+' || t[pos] == '-') {
        int oh, om;
        std::size_t depois;
        if (!digitos(t, pos + 1, 2, oh)) return std::nullopt;
        if (pos + 3 < t.size() && t[pos + 3] == ':') {
            if (!digitos(t, pos + 4, 2, om)) return std::nullopt;
            depois = pos + 6;
        } else {
            if (!digitos(t, pos + 3, 2, om)) return std::nullopt;
            depois = pos + 5;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        deslocamento = (oh * 60 + om) * (t[pos] == '-' ? -1 : 1);
        pos = depois;
    } else {
        return std::nullopt;
    }
    if (pos != t.size()) return std::nullopt;
    year_month_day data{year{ano}, month{static_cast<unsigned>(mes)}, day{static_cast<unsigned>(d)}};
    if (!data.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
    auto resultado = sys_days{data} + hours{h} + minutes{m} + seconds{s} + microseconds{fracao} -
                     minutes{deslocamento};
    return Instante{resultado};
}

}  // namespace zentrivo::Iso8601
