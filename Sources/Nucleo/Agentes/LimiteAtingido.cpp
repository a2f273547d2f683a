#include "Nucleo/Agentes/LimiteAtingido.hpp"

#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <algorithm>
#include <chrono>

namespace zentrivo::agentes {

namespace {

using namespace std::chrono;
using HoraLocal = local_time<microseconds>;

constexpr std::array<std::string_view, 7> diasDaSemana{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Decimal value of one or two ASCII digits. ICU's \d also takes other scripts' digits; a reset
// written with those gives no time rather than a guess.
std::optional<int> numeroAscii(const std::optional<std::string>& digitos) {
    if (!digitos || digitos->empty()) return std::nullopt;
    int valor = 0;
    for (char c : *digitos) {
        if (c < '0' || c > '9') return std::nullopt;
        valor = valor * 10 + (c - '0');
    }
    return valor;
}

// The zone named in parentheses shortly after the reset phrase, else the default one.
Fuso fusoDaFrase(std::string_view depois, const Fuso& fuso) {
    static const Regex nomeDoFuso(R"(\(([A-Za-z_]+(?:\/[A-Za-z_]+)?)\))");
    auto achado = nomeDoFuso.primeiro(Texto::primeiros(depois, 40));
    if (!achado || !achado->grupos[1]) return fuso;
    const std::string& nome = *achado->grupos[1];
    std::string maiusculo = Texto::maiusculasAscii(nome);
    if (maiusculo == "UTC" || maiusculo == "GMT") return Fuso::utc();
    auto zona = Fuso::deIdentificador(nome);
    return zona ? *zona : fuso;
}

}  // namespace

std::optional<Instante> retomada(std::string_view texto, Instante agora, const Fuso& fuso) {
    static const Regex frase(
        R"((?i)resets?\s+(?:at\s+)?(?<resto>[^\n"]{0,40}?)(?<h>\d{1,2})(?::(?<m>\d{2}))?\s*(?<ap>am|pm))");
    static const Regex mesEDia(R"((jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s+(\d{1,2}))");

    auto achado = frase.primeiro(texto);
    if (!achado) return std::nullopt;
    const auto& g = achado->grupos;

    Fuso zona = fusoDaFrase(texto.substr(achado->fim), fuso);

    auto h = numeroAscii(g[2]);
    if (!h) return std::nullopt;
    std::optional<int> m = g[3] ? numeroAscii(g[3]) : std::optional<int>(0);
    if (!m || *m > 59) return std::nullopt;
    int hora = *h % 12 + (Texto::minusculas(*g[4]) == "pm" ? 12 : 0);
    auto horario = hours{hora} + minutes{*m};

    HoraLocal agoraLocal = zona.horaLocal(agora);
    year_month_day hoje{floor<days>(agoraLocal)};
    auto instante = [&](year_month_day data, days mais = days{0}) {
        return zona.instanteDe(HoraLocal{local_days{data} + mais + horario});
    };

    std::string resto = Texto::minusculas(g[1].value_or(""));
    std::optional<Instante> data;
    if (auto md = mesEDia.primeiro(resto)) {
        auto mes = std::find(meses.begin(), meses.end(), *md->grupos[1]) - meses.begin() + 1;
        auto diaDoMes = numeroAscii(md->grupos[2]);
        if (!diaDoMes) return std::nullopt;
        year_month_day alvo{hoje.year(), month{static_cast<unsigned>(mes)}, day{static_cast<unsigned>(*diaDoMes)}};
        if (!alvo.ok()) return std::nullopt;
        data = instante(alvo);
        if (*data <= agora) {
            year_month_day seguinte{alvo.year() + years{1}, alvo.month(), alvo.day()};
            if (!seguinte.ok()) return std::nullopt;
            data = instante(seguinte);
        }
    } else if (auto dia = std::find_if(diasDaSemana.begin(), diasDaSemana.end(),
                                       [&](std::string_view nome) { return resto.find(nome) != std::string::npos; });
               dia != diasDaSemana.end()) {
        int indice = static_cast<int>(dia - diasDaSemana.begin());
        // Weekday numbers as the calendar counts them: 1 for Sunday to 7 for Saturday.
        int w = static_cast<int>(weekday{local_days{hoje}}.c_encoding()) + 1;
        int avanco = ((indice - (w + 5) % 7) % 7 + 7) % 7;
        data = instante(hoje, days{avanco});
        if (*data <= agora) data = instante(hoje, days{avanco + 7});
    } else {
        data = instante(hoje);
        if (*data <= agora) data = instante(hoje, days{1});
    }
    return std::min(*data + seconds{120}, agora + seconds{604800});
}

std::optional<LimiteDetectado> detectarLimite(std::string_view texto, Instante agora, const Fuso& fuso) {
    static const Regex aviso(
        R"((?i)hit your .{0,20}limit|usage limit|rate limit|limit reached|out of (extra )?usage|too many requests|quota)");
    if (!aviso.encontra(texto)) return std::nullopt;
    return LimiteDetectado{retomada(texto, agora, fuso)};
}

}  // namespace zentrivo::agentes
