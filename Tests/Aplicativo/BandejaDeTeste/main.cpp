// A stand-in status-bar host and a probe of the items it hosts, for the tests of the real
// program on a private session bus. Usage:
//   bandeja_de_teste hospede ARQUIVO         owns org.kde.StatusNotifierWatcher and appends one
//                                            line "pronto" once it does, then "<service> <path>"
//                                            per registered item
//   bandeja_de_teste olhar SERVICO CAMINHO   prints the item's Title, ToolTip, IconName, IconPixmap
//                                            (size and digest per image), Menu, then one line
//                                            "linha<TAB>id<TAB>label" per row of its exported menu
//   bandeja_de_teste ativar SERVICO CAMINHO X Y        calls Activate(X, Y)
//   bandeja_de_teste clicar SERVICO CAMINHO ROTULO     sends "clicked" to the menu row ROTULO
// The probe's exit status is 0 when every call answered, 1 otherwise (the reason on stderr).

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// Plays both ends of the tray protocol, one role per process. As host, a call to the exported
// adaptor goes to the watcher object, which keeps the item list, appends to the log and emits
// signals that the adaptor relays to the bus. As probe, it makes blocking calls to one item,
// unpacks the replies by hand and prints text. The click command reuses that printed text to turn
// a label into a row id. Failed property reads and menu calls set one shared flag, which decides
// the exit status of those commands, so a probe can go on after a failure and still end with 1.
constexpr const char* servicoDoVigia = "org.kde.StatusNotifierWatcher";
constexpr const char* interfaceDoItem = "org.kde.StatusNotifierItem";
constexpr const char* interfaceDoMenu = "com.canonical.dbusmenu";

// ---- the host -------------------------------------------------------------------------------

class Vigia : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    // The log is held by reference, so the caller's file must stay open for as long as this object
    // lives. The watcher reports only names that leave the bus, which is how items of a program
    // that exits or crashes get dropped.
    explicit Vigia(QFile& registro) : registro_(registro), vigiaDeSaida_(this) {
        vigiaDeSaida_.setConnection(QDBusConnection::sessionBus());
        vigiaDeSaida_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&vigiaDeSaida_, &QDBusServiceWatcher::serviceUnregistered, this, &Vigia::saiu);
    }

    QStringList itens() const { return itens_; }

    // Must run inside a D-Bus call when given a path, because message() is then the source of the
    // caller's name. Qt sets that context on the adaptor's parent, which is why this class, not
    // the adaptor, inherits QDBusContext. For example "/Item" sent by ":1.42" is listed as
    // ":1.42/Item" and logged as ":1.42 /Item".
    void registrar(const QString& servicoOuCaminho) {
        // The argument is a service name (its object at /StatusNotifierItem) or an object path
        // on the caller's own connection.
        QString servico = servicoOuCaminho;
        QString caminho = "/StatusNotifierItem";
        if (servicoOuCaminho.startsWith('/')) {
            servico = message().service();
            caminho = servicoOuCaminho;
        }
        const QString item = servico + caminho;
        // A repeated registration is listed once, yet it is logged and signalled again.
        if (!itens_.contains(item)) itens_ << item;
        vigiaDeSaida_.addWatchedService(servico);
        escrever(servico + ' ' + caminho);
        emit StatusNotifierItemRegistered(item);
    }

    void escrever(const QString& linha) {
        registro_.write((linha + '\n').toUtf8());
        // Flushed per line so that another process reading the file sees it while the host is
        // still running.
        registro_.flush();
    }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private slots:
    // Drops every item of the departed service. The slash in the prefix keeps ":1.4" from also
    // matching ":1.42/StatusNotifierItem". The loop walks a copy because the list shrinks inside
    // it.
    void saiu(const QString& servico) {
        for (const QString& item : QStringList(itens_)) {
            if (!item.startsWith(servico + '/')) continue;
            itens_.removeAll(item);
            emit StatusNotifierItemUnregistered(item);
        }
    }

private:
    QFile& registro_;
    QStringList itens_;
    QDBusServiceWatcher vigiaDeSaida_;
};

// The bus-facing side of the watcher: it holds no state and forwards to its parent.
class AdaptadorDoVigia : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    // The parent owns the adaptor and deletes it. Auto relay connects the parent's signals to
    // those of the same signature here, so both declarations must stay identical or the signal no
    // longer reaches the bus.
    explicit AdaptadorDoVigia(Vigia* vigia) : QDBusAbstractAdaptor(vigia), vigia_(vigia) { setAutoRelaySignals(true); }

    QStringList RegisteredStatusNotifierItems() const { return vigia_->itens(); }
    // Constant, because the process registers a host name of its own before it takes the watcher
    // name.
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& servico) { vigia_->registrar(servico); }
    void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    Vigia* vigia_;
};

