#include "ApoioVisual.hpp"
#include "Bancada.hpp"
#include "Retratos.hpp"

#include "Visual/Bandeja/RotuloNativo.hpp"
#include "Visual/Componentes/Orbita.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <cstdlib>

#include <unistd.h>

namespace zentrivo::visual {
namespace {

using namespace teste;

TEST(ImagemDoRotulo, ShadeAndBadge) {
    for (bool clara : {true, false}) {
        SCOPED_TRACE(clara);
        QImage sem = imagemDoRotulo(clara, false);
        QImage com = imagemDoRotulo(clara, true);
        EXPECT_EQ(sem.size(), QSize(36, 36));
        EXPECT_EQ(sem.devicePixelRatio(), 2.0);
        // Opaque pixels are in the chosen shade.
        QColor canto = sem.pixelColor(6, 6);
        ASSERT_EQ(canto.alpha(), 255);
        EXPECT_EQ(canto.lightness() > 128, clara);
        // The badge changes pixels only in the lower right corner.
        int diferentes = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x)
                if (sem.pixel(x, y) != com.pixel(x, y)) {
                    ++diferentes;
                    EXPECT_TRUE(x >= 18 && y >= 18) << x << "," << y;
                }
        EXPECT_GT(diferentes, 40);
        EXPECT_EQ(qAlpha(com.pixel(34, 28)), 255);  // the badge's edge
        EXPECT_LT(qAlpha(com.pixel(28, 32)), 40);   // the arrow punched out
    }
    // The four images, four times their size, on the grey of a panel.
    QImage folha(4 * 36 * 4, 36 * 4, QImage::Format_ARGB32);
    folha.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&folha);
    int x = 0;
    for (bool clara : {false, true})
        for (bool pendente : {false, true}) {
            QImage i = imagemDoRotulo(clara, pendente);
            i.setDevicePixelRatio(1);
            p.drawImage(QRect(x, 0, 144, 144), i);
            x += 144;
        }
    p.end();
    compararComReferencia(folha, "rotulo-da-bandeja");
    // The symbolic theme icon is only asked for without a badge.
    EXPECT_EQ(iconeDoRotulo(true, true).name(), QString());
}

TEST(ImagemDoRotulo, ShippedSymbolicIconIsTheFilledMark) {
    QString caminho = QString(ZENTRIVO_FONTES_DIR) + "/Sources/Visual/Recursos/Icones/" + nomeDoIconeSimbolico + ".svg";
    std::string svg = Marca::simbolico();
    if (std::getenv("UPDATE_GOLDENS")) {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(svg + "\n"));
    }
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), svg + "\n");
    // Drawn at 36 pixels it covers what the fallback image covers.
    QSvgRenderer leitor(QByteArray::fromStdString(svg));
    ASSERT_TRUE(leitor.isValid());
    QImage desenhada(36, 36, QImage::Format_ARGB32_Premultiplied);
    desenhada.fill(Qt::transparent);
    QPainter p(&desenhada);
    leitor.render(&p);
    p.end();
    QImage esperada = imagemDoRotulo(false, false);
    int diferentes = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x)
            if (std::abs(qAlpha(desenhada.pixel(x, y)) - qAlpha(esperada.pixel(x, y))) > 96) ++diferentes;
    EXPECT_LT(diferentes, 20);
}

TEST(ImagemDoRotulo, ShadeFollowsTheAppearanceAndGnome) {
    EXPECT_FALSE(imagemClara(false, "KDE"));
    EXPECT_TRUE(imagemClara(true, "KDE"));
    EXPECT_TRUE(imagemClara(false, "ubuntu:GNOME"));
    EXPECT_TRUE(imagemClara(false, "GNOME-Classic:GNOME"));
    EXPECT_FALSE(imagemClara(false, "XFCE"));
    EXPECT_FALSE(imagemClara(false, ""));
}

// A service name of this process on the session bus, standing in for the watcher.
class BarramentoDeTeste : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        servico = QString("org.zentrivo.teste.vigia%1").arg(::getpid());
    }
    void TearDown() override {
        if (registrado) QDBusConnection::sessionBus().unregisterService(servico);
    }
    void registrar() { registrado = QDBusConnection::sessionBus().registerService(servico); }

    QString servico;
    bool registrado = false;
};

