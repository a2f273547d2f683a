#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QSystemTrayIcon;
class QTimer;

namespace zentrivo::visual {

// Tells once when a status-bar host may be there, so the item is made only then.
class VigiaDaBandeja : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts watching; `pronta` runs once, on this thread: true when a host is on the bus,
    // false when the wait ran out (or there is no bus) and the item is to be made anyway.
    virtual void aoFicarPronta(std::function<void(bool host)> pronta) = 0;
};

// Watches the session bus for the StatusNotifierItem watcher. Qt remembers its first answer
// to "is there a tray?" for the whole process: asked before the desktop's panel is up (a
// start at login), the program would never get an item. So the item waits for the watcher's
// name, at most `limite`, and is then made anyway (the XEmbed tray needs no watcher).
class VigiaDoBarramento final : public VigiaDaBandeja {
    Q_OBJECT

public:
    static constexpr const char* servicoPadrao = "org.kde.StatusNotifierWatcher";
    static constexpr std::chrono::milliseconds limitePadrao{30000};

    explicit VigiaDoBarramento(QDBusConnection barramento, QString servico = servicoPadrao,
                               std::chrono::milliseconds limite = limitePadrao, QObject* pai = nullptr);
    ~VigiaDoBarramento() override;

    void aoFicarPronta(std::function<void(bool host)> pronta) override;

private slots:
    void respondeu(bool existe);

private:
    void terminar(bool host);

    QDBusConnection barramento_;
    QString servico_;
    std::chrono::milliseconds limite_;
    std::function<void(bool)> pronta_;
    QDBusServiceWatcher* vigia_ = nullptr;
    QTimer* prazo_ = nullptr;
};

// The platform's status-bar item.
class ItemDaBandeja : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void definirIcone(const QIcon& icone) = 0;
    // A constant text of ours (hosts may read it as markup).
    virtual void definirDica(const QString& dica) = 0;
    // The context menu; not owned.
    virtual void definirMenu(QMenu* menu) = 0;
    virtual void mostrar() = 0;

signals:
    // A primary click (or Activate from the host).
    void clicado();
};

// The item through QSystemTrayIcon (a StatusNotifierItem where a watcher is, XEmbed on X11).
class ItemDoSistema final : public ItemDaBandeja {
    Q_OBJECT

public:
    explicit ItemDoSistema(QObject* pai = nullptr);
    ~ItemDoSistema() override;

    void definirIcone(const QIcon& icone) override;
    void definirDica(const QString& dica) override;
    void definirMenu(QMenu* menu) override;
    void mostrar() override;

private:
    QSystemTrayIcon* icone_;
};

using FabricaDoItem = std::function<std::unique_ptr<ItemDaBandeja>()>;

// The fallback image's shade: light (for a dark bar) when the desktop's appearance is dark,
// and always on GNOME, whose top bar is dark in both appearances. `desktop` is
// XDG_CURRENT_DESKTOP.
bool imagemClara(bool aparenciaEscura, const QString& desktop);

// The status-bar image, 36 x 36 pixels at scale 2: the filled mark in one shade (light or
// dark) and, while an update waits, a small arrow-in-circle badge at the lower right.
QImage imagemDoRotulo(bool clara, bool pendente);

// The icon given to the item: the themed symbolic icon (hosts recolour it like their own)
// with the image above as its fallback; while an update waits, only the image with its badge.
QIcon iconeDoRotulo(bool clara, bool pendente);

// The icon theme's name of the symbolic icon.
inline constexpr const char* nomeDoIconeSimbolico = "br.com.brelvanto.velquora.zentrivo-symbolic";

}  // namespace zentrivo::visual
