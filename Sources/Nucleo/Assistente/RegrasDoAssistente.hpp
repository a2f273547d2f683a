#pragma once

#include "Nucleo/Assistente/RegistrosDoAssistente.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The setup assistant's decisions, pure and without input or output, so that the service, the
// view model and the screen never compute one of them two ways.
namespace zentrivo::RegrasDoAssistente {

// The tools a person switched on for the project; a tool outside it runs no agents.
using Liberadas = std::set<Ferramenta>;
using Situacoes = std::map<Ferramenta, SituacaoDaFerramenta>;

// The order the assistant walks and shows the tools in (not todasAsFerramentas' order). Every
// list made here follows it.
inline constexpr std::array<Ferramenta, 3> ordem{Ferramenta::claude, Ferramenta::codex, Ferramenta::grok};

// The cloud host of the repositories, its https root and the SSH prefix of the same service.
inline constexpr std::string_view hostDaNuvem = "bitbucket.org";
inline constexpr std::string_view raizHttps = "https://bitbucket.org/";
inline constexpr std::string_view prefixoSSH = "git@bitbucket.org:";

// Not liberated → naoLiberada; absent or not installed → naoInstalada; login true → pronta;
// else (false, or never tested) → semLogin.
SituacaoDaFerramenta situacao(bool liberada, const std::optional<FerramentaLocal>& local);

// The tool's count when liberated, else 0.
std::int64_t valor(const AgentesConfig& config, Ferramenta ferramenta, const Liberadas& liberadas);
std::int64_t total(const AgentesConfig& config, const Liberadas& liberadas);
// Liberated tools keep their count, the others get 0: what the assistant stores at the end.
AgentesConfig paraGravar(const AgentesConfig& config, const Liberadas& liberadas);

// Liberated tools with at least one agent whose situation (naoInstalada when missing from the
// map) is not pronta.
std::vector<Pendencia> pendencias(const AgentesConfig& config, const Liberadas& liberadas, const Situacoes& situacoes);
// What still forbids finishing: "<tool>: <situation>" per pendency, "nenhum agente" at a total
// of 0, "microsoft: sem-login" when that sign-in is missing. Empty: the setup may finish.
std::vector<std::string> bloqueios(const AgentesConfig& config, const Liberadas& liberadas, const Situacoes& situacoes,
                                   bool faltaMicrosoft);

// The SSH form of an https address of the cloud host (exact, case-sensitive root); any other
// address unchanged.
std::string porSSH(std::string_view endereco);
// The address to clone from: an https address of the cloud host or one of its subdomains stays
// https when a credential is stored; everything else goes through porSSH.
std::string enderecoDeClone(std::string_view endereco, bool comCredencial);

}  // namespace zentrivo::RegrasDoAssistente
