#include "Nucleo/Registros/CredencialDoRepositorio.hpp"

namespace zentrivo {

std::optional<CredencialDoRepositorio> lerCredencialDoRepositorio(std::string_view guardado) {
    const auto quebra = guardado.find('\n');
    if (quebra == std::string_view::npos) return std::nullopt;
    const auto usuario = guardado.substr(0, quebra);
    const auto senha = guardado.substr(quebra + 1);
    if (usuario.empty() || senha.empty() || senha.find('\n') != std::string_view::npos) return std::nullopt;
    return CredencialDoRepositorio{std::string(usuario), std::string(senha)};
}

}  // namespace zentrivo
