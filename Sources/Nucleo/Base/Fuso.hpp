#pragma once

#include "Nucleo/Base/Instante.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// A time zone looked up by identifier in ICU's zone data (the copy bundled with ICU, not
// /usr/share/zoneinfo). Cheap to copy; safe to share between threads.
class Fuso {
public:
    // The zone with this identifier ("America/Sao_Paulo", "UTC" ...); no zone when unknown.
    static std::optional<Fuso> deIdentificador(std::string_view identificador);
    // Coordinated universal time (offset 0 at every instant).
    static Fuso utc();
    // The machine's zone (TZ, else /etc/localtime; UTC when neither is usable), captured on
    // the first call and never re-read: later changes of the machine's zone are not followed.
    static const Fuso& local();

    const std::string& identificador() const noexcept;

    // The zone's offset from UTC at that instant, daylight saving included.
    std::chrono::seconds deslocamento(Instante instante) const;

    // The wall-clock time of that instant in this zone.
    std::chrono::local_time<std::chrono::microseconds> horaLocal(Instante instante) const;

    // The instant at which this zone's clocks show `hora` (the Gregorian calendar's reading):
    // a wall time skipped by a daylight-saving change is read with the offset before it (02:30
    // in a one-hour gap gives 03:30 after it); a repeated one gives its later occurrence.
    Instante instanteDe(std::chrono::local_time<std::chrono::microseconds> hora) const;

    bool operator==(const Fuso& outro) const noexcept { return identificador() == outro.identificador(); }

private:
    struct Dados;
    explicit Fuso(std::shared_ptr<const Dados> dados) : dados_(std::move(dados)) {}
    std::shared_ptr<const Dados> dados_;
};

// The day label of an instant in a zone: "%04d-%02d-%02d" of its civil date there.
std::string dia(Instante instante, const Fuso& fuso);

}  // namespace zentrivo
