#include "ApoioVisual.hpp"

#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Componentes/Selo.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace zentrivo::visual::teste {

namespace {

// Set before anything else runs, listing the tests included: no display, fixed font DPI and
// scale, so renderings are the same on every machine.
const bool ambientePronto = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_FONT_DPI", "96", 1);
    ::setenv("QT_SCALE_FACTOR", "1", 1);
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    ::unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    ::unsetenv("ZENTRIVO_APARENCIA");
    return true;
}();

// The offscreen platform says on every shown window that it cannot pass size hints on.
QtMessageHandler anterior = nullptr;
void filtrar(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
    if (texto.contains("does not support propagateSizeHints")) return;
    if (anterior) anterior(tipo, contexto, texto);
}

class Aplicativo : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char nome[] = "testes_visual";
        static char* argv[] = {nome, nullptr};
        anterior = qInstallMessageHandler(filtrar);
        app_ = std::make_unique<QApplication>(argc, argv);
        Fonte::registrar(pastaDasFontes());
        definirAparencia(Aparencia::clara);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* aplicativo = ::testing::AddGlobalTestEnvironment(new Aplicativo);

}  // namespace

std::string pastaDasFontes() { return std::string(ZENTRIVO_SHARE_DIR) + "/Recursos/Fontes"; }

QImage renderizar(QWidget& widget, QSize tamanho) {
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    if (widget.layout()) widget.layout()->activate();
    widget.resize(tamanho.isEmpty() ? widget.sizeHint() : tamanho);
    if (widget.layout()) widget.layout()->activate();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

unsigned pixel(const QImage& imagem, int x, int y) { return imagem.pixel(x, y); }
unsigned rgb(const QImage& imagem, int x, int y) { return imagem.pixel(x, y) & 0xFFFFFFu; }

void compararComReferencia(const QImage& obtida, const std::string& nome) {
    namespace fs = std::filesystem;
    fs::path referencia = fs::path(ZENTRIVO_FONTES_DIR) / "Tests" / "Visual" / "referencias" / (nome + ".png");
    QImage imagem = obtida.convertToFormat(QImage::Format_ARGB32);
    const char* atualizar = std::getenv("UPDATE_GOLDENS");
    if (atualizar && std::string(atualizar) == "1") {
        ASSERT_TRUE(imagem.save(QString::fromStdString(referencia.string())));
        return;
    }
    QImage esperada(QString::fromStdString(referencia.string()));
    ASSERT_FALSE(esperada.isNull()) << "no reference " << referencia << "; run with UPDATE_GOLDENS=1";
    esperada = esperada.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(imagem.size(), esperada.size()) << nome;
    QImage diferenca(imagem.size(), QImage::Format_ARGB32);
    diferenca.fill(Qt::white);
    long diferentes = 0;
    for (int y = 0; y < imagem.height(); ++y) {
        for (int x = 0; x < imagem.width(); ++x) {
            QRgb a = imagem.pixel(x, y), b = esperada.pixel(x, y);
            int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (d > 24) {
                ++diferentes;
                diferenca.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    long total = static_cast<long>(imagem.width()) * imagem.height();
    if (diferentes * 200 > total) {
        imagem.save(QString::fromStdString(nome + "-obtida.png"));
        diferenca.save(QString::fromStdString(nome + "-diferenca.png"));
        ADD_FAILURE() << nome << ": " << diferentes << " of " << total << " pixels differ; see " << nome
                      << "-diferenca.png in " << fs::current_path();
    }
}

QStringList textos(const QWidget& raiz) {
    QStringList r;
    for (const QWidget* w : raiz.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&raiz)) continue;
        if (auto* l = qobject_cast<const QLabel*>(w)) r << l->text();
        else if (auto* b = qobject_cast<const QAbstractButton*>(w)) r << b->text();
        else if (auto* s = dynamic_cast<const Selo*>(w)) r << s->texto();
    }
    return r;
}

}  // namespace zentrivo::visual::teste
