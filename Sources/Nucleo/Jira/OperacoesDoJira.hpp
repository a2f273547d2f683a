#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/CardDoJira.hpp"

namespace zentrivo {

// The card operations the agents cycle uses, so that it can run against the real client or an
// in-memory Jira. Failures are ErroDoJira (or, for an answer that is not JSON, Json::ErroDeJson).
// Implementations are safe to call from several threads.
class OperacoesDoJira {
public:
    virtual ~OperacoesDoJira() = default;

    // The card keys the default search is restricted to; empty means the whole project.
    virtual const std::vector<std::string>& somente() const noexcept = 0;
    // The Jira server's time at its latest answer; nothing when that answer gave none.
    virtual std::optional<Instante> horaDoServidor() const = 0;

    // Without `jql`, the project's open cards, most recently updated first. At most `limite`
    // cards; below 1 nothing is asked.
    virtual std::vector<CardDoJira> buscar(const std::optional<std::string>& jql, int limite) = 0;
    // Target status name -> transition id.
    virtual std::map<std::string, std::string> transicoes(const std::string& chave) = 0;
    // Through the transition whose target status is `status`, both normalised.
    virtual void mover(const std::string& chave, const std::string& status) = 0;
    // Newest first.
    virtual std::vector<Comentario> comentarios(const std::string& chave, int limite) = 0;
    // Posts plain text as rich text; gives the new comment's id.
    virtual std::string comentar(const std::string& chave, const std::string& texto) = 0;
    virtual void apagarComentario(const std::string& chave, const std::string& id) = 0;
    // Creates a card in the project; gives its key.
    virtual std::string criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                              const std::vector<std::string>& etiquetas) = 0;
    // One card with its comments.
    virtual CardCompleto card(const std::string& chave) = 0;
    // The names of the statuses of every issue type of the project, each once, first seen first.
    virtual std::vector<std::string> statusDoProjeto() = 0;
};

}  // namespace zentrivo