TEST_F(BarramentoDeTeste, WatcherAnswersOnceWhenTheHostComesOrTheWaitEnds) {
    std::vector<bool> respostas;
    {
        SCOPED_TRACE("the host comes while waiting");
        VigiaDoBarramento vigia(QDBusConnection::sessionBus(), servico, std::chrono::seconds(20));
        vigia.aoFicarPronta([&](bool host) { respostas.push_back(host); });
        QCoreApplication::processEvents();
        EXPECT_TRUE(respostas.empty());
        registrar();
        ASSERT_TRUE(registrado);
        QTRY_COMPARE_WITH_TIMEOUT(respostas.size(), 1u, 20000);
        EXPECT_TRUE(respostas[0]);
    }
    {
        SCOPED_TRACE("the host was already there");
        respostas.clear();
        VigiaDoBarramento vigia(QDBusConnection::sessionBus(), servico, std::chrono::seconds(20));
        vigia.aoFicarPronta([&](bool host) { respostas.push_back(host); });
        QTRY_COMPARE_WITH_TIMEOUT(respostas.size(), 1u, 20000);
        EXPECT_TRUE(respostas[0]);
    }
    {
        SCOPED_TRACE("no host: made anyway when the wait ends");
        respostas.clear();
        VigiaDoBarramento vigia(QDBusConnection::sessionBus(), servico + "x", std::chrono::milliseconds(0));
        vigia.aoFicarPronta([&](bool host) { respostas.push_back(host); });
        QTRY_COMPARE_WITH_TIMEOUT(respostas.size(), 1u, 20000);
        EXPECT_FALSE(respostas[0]);
        QCoreApplication::processEvents();
        EXPECT_EQ(respostas.size(), 1u);
    }
}

TEST(VigiaDoBarramento, WithoutABusTheItemIsMadeAtOnce) {
    QDBusConnection nenhum = QDBusConnection::connectToBus("unix:path=/nonexistent/zentrivo", "nenhum");
    std::vector<bool> respostas;
    VigiaDoBarramento vigia(nenhum, VigiaDoBarramento::servicoPadrao);
    vigia.aoFicarPronta([&](bool host) { respostas.push_back(host); });
    QTRY_COMPARE_WITH_TIMEOUT(respostas.size(), 1u, 20000);
    EXPECT_FALSE(respostas[0]);
    QDBusConnection::disconnectFromBus("nenhum");
}

// The watcher's answer given by the test.
class VigiaManual final : public VigiaDaBandeja {
public:
    void aoFicarPronta(std::function<void(bool)> pronta) override { pronta_ = std::move(pronta); }
    void responder(bool host) { pronta_(host); }

private:
    std::function<void(bool)> pronta_;
};

// Records what the controller gives the platform's item.
class ItemFalso final : public ItemDaBandeja {
public:
    void definirIcone(const QIcon& i) override { icones.push_back(i.pixmap(QSize(18, 18), 2.0).toImage()); }
    void definirDica(const QString& d) override { dica = d; }
    void definirMenu(QMenu* m) override { menu = m; }
    void mostrar() override { mostrado = true; }
    void clicar() { emit clicado(); }

    std::vector<QImage> icones;
    QString dica;
    QMenu* menu = nullptr;
    bool mostrado = false;
};

struct Rotulo {
    Bancada bancada;
    AtualizacaoFalsa atualizacao;
    PedidoDeJanela pedido;
    int janelas = 0;
    int fechamentos = 0;
    VigiaManual* vigia = nullptr;
    ItemFalso* item = nullptr;
    std::unique_ptr<RotuloNativo> rotulo;

    explicit Rotulo(bool pedidoNaPartida = false) {
        if (pedidoNaPartida) pedido.pedir();
        auto v = std::make_unique<VigiaManual>();
        vigia = v.get();
        rotulo = std::make_unique<RotuloNativo>(
            *bancada.modelo, &atualizacao, pedido,
            AcoesDoMenu{.fecharApp = [this] { ++fechamentos; }, .mostrarJanela = [this] { ++janelas; }}, std::move(v), [this] {
                auto i = std::make_unique<ItemFalso>();
                item = i.get();
                return i;
            });
    }
    QStringList menu() const {
        QStringList r;
        for (QAction* a : rotulo->menu()->actions()) r << (a->isSeparator() ? QString("--") : a->text());
        return r;
    }
};

