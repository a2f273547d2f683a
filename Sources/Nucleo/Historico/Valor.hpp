#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace zentrivo {

// One SQLite value crossing the access layer, in both directions. Equality compares the kind
// first, so inteiro(5) never equals real(5.0); reals compare by IEEE, so a NaN equals nothing.
struct Valor {
    std::variant<std::monostate, std::int64_t, double, std::string> conteudo;

    static Valor inteiro(std::int64_t v) { return Valor{v}; }
    static Valor real(double v) { return Valor{v}; }
    static Valor texto(std::string v) { return Valor{std::move(v)}; }
    static Valor nulo() { return Valor{}; }

    // An absent optional becomes nulo.
    static Valor opcional(const std::optional<std::string>& v) { return v ? texto(*v) : nulo(); }
    static Valor opcional(const std::optional<std::int64_t>& v) { return v ? inteiro(*v) : nulo(); }
    static Valor opcional(const std::optional<double>& v) { return v ? real(*v) : nulo(); }

    bool ehNulo() const noexcept { return std::holds_alternative<std::monostate>(conteudo); }
    // Each reader gives nothing for a value of another kind, except comoReal, which also takes
    // an inteiro (SUM and COALESCE give integers where the rows hold reals).
    std::optional<std::int64_t> comoInteiro() const;
    std::optional<double> comoReal() const;
    std::optional<std::string> comoTexto() const;

    bool operator==(const Valor&) const = default;
};

// One result row: column name (its alias when the statement gives one) to value.
using Linha = std::map<std::string, Valor>;

// The value of a column, nulo when the row has no such column.
const Valor& coluna(const Linha& linha, const std::string& nome);

// Readable form for test failures and logs: inteiro(5), real(5), texto("a"), nulo.
std::ostream& operator<<(std::ostream& saida, const Valor& valor);

}  // namespace zentrivo
