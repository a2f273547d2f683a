#include "Nucleo/Historico/Historico.hpp"

#include <chrono>

namespace zentrivo {

namespace {
namespace sql {

// The window test is written "inicio >= ?1 AND substr(inicio, 1, 10) >= ?1": the second term is
// the rule (the stored start's first ten characters compared as text with the start day); the
// first is implied by it (a prefix never sorts after its text, and the column is TEXT with binary
// collation), so it changes no row and lets SQLite walk ix_exec_inicio over the window only
// instead of scanning the whole table. The cards statement names that index: left to itself the
// planner walks ix_exec_chave in key order to skip the GROUP BY sort, i.e. every run with a key.
const std::string totais =
    "SELECT COUNT(*) AS execucoes, COALESCE(SUM(custo_usd), 0) AS custo, COALESCE(SUM(segundos), 0) AS segundos, "
    "COUNT(DISTINCT chave) AS cards, SUM(situacao != 'concluida') AS falhas FROM execucoes "
    "WHERE inicio >= ?1 AND substr(inicio, 1, 10) >= ?1";
const std::string porDia =
    "SELECT substr(inicio, 1, 10) AS dia, ferramenta, SUM(custo_usd) AS custo, SUM(segundos) AS segundos, "
    "COUNT(*) AS execucoes FROM execucoes WHERE inicio >= ?1 AND substr(inicio, 1, 10) >= ?1 "
    "GROUP BY dia, ferramenta ORDER BY dia";
const std::string porEtapa =
    "SELECT etapa, COUNT(*) AS execucoes, SUM(custo_usd) AS custo, SUM(segundos) AS segundos, "
    "AVG(segundos) AS media_segundos, SUM(situacao != 'concluida') AS falhas FROM execucoes "
    "WHERE inicio >= ?1 AND substr(inicio, 1, 10) >= ?1 GROUP BY etapa ORDER BY custo DESC";
const std::string porModelo =
    "SELECT ferramenta, COALESCE(modelo, 'não informado') AS modelo, COUNT(*) AS execucoes, SUM(custo_usd) AS custo, "
    "SUM(segundos) AS segundos, COALESCE(SUM(tokens_entrada), 0) + COALESCE(SUM(tokens_saida), 0) + "
    "COALESCE(SUM(tokens_cache_leitura), 0) + COALESCE(SUM(tokens_cache_escrita), 0) AS tokens, "
    "SUM(situacao != 'concluida') AS falhas FROM execucoes WHERE inicio >= ?1 AND substr(inicio, 1, 10) >= ?1 "
    "GROUP BY ferramenta, modelo ORDER BY custo DESC";
const std::string porAgente =
    "SELECT agente, ferramenta, COUNT(*) AS execucoes, SUM(custo_usd) AS custo, SUM(segundos) AS segundos, "
    "SUM(situacao != 'concluida') AS falhas FROM execucoes WHERE inicio >= ?1 AND substr(inicio, 1, 10) >= ?1 "
    "GROUP BY agente, ferramenta ORDER BY agente, ferramenta";
const std::string topCards =
    "SELECT e.chave, c.titulo, c.criador, c.status, c.link, COUNT(*) AS execucoes, SUM(e.custo_usd) AS custo, "
    "SUM(e.segundos) AS segundos, COALESCE(SUM(e.tokens_entrada), 0) + COALESCE(SUM(e.tokens_saida), 0) + "
    "COALESCE(SUM(e.tokens_cache_leitura), 0) + COALESCE(SUM(e.tokens_cache_escrita), 0) AS tokens, "
    "SUM(e.situacao != 'concluida') AS falhas FROM execucoes e INDEXED BY ix_exec_inicio LEFT JOIN cards c ON c.chave = e.chave "
    "WHERE e.inicio >= ?1 AND substr(e.inicio, 1, 10) >= ?1 AND e.chave IS NOT NULL "
    "GROUP BY e.chave ORDER BY custo DESC LIMIT 10";
// The moves the stays need: those whose day is in the window (one pass over the table, keeping
// only them), and per card the one just before its first of them (ix_mov_chave, walked back
// from the card's newest). The stays
// pair each move with the next one of its card and count only pairs ending in the window, so
// older moves change nothing; the window's moves are the newest of each card (a text never
// sorts before a text with a smaller prefix). Sorted as the whole table would be: by card and
// time, then rowid, the order of ix_mov_chave.
const std::string movimentos =
    "WITH janela AS (SELECT rowid AS r, chave, para, em FROM movimentos WHERE em >= ?1 AND substr(em, 1, 10) >= ?1) "
    "SELECT chave, para, em FROM ("
    "SELECT r, chave, para, em FROM janela UNION ALL "
    "SELECT m.rowid AS r, m.chave, m.para, m.em FROM (SELECT DISTINCT chave FROM janela) k JOIN movimentos m ON m.rowid = ("
    "SELECT p.rowid FROM movimentos p WHERE p.chave IS k.chave AND NOT (p.em >= ?1 AND substr(p.em, 1, 10) >= ?1) "
    "ORDER BY p.em DESC, p.rowid DESC LIMIT 1)) "
    "ORDER BY chave, em, r";

// Same reasoning: equality of the first ten characters implies inicio >= the day.
const std::string execucoesDoDia =
    "SELECT COUNT(*) AS execucoes, COALESCE(SUM(situacao != 'concluida'), 0) AS falhas, "
    "COALESCE(SUM(custo_usd), 0) AS custo FROM execucoes WHERE inicio >= ?1 AND substr(inicio, 1, 10) = ?1";
const std::string cardsAbertos =
    "SELECT COUNT(*) AS n FROM cards WHERE aberto = 1 AND (? IS NULL OR projeto IS NULL OR projeto = ?)";

}  // namespace sql

Linha primeira(const std::vector<Linha>& linhas, const std::string& comando) {
    // COUNT always yields one row; none means the statement did not do what it says.
    if (linhas.empty()) throw ErroDoBanco("a consulta não devolveu linha: " + comando);
    return linhas.front();
}

}  // namespace

ResumoDoHistorico Historico::resumo(Instante agora, std::int64_t dias, const Fuso& fuso) {
    const std::string desde = ResumoDoHistorico::dia(agora - std::chrono::seconds{(dias - 1) * 86'400}, fuso);
    const std::vector<Valor> janela{Valor::texto(desde)};
    std::lock_guard trava(mutex_);
    auto total = primeira(banco_.consultar(sql::totais, janela), sql::totais);
    auto dia = banco_.consultar(sql::porDia, janela);
    auto etapa = banco_.consultar(sql::porEtapa, janela);
    auto modelo = banco_.consultar(sql::porModelo, janela);
    auto agente = banco_.consultar(sql::porAgente, janela);
    auto cards = banco_.consultar(sql::topCards, janela);
    auto moves = banco_.consultar(sql::movimentos, janela);
    return ResumoDoHistorico(dias, desde, total, dia, etapa, modelo, agente, cards, moves);
}

NumerosDeHoje Historico::hoje(Instante agora, const Fuso& fuso, const std::optional<std::string>& projeto) {
    const std::string dia = ResumoDoHistorico::dia(agora, fuso);
    const Valor valorDoProjeto = Valor::opcional(projeto);
    std::lock_guard trava(mutex_);
    const auto execucoes = primeira(banco_.consultar(sql::execucoesDoDia, {Valor::texto(dia)}), sql::execucoesDoDia);
    const auto abertos = primeira(banco_.consultar(sql::cardsAbertos, {valorDoProjeto, valorDoProjeto}), sql::cardsAbertos);
    return NumerosDeHoje{
        .execucoes = coluna(execucoes, "execucoes").comoInteiro().value_or(0),
        .falhas = coluna(execucoes, "falhas").comoInteiro().value_or(0),
        .custo = coluna(execucoes, "custo").comoReal().value_or(0),
        .abertos = coluna(abertos, "n").comoInteiro().value_or(0),
    };
}

}  // namespace zentrivo
