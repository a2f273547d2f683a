#include "Apoio/PastaTemporaria.hpp"
#include "ApoioDoHistorico.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

using teste::PastaTemporaria;
using teste::em;
using teste::linha;
using teste::linhas;

std::string repetido(const std::string& pedaco, std::size_t vezes) {
    std::string texto;
    for (std::size_t i = 0; i < vezes; ++i) texto += pedaco;
    return texto;
}

TEST(Historico, SchemaIsCreatedOnceAndReopeningKeepsRows) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "dados/historico.sqlite";
    {
        Historico h(arquivo, teste::saoPaulo());
        h.gravar(teste::execucaoSimples("r1"));
    }
    Historico h(arquivo, teste::saoPaulo());
    EXPECT_EQ(h.execucoes().size(), 1u);
    EXPECT_EQ(*coluna(linha(h, "PRAGMA journal_mode"), "journal_mode").comoTexto(), "wal");
    std::vector<std::string> objetos;
    for (const auto& l : linhas(h, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name")) objetos.push_back(*coluna(l, "name").comoTexto());
    EXPECT_EQ(objetos, (std::vector<std::string>{"cards", "execucoes", "ix_exec_chave", "ix_exec_inicio", "ix_mov_chave", "meta", "movimentos", "saida"}));
    // Column order is part of the file format.
    std::string colunas;
    for (const auto& l : linhas(h, "PRAGMA table_info(cards)")) colunas += *coluna(l, "name").comoTexto() + " ";
    EXPECT_EQ(colunas, "chave titulo tipo status etiquetas componentes area criador criado_em atualizado_jira concluido_em aberto link lido_em enviado alteracao portal projeto ");
}

TEST(Historico, AnOlderTableIsLeftAsItIsAndStatementsNamingTheMissingColumnFail) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "historico.sqlite";
    {
        Banco antigo(arquivo);
        antigo.executar(
            "CREATE TABLE execucoes (id TEXT PRIMARY KEY, maquina TEXT, chave TEXT, etapa TEXT, papel TEXT, agente TEXT, ferramenta TEXT, "
            "modelo TEXT, inicio TEXT, termino TEXT, segundos REAL, custo_usd REAL, tokens_entrada INTEGER, tokens_saida INTEGER, "
            "tokens_cache_leitura INTEGER, tokens_cache_escrita INTEGER, turnos INTEGER, situacao TEXT, resultado TEXT, detalhe TEXT, "
            "versao TEXT, origem TEXT, enviado INTEGER DEFAULT 0, alteracao INTEGER DEFAULT 0, portal TEXT)");
    }
    Historico h(arquivo);
    try {
        h.gravar(teste::execucaoSimples("r1"));
        FAIL() << "gravar should fail";
    } catch (const ErroDoBanco& erro) {
        EXPECT_EQ(erro.description(), "table execucoes has no column named projeto");
    }
}

