#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Ciclo/DonosEmUso.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::JiraEmMemoria;
using teste::RelogioDeTeste;

Instante em(const std::string& texto) { return *Iso8601::ler(texto); }

const Fuso& saoPaulo() {
    static const Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");
    return fuso;
}

// The comments holding markers, oldest first.
std::vector<Comentario> marcadores(const JiraEmMemoria& jira, const std::string& chave) {
    auto todos = jira.todosOsComentarios(chave);
    std::erase_if(todos, [](const Comentario& c) { return !Reserva::eReserva(c.texto); });
    return todos;
}

int quantas(const JiraEmMemoria& jira, const std::string& operacao) {
    const auto chamadas = jira.chamadas();
    return static_cast<int>(std::count_if(chamadas.begin(), chamadas.end(), [&](const auto& c) { return c.operacao == operacao; }));
}

Comentario comentario(std::string id, std::string texto) { return Comentario{.id = std::move(id), .texto = std::move(texto)}; }

std::string marca(const std::string& dono, const std::string& ate) { return "[ztv-reserva maquina=" + dono + " ate=" + ate + "]"; }

// A reservation comment around a marker, as another machine (another zone) writes it.
std::string reserva(const std::string& marcador) {
    return "Card reservado pelo zentrivo na máquina mac-02, agente codex-1 até 20/03 10:00. " + marcador;
}

TEST(Reserva, CommentTextAndOwnerNames) {
    const auto dono = DonoDaReserva::de("mac-01", "0F1E2D3C-4b5a-4000-8000-000000000000", "claude-1");
    EXPECT_EQ(dono.texto(), "mac-01~0f1e2d3c/claude-1");
    EXPECT_EQ(Reserva::texto(dono, em("2025-03-07T14:05:59-03:00"), saoPaulo()),
              "Card reservado pelo zentrivo na máquina mac-01, agente claude-1 até 07/03 14:05. "
              "[ztv-reserva maquina=mac-01~0f1e2d3c/claude-1 ate=2025-03-07T14:05:59-03:00]");
    EXPECT_EQ(Reserva::texto(dono, em("2025-03-07T14:05:00Z"), Fuso::utc()),
              "Card reservado pelo zentrivo na máquina mac-01, agente claude-1 até 07/03 14:05. "
              "[ztv-reserva maquina=mac-01~0f1e2d3c/claude-1 ate=2025-03-07T14:05:00Z]");

    // The marker's machine part is one run of non-blank characters whatever the host is called;
    // people still read the host name as it is.
    const struct {
        const char* host;
        const char* marca;
    } casos[] = {
        {"meu pc", "meu-pc~abcdef01"},        {"a]b[c", "a-b-c~abcdef01"},     {"lab/7", "lab-7~abcdef01"},
        {"t\tu\xC2\xA0v", "t-u-v~abcdef01"}, {"zw\xE2\x80\x8Bj\x01", "zwj~abcdef01"}, {"", "~abcdef01"},
        {"café~1", "café~1~abcdef01"},
    };
    for (const auto& caso : casos) {
        const auto d = DonoDaReserva::de(caso.host, "abcdef01-2345-4678-9abc-def012345678", "respostas");
        EXPECT_EQ(d.marca, caso.marca) << caso.host;
        const std::string texto = Reserva::texto(d, em("2025-03-07T14:05:00Z"), saoPaulo());
        EXPECT_TRUE(texto.starts_with("Card reservado pelo zentrivo na máquina " + std::string(caso.host) + ", agente respostas até"));
        const auto lidas = Reserva::reservas({comentario("1", texto)}, std::nullopt);
        ASSERT_EQ(lidas.size(), 1u) << caso.host;
        EXPECT_EQ(lidas[0].dono, d.texto());
    }
}

