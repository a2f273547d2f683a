#pragma once

#include "Apoio/JiraFalso.hpp"
#include "Apoio/MicrosoftFalsa.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/Repositorios.hpp"
#include "Nucleo/Maquina/Maquina.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zentrivo::teste {

// The project "ABC" ("Loja") on the fakes of the outside services, as a machine finds it: the
// fake Portal lists it and serves its configuration (interval 3 minutes) and secrets; its Jira
// is a JiraFalso whose workflow has one status per stage; its two Teams chats ("agentes" and
// "fila") live on a MicrosoftFalsa; with `comRepositorio`, its repository is the seeded remote
// of `repos`, cloned through the git configuration in `repos.ambiente`.
class ProjetoNosFalsos {
public:
    static constexpr const char* chave = "ABC";
    static constexpr const char* nome = "Loja";
    // The workflow, one status per stage in stage order (queue first, done last).
    static const std::vector<std::string>& statuses();

    struct Opcoes {
        bool comRepositorio = true;
    };

    explicit ProjetoNosFalsos(Opcoes opcoes);
    ProjetoNosFalsos() : ProjetoNosFalsos(Opcoes{}) {}

    // Build settings of a machine on this Portal: the "laboratorio" environment, the command
    // listener on a loopback port of the system's choice, the fake's Teams application.
    nlohmann::json info() const;
    // Points the machine's Jira and Microsoft clients at the fakes.
    void apontar(AjustesDaMaquina& ajustes) const;
    // Signs the session in as the browser would, without one.
    ResultadoDaEntrada entrar(Sessao& sessao);

    PortalFalso portal;
    JiraFalso jira;
    MicrosoftFalsa microsoft;
    Repositorios repos;
};

}  // namespace zentrivo::teste
