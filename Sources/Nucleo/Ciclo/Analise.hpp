#pragma once

#include "Nucleo/Registros/CardDoJira.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zentrivo::Analise {

// Two Jira status names name the same status (compared normalised; an empty name matches
// nothing).
bool igual(std::string_view a, std::string_view b);

// The card data an agent is given, an object.
nlohmann::json dadosParaPrompt(const CardCompleto& card);

// The template with its placeholders filled from `variaveis`. Throws FalhaDoAgente when a
// placeholder of the template has no variable.
std::string montarPrompt(const std::string& modelo, const nlohmann::json& variaveis);

}  // namespace zentrivo::Analise