TEST(Reserva, ReadingMarkers) {
    const Instante r = em("2026-03-20T12:00:00Z");
    const std::vector<Comentario> comentarios = {
        comentario("100", reserva(marca("b/claude-1", "2026-03-20T13:00:00Z"))),
        comentario("99", reserva(marca("a/claude-1", "2026-03-20T10:00:00-03:00"))),
        comentario("abc", reserva(marca("d/x", "2026-03-20T13:00:00Z"))),                   // id not numeric
        comentario("+7", reserva(marca("e/x", "2026-03-20T12:00:00.250+0000"))),            // sign and fraction
        comentario("8", reserva(marca("f/x", "2026-03-20"))),                               // date only
        comentario("10", reserva("[ztv-reserva maquina=i x ate=2026-03-20T13:00:00Z]")),    // owner with a blank
        comentario("11", reserva(marca("j/x", "2026-03-21T12:00:00Z"))),                    // exactly at the horizon
        comentario("12", reserva(marca("k/x", "2026-03-21T12:00:01Z"))),                    // beyond it
        comentario("13", reserva(marca("l/x", "2026-03-20T11:55:00Z"))),                    // expiry + grace = reference
        comentario("14", reserva(marca("m/x", "2026-03-20T11:55:01Z")) + "\n"),             // outer blanks aside
        comentario("99999999999999999999", reserva(marca("n/x", "2026-03-20T13:00:00Z"))),  // beyond 64 bits
    };
    std::vector<std::string> donos;
    for (const auto& v : Reserva::reservas(comentarios, r)) donos.push_back(v.dono);
    EXPECT_EQ(donos, (std::vector<std::string>{"e/x", "j/x", "l/x", "m/x", "a/claude-1", "b/claude-1"}));
    donos.clear();
    for (const auto& v : Reserva::reservas(comentarios, std::nullopt)) donos.push_back(v.dono);
    EXPECT_EQ(donos, (std::vector<std::string>{"e/x", "j/x", "k/x", "l/x", "m/x", "a/claude-1", "b/claude-1"}));
    donos.clear();
    for (const auto& v : Reserva::ativas(comentarios, r)) donos.push_back(v.dono);
    EXPECT_EQ(donos, (std::vector<std::string>{"e/x", "j/x", "m/x", "a/claude-1", "b/claude-1"}));
    EXPECT_EQ(Reserva::reservas(comentarios, r)[0], (Reserva::Viva{"+7", "e/x", em("2026-03-20T12:00:00.250Z")}));
    EXPECT_EQ(Reserva::dono(comentarios, r), "e/x");
    EXPECT_EQ(Reserva::dono({}, r), std::nullopt);

    // The earlier of the two clocks decides.
    EXPECT_EQ(Reserva::referencia(r, r + 10min), r);
    EXPECT_EQ(Reserva::referencia(r, r - 10min), r - 10min);
    EXPECT_EQ(Reserva::referencia(r, std::nullopt), r);
}

// Only a comment that is a reservation as a whole holds a card; people's comments that quote
// one (copied with their own words, quoted, or a bare marker) hold nothing.
TEST(Reserva, OnlyAWholeReservationCommentCounts) {
    const Instante r = em("2026-03-20T12:00:00Z");
    const std::string m = marca("a/claude-1", "2026-03-20T13:00:00Z");
    const std::string inteira = reserva(m);
    const std::string textos[] = {
        m,
        "Vi isto: " + inteira,
        inteira + " Eu assumo daqui.",
        inteira + "\nEu assumo daqui.",
        "> " + inteira,
        "Eu assumo daqui.\n\n" + inteira,
        reserva(m) + " " + marca("c/x", "2026-03-20T13:00:00Z"),
        "Card reservado pelo zentrivo na máquina mac-02\nEu assumo, agente codex-1 até 20/03 10:00. " + m,
        "Card reservado pelo zentrivo na máquina mac-02, agente codex-1 até amanhã. " + m,
    };
    for (const auto& texto : textos) {
        EXPECT_TRUE(Reserva::reservas({comentario("5", texto)}, std::nullopt).empty()) << texto;
        EXPECT_EQ(Reserva::dono({comentario("5", texto)}, r), std::nullopt) << texto;
    }
    EXPECT_EQ(Reserva::dono({comentario("5", inteira)}, r), "a/claude-1");
}

