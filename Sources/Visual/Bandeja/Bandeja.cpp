/*
 * Finds out whether a tray host is on the session bus, wraps the system tray icon and draws its
 * image. The bus watch has three sources that may answer (a registration, the reply to a query and
 * a deadline); they all end in one method, which reports the first result and silences the rest.
 * The drawing functions keep no state: shade and pending mark come in as arguments.
 */
#include "Visual/Bandeja/Bandeja.hpp"

#include "Visual/Componentes/Orbita.hpp"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace zentrivo::visual {

VigiaDoBarramento::VigiaDoBarramento(QDBusConnection barramento, QString servico, std::chrono::milliseconds limite, QObject* pai)
    : VigiaDaBandeja(pai), barramento_(std::move(barramento)), servico_(std::move(servico)), limite_(limite) {}

VigiaDoBarramento::~VigiaDoBarramento() = default;

void VigiaDoBarramento::aoFicarPronta(std::function<void(bool host)> pronta) {
    pronta_ = std::move(pronta);
    if (!barramento_.isConnected()) {
        // No session bus: no watcher can come; made at once for the XEmbed tray.
        QTimer::singleShot(0, this, [this] { terminar(false); });
        return;
    }
    // Watch first, then ask: a watcher starting in between is seen by one of the two.
    vigia_ = new QDBusServiceWatcher(servico_, barramento_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(vigia_, &QDBusServiceWatcher::serviceRegistered, this, [this] { terminar(true); });
    prazo_ = new QTimer(this);
    prazo_->setSingleShot(true);
    connect(prazo_, &QTimer::timeout, this, [this] { terminar(false); });
    prazo_->start(limite_);
    // Answered asynchronously: the GUI thread never waits on the bus here.
    QDBusMessage pergunta =
        QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
    pergunta << servico_;
    // The slot is looked up by its text, so the signature must stay `respondeu(bool)`. An error
    // reply does not reach it; the deadline then gives the answer.
    barramento_.callWithCallback(pergunta, this, SLOT(respondeu(bool)));
}

// A false reply settles nothing, since the service may still register before the deadline.
void VigiaDoBarramento::respondeu(bool existe) {
    if (existe) terminar(true);
}

// An empty `pronta_` means the answer was already given. It is cleared before the call, so a late
// signal or reply returns at the first line. Timer and watcher are null when there was no bus.
void VigiaDoBarramento::terminar(bool host) {
    if (!pronta_) return;
    auto pronta = std::move(pronta_);
    pronta_ = nullptr;
    if (prazo_) prazo_->stop();
    if (vigia_) vigia_->setWatchMode({});
    pronta(host);
}

ItemDoSistema::ItemDoSistema(QObject* pai) : ItemDaBandeja(pai), icone_(new QSystemTrayIcon(this)) {
    connect(icone_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason razao) {
        if (razao == QSystemTrayIcon::Trigger) emit clicado();
    });
}

ItemDoSistema::~ItemDoSistema() = default;

void ItemDoSistema::definirIcone(const QIcon& icone) { icone_->setIcon(icone); }
void ItemDoSistema::definirDica(const QString& dica) { icone_->setToolTip(dica); }
// The tray icon does not take ownership of the menu, so the caller must keep it alive.
void ItemDoSistema::definirMenu(QMenu* menu) { icone_->setContextMenu(menu); }
void ItemDoSistema::mostrar() { icone_->show(); }

// The desktop is a colon-separated list and a whole entry must match: "ubuntu:GNOME" gives true
// even with a light appearance, "KDE" leaves the choice to `aparenciaEscura`.
bool imagemClara(bool aparenciaEscura, const QString& desktop) {
    return aparenciaEscura || desktop.split(':').contains("GNOME", Qt::CaseInsensitive);
}

QImage imagemDoRotulo(bool clara, bool pendente) {
    QImage imagem = Orbita::imagemDaBandeja();
    if (imagem.isNull()) imagem = QImage(36, 36, QImage::Format_ARGB32_Premultiplied);
    imagem = imagem.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (imagem.isNull()) return imagem;
    const QColor tinta = clara ? QColor(0xF4, 0xF6, 0xF8) : QColor(0x14, 0x18, 0x1E);
    QPainter p(&imagem);
    p.setRenderHint(QPainter::Antialiasing);
    // The mark keeps its shape (its alpha) in the chosen shade.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(imagem.rect(), tinta);
    if (pendente) {
        // A badge at the lower right, with a clear ring around it so it reads on the mark.
        const QRectF badge(21, 21, 15, 15);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The ring spans 19 to 38 on both axes, so a 36-pixel image cuts it off at the right and
        // lower edges.
        p.drawEllipse(badge.adjusted(-2, -2, 2, 2));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(tinta);
        p.drawEllipse(badge);
        // The arrow pointing down, punched out of the badge.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear mode ignores the colour; the pen matters for its width and round ends.
        QPen caneta(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(caneta);
        p.setBrush(Qt::NoBrush);
        // With the centre at 28.5, the shaft runs from y 24.5 to 32 and the head joins it there
        // from x 25 and 32.
        QPointF c = badge.center();
        p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 3.5));
        QPainterPath ponta;
        ponta.moveTo(c.x() - 3.5, c.y());
        ponta.lineTo(c.x(), c.y() + 3.5);
        ponta.lineTo(c.x() + 3.5, c.y());
        p.drawPath(ponta);
    }
    p.end();
    // Set after painting, so the coordinates above count real pixels; 36 pixels then show as 18
    // logical ones.
    imagem.setDevicePixelRatio(2);
    return imagem;
}

QIcon iconeDoRotulo(bool clara, bool pendente) {
    QIcon imagem(QPixmap::fromImage(imagemDoRotulo(clara, pendente)));
    // A theme icon would take precedence over the drawn image and hide the badge, so the pending
    // state skips the theme.
    if (pendente) return imagem;
    return QIcon::fromTheme(nomeDoIconeSimbolico, imagem);
}

}  // namespace zentrivo::visual
