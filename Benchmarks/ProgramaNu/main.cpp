// The yardstick of the application's start-up and idle costs: a bare Qt Widgets program with
// one window and one status-bar icon, nothing else. Ends on SIGTERM like any Qt program.

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap imagem(36, 36);
    imagem.fill(Qt::transparent);
    {
        QPainter p(&imagem);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.drawEllipse(imagem.rect().adjusted(4, 4, -4, -4));
    }
    QSystemTrayIcon icone{QIcon(imagem)};
    icone.setToolTip("Programa nu");
    icone.show();

    QWidget janela;
    janela.setWindowTitle("Programa nu");
    janela.resize(1280, 860);
    janela.show();
    return QApplication::exec();
}
