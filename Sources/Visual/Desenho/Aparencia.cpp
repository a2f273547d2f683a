/*
 * Keeps one process-wide appearance and finds out what the desktop wants. Start-up reads come from
 * the environment, the portal or the palette, in that order; later changes arrive as a D-Bus
 * signal and go through `definirAparencia`. Both the portal reply and the signal are decoded by
 * `deValor`, so they treat the numbers alike.
 */
#include "Visual/Desenho/Aparencia.hpp"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWidget>

#include <atomic>

namespace zentrivo::visual {

namespace {

// Read whenever a colour resolves without an explicit appearance; atomic so that a read from
// another thread is not a data race.
std::atomic<Aparencia> atual{Aparencia::clara};

std::optional<Aparencia> deValor(const QVariant& valor) {
    QVariant v = valor;
    // Read wraps the value in one more variant than ReadOne.
    while (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = qvariant_cast<QDBusVariant>(v).variant();
    // The type must be exactly `uint`: a string or a signed number counts as no answer rather than
    // being converted.
    if (v.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
    uint numero = v.toUInt();
    if (numero == 1) return Aparencia::escura;
    if (numero == 2) return Aparencia::clara;
    return std::nullopt;
}

// The one-off read and the signal subscription share this path and interface, so both talk to the
// same portal object.
constexpr const char* caminho = "/org/freedesktop/portal/desktop";
constexpr const char* interface = "org.freedesktop.portal.Settings";

// Blocks the calling thread for up to 1000 ms; an error, a timeout or an empty reply all come back
// as nothing.
std::optional<QVariant> ler(const QDBusConnection& barramento, const QString& servico, const char* metodo) {
    QDBusMessage pedido = QDBusMessage::createMethodCall(servico, caminho, interface, metodo);
    pedido << QString("org.freedesktop.appearance") << QString("color-scheme");
    QDBusMessage resposta = barramento.call(pedido, QDBus::Block, 1000);
    if (resposta.type() != QDBusMessage::ReplyMessage || resposta.arguments().isEmpty()) return std::nullopt;
    return resposta.arguments().first();
}

}  // namespace

Aparencia aparenciaAtual() noexcept { return atual.load(); }

void definirAparencia(Aparencia aparencia) {
    // Storing and comparing in one step means that setting the same appearance again costs no
    // repaint.
    if (atual.exchange(aparencia) == aparencia) return;
    // Without a `QApplication` there are no widgets to repaint, but the new value is already
    // stored.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    for (QWidget* w : QApplication::allWidgets()) w->update();
}

std::optional<Aparencia> aparenciaDoPortal(const QDBusConnection& barramento, const QString& servico) {
    if (!barramento.isConnected()) return std::nullopt;
    std::optional<QVariant> valor = ler(barramento, servico, "ReadOne");
    // Tried only when ReadOne gave no reply at all; a reply that `deValor` rejects does not lead
    // here.
    if (!valor) valor = ler(barramento, servico, "Read");
    if (!valor) return std::nullopt;
    return deValor(*valor);
}

Aparencia aparenciaDaPaleta(const QPalette& paleta) {
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return paleta.color(QPalette::Window).lightness() < 128 ? Aparencia::escura : Aparencia::clara;
}

Aparencia aparenciaDoDesktop() {
    QByteArray pedida = qgetenv("ZENTRIVO_APARENCIA");
    if (pedida == "escura") return Aparencia::escura;
    if (pedida == "clara") return Aparencia::clara;
    // No portal and no stated preference look the same here, and both fall through to the palette.
    // Any other text in the variable is ignored and also reaches this line.
    if (auto a = aparenciaDoPortal(QDBusConnection::sessionBus())) return *a;
    return aparenciaDaPaleta(QGuiApplication::palette());
}

SeguidorDaAparencia::SeguidorDaAparencia(QDBusConnection barramento, const QString& servico, QObject* pai)
    : QObject(pai) {
    // The slot is matched by the names of its argument types: QDBusVariant's must be known.
    qRegisterMetaType<QDBusVariant>();
    // `connect` is tried only on a live bus, so `ativo_` is true only when the subscription was
    // accepted.
    ativo_ = barramento.isConnected() &&
             barramento.connect(servico, caminho, interface, "SettingChanged", this,
                                SLOT(mudou(QString, QString, QDBusVariant)));
}

void SeguidorDaAparencia::mudou(const QString& espaco, const QString& chave, const QDBusVariant& valor) {
    // The signal carries changes of every setting, so other namespaces and keys are dropped here.
    if (espaco != "org.freedesktop.appearance" || chave != "color-scheme") return;
    std::optional<Aparencia> nova = deValor(valor.variant());
    definirAparencia(nova ? *nova : aparenciaDaPaleta(QGuiApplication::palette()));
}

}  // namespace zentrivo::visual