int hospedar(const QString& arquivo) {
    // Declared before the watcher object so that it is destroyed after it. Append mode keeps the
    // lines of an earlier run, including its "pronto".
    QFile registro(arquivo);
    if (!registro.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "não abriu %s\n", qPrintable(arquivo));
        return 1;
    }
    auto barramento = QDBusConnection::sessionBus();
    Vigia vigia(registro);
    new AdaptadorDoVigia(&vigia);
    // A host of its own on the bus, as a panel has.
    const QString hospede = QString("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    // The order matters: the object is exported, with its adaptor already attached, before the
    // names are taken, so whoever sees the watcher name appear can call it at once. A failure in
    // any step returns 1 before "pronto" is written.
    if (!barramento.registerObject("/StatusNotifierWatcher", &vigia, QDBusConnection::ExportAdaptors) ||
        !barramento.registerService(hospede) || !barramento.registerService(servicoDoVigia)) {
        std::fprintf(stderr, "o vigia não tomou o barramento: %s\n", qPrintable(barramento.lastError().message()));
        return 1;
    }
    vigia.escrever("pronto");
    return QCoreApplication::exec();
}

// ---- the probe ------------------------------------------------------------------------------

bool falhou = false;

// Returns nothing on an error reply or after ten seconds without an answer, and sets the failure
// flag. Get wraps its result in a D-Bus variant, which is removed here; structures and arrays
// remain a QDBusArgument that the caller must unpack.
std::optional<QVariant> propriedade(const QString& servico, const QString& caminho, const QString& nome) {
    QDBusMessage m = QDBusMessage::createMethodCall(servico, caminho, "org.freedesktop.DBus.Properties", "Get");
    m << QString(interfaceDoItem) << nome;
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(nome), qPrintable(r.errorMessage()));
        falhou = true;
        return std::nullopt;
    }
    return r.arguments().first().value<QDBusVariant>().variant();
}

// An a(iiay): one "WxH:digest" per image.
QString imagens(const QDBusArgument& arg) {
    QStringList r;
    // Reading advances the argument's cursor, so the array is consumed to its end even when the
    // caller drops the text. An empty array gives an empty string.
    arg.beginArray();
    while (!arg.atEnd()) {
        int largura = 0;
        int altura = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> largura >> altura >> bytes;
        arg.endStructure();
        // Sixteen hex digits, the first eight bytes of the hash, are enough to tell images apart
        // in a test.
        const auto resumo = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
        r << QString("%1x%2:%3").arg(largura).arg(altura).arg(QString::fromLatin1(resumo));
    }
    arg.endArray();
    return r.join(' ');
}

// A dbusmenu layout (ia{sv}av): the rows, depth first.
void linhas(const QDBusArgument& arg, QTextStream& saida) {
    int id = 0;
    QVariantMap propriedades;
    // Fields must be read in wire order, children included, before the structure can be closed.
    // Children therefore print before their parent: row 5 with children 6 and 7 comes out as 6, 7,
    // 5.
    arg.beginStructure();
    arg >> id >> propriedades;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant filho;
        arg >> filho;
        // Each child travels as a variant holding another layout of the same shape, hence the
        // recursion.
        const auto sub = filho.variant().value<QDBusArgument>();
        linhas(sub, saida);
    }
    arg.endArray();
    arg.endStructure();
    // Skips only this row's own line; its children are already printed. The root usually ends
    // here, having no label.
    if (propriedades.value("type").toString() == "separator" || !propriedades.contains("label")) return;
    // A row without "enabled" counts as enabled. A disabled one gains a fourth field, leaving id
    // and label in their places.
    saida << "linha\t" << id << '\t' << propriedades.value("label").toString()
          << (propriedades.value("enabled", true).toBool() ? "" : "\t(desligada)") << '\n';
}

// The reply is returned even when it is an error, so callers that read its arguments must check
// the type first.
QDBusMessage chamarMenu(const QString& servico, const QString& caminho, const QString& metodo, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(servico, caminho, interfaceDoMenu, metodo);
    m.setArguments(args);
    QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    if (r.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(metodo), qPrintable(r.errorMessage()));
        falhou = true;
    }
    return r;
}

