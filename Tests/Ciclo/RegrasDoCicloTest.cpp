/*
 * Checks the pure parts around the work cycle: rules built from a project's JSON, status and link
 * lookups, log lines, look results, failure boundaries and the agents' text helpers. Configuration
 * goes through `RegrasDoCiclo::de`, which may give no rules; valid rules are set on the bench, and
 * the bench builds the context under test. The bench's in-memory Jira records calls and the bench
 * records events, so tests clear those records just before the step they measure. The status list
 * is kept per pass and shared by copies of a context, which makes the order of `novaPassada` and
 * lookups matter.
 */
#include "Apoio/BancadaDoCiclo.hpp"
#include "Apoio/JiraEmMemoria.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"
#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"
#include "Nucleo/Ciclo/ResultadoDaOlhada.hpp"
#include "Nucleo/Jira/Jira.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::JiraEmMemoria;

// Machine name and installation id are fixed here so that a test varies only the JSON. Leaving out
// `parametros` passes an empty object, which is how the defaults get exercised.
std::optional<RegrasDoCiclo> regras(const json& jira, const json& parametros = json::object()) {
    return RegrasDoCiclo::de("mac-01", "0f1e2d3c-0000-4000-8000-000000000000", jira, parametros);
}

TEST(RegrasDoCiclo, DerivedFromTheProjectConfiguration) {
    // No queue status, whatever else there is: no rules.
    for (const json& jira : {json::object(), json{{"status_fila", ""}}, json{{"status_fila", 7}}, json{{"status_dev", "Dev"}}, json::array()}) {
        // An empty or non-string queue status counts as absent, and a top-level array is refused
        // by the same empty result instead of an exception.
        EXPECT_EQ(regras(jira), std::nullopt) << jira.dump();
    }

    const auto r = regras({{"status_fila", "A Fazer"},
                           {"status_dev", " Em Andamento "},
                           {"status_teste", ""},
                           {"status_feito", 1},
                           {"site", "https://x.atlassian.net/"},
                           {"tipos_fora_da_fila", {"Épico", "Subtarefa"}},
                           {"areas_com_dono", {"Financeiro", 3}},
                           {"etiqueta_ux", ""}});
    ASSERT_TRUE(r);
    // Keys lose their `status_` prefix. The `teste` entry drops out for being empty and `feito`
    // for being a number, while the blanks around " Em Andamento " survive: values are not
    // trimmed.
    EXPECT_EQ(r->status, (std::map<std::string, std::string>{{"fila", "A Fazer"}, {"dev", " Em Andamento "}}));
    EXPECT_EQ(r->site, "https://x.atlassian.net/");
    EXPECT_EQ(r->tiposForaDaFila, (std::vector<std::string>{"Épico", "Subtarefa"}));
    EXPECT_TRUE(r->areasComDono.empty());  // one element of another kind voids the list
    EXPECT_EQ(r->etiquetaUX, std::nullopt);
    EXPECT_EQ(r->maquina, "mac-01");
    // From here on the values are defaults, since neither the project's JSON nor the parameters
    // mention them.
    EXPECT_EQ(r->validadeReservaMin, 90);
    EXPECT_EQ(r->esperaDaReserva, std::chrono::seconds{3});
    EXPECT_EQ(r->pausaPadraoMin, 30);
    EXPECT_EQ(r->papeisDoCodex.size(), 5u);
    EXPECT_EQ(r->maxRevisoes, 3);
    EXPECT_EQ(r->etiquetaImplementacao, "Geral");
    EXPECT_EQ(regras({{"status_fila", "F"}, {"etiqueta_ux", "UX"}})->etiquetaUX, "UX");

    const auto dono = r->dono("codex-2");
    // Only the leading group of the installation id enters the owner's name: machine, `~`,
    // `0f1e2d3c`, then `/` and the agent.
    EXPECT_EQ(dono.texto(), "mac-01~0f1e2d3c/codex-2");
    EXPECT_EQ(dono.maquina, "mac-01");

    // A limit must be a positive whole number, given as a number or as text. 4.0 passes because it
    // has no fraction and "+4" because a sign is allowed; 0, -2, 2.5, text with outer blanks, null
    // and true fall back to 3 without voiding the rules.
    const struct {
        json valor;
        std::int64_t esperado;
    } revisoes[] = {{4, 4}, {"4", 4}, {4.0, 4}, {"+4", 4}, {0, 3}, {-2, 3}, {2.5, 3}, {" 4", 3}, {"4 ", 3}, {"quatro", 3}, {nullptr, 3}, {true, 3}};
    for (const auto& caso : revisoes) {
        EXPECT_EQ(regras({{"status_fila", "F"}}, {{"ciclomaxrevisoes", caso.valor}})->maxRevisoes, caso.esperado) << caso.valor.dump();
    }
    EXPECT_EQ(regras({{"status_fila", "F"}})->maxRevisoes, 3);
}

