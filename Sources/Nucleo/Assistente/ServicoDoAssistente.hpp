#pragma once

#include "Nucleo/Assistente/RegistrosDoAssistente.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/ProjetoDaPessoa.hpp"
#include "Nucleo/Teams/SharePoint.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace zentrivo {

// What the setup assistant's view model asks of the machine, one operation per step. Every
// operation blocks its caller (call it from a worker, never from the GUI thread) and may be
// called from any thread, several at once. Operations that wait on the network or a child
// process take a stop token: they end early when it or the machine's own stop (application
// quit) is requested, failing with the interrupted operation's error.
//
// Failures are thrown as Erro (zentrivo/Base); description() is the sentence people read.
class ServicoDoAssistente {
public:
    virtual ~ServicoDoAssistente() = default;

    // The Portal projects the signed-in person may set up here.
    virtual std::vector<ProjetoDaPessoa> projetos(std::stop_token parar) = 0;

    // Imports the project `chave` (checks, configuration from the Portal, repository clone) and
    // gives the message for people. Refusals are ErroDoPortal with the sentence to show.
    virtual std::string importar(const std::string& chave, std::stop_token parar) = 0;

    // What the machine knows of each of the three tools (every tool is in the map): installed,
    // and signed in per the vendor's own status command. Never fails. A survey asked while one
    // runs waits for it and gives its result, so checks never run twice at once.
    virtual std::map<Ferramenta, FerramentaLocal> ferramentas(std::stop_token parar) = 0;

    // Installs a missing tool; throws the installer's failure.
    virtual void instalar(Ferramenta ferramenta, std::stop_token parar) = 0;

    // Whether the imported project uses Teams. Never fails.
    virtual bool temTeams() = 0;
    // Whether a Microsoft sign-in is stored on this machine. Never fails; may block on the
    // secret store.
    virtual bool microsoftConectada() = 0;
    // The device code to show (codigoDaPessoa and endereco only: codigoDoDispositivo is a
    // credential). Throws ErroDoTeams "o projeto importado não tem Teams no Portal" without
    // Teams, else the Microsoft sign-in's failure.
    virtual CodigoDeLogin pedirCodigoDaMicrosoft(std::stop_token parar) = 0;
    // Waits (up to the code's life, 15 minutes by default) until the person signed in and the
    // sign-in is stored; the same failures as pedirCodigoDaMicrosoft.
    virtual void aguardarMicrosoft(const CodigoDeLogin& codigo, std::stop_token parar) = 0;
    // The Teams and SharePoint check lines; empty without Teams. Never fails.
    virtual std::vector<ItemDaVerificacao> verificar(std::stop_token parar) = 0;

    // Saves the agent counts (already cut to the switched-on tools); at most 32 per tool are
    // kept. Never fails.
    virtual void concluir(const AgentesConfig& agentes) = 0;
    // Whether the current project's repository is cloned here. Never fails.
    virtual bool clonado() = 0;
    // The stored agent counts (1 per tool when none were stored). Never fails.
    virtual AgentesConfig agentes() = 0;
};

}  // namespace zentrivo
