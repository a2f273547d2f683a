#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

namespace zentrivo {

// What the program builds once and hands, through constructors, to every service: the clock
// (and with it the one stop-aware wait), the HTTPS transport, the secret store, the history
// store, the local zone and the program's environment as it was at the start.
struct Composicao {
    std::shared_ptr<Relogio> relogio = nullptr;
    std::shared_ptr<Rede> rede = nullptr;
    std::shared_ptr<Cofre> cofre = nullptr;
    std::shared_ptr<Historico> historico = nullptr;
    Fuso fuso = Fuso::utc();
    std::map<std::string, std::string> ambiente = {};
};

// Where and how the composition is built. The defaults are the program's; tests point the data
// folder at a temporary one, trust their loopback server and bring their own clock or store.
struct AjustesDaComposicao {
    // The folder of the history store; empty: Arquivos::pastaDeDados().
    std::filesystem::path pastaDeDados = {};
    // The only authority the transport trusts, without proxies (the loopback test server's PEM;
    // the program sets it only in a "laboratorio" build, see EntornoDoAplicativo).
    std::optional<std::string> autoridadeDeTeste = std::nullopt;
    // Used as the program's environment instead of the process's.
    std::optional<std::map<std::string, std::string>> ambiente = std::nullopt;
    // Used as given instead of the system clock / the system secret store.
    std::shared_ptr<Relogio> relogio = nullptr;
    std::shared_ptr<Cofre> cofre = nullptr;
    Fuso fuso = Fuso::local();
};

// The composition root: builds each shared collaborator exactly once. Reads the environment
// here and nowhere else (unless given). Throws what opening the history store throws (ErroDoBanco,
// std::filesystem::filesystem_error).
Composicao compor(AjustesDaComposicao ajustes = {});

}  // namespace zentrivo
