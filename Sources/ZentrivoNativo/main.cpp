#include "Nucleo/Base/Falha.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Plataforma/InstanciaUnica.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "ZentrivoNativo/Aplicativo.hpp"
#include "ZentrivoNativo/SinaisDeSaida.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QPointer>

#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

using namespace zentrivo;

namespace {

const Logger& registro() {
    static const Logger l("aplicativo");
    return l;
}

bool temOpcao(int argc, char** argv, std::string_view opcao) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == opcao) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // One-time loads the start needs later, the system's font configuration, the machine's time
    // zone (ICU) and the hash behind the single-instance socket's name (OpenSSL), run beside the
    // GUI's own start. (The future's end waits for it on every way out of main.)
    auto adiantados = std::async(std::launch::async, [] {
        visual::Fonte::prepararConfiguracao();
        try {
            Fuso::local();
            Cripto::sha256("");
        } catch (...) {
            // Left for the calls that need them to report.
        }
    });
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velquora Zentrivo");
    QApplication::setApplicationDisplayName("Velquora Zentrivo");
    QApplication::setDesktopFileName("br.com.brelvanto.velquora.zentrivo");
    // The program lives in the status bar: closing the window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // The icons of the tree the program runs from, which may be outside XDG_DATA_DIRS.
    const auto icones = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "icons";
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QString::fromStdString(icones.string()));

    auto entorno = nativo::EntornoDoAplicativo::doPrograma();
    // The fonts register beside the core's construction (Qt's font database is thread-safe);
    // the status-bar item and the window wait for them.
    auto fontes = std::async(std::launch::async, [] { visual::Fonte::registrar(visual::Fonte::pastaDaInstalacao()); });
    std::optional<std::string> semFontes;
    entorno.antesDasCenas = [&fontes, &semFontes] {
        try {
            fontes.get();
        } catch (const std::exception& e) {
            semFontes = e.what();
            throw;
        }
    };

    auto relogio = std::make_shared<RelogioDoSistema>();
    entorno.composicao.relogio = relogio;

    // One running application per data folder; a later launch only asks for the window.
    QPointer<nativo::Aplicativo> aplicativo;
    std::unique_ptr<InstanciaUnica> instancia;
    try {
        auto r = InstanciaUnica::iniciar({
            .pastaDeDados = entorno.pastaDeDados,
            .pastaDoSocket = Arquivos::pastaTemporaria(),
            .aoPedirJanela =
                [&app, &aplicativo] {
                    QMetaObject::invokeMethod(
                        &app,
                        [&aplicativo] {
                            if (aplicativo) aplicativo->trazerJanela();
                        },
                        Qt::QueuedConnection);
                },
            .relogio = relogio,
            .esperaPelaTrava = temOpcao(argc, argv, nativo::Aplicativo::opcaoAposAtualizar) ? std::chrono::milliseconds(30000)
                                                                                            : std::chrono::milliseconds(0),
        });
        if (auto* outra = std::get_if<InstanciaUnica::Outra>(&r)) {
            if (*outra == InstanciaUnica::Outra::avisada) return 0;
            std::fprintf(stderr, "Velquora Zentrivo já está aberto, mas não respondeu.\n");
            return 1;
        }
        instancia = std::move(std::get<std::unique_ptr<InstanciaUnica>>(r));
    } catch (...) {
        const auto frase = textoDaFalha(std::current_exception());
        registro().erro("instância única indisponível: {}", frase);
        std::fprintf(stderr, "Velquora Zentrivo: %s\n", frase.c_str());
        return 1;
    }

    // Only the running instance needs the session bus (for the status-bar item): it connects
    // beside the core's construction.
    auto barramento = std::async(std::launch::async, [] { QDBusConnection::sessionBus(); });

    nativo::SinaisDeSaida sinais;
    std::optional<nativo::Aplicativo> app_;
    try {
        app_.emplace(std::move(entorno));
    } catch (...) {
        if (!semFontes) throw;
        registro().erro("fontes da instalação ausentes: {}", *semFontes);
        std::fprintf(stderr, "Velquora Zentrivo: %s\n", semFontes->c_str());
        return 1;
    }
    aplicativo = &*app_;
    app_->aoTerminar([&instancia] {
        instancia->encerrar();
        QCoreApplication::quit();
    });
    QObject::connect(&sinais, &nativo::SinaisDeSaida::sairPedido, &*app_, [&app_](int) { app_->sair(); });

    const int codigo = QApplication::exec();
    app_->sair();
    return codigo;
}
