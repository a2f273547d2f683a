#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrivo::teste {

inline Fuso saoPaulo() { return *Fuso::deIdentificador("America/Sao_Paulo"); }

inline Instante em(const std::string& texto) { return *Iso8601::ler(texto); }

// Raw rows of a statement on the store's own connection.
inline std::vector<Linha> linhas(Historico& h, const std::string& comando, const std::vector<Valor>& valores = {}) {
    return h.comBanco([&](Banco& b) { return b.consultar(comando, valores); });
}

inline Linha linha(Historico& h, const std::string& comando, const std::vector<Valor>& valores = {}) {
    auto todas = linhas(h, comando, valores);
    EXPECT_EQ(todas.size(), 1u) << comando;
    return todas.empty() ? Linha{} : todas.front();
}

// The ids in the outbox, in insertion order.
inline std::vector<std::string> idsDaSaida(Historico& h) {
    std::vector<std::string> ids;
    for (const auto& l : linhas(h, "SELECT id FROM saida ORDER BY rowid")) ids.push_back(coluna(l, "id").comoTexto().value_or(""));
    return ids;
}

// A finished run with only what the tests vary.
inline Execucao execucaoSimples(const std::string& id, std::optional<std::string> projeto = "P", std::optional<std::string> portal = "X") {
    Execucao e;
    e.id = id;
    e.maquina = "m";
    e.etapa = "Análise";
    e.papel = "analista";
    e.agente = "Analista";
    e.ferramenta = "Codex";
    e.inicio = em("2025-03-14T12:00:00Z");
    e.termino = em("2025-03-14T12:01:00Z");
    e.segundos = 60;
    e.projeto = std::move(projeto);
    e.portal = std::move(portal);
    return e;
}

}  // namespace zentrivo::teste