TEST(RotuloNativo, ServesTheWindowRequestLeftBeforeItAndIgnoresStraySignals) {
    Rotulo r(true);
    EXPECT_EQ(r.janelas, 1);
    EXPECT_FALSE(r.pedido.pendente());
    emit r.pedido.pedido();  // a signal with nothing pending opens nothing
    EXPECT_EQ(r.janelas, 1);
    r.pedido.pedir();
    r.pedido.pedir();
    EXPECT_EQ(r.janelas, 3);

    Rotulo semPedido;
    EXPECT_EQ(semPedido.janelas, 0);
}

TEST(RotuloNativo, ItemIsMadeOnlyOnceTheWatcherAnswers) {
    Rotulo r;
    EXPECT_EQ(r.rotulo->item(), nullptr);
    r.vigia->responder(false);
    ASSERT_NE(r.item, nullptr);
    EXPECT_TRUE(r.item->mostrado);
    EXPECT_EQ(r.item->dica, "Velquora Zentrivo");
    EXPECT_EQ(r.item->menu, r.rotulo->menu());
    ASSERT_EQ(r.item->icones.size(), 1u);

    // An update pending redraws the image with its badge; none takes it away.
    r.atualizacao.definirPendente(Pendente{.versao = "1.5.0", .quando = as(10, 0)});
    ASSERT_EQ(r.item->icones.size(), 2u);
    EXPECT_NE(r.item->icones[1], r.item->icones[0]);
    r.atualizacao.definirPendente(std::nullopt);
    ASSERT_EQ(r.item->icones.size(), 3u);
    EXPECT_EQ(r.item->icones[2], r.item->icones[0]);
}

TEST(RotuloNativo, ContextMenuHasThePanelsRowsKeptCurrentWithNamesEscaped) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Rotulo r;
    r.vigia->responder(true);
    EXPECT_EQ(r.menu(), (QStringList{"Entre no Velquora", "--", "Entrar no Velquora", QString::fromUtf8("Procurar atualização"),
                                     "--", "Fechar o app"}));
    r.bancada.abrir(true, true, {.retrato = retratoBase()}, "Ana & Bia");
    r.atualizacao.definirPendente(Pendente{.versao = "1.5.0", .quando = as(10, 0)});
    EXPECT_EQ(r.menu(), (QStringList{QString::fromUtf8("Em operação — mac-a · APP"), "--",
                                     QString::fromUtf8("Abrir o Zentrivo — Ana && Bia"),
                                     QString::fromUtf8("Instalar agora — Versão 1.5.0 instala em 20 de nov. de 2026, 10:00"),
                                     "Adiar um dia", "--", "Fechar o app"}));
    // A menu row runs the panel's action: "Abrir o Zentrivo" fronts the window.
    r.rotulo->menu()->actions()[2]->trigger();
    EXPECT_EQ(r.janelas, 2);  // shown, then the request it left served
    r.rotulo->menu()->actions().last()->trigger();
    EXPECT_EQ(r.fechamentos, 1);
    QLocale::setDefault(QLocale::c());
}

TEST(RotuloNativo, ClickOpensThePanelByThePointerAndClosesIt) {
    Rotulo r;
    r.vigia->responder(true);
    r.item->clicar();
    ASSERT_NE(r.rotulo->painel(), nullptr);
    QPointer<MenuNativo> painel = r.rotulo->painel();
    EXPECT_TRUE(painel->isVisible());
    EXPECT_EQ(painel->windowType(), Qt::Popup);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(painel->geometry()));
    EXPECT_EQ(painel->painel()->situacao().texto, "Entre no Velquora");
    // It follows the model while open.
    r.bancada.abrir(true, true, {.retrato = retratoBase()});
    EXPECT_EQ(painel->painel()->situacao().texto, QString::fromUtf8("Em operação").toStdString());
    QTest::keyClick(painel, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(painel.isNull(), 20000);
    EXPECT_EQ(r.rotulo->painel(), nullptr);

    // An account row closes it.
    r.item->clicar();
    painel = r.rotulo->painel();
    ASSERT_NE(painel, nullptr);
    QTest::mouseClick(painel->painel()->linhas()[0], Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(painel.isNull(), 20000);
    EXPECT_EQ(r.janelas, 2);
}

}  // namespace
}  // namespace zentrivo::visual
