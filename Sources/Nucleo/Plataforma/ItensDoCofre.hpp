#pragma once

#include <string_view>

// Names of the items the machine keeps in its secret store (Cofre), exactly as stored.
namespace zentrivo::ItensDoCofre {

// The Portal token of this paired machine.
inline constexpr std::string_view portal = "velquora-portal";
// The refresh token of the person's Portal session.
inline constexpr std::string_view sessaoDoAplicativo = "velquora-sessao-do-aplicativo";
// The Jira API token received from the Portal.
inline constexpr std::string_view portalJira = "velquora-portal-jira";
// The repository credential: account name, a line feed, then the secret.
inline constexpr std::string_view portalBitbucket = "velquora-portal-bitbucket";
// The signing key of the local command API.
inline constexpr std::string_view chaveDasChamadas = "velquora-chave-das-chamadas";
// The Microsoft refresh token of the Teams client (the default; its settings may name another item).
inline constexpr std::string_view teamsLogin = "velquora-teams-login";

}  // namespace zentrivo::ItensDoCofre
