#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

namespace zentrivo::visual {

// The desktop's light or dark appearance, which picks one of the two values of every themed
// colour when it is drawn.
enum class Aparencia { clara, escura };

// The appearance every drawing uses now. Starts light; the program sets it once at start-up
// from `aparenciaDoDesktop()`, tests and screenshots set it directly.
Aparencia aparenciaAtual() noexcept;
// Sets it and repaints every widget of the application when it changed.
void definirAparencia(Aparencia aparencia);

// The XDG desktop portal's service, the default place of the colour-scheme setting.
inline constexpr const char* portalDoDesktop = "org.freedesktop.portal.Desktop";

// The portal's "org.freedesktop.appearance" "color-scheme": 1 is dark, 2 light; nothing when
// the portal is missing, slow (one second at most), has no preference (0) or answers something
// else. Asks ReadOne first and falls back to the older Read, whose answer is wrapped twice.
std::optional<Aparencia> aparenciaDoPortal(const QDBusConnection& barramento, const QString& servico = portalDoDesktop);

// Dark when the palette's window colour is dark (lightness below the middle).
Aparencia aparenciaDaPaleta(const QPalette& paleta);

// What the desktop shows: the variable ZENTRIVO_APARENCIA ("clara" or "escura") when set, for
// screenshots of the whole program; else the portal over the session bus; else the palette of
// the application. Needs a QGuiApplication.
Aparencia aparenciaDoDesktop();

// Follows the portal's changes of the colour scheme while it lives: each change sets the
// current appearance (a change to "no preference" falls back to the application's palette).
// Made once by the program after reading the appearance at start-up.
class SeguidorDaAparencia : public QObject {
    Q_OBJECT

public:
    explicit SeguidorDaAparencia(QDBusConnection barramento, const QString& servico = portalDoDesktop,
                                 QObject* pai = nullptr);
    // False when the bus refused the subscription (no session bus).
    bool ativo() const { return ativo_; }

private slots:
    void mudou(const QString& espaco, const QString& chave, const QDBusVariant& valor);

private:
    bool ativo_ = false;
};

}  // namespace zentrivo::visual