// Two installations with one default host name, sharing one Jira and one clock.
struct DuasMaquinas : ::testing::Test {
    std::shared_ptr<RelogioDeTeste> relogio = std::make_shared<RelogioDeTeste>(em("2026-03-20T12:00:00Z"));
    JiraEmMemoria jira;
    const DonoDaReserva a = DonoDaReserva::de("debian", "11111111-0000-4000-8000-000000000000", "claude-1");
    const DonoDaReserva b = DonoDaReserva::de("debian", "22222222-0000-4000-8000-000000000000", "claude-1");
    const std::string chave = "AB-1";

    DuasMaquinas() {
        jira.card(CardDoJira{.chave = chave});
        jira.relogio(relogio);
    }

    bool reservar(const DonoDaReserva& dono) {
        return Reserva::reservar(jira, chave, dono, 90, relogio->agora(), 3s, *relogio);
    }
};

TEST_F(DuasMaquinas, AFreeCardIsReservedWithOneMarkerAfterTheSettleWait) {
    EXPECT_TRUE(reservar(a));
    EXPECT_EQ(relogio->esperas(), std::vector<std::chrono::milliseconds>{3s});
    const auto lidas = Reserva::reservas(marcadores(jira, chave), std::nullopt);
    ASSERT_EQ(lidas.size(), 1u);
    EXPECT_EQ(lidas[0].dono, "debian~11111111/claude-1");
    EXPECT_EQ(lidas[0].ate, em("2026-03-20T13:30:00Z"));
    EXPECT_EQ(Reserva::donoAtual(jira, chave, relogio->agora()), a.texto());
    EXPECT_NO_THROW(Reserva::conferir(jira, chave, a, relogio->agora()));

    // Holding it already: true again, nothing written, nothing extended.
    jira.esquecerChamadas();
    EXPECT_TRUE(reservar(a));
    EXPECT_EQ(quantas(jira, "comentar"), 0);
    EXPECT_EQ(marcadores(jira, chave).size(), 1u);
}

TEST_F(DuasMaquinas, SameHostNameDifferentInstallationsAreTwoOwners) {
    ASSERT_TRUE(reservar(a));
    jira.esquecerChamadas();
    // A live foreign marker refuses without writing.
    EXPECT_FALSE(reservar(b));
    EXPECT_EQ(quantas(jira, "comentar"), 0);
    EXPECT_TRUE(relogio->esperas().size() == 1u);  // only a's wait
    try {
        Reserva::conferir(jira, chave, b, relogio->agora());
        FAIL() << "sem Perdida";
    } catch (const Reserva::Perdida& p) {
        EXPECT_EQ(p.chave, chave);
    }
    // Releasing touches only one's own markers.
    Reserva::liberar(jira, chave, b);
    EXPECT_EQ(marcadores(jira, chave).size(), 1u);
    Reserva::liberar(jira, chave, a);
    EXPECT_TRUE(marcadores(jira, chave).empty());
    EXPECT_THROW(Reserva::conferir(jira, chave, a, relogio->agora()), Reserva::Perdida);
}

TEST_F(DuasMaquinas, AMarkerNotYetVisibleIsCaughtAfterTheWaitAndTheLargerIdLoses) {
    // Every new comment stays out of the next read of the card: b's first read misses a's
    // marker, its second read (after its own wait) sees it.
    jira.atraso(1);
    bool dentro = false;
    std::optional<bool> deB;
    relogio->aoEsperar([&](std::chrono::milliseconds) {
        if (std::exchange(dentro, true)) return;
        deB = reservar(b);
    });
    EXPECT_TRUE(reservar(a));
    EXPECT_EQ(deB, false);
    const auto restantes = Reserva::reservas(marcadores(jira, chave), std::nullopt);
    ASSERT_EQ(restantes.size(), 1u);
    EXPECT_EQ(restantes[0].dono, a.texto());
    EXPECT_EQ(restantes[0].id, "10001");
    EXPECT_EQ(quantas(jira, "apagarComentario"), 1);
}