// The bench's context with the rules of a project's configuration, on a board whose status
// names are written loosely.
struct Contexto : ::testing::Test {
    // "Pronto-para_DEV" must match a configured "pronto para dev". The "--" column normalises to
    // nothing, so it would wrongly match the "__" case below if two empty names counted as equal.
    teste::BancadaDoCiclo b{{.quadro = {"A Fazer", "Pronto-para_DEV", "Em Andamento", "--", "Feito"}}};
    // Must stay declared after `b`: members are initialised in declaration order, and this
    // initialiser uses the bench. The rules are also set before `contexto()` is called, so the
    // context is built with them.
    ContextoDoCiclo contexto = [this] {
        b.regras = *RegrasDoCiclo::de("mac-01", "ab", {{"status_fila", "A Fazer"}, {"site", "https://x.atlassian.net/"}}, json::object());
        return b.contexto();
    }();
};

TEST_F(Contexto, BrowseLinks) {
    EXPECT_EQ(contexto.link("AB-1"), "https://x.atlassian.net/browse/AB-1");
    // With or without the final slash in the site, the link has exactly one slash before `browse`.
    contexto.regras.site = "https://x.atlassian.net";
    EXPECT_EQ(contexto.link("AB-1"), "https://x.atlassian.net/browse/AB-1");
    contexto.regras.site = "";
    EXPECT_EQ(contexto.link("AB-1"), std::nullopt);
}

