#include "Nucleo/Historico/Valor.hpp"

#include <ostream>

namespace zentrivo {

std::optional<std::int64_t> Valor::comoInteiro() const {
    if (const auto* v = std::get_if<std::int64_t>(&conteudo)) return *v;
    return std::nullopt;
}

std::optional<double> Valor::comoReal() const {
    if (const auto* v = std::get_if<double>(&conteudo)) return *v;
    if (const auto* v = std::get_if<std::int64_t>(&conteudo)) return static_cast<double>(*v);
    return std::nullopt;
}

std::optional<std::string> Valor::comoTexto() const {
    if (const auto* v = std::get_if<std::string>(&conteudo)) return *v;
    return std::nullopt;
}

const Valor& coluna(const Linha& linha, const std::string& nome) {
    static const Valor nada;
    auto it = linha.find(nome);
    return it == linha.end() ? nada : it->second;
}

std::ostream& operator<<(std::ostream& saida, const Valor& valor) {
    if (auto v = valor.comoInteiro()) return saida << "inteiro(" << *v << ")";
    if (const auto* v = std::get_if<double>(&valor.conteudo)) return saida << "real(" << *v << ")";
    if (const auto* v = std::get_if<std::string>(&valor.conteudo)) return saida << "texto(\"" << *v << "\")";
    return saida << "nulo";
}

}  // namespace zentrivo