TEST_F(DuasMaquinas, TheSmallerCommentIdWins) {
    // b writes its marker just before a writes its own.
    bool feito = false;
    std::optional<bool> deB;
    jira.antes([&](const JiraEmMemoria::Chamada& c) {
        if (c.operacao != "comentar" || std::exchange(feito, true)) return;
        deB = reservar(b);
    });
    EXPECT_FALSE(reservar(a));
    EXPECT_EQ(deB, true);
    const auto restantes = Reserva::reservas(marcadores(jira, chave), std::nullopt);
    ASSERT_EQ(restantes.size(), 1u);
    EXPECT_EQ(restantes[0].dono, b.texto());
}

TEST_F(DuasMaquinas, ExpiredMarkersAreTakenOverAndOnlyOwnStaleOnesDeleted) {
    const Instante agora = relogio->agora();
    // a foreign marker past its grace, one of a's own expired and one of a's beyond the horizon
    jira.comentario(chave, Reserva::texto(b, agora - 301s));
    jira.comentario(chave, Reserva::texto(a, agora - 1h));
    jira.comentario(chave, Reserva::texto(a, agora + 24h + 1s));
    EXPECT_TRUE(reservar(a));
    const auto restantes = Reserva::reservas(marcadores(jira, chave), std::nullopt);
    ASSERT_EQ(restantes.size(), 2u);
    EXPECT_EQ(restantes[0].dono, b.texto());  // others' markers are never deleted
    EXPECT_EQ(restantes[1].dono, a.texto());
    EXPECT_EQ(restantes[1].ate, agora + 90min);

    // A foreign marker still within its grace holds the card: the caller's stale markers go
    // all the same, while its live one that is not first stays (only a release removes it).
    const std::string outro = "AB-2";
    jira.card(CardDoJira{.chave = outro});
    jira.comentario(outro, Reserva::texto(b, agora - 299s));
    jira.comentario(outro, Reserva::texto(a, agora + 10min));
    jira.comentario(outro, Reserva::texto(a, agora - 1h));
    jira.esquecerChamadas();
    EXPECT_FALSE(Reserva::reservar(jira, outro, a, 90, agora, 3s, *relogio));
    EXPECT_EQ(quantas(jira, "comentar"), 0);
    std::vector<std::string> donos;
    for (const auto& v : Reserva::reservas(marcadores(jira, outro), std::nullopt)) donos.push_back(v.dono);
    EXPECT_EQ(donos, (std::vector<std::string>{b.texto(), a.texto()}));
    EXPECT_EQ(Reserva::donoAtual(jira, outro, agora), b.texto());
}

TEST_F(DuasMaquinas, APersonsCommentQuotingAReservationIsNeitherAHoldNorDeleted) {
    const Instante agora = relogio->agora();
    const std::string vivaCitada = "Copiei a reserva: " + Reserva::texto(a, agora + 1h) + "\nFico com o card.";
    const std::string velhaCitada = Reserva::texto(a, agora - 1h) + "\n\nIsto já venceu?";
    const std::string idViva = jira.comentario(chave, vivaCitada);
    const std::string idVelha = jira.comentario(chave, velhaCitada);
    EXPECT_EQ(Reserva::donoAtual(jira, chave, agora), std::nullopt);

    EXPECT_TRUE(reservar(b));   // the quoted live marker holds nothing
    EXPECT_FALSE(reservar(a));  // a's reserving deletes no quote as stale
    Reserva::liberar(jira, chave, a);
    Reserva::liberar(jira, chave, b);
    std::vector<std::string> restantes;
    for (const auto& c : jira.todosOsComentarios(chave)) restantes.push_back(c.id);
    EXPECT_EQ(restantes, (std::vector<std::string>{idViva, idVelha}));
}