TEST(Historico, RunRoundTripsAllFieldsInTheirColumns) {
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite", teste::saoPaulo());
    Execucao cheia{
        .id = "6f1c-ção",
        .maquina = "estação-1",
        .chave = "ABC-1",
        .etapa = "Revisão e teste",
        .papel = "revisor",
        .agente = "Revisor e Teste",
        .ferramenta = "Grok Build",
        .modelo = "grok-4",
        .inicio = em("2025-03-14T12:26:53Z"),
        .termino = em("2025-03-14T12:30:00Z"),
        .segundos = 187.5,
        .custoUSD = 0.125,
        .tokensEntrada = 1001,
        .tokensSaida = 1002,
        .tokensCacheLeitura = 1003,
        .tokensCacheEscrita = 1004,
        .turnos = 7,
        .situacao = "falhou",
        .resultado = "reprovado",
        .detalhe = "linha 1\nlinha 2",
        .versao = "1.2.3",
        .origem = "portal",
        .projeto = "P",
        .portal = "X",
    };
    Execucao vazia = teste::execucaoSimples("r2", std::nullopt, std::nullopt);
    vazia.inicio = em("2025-03-15T00:00:00Z");
    h.gravar(cheia);
    h.gravar(vazia);
    EXPECT_EQ(h.execucoes(), (std::vector<Execucao>{cheia, vazia}));

    const auto l = linha(h, "SELECT * FROM execucoes WHERE id = ?", {Valor::texto("6f1c-ção")});
    const Linha esperada{
        {"id", Valor::texto("6f1c-ção")}, {"maquina", Valor::texto("estação-1")}, {"chave", Valor::texto("ABC-1")},
        {"etapa", Valor::texto("Revisão e teste")}, {"papel", Valor::texto("revisor")}, {"agente", Valor::texto("Revisor e Teste")},
        {"ferramenta", Valor::texto("Grok Build")}, {"modelo", Valor::texto("grok-4")}, {"inicio", Valor::texto("2025-03-14T09:26:53-03:00")},
        {"termino", Valor::texto("2025-03-14T09:30:00-03:00")}, {"segundos", Valor::real(187.5)}, {"custo_usd", Valor::real(0.125)},
        {"tokens_entrada", Valor::inteiro(1001)}, {"tokens_saida", Valor::inteiro(1002)}, {"tokens_cache_leitura", Valor::inteiro(1003)},
        {"tokens_cache_escrita", Valor::inteiro(1004)}, {"turnos", Valor::inteiro(7)}, {"situacao", Valor::texto("falhou")},
        {"resultado", Valor::texto("reprovado")}, {"detalhe", Valor::texto("linha 1\nlinha 2")}, {"versao", Valor::texto("1.2.3")},
        {"origem", Valor::texto("portal")}, {"enviado", Valor::inteiro(0)}, {"alteracao", Valor::inteiro(0)},
        {"portal", Valor::texto("X")}, {"projeto", Valor::texto("P")},
    };
    EXPECT_EQ(l, esperada);
}

TEST(Historico, TextsAreCutInCharactersAndADuplicateRunFailsWithoutChangingTheStoredOne) {
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite");
    auto e = teste::execucaoSimples("r1");
    e.detalhe = repetido("é", 600);
    e.resultado = repetido("🙂", 600);
    h.gravar(e);
    auto lida = h.execucoes().at(0);
    EXPECT_EQ(*lida.detalhe, repetido("é", 500));
    EXPECT_EQ(*lida.resultado, repetido("🙂", 600));

    h.resultado(repetido("ã", 600), "r1");
    h.resultado("nada", "não-existe");
    const auto l = linha(h, "SELECT resultado, alteracao, enviado FROM execucoes");
    EXPECT_EQ(coluna(l, "resultado"), Valor::texto(repetido("ã", 300)));
    EXPECT_EQ(coluna(l, "alteracao"), Valor::inteiro(1));

    auto outra = teste::execucaoSimples("r1");
    outra.maquina = "intrusa";
    EXPECT_THROW(h.gravar(outra), ErroDoBanco);
    EXPECT_EQ(h.execucoes().at(0).maquina, "m");
}

