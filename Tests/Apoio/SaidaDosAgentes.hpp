#pragma once

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace zentrivo::teste {

// What the tool writes on standard output for a successful turn whose final answer is
// `resposta` (a fenced JSON block after "Pronto."), in the tool's own output format, with some
// usage (Claude Code reports US$ 0,05).
std::string saidaDoAgente(Ferramenta ferramenta, const nlohmann::json& resposta);

// Makes `pasta` of `tmp` the agents' home folder of a machine where Claude Code is installed
// (the fake agent program) and signed in, and every run of it is an analysis that finds the
// card ready ("pronto", small, for Claude Code). Returns the folder.
std::filesystem::path claudeQueAnalisa(const PastaTemporaria& tmp, const std::string& pasta);

}  // namespace zentrivo::teste
