/*
 * Checks colour values, the token table and how the light or dark appearance is found. The colour
 * tests work on plain values: resolving, blending, hashing and lookup by key. The appearance tests
 * put a fake portal on the session bus, served from its own connection and thread, and call the
 * reader from the main thread; they are skipped when no session bus is connected. The test that
 * follows changes also writes the shared current appearance, so it sets a known value before its
 * steps and puts it back at the end.
 */
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <unordered_set>

namespace zentrivo::visual {
namespace {

TEST(CorTema, ResolvesToTheValueOfTheAppearanceAsOpaqueSrgb) {
    QColor clara = CorTema::marca.resolve(Aparencia::clara);
    // The light value is 0x14181E, that is 20, 24 and 30. Each channel is divided in float, as
    // fromRgbF takes it, so the comparison is exact.
    EXPECT_EQ(clara, QColor::fromRgbF(20 / 255.f, 24 / 255.f, 30 / 255.f, 1));
    EXPECT_EQ(clara, clara.convertTo(QColor::Rgb));  // already plain RGB: equality includes the colour model
    EXPECT_EQ(CorTema::marca.resolve(Aparencia::escura), QColor(244, 246, 248));
    // rgba() packs alpha into the top byte, so the leading FF is the check that the colour is
    // opaque.
    EXPECT_EQ(CorTema::acento.resolve(Aparencia::escura).rgba(), 0xFF8FD0DEu);
}

TEST(CorTema, BlendsEachChannelRoundingHalvesAwayFromZero) {
    struct Caso {
        CorTema a, b;
        double peso;
        CorTema esperada;
    };
    // peso is the share of a. In the fourth row 1 * 0.5 + 2 * 0.5 = 1.5 gives 2, which rounding to
    // even would give as well; only the fifth row tells the two apart. With a weight of 1.5, 255 *
    // 1.5 = 382.5 is cut to 255 and 255 * -0.5 = -127.5 is raised to 0.
    const Caso casos[] = {
        {CorTema::marca, CorTema::superficie, 0.86, {0x35383E, 0xD5D7DA}},  // blue 61.5 -> 62
        {CorTema::controle, CorTema::texto, 0.94, {0xE1E4E7, 0x2F353E}},
        {CorTema::erro, CorTema::texto, 0.86, {0x7A292A, 0xF1BDBA}},
        {{0x000001, 0x000001}, {0x000002, 0x000002}, 0.5, {0x000002, 0x000002}},
        {{0x000002, 0x020000}, {0x000003, 0x030000}, 0.5, {0x000003, 0x030000}},  // 2.5 -> 3, not even 2
        {CorTema::erro, CorTema::texto, 1, CorTema::erro},
        {CorTema::erro, CorTema::texto, 0, CorTema::texto},
        {{0xFFFFFF, 0}, {0, 0xFFFFFF}, 1.5, {0xFFFFFF, 0}},  // outside 0..1: channels kept in range
    };
    for (const auto& c : casos) {
        CorTema obtida = c.a.misturada(c.b, c.peso);
        EXPECT_EQ(obtida.claro, c.esperada.claro) << std::hex << c.a.claro << " " << c.b.claro << " " << c.peso;
        EXPECT_EQ(obtida.escuro, c.esperada.escuro) << std::hex << c.a.escuro << " " << c.b.escuro << " " << c.peso;
    }
}

TEST(Tokens, HoldFortyColoursUnderTheirKeys) {
    const auto& cores = Tokens::cores();
    // The count of distinct colours at the end of this test is worked out from these 40, so
    // nothing after this makes sense if it is wrong.
    ASSERT_EQ(cores.size(), 40u);
    EXPECT_EQ(Tokens::cor("acento-fundo"), (CorTema{0xE3F2F5, 0x14343C}));
    EXPECT_EQ(Tokens::cor("modelo-1"), CorTema::modelo1);
    EXPECT_EQ(Tokens::cor("serie-8"), (CorTema{0x5A6E00, 0xC5D67A}));
    EXPECT_EQ(Tokens::cor("linha-funcional"), (CorTema{0x7E8B99, 0x6A7A8C}));
    EXPECT_EQ(Tokens::cor("sucesso-vivo"), (CorTema{0x2F8F6A, 0x5FBF95}));
    EXPECT_EQ(Tokens::cor("texto"), (CorTema{0x14181E, 0xF4F6F8}));
    // Keys match exactly, hyphen and case included; a key that is not there gives an empty result,
    // not some default colour.
    for (const char* ausente : {"acentoFundo", "Acento", "modelo1", "", "serie-9"}) EXPECT_FALSE(Tokens::cor(ausente)) << ausente;

    // Different names, equal values: equal colours with equal hashes.
    EXPECT_EQ(CorTema::controle, CorTema::divisor);
    EXPECT_EQ(CorTema::borda, CorTema::linha);
    EXPECT_EQ(CorTema::marca, CorTema::texto);
    // Equal colours must hash alike, or the unordered_set below would count them as different.
    EXPECT_EQ(std::hash<CorTema>{}(CorTema::acento), std::hash<CorTema>{}(CorTema::serie1));
    // The light and dark values are not interchangeable: the same two numbers swapped make another
    // colour.
    EXPECT_NE(CorTema::acento, (CorTema{CorTema::acento.escuro, CorTema::acento.claro}));
    std::unordered_set<CorTema> distintas;
    for (const auto& [chave, cor] : cores) {
        // Values are plain 0xRRGGBB and resolve adds the opacity, so the top byte has to stay
        // zero.
        EXPECT_EQ(cor.claro >> 24, 0u) << chave;
        EXPECT_EQ(cor.escuro >> 24, 0u) << chave;
        distintas.insert(cor);
    }
    // Each of the three pairs loses one entry and the group of three loses two: 3 + 2 = 5 fewer
    // than the 40 keys.
    EXPECT_EQ(distintas.size(), 40u - 5u);  // controle=divisor, borda=linha, marca=texto, acento=modelo-1=serie-1

    EXPECT_EQ(Tokens::raios().size(), 5u);
    EXPECT_EQ(Tokens::raios().at("pilula"), 999);
    EXPECT_EQ(Tokens::raios().at("card"), Raio::card);
    // Only the product is fixed here: one factor may change if the other makes up for it.
    EXPECT_DOUBLE_EQ(Tokens::tituloTamanho * Tokens::tituloTracking, -0.65);
}

// The desktop portal's Settings interface as the portal answers: ReadOne gives the value in one
// variant; a portal older than ReadOne answers Read only, with the value wrapped twice.
class PortalFalso : public QDBusVirtualObject {
public:
    // leUm knows only ReadOne and soLe only Read, both with the number; texto answers ReadOne with
    // a string where the reader expects a number.
    enum class Modo { leUm, soLe, texto };
    PortalFalso(Modo modo, uint valor) : modo_(modo), valor_(valor) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& pedido, const QDBusConnection& conexao) override {
        // Returning false leaves the message unhandled, so Qt answers the caller itself.
        if (pedido.interface() != "org.freedesktop.portal.Settings") return false;
        QList<QVariant> args = pedido.arguments();
        // The size is tested first, so the two arguments are read only when both exist.
        bool chaveCerta = args.size() == 2 && args[0].toString() == "org.freedesktop.appearance" &&
                          args[1].toString() == "color-scheme";
        QDBusMessage resposta;
        if (!chaveCerta) {
            resposta = pedido.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such key");
        } else if (pedido.member() == "ReadOne" && modo_ != Modo::soLe) {
            QVariant v = modo_ == Modo::texto ? QVariant(QString("dark")) : QVariant(valor_);
            // The QDBusVariant is what makes the reply travel as a D-Bus variant; a bare QVariant
            // would be sent as the plain number or string inside it.
            resposta = pedido.createReply(QVariant::fromValue(QDBusVariant(v)));
        } else if (pedido.member() == "Read" && modo_ == Modo::soLe) {
            QDBusVariant dentro{QVariant(valor_)};
            resposta = pedido.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(dentro))));
        } else {
            resposta = pedido.createErrorReply(QDBusError::UnknownMethod, "no such method");
        }
        // The reply is sent by hand, because the return value only says that the message was
        // handled. Each branch above must therefore have filled resposta.
        conexao.send(resposta);
        return true;
    }