TEST(Historico, CardUpsertKeepsStoredValuesKeyAndPortal) {
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite", teste::saoPaulo());
    struct Passo {
        Card card;
        Linha esperada;  // the columns checked after the write
    };
    const std::vector<Passo> passos{
        {Card{.chave = "K-1", .titulo = "Título", .etiquetas = {}, .projeto = "P"},
         {{"titulo", Valor::texto("Título")}, {"status", Valor::nulo()}, {"etiquetas", Valor::nulo()}, {"aberto", Valor::inteiro(1)},
          {"portal", Valor::nulo()}, {"projeto", Valor::texto("P")}, {"enviado", Valor::inteiro(0)}, {"alteracao", Valor::inteiro(0)}}},
        {Card{.chave = "K-1", .status = " Concluído ", .etiquetas = {"a", "b"}, .lidoEm = em("2025-03-14T12:00:00Z"), .portal = "X"},
         {{"titulo", Valor::texto("Título")}, {"status", Valor::texto(" Concluído ")}, {"etiquetas", Valor::texto("a, b")}, {"aberto", Valor::inteiro(0)},
          {"portal", Valor::nulo()}, {"projeto", Valor::texto("P")}, {"lido_em", Valor::texto("2025-03-14T09:00:00-03:00")},
          {"enviado", Valor::inteiro(0)}, {"alteracao", Valor::inteiro(1)}}},
        {Card{.chave = "K-1"},
         {{"titulo", Valor::texto("Título")}, {"status", Valor::texto(" Concluído ")}, {"etiquetas", Valor::texto("a, b")}, {"aberto", Valor::inteiro(0)},
          {"portal", Valor::nulo()}, {"projeto", Valor::texto("P")}, {"enviado", Valor::inteiro(0)}, {"alteracao", Valor::inteiro(2)}}},
        {Card{.chave = "K-2", .status = "Em andamento", .portal = "Y"},
         {{"status", Valor::texto("Em andamento")}, {"aberto", Valor::inteiro(1)}, {"portal", Valor::texto("Y")}, {"projeto", Valor::nulo()},
          {"alteracao", Valor::inteiro(0)}}},
        {Card{.chave = "K-2", .projeto = "Q", .portal = "Z"},
         {{"status", Valor::texto("Em andamento")}, {"aberto", Valor::inteiro(1)}, {"portal", Valor::texto("Y")}, {"projeto", Valor::texto("Q")},
          {"alteracao", Valor::inteiro(1)}}},
    };
    for (std::size_t i = 0; i < passos.size(); ++i) {
        const auto& passo = passos[i];
        if (i == 2) linhas(h, "UPDATE cards SET enviado = 1");
        h.gravar(passo.card);
        const auto l = linha(h, "SELECT * FROM cards WHERE chave = ?", {Valor::texto(passo.card.chave)});
        for (const auto& [nome, valor] : passo.esperada) EXPECT_EQ(coluna(l, nome), valor) << "step " << i << ", column " << nome;
    }
    const auto lidos = h.cards();
    ASSERT_EQ(lidos.size(), 2u);
    EXPECT_EQ(lidos[0], (Card{.chave = "K-1", .titulo = "Título", .status = " Concluído ", .etiquetas = {"a", "b"},
                              .lidoEm = em("2025-03-14T12:00:00Z"), .projeto = "P"}));
}

TEST(Historico, StoredListsReadBackAsNames) {
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite");
    const std::vector<std::pair<Valor, std::vector<std::string>>> casos{
        {Valor::nulo(), {}},
        {Valor::texto(""), {}},
        {Valor::texto("a, b"), {"a", "b"}},
        {Valor::texto("a,,b , "), {"a", "b", ""}},
        {Valor::texto(" ,a"), {"", "a"}},
        {Valor::texto("\u00A0x\t,y\n"), {"x", "y\n"}},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        linhas(h, "INSERT INTO cards (chave, etiquetas) VALUES (?, ?)", {Valor::texto("K-" + std::to_string(10 + i)), casos[i].first});
    }
    const auto lidos = h.cards();
    ASSERT_EQ(lidos.size(), casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) EXPECT_EQ(lidos[i].etiquetas, casos[i].second) << casos[i].first;
}

