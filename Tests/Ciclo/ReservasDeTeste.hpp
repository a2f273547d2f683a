#pragma once

#include "Apoio/BancadaDoCiclo.hpp"
#include "Apoio/JiraEmMemoria.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace zentrivo::teste {

// A reservation comment of another machine's slot, expiring at `ate`.
inline std::string reservaDeOutra(JiraEmMemoria& jira, const std::string& chave, Instante ate) {
    return jira.comentario(chave, Reserva::texto(DonoDaReserva::de("mac-02", "abcdef01", "codex-1"), ate), "Outra");
}

// The card's comments that hold reservation markers, oldest first.
inline std::vector<Comentario> marcadores(const JiraEmMemoria& jira, const std::string& chave) {
    auto todos = jira.todosOsComentarios(chave);
    std::erase_if(todos, [](const Comentario& c) { return !Reserva::eReserva(c.texto); });
    return todos;
}

inline std::string statusDe(const JiraEmMemoria& jira, const std::string& chave) {
    return jira.lerCard(chave)->status.value_or("");
}

// The recorded events with one of these names, in order.
inline std::vector<BancadaDoCiclo::Evento> eventosDe(const BancadaDoCiclo& bancada, const std::vector<std::string>& nomes) {
    auto eventos = bancada.eventos();
    std::erase_if(eventos, [&](const auto& e) { return std::find(nomes.begin(), nomes.end(), e.first) == nomes.end(); });
    return eventos;
}

}  // namespace zentrivo::teste