private:
    Modo modo_;
    // Not used in texto mode.
    uint valor_;
};

// Serves a PortalFalso under a name of this process on its own connection and thread, so the
// blocking call of the reader is answered while the main thread waits.
class PortalNoBarramento {
public:
    // The object moves to linha_ and the thread starts before anything is registered, so calls are
    // handled there from the first one on. Handled on the main thread, a call would wait for the
    // very thread that is blocked on its answer.
    PortalNoBarramento(PortalFalso::Modo modo, uint valor)
        : conexao_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal-falso")), objeto_(modo, valor) {
        // The process id keeps test runs that share a session bus from claiming the same name.
        servico_ = QString("org.zentrivo.teste.p%1").arg(::getpid());
        objeto_.moveToThread(&linha_);
        linha_.start();
        conexao_.registerService(servico_);
        conexao_.registerVirtualObject("/org/freedesktop/portal/desktop", &objeto_);
    }
    // The order matters: first no more calls can come in, then the object leaves its thread while
    // that thread still runs events, then the thread ends. Destroying a QThread that is still
    // running aborts the program.
    ~PortalNoBarramento() {
        conexao_.unregisterObject("/org/freedesktop/portal/desktop");
        conexao_.unregisterService(servico_);
        // Back to this thread before it is destroyed here.
        QThread* aqui = QThread::currentThread();
        // An object can only be moved away by the thread it lives in, so the move is run there,
        // and the blocking call waits until it is done.
        QMetaObject::invokeMethod(&objeto_, [this, aqui] { objeto_.moveToThread(aqui); }, Qt::BlockingQueuedConnection);
        linha_.quit();
        linha_.wait();
        // Frees the connection name; without it the next instance would be handed this same
        // connection instead of a new one.
        QDBusConnection::disconnectFromBus("portal-falso");
    }
    const QString& servico() const { return servico_; }

    // The portal's signal that a setting changed.
    void mudar(uint valor) {
        // Only the signal carries the new value and valor_ stays as it was, so a follower that
        // read the setting again would still get the old number.
        QDBusMessage sinal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                        "org.freedesktop.portal.Settings", "SettingChanged");
        sinal << QString("org.freedesktop.appearance") << QString("color-scheme")
              << QVariant::fromValue(QDBusVariant(QVariant(valor)));
        ASSERT_TRUE(conexao_.send(sinal));
    }