TEST_F(DuasMaquinas, LivenessIsJudgedByTheEarlierOfTheTwoClocks) {
    const Instante agora = relogio->agora();
    jira.comentario(chave, Reserva::texto(b, agora - 6min));  // expired by the local clock
    // Jira's clock ten minutes behind: b's marker is still live there.
    jira.relogio(relogio, -10min);
    EXPECT_FALSE(reservar(a));
    EXPECT_EQ(Reserva::donoAtual(jira, chave, agora), b.texto());
    // Jira's clock ten minutes ahead: the local clock decides, and the marker is expired.
    jira.relogio(relogio, 10min);
    EXPECT_TRUE(reservar(a));
    EXPECT_EQ(Reserva::reservas(marcadores(jira, chave), std::nullopt).back().ate, agora + 90min);
}

TEST_F(DuasMaquinas, ReleaseAndFailures) {
    const auto c1 = DonoDaReserva::de("mac", "ab", "claude-1");
    const auto c10 = DonoDaReserva::de("mac", "ab", "claude-10");
    jira.comentario(chave, Reserva::texto(c1, relogio->agora()));
    jira.comentario(chave, Reserva::texto(c10, relogio->agora()));
    jira.esquecerChamadas();
    Reserva::liberar(jira, chave, c1);
    ASSERT_EQ(marcadores(jira, chave).size(), 1u);
    EXPECT_EQ(Reserva::reservas(marcadores(jira, chave), std::nullopt)[0].dono, c10.texto());

    // Nothing of the owner's: exactly one request, the read.
    jira.esquecerChamadas();
    Reserva::liberar(jira, chave, c1);
    EXPECT_EQ(jira.chamadas().size(), 1u);

    // A failed deletion is dropped; a failed read passes on.
    jira.falhar("apagarComentario", ErroDoJira(500, "falhou"));
    Reserva::liberar(jira, chave, c10);
    EXPECT_EQ(marcadores(jira, chave).size(), 1u);
    jira.falhar("comentarios", ErroDoJira(std::nullopt, "sem rede"));
    EXPECT_THROW(Reserva::liberar(jira, chave, c10), ErroDoJira);
    jira.falhar("comentarios", ErroDoJira(std::nullopt, "sem rede"));
    EXPECT_THROW(reservar(a), ErroDoJira);
    EXPECT_EQ(quantas(jira, "comentar"), 0);
}

TEST(DonosEmUso, OneHolderPerOwnerName) {
    DonosEmUso donos;
    {
        auto posse = donos.tomar("mac~ab/claude-1");
        ASSERT_TRUE(posse);
        EXPECT_FALSE(donos.tomar("mac~ab/claude-1"));
        EXPECT_TRUE(donos.tomar("mac~ab/claude-10"));
        EXPECT_TRUE(donos.emUso("mac~ab/claude-1"));
        auto movida = std::move(*posse);
        posse.reset();
        EXPECT_TRUE(donos.emUso("mac~ab/claude-1"));
    }
    EXPECT_FALSE(donos.emUso("mac~ab/claude-1"));
    EXPECT_TRUE(donos.tomar("mac~ab/claude-1"));
    EXPECT_EQ(&DonosEmUso::doProcesso(), &DonosEmUso::doProcesso());
}

TEST(DonosEmUso, OneLocalClaimPerCardAndMachine) {
    DonosEmUso donos;
    auto posse = donos.tomarCard("mac~ab", "APP-1");
    ASSERT_TRUE(posse);
    // Another slot of the machine skips the card; other machines and other cards are untouched,
    // and claims never hold owner names (nor the other way round).
    EXPECT_FALSE(donos.tomarCard("mac~ab", "APP-1"));
    EXPECT_TRUE(donos.tomarCard("mac~cd", "APP-1"));
    EXPECT_TRUE(donos.tomarCard("mac~ab", "APP-10"));
    EXPECT_FALSE(donos.emUso("mac~ab/APP-1"));
    auto dono = donos.tomar("mac~ab/APP-2");
    EXPECT_TRUE(donos.tomarCard("mac~ab", "APP-2"));
    posse.reset();
    EXPECT_TRUE(donos.tomarCard("mac~ab", "APP-1"));
}

}  // namespace
}  // namespace zentrivo
