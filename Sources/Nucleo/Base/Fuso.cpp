#include "Nucleo/Base/Fuso.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <stdexcept>

namespace zentrivo {

namespace {
constexpr std::string_view desconhecido = "Etc/Unknown";
}

struct Fuso::Dados {
    std::unique_ptr<const icu::TimeZone> zona;
    std::string identificador;
};

std::optional<Fuso> Fuso::deIdentificador(std::string_view identificador) {
    if (identificador.empty() || identificador == desconhecido) return std::nullopt;
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(identificador.data(),
                                                                          static_cast<int32_t>(identificador.size())));
    std::unique_ptr<icu::TimeZone> zona(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString achado;
    zona->getID(achado);
    std::string texto;
    achado.toUTF8String(texto);
    if (texto == desconhecido) return std::nullopt;
    auto dados = std::make_shared<Dados>();
    dados->identificador = std::move(texto);
    dados->zona = std::move(zona);
    return Fuso(std::move(dados));
}

Fuso Fuso::utc() {
    static const Fuso zona = *deIdentificador("UTC");
    return zona;
}

const Fuso& Fuso::local() {
    static const Fuso zona = [] {
        std::unique_ptr<icu::TimeZone> detectada(icu::TimeZone::detectHostTimeZone());
        std::string id;
        if (detectada) {
            icu::UnicodeString u;
            detectada->getID(u);
            u.toUTF8String(id);
        }
        auto achada = deIdentificador(id);
        return achada ? *achada : utc();
    }();
    return zona;
}

const std::string& Fuso::identificador() const noexcept { return dados_->identificador; }

std::chrono::seconds Fuso::deslocamento(Instante instante) const {
    // ICU counts milliseconds as a double; floor so an instant just before a change keeps the
    // offset it had.
    auto ms = std::chrono::floor<std::chrono::milliseconds>(instante).time_since_epoch().count();
    int32_t bruto = 0, verao = 0;
    UErrorCode status = U_ZERO_ERROR;
    dados_->zona->getOffset(static_cast<UDate>(ms), false, bruto, verao, status);
    if (U_FAILURE(status)) return std::chrono::seconds{0};
    return std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds{static_cast<std::int64_t>(bruto) + verao});
}

std::chrono::local_time<std::chrono::microseconds> Fuso::horaLocal(Instante instante) const {
    return std::chrono::local_time<std::chrono::microseconds>{instante.time_since_epoch() + deslocamento(instante)};
}

Instante Fuso::instanteDe(std::chrono::local_time<std::chrono::microseconds> hora) const {
    using namespace std::chrono;
    auto dias = floor<days>(hora);
    year_month_day data{dias};
    hh_mm_ss<microseconds> relogio{hora - dias};
    UErrorCode st = U_ZERO_ERROR;
    // ICU's calendar applies its documented rules for skipped and repeated wall times.
    icu::GregorianCalendar calendario(*dados_->zona, icu::Locale::getRoot(), st);
    if (U_FAILURE(st)) throw std::runtime_error("ICU calendar unavailable");
    calendario.clear();
    // Proleptic Gregorian, like std::chrono, also before 1582.
    calendario.setGregorianChange(-8.64e15, st);
    calendario.set(static_cast<int>(data.year()), static_cast<int>(static_cast<unsigned>(data.month())) - 1,
                   static_cast<int>(static_cast<unsigned>(data.day())), static_cast<int>(relogio.hours().count()),
                   static_cast<int>(relogio.minutes().count()), static_cast<int>(relogio.seconds().count()));
    UDate ms = calendario.getTime(st);
    if (U_FAILURE(st)) throw std::runtime_error("ICU calendar could not form the date");
    return Instante{duration_cast<microseconds>(milliseconds{static_cast<std::int64_t>(ms)}) + relogio.subseconds()};
}

std::string dia(Instante instante, const Fuso& fuso) {
    auto local = fuso.horaLocal(instante);
    std::chrono::year_month_day data{std::chrono::floor<std::chrono::days>(local)};
    char texto[32];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()));
    return texto;
}

}  // namespace zentrivo