private:
    QDBusConnection conexao_;
    QThread linha_;
    PortalFalso objeto_;
    QString servico_;
};

TEST(Aparencia, ReadsTheDesktopColourSchemeFromThePortal) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    struct Caso {
        PortalFalso::Modo modo;
        uint valor;
        std::optional<Aparencia> esperada;
    };
    const Caso casos[] = {
        {PortalFalso::Modo::leUm, 1, Aparencia::escura},
        {PortalFalso::Modo::leUm, 2, Aparencia::clara},
        {PortalFalso::Modo::leUm, 0, std::nullopt},  // no preference: the palette decides
        {PortalFalso::Modo::leUm, 7, std::nullopt},
        {PortalFalso::Modo::soLe, 1, Aparencia::escura},
        {PortalFalso::Modo::texto, 1, std::nullopt},
    };
    for (const auto& c : casos) {
        // A new portal for each case; its destructor gives back the name and the connection before
        // the next one asks for them.
        PortalNoBarramento portal(c.modo, c.valor);
        EXPECT_EQ(aparenciaDoPortal(QDBusConnection::sessionBus(), portal.servico()), c.esperada)
            << static_cast<int>(c.modo) << " " << c.valor;
    }
    // A name that nobody owns gives no value, just like a portal without a preference.
    EXPECT_EQ(aparenciaDoPortal(QDBusConnection::sessionBus(), "org.zentrivo.teste.ninguem"), std::nullopt);
}

TEST(Aparencia, FollowsTheDesktopWhenItsSchemeChanges) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    PortalNoBarramento portal(PortalFalso::Modo::leUm, 2);
    SeguidorDaAparencia seguidor(QDBusConnection::sessionBus(), portal.servico());
    ASSERT_TRUE(seguidor.ativo());
    definirAparencia(Aparencia::clara);
    // The steps expect dark, light, dark, light, starting from light. Each one has to flip the
    // appearance, so a wait cannot pass on the value left by the step before.
    struct Passo {
        uint valor;
        Aparencia esperada;
    };
    // 0 is "no preference": the application's palette (light offscreen) decides.
    for (Passo passo : {Passo{1, Aparencia::escura}, Passo{0, Aparencia::clara}, Passo{1, Aparencia::escura},
                        Passo{2, Aparencia::clara}}) {
        portal.mudar(passo.valor);
        // The signal arrives through the event loop, which qWaitFor keeps running for up to 5000
        // ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return aparenciaAtual() == passo.esperada; }, 5000)) << passo.valor;
    }
    definirAparencia(Aparencia::clara);
}

TEST(Aparencia, FallsBackToThePalettesWindowLightness) {
    QPalette escura(QColor(30, 30, 30));
    // Window is set explicitly, so the result does not hang on the shades Qt derives from the
    // button colour given to the constructor.
    escura.setColor(QPalette::Window, QColor(0x20, 0x22, 0x25));
    QPalette clara;
    clara.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    EXPECT_EQ(aparenciaDaPaleta(escura), Aparencia::escura);
    EXPECT_EQ(aparenciaDaPaleta(clara), Aparencia::clara);
}

}  // namespace
}  // namespace zentrivo::visual