TEST(Historico, ReadersSkipRowsThatCannotBeReadBack) {
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite", teste::saoPaulo());
    auto antiga = teste::execucaoSimples("antiga");
    antiga.inicio = em("2025-03-13T12:00:00Z");
    auto nova = teste::execucaoSimples("nova");
    nova.inicio = em("2025-03-15T12:00:00Z");
    h.gravar(nova);
    h.gravar(antiga);
    linhas(h, "INSERT INTO execucoes (id, inicio, termino) VALUES ('sem-termino', '2025-03-16T00:00:00-03:00', NULL)");
    linhas(h, "INSERT INTO execucoes (id, inicio, termino) VALUES ('data-ruim', '2025-13-16T00:00:00-03:00', '2025-03-16T00:00:00-03:00')");
    linhas(h, "INSERT INTO execucoes (id, inicio, termino) VALUES (NULL, '2025-03-16T00:00:00-03:00', '2025-03-16T00:00:00-03:00')");
    std::vector<std::string> ids;
    for (const auto& e : h.execucoes()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"antiga", "nova"}));
    ASSERT_EQ(h.execucoes(em("2025-03-14T00:00:00Z")).size(), 1u);
    EXPECT_EQ(h.execucoes(em("2025-03-14T00:00:00Z"))[0].id, "nova");

    const Movimento depois{.id = "m2", .chave = "K-1", .para = "Feito", .em = em("2025-03-14T13:00:00Z")};
    const Movimento antes{.id = "m1", .chave = "K-1", .de = "A fazer", .para = "Fazendo", .em = em("2025-03-14T12:00:00Z"), .autor = "Ana",
                          .maquina = "m", .projeto = "P", .portal = "X"};
    h.gravar(depois);
    h.gravar(antes);
    h.gravar(Movimento{.id = "m1", .chave = "K-9", .em = em("2025-03-14T12:00:00Z")});  // stored id: ignored
    linhas(h, "INSERT INTO movimentos (id, chave, em) VALUES ('m3', 'K-1', 'ontem')");
    EXPECT_EQ(h.movimentos("K-1"), (std::vector<Movimento>{antes, depois}));
    EXPECT_TRUE(h.movimentos("K-9").empty());
}

TEST(Historico, MetaValues) {
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite");
    EXPECT_EQ(h.meta("nunca"), std::nullopt);
    h.meta("portal_atual", "a");
    h.meta("portal_atual", "b");
    EXPECT_EQ(h.meta("portal_atual"), "b");
}

TEST(Historico, MesclarMetaMergesTopLevelKeys) {
    struct Caso {
        std::optional<std::string> guardado;
        std::string mudanca;
        std::optional<std::string> depois;  // nothing: the merge throws
    };
    const std::vector<Caso> casos{
        {R"({"a":1,"b":1})", R"({"b":2})", R"({"a":1,"b":2})"},
        {std::nullopt, R"({"b":2})", R"({"b":2})"},
        {"[1]", R"({"b":2})", R"({"b":2})"},
        {"não é json", R"({"b":2})", R"({"b":2})"},
        {R"({"b":1,"a":1.0})", "[]", R"({"a":1,"b":1})"},
        {R"({"c":{"x":1}})", R"({"c":{"y":2}})", R"({"c":{"y":2}})"},
        {std::nullopt, R"({"u":"a/b"})", R"({"u":"a\/b"})"},
        {R"({"m":"x","n":1})", R"({"m":null})", R"({"m":null,"n":1})"},
        {R"({"a":1})", "{", std::nullopt},
        {R"({"a":1})", "5", std::nullopt},
        {R"({"a":1})", R"("texto")", std::nullopt},
    };
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite");
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto& caso = casos[i];
        const auto nome = "chave-" + std::to_string(i);
        if (caso.guardado) h.meta(nome, *caso.guardado);
        if (caso.depois) {
            EXPECT_EQ(h.mesclarMeta(nome, caso.mudanca), *caso.depois) << i;
            EXPECT_EQ(h.meta(nome), caso.depois) << i;
        } else {
            EXPECT_THROW(h.mesclarMeta(nome, caso.mudanca), Json::ErroDeJson) << i;
            EXPECT_EQ(h.meta(nome), caso.guardado) << i;
        }
    }
}

TEST(Historico, MesclarMetaStoresADeeplyNestedChangeWithoutOverflowingTheStack) {
    // 100 000 levels: a copy that recurses per level would overflow the stack.
    const std::size_t niveis = 100000;
    const std::string fundo = std::string(niveis, '[') + std::string(niveis, ']');
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite");
    h.meta("ligacao", R"({"a":1})");
    const auto texto = h.mesclarMeta("ligacao", R"({"b":)" + fundo + "}");
    EXPECT_EQ(texto, R"({"a":1,"b":)" + fundo + "}");
    EXPECT_EQ(h.meta("ligacao"), texto);
    // The stored deep value is read back and replaced just as well.
    EXPECT_EQ(h.mesclarMeta("ligacao", R"({"b":2})"), R"({"a":1,"b":2})");
}

}  // namespace
}  // namespace zentrivo