TEST_F(Contexto, StatusOfAStageWithItsFallback) {
    // A reference into the context's own rules, so each edit is seen by the next `fila` call.
    auto& status = contexto.regras.status;
    const struct {
        std::optional<std::string> prontoDev, dev;
        std::string esperado;  // empty: fails naming "dev"
    } casos[] = {
        {"pronto para dev", "Em Andamento", "pronto para dev"},  // present after normalisation
        {"Pronto  para Dev", "X", "Pronto  para Dev"},
        {"Pronto para testar", "Em Andamento", "Em Andamento"},  // absent: the fallback
        {"Pronto para testar", "Inexistente", "Inexistente"},    // the fallback is not checked
        {"__", "Em Andamento", "Em Andamento"},                  // normalises to nothing
        {std::nullopt, "Em Andamento", "Em Andamento"},
        {"pronto para dev", std::nullopt, "pronto para dev"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& caso : casos) {
        // The map outlives each case, so both keys are removed first; a case with no value needs
        // the key absent, not left over from the previous one.
        status.erase("pronto_dev");
        status.erase("dev");
        if (caso.prontoDev) status["pronto_dev"] = *caso.prontoDev;
        if (caso.dev) status["dev"] = *caso.dev;
        // Drops the list kept from the previous case. Without it, later cases would make no
        // request and the check for exactly one call would fail.
        contexto.statusDaPassada->novaPassada();
        b.jira->esquecerChamadas();
        if (caso.esperado.empty()) {
            try {
                contexto.fila("pronto_dev", "dev");
                // Reached only when `fila` does not throw. Unlike `FAIL`, this does not leave the
                // test, so the remaining cases still run.
                ADD_FAILURE() << "sem erro";
            } catch (const ErroDoCiclo& e) {
                EXPECT_STREQ(e.what(), "a projeção do Portal não tem o status 'dev'");
            }
        } else {
            // The result is the configured spelling, not the board's: "Pronto  para Dev" comes
            // back with its two blanks although the column is "Pronto-para_DEV".
            EXPECT_EQ(contexto.fila("pronto_dev", "dev"), caso.esperado);
        }
        // One read happens in every case, even when `pronto_dev` is not configured or the lookup
        // ends in an error.
        EXPECT_EQ(b.jira->chamadas(), (std::vector<JiraEmMemoria::Chamada>{{"statusDoProjeto", {}}}));
    }
    // An unreadable status list fails even when only the fallback is configured; the failure is
    // not kept for the rest of the pass.
    status["pronto_dev"] = "pronto para dev";
    // A new pass forces a fresh read; otherwise the list kept from the last case would hide the
    // failure planned next.
    contexto.statusDaPassada->novaPassada();
    b.jira->falhar("statusDoProjeto", ErroDoJira(503, "indisponível"));
    EXPECT_THROW(contexto.fila("pronto_dev", "dev"), ErroDoJira);
    // Cleared after the failed read, so the single call expected at the end covers the successful
    // retry and the copy's lookup together.
    b.jira->esquecerChamadas();
    EXPECT_EQ(contexto.fila("pronto_dev", "dev"), "pronto para dev");
    // Read once per pass, by every copy of the context.
    const ContextoDoCiclo copia = contexto;
    EXPECT_EQ(copia.fila("pronto_dev", "dev"), "pronto para dev");
    EXPECT_EQ(b.jira->chamadas(), (std::vector<JiraEmMemoria::Chamada>{{"statusDoProjeto", {}}}));
}

TEST(Ciclo, EventFieldsAndLogLine) {
    // One character over the limit of 300, so exactly one is cut.
    const std::string longo(301, 'x');
    EXPECT_EQ(Ciclo::campos({{"zeta", "1"}, {"alfa", "dois palavras"}, {"meio", longo}}),
              "alfa=dois palavras meio=" + std::string(300, 'x') + " zeta=1");
    EXPECT_EQ(Ciclo::campos({{"c", "ação\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}}), "c=ação\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    EXPECT_EQ(Ciclo::campos({}), "");

    // The capture has to exist before the two log calls whose lines it collects.
    Registro::Captura captura;
    Ciclo::log("passada", {});
    Ciclo::log("erro", {{"onde", "recolher"}, {"mensagem", "segredo"}});
    const auto linhas = captura.linhas();
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].categoria, "ciclo");
    // The placeholder appears even with no fields. Field values never show in the captured text,
    // as "segredo" in the second event proves.
    EXPECT_EQ(linhas[0].texto, "passada <private>");
    EXPECT_EQ(linhas[1].texto, "erro <private>");
}

TEST(ResultadoDaOlhada, WorkAndTextForm) {
    using R = ResultadoDaOlhada;
    // A card result counts as work unless its outcome is "falhou" or "aguardando_janela"; a lost
    // reservation still counts. The text form escapes quotes, backslashes and control characters,
    // so a message stays on one line.
    const struct {
        R resultado;
        bool trabalhou;
        std::string texto;
    } casos[] = {
        {R::card("APP-1", "analisado"), true, R"(card("APP-1", "analisado"))"},
        {R::card("APP-1", ""), true, R"(card("APP-1", ""))"},
        {R::card("APP-1", "reserva_perdida"), true, R"(card("APP-1", "reserva_perdida"))"},
        {R::card("APP-1", "falhou"), false, R"(card("APP-1", "falhou"))"},
        {R::card("APP-1", "aguardando_janela"), false, R"(card("APP-1", "aguardando_janela"))"},
        {R::erro("disse \"não\"\\\n\t\x01"), false, R"(erro("disse \"não\"\\\n\t\u{1}"))"},
        {R::nada(), false, "nada"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(caso.resultado.trabalhou(), caso.trabalhou) << caso.texto;
        EXPECT_EQ(caso.resultado.texto(), caso.texto);
    }
    EXPECT_EQ(R::card("A-1", "x"), R::card("A-1", "x"));
    EXPECT_NE(R::card("A-1", "x"), R::card("A-1", "y"));
    // The kind takes part in equality, not just the text held.
    EXPECT_NE(R::erro("x"), R::card("x", ""));
}

// The boundaries record and convert failures the same way wherever they stand.
TEST(Fronteira, NeverFailingAndStageBoundariesRecordAndConvert) {
    teste::BancadaDoCiclo b;
    const ContextoDoCiclo contexto = b.contexto();
    const std::string dica = " Confira se o token do Jira tem o escopo write:jira-work.";
    const struct {
        std::function<int()> corpo;
        int nuncaFalha;                    // what nuncaFalha gives (seFalhar: -1)
        std::optional<std::string> nunca;  // its "erro" message; none: nothing recorded
        std::string daEtapa;               // the text daEtapa records and hands on; empty: it gives the value
    } casos[] = {
        {[] { return 7; }, 7, std::nullopt, ""},
        {[]() -> int { throw ErroDoJira(403, "o Jira recusou"); }, -1, "o Jira recusou", "o Jira recusou" + dica},
        {[]() -> int { throw std::runtime_error("quebrou"); }, -1, "quebrou", "quebrou"},
        {[]() -> int { throw 42; }, -1, std::nullopt, "falha desconhecida"},
    };
    for (const auto& caso : casos) {
        b.esquecerEventos();
        // For the 403 case this boundary records the bare message, whereas `daEtapa` below adds
        // the token hint. A thrown value that is no `std::exception`, such as 42, gives -1 and
        // leaves no event here.
        EXPECT_EQ(Fronteira::nuncaFalha(contexto, "passada", caso.corpo, -1), caso.nuncaFalha);
        if (caso.nunca) {
            EXPECT_EQ(b.eventos("erro"),
                      (std::vector<teste::BancadaDoCiclo::Evento>{{"erro", {{"mensagem", *caso.nunca}, {"onde", "passada"}}}}));
        } else {
            EXPECT_TRUE(b.eventos().empty());
        }

        b.esquecerEventos();
        std::string entregue;
        // The callback's return value becomes the boundary's result. On success it is not called,
        // so `entregue` stays empty, matching the empty `daEtapa` of the first case.
        const int r = Fronteira::daEtapa(contexto, "claude-1", caso.corpo, [&](const std::string& texto) {
            entregue = texto;
            return -1;
        });
        EXPECT_EQ(entregue, caso.daEtapa);
        if (caso.daEtapa.empty()) {
            EXPECT_EQ(r, 7);
            EXPECT_TRUE(b.eventos().empty());
        } else {
            EXPECT_EQ(b.eventos(),
                      (std::vector<teste::BancadaDoCiclo::Evento>{{"erro", {{"mensagem", caso.daEtapa}, {"onde", "claude-1"}}}}));
        }
    }

    // Undo runs on a failure only, and the failure passes on.
    int desfeitos = 0;
    // Must not throw: it is `noexcept`, so an exception leaving it would end the process.
    const auto desfazer = [&]() noexcept { ++desfeitos; };
    EXPECT_EQ(Fronteira::desfazendoSeFalhar([] { return 3; }, desfazer), 3);
    EXPECT_EQ(desfeitos, 0);
    EXPECT_THROW(Fronteira::desfazendoSeFalhar([]() -> int { throw ErroDoCiclo("x"); }, desfazer), ErroDoCiclo);
    EXPECT_EQ(desfeitos, 1);
    EXPECT_FALSE(Fronteira::semFalhar([] { throw 1; }));
    EXPECT_EQ(Fronteira::ou(false, []() -> bool { throw std::runtime_error("x"); }), false);

    // A recorder that throws loses the event, never the caller.
    ContextoDoCiclo quebrado = contexto;
    // Only this copy gets the failing recorder. The body fails first and recording that failure
    // fails next, yet the caller still receives -1.
    quebrado.registrar = [](const std::string&, const std::map<std::string, std::string>&) { throw std::runtime_error("log"); };
    EXPECT_EQ(Fronteira::nuncaFalha(
                  quebrado, "passada", []() -> int { throw std::runtime_error("x"); }, -1),
              -1);
}

TEST(AgenteDoCiclo, FailureTextAndStoredAnswers) {
    const std::string dica = " Confira se o token do Jira tem o escopo write:jira-work.";
    EXPECT_EQ(AgenteDoCiclo::comDica(ErroDoJira(403, "o Jira recusou")), "o Jira recusou" + dica);
    // 401 gets the same hint as 403, while 404 and an error without a status keep their message
    // unchanged.
    EXPECT_EQ(AgenteDoCiclo::comDica(ErroDoJira(401, "o Jira recusou")), "o Jira recusou" + dica);
    EXPECT_EQ(AgenteDoCiclo::comDica(ErroDoJira(404, "não achei")), "não achei");
    EXPECT_EQ(AgenteDoCiclo::comDica(ErroDoJira(std::nullopt, "sem rede")), "sem rede");
    EXPECT_EQ(AgenteDoCiclo::comDica(ErroDoCiclo::semPrompts()), "o app não tem os prompts dos agentes");

    EXPECT_EQ(AgenteDoCiclo::objeto(R"({"b":1,"a":"x/y"})"), (json{{"a", "x/y"}, {"b", 1}}));
    // Valid JSON that is not an object and malformed text both end as no value, so callers need
    // not handle a parse exception.
    for (const char* texto : {"[1,2]", "3", "{", "", "null"}) EXPECT_EQ(AgenteDoCiclo::objeto(texto), std::nullopt) << texto;
    // Keys come out sorted and `/` is written as `\/`, so the stored text does not depend on the
    // order in which fields were set.
    EXPECT_EQ(AgenteDoCiclo::texto(json{{"b", {1, 2}}, {"a", "x/y"}}), R"({"a":"x\/y","b":[1,2]})");
    EXPECT_EQ(AgenteDoCiclo::texto(json::array()), std::nullopt);
}

}  // namespace
}  // namespace zentrivo