// A failed read and an empty path both come back as an empty string, which callers treat as no
// menu.
QString caminhoDoMenu(const QString& servico, const QString& caminho) {
    const auto menu = propriedade(servico, caminho, "Menu");
    return menu ? menu->value<QDBusObjectPath>().path() : QString();
}

void menu(const QString& servico, const QString& caminho, QTextStream& saida) {
    // Asks from the root row 0, at unlimited depth (-1), with an empty name list meaning all
    // properties. The layout is the second value of the reply, after the revision number.
    const QDBusMessage r = chamarMenu(servico, caminho, "GetLayout", {0, -1, QStringList()});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() < 2) return;
    linhas(r.arguments().at(1).value<QDBusArgument>(), saida);
}

int olhar(const QString& servico, const QString& caminho) {
    QTextStream saida(stdout);
    if (const auto v = propriedade(servico, caminho, "Title")) saida << "Title=" << v->toString() << '\n';
    if (const auto v = propriedade(servico, caminho, "ToolTip")) {
        // (sa(iiay)ss): icon name, images, title, description.
        const auto arg = v->value<QDBusArgument>();
        QString icone;
        QString titulo;
        QString descricao;
        arg.beginStructure();
        arg >> icone;
        // The result is dropped, but the call is needed to move the cursor past the images to the
        // title.
        imagens(arg);
        arg >> titulo >> descricao;
        arg.endStructure();
        saida << "ToolTip=" << titulo << '\n';
    }
    if (const auto v = propriedade(servico, caminho, "IconName")) saida << "IconName=" << v->toString() << '\n';
    if (const auto v = propriedade(servico, caminho, "IconPixmap"))
        saida << "IconPixmap=" << imagens(v->value<QDBusArgument>()) << '\n';
    const QString caminhoMenu = caminhoDoMenu(servico, caminho);
    saida << "Menu=" << caminhoMenu << '\n';
    if (!caminhoMenu.isEmpty()) menu(servico, caminhoMenu, saida);
    // A failed property does not stop the others from being printed; it only shows here.
    return falhou ? 1 : 0;
}

int ativar(const QString& servico, const QString& caminho, int x, int y) {
    QDBusMessage m = QDBusMessage::createMethodCall(servico, caminho, interfaceDoItem, "Activate");
    m << x << y;
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    if (r.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "Activate: %s\n", qPrintable(r.errorMessage()));
        return 1;
    }
    return 0;
}

// Finds the row by its exact label, as the menu exports it; with duplicate labels, the first one
// printed is clicked.
int clicar(const QString& servico, const QString& caminho, const QString& rotulo) {
    const QString caminhoMenu = caminhoDoMenu(servico, caminho);
    if (caminhoMenu.isEmpty()) return 1;
    QString texto;
    QTextStream saida(&texto);
    menu(servico, caminhoMenu, saida);
    for (const QString& linha : texto.split('\n')) {
        const QStringList partes = linha.split('\t');
        // "linha\t7\tSair" splits into three parts, giving id 7. The size check skips the empty
        // piece after the last newline.
        if (partes.size() < 3 || partes.at(2) != rotulo) continue;
        // A host opens the menu before a row can be clicked.
        chamarMenu(servico, caminhoMenu, "AboutToShow", {0});
        // The 0 is wrapped so that it is sent as a variant, and 0u makes the timestamp unsigned,
        // as the method's signature requires. If AboutToShow failed, the click is still sent but
        // the status is 1.
        chamarMenu(servico, caminhoMenu, "Event",
                   {partes.at(1).toInt(), QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        return falhou ? 1 : 0;
    }
    std::fprintf(stderr, "o menu não tem a linha %s\n", qPrintable(rotulo));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "sem barramento de sessão\n");
        return 1;
    }
    // Counts include the program name. A wrong count or unknown command falls through to the usage
    // text and status 2, distinct from the 1 of a failed call.
    if (a.size() == 3 && a[1] == "hospede") return hospedar(a[2]);
    if (a.size() == 4 && a[1] == "olhar") return olhar(a[2], a[3]);
    // Text that is not a number becomes coordinate 0.
    if (a.size() == 6 && a[1] == "ativar") return ativar(a[2], a[3], a[4].toInt(), a[5].toInt());
    if (a.size() == 5 && a[1] == "clicar") return clicar(a[2], a[3], a[4]);
    std::fprintf(stderr,
                 "uso: bandeja_de_teste hospede ARQUIVO | olhar SERVICO CAMINHO | ativar SERVICO CAMINHO X Y | "
                 "clicar SERVICO CAMINHO ROTULO\n");
    return 2;
}

#include "main.moc"
