#include "ZentrivoNativo/Aplicativo.hpp"

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Assistente/Assistente.hpp"
#include "Nucleo/Atualizacao/ArvoreDeVersoes.hpp"
#include "Nucleo/Base/Falha.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Maquina/MontagemDoApp.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/ItemDeLogin.hpp"
#include "Nucleo/Plataforma/Processo.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"
#include "Visual/Componentes/Orbita.hpp"
#include "Visual/Modelos/ModeloDoAssistente.hpp"
#include "Visual/Telas/TelaAssistente.hpp"
#include "ZentrivoNativo/TemporizadorQt.hpp"

#include <QDBusConnection>
#include <QIcon>

#include <future>
#include <thread>

namespace zentrivo::nativo {

namespace fs = std::filesystem;

namespace {

const Logger& registro() {
    static const Logger l("aplicativo");
    return l;
}

// Ends the machine on a thread of its own, so the GUI thread never runs the machine's
// teardown, and drops that thread's reference when done.
class FimDaMaquina {
public:
    explicit FimDaMaquina(std::shared_ptr<Maquina> maquina) {
        if (!maquina) return;
        fio_ = std::jthread([m = std::move(maquina), feito = std::move(feito_)]() mutable {
            m->encerrar();
            m.reset();
            feito.set_value();
        });
    }

    // Waits at most `limite`. A teardown stuck past it (a child that ignores its kill, a hung
    // file system) ends the process here: the state on disk is whole at every step, so this
    // loses nothing a kill would not, and no thread outlives the program.
    void esperar(std::chrono::milliseconds limite) {
        if (!fio_.joinable()) return;
        if (fim_.wait_for(limite) == std::future_status::ready) return;
        registro().erro("o encerramento da máquina passou de {} s; o aplicativo termina sem esperar", limite.count() / 1000);
        std::_Exit(0);
    }

private:
    std::promise<void> feito_;
    std::future<void> fim_ = feito_.get_future();
    std::jthread fio_;
};

// The mark drawn here, from the one drawing the installed icons come from, at the sizes a window
// manager shows (it scales them). Reading the installed files back would make Qt scan its image
// plugins first, and a theme lookup parses the theme's index: together most of the icon's cost.
QIcon iconeDaJanela() {
    QIcon icone;
    for (const int lado : {16, 32, 48, 64})
        icone.addPixmap(
            QPixmap::fromImage(visual::Orbita::imagem(visual::Orbita::Estilo::icone, lado, 1.0, visual::Aparencia::clara)));
    return icone;
}

}  // namespace

EntornoDoAplicativo EntornoDoAplicativo::doPrograma() {
    EntornoDoAplicativo e;
    e.info = MontagemDoApp::infoDaInstalacao();
    e.pastaDeDados = Arquivos::pastaDeDados();
    // The install tree's "projetos": the machine finds the agents' prompts in it.
    if (const auto instalacao = MontagemDoApp::pastaDaInstalacao()) e.projetos = *instalacao / "projetos";
    e.composicao.pastaDeDados = e.pastaDeDados;
    e.abrirLaboratorio();
    return e;
}

void EntornoDoAplicativo::abrirLaboratorio() {
    const auto arquivo = Json::texto(info, chaveDoLaboratorio);
    if (!arquivo) return;
    if (Json::texto(info, "AmbienteDoPortal") != "laboratorio") {
        registro().aviso("\"{}\" ignorado: esta montagem não é de laboratório", chaveDoLaboratorio);
        return;
    }
    try {
        const auto lab = Json::lerEstrito(Arquivos::lerExigido(*arquivo, "arquivo do laboratório ausente"));
        const auto exigido = [&](std::string_view chave) {
            auto valor = Json::texto(lab, chave);
            if (!valor || valor->empty()) throw std::runtime_error("arquivo do laboratório sem \"" + std::string(chave) + "\"");
            return *valor;
        };
        auto autoridade = Arquivos::lerExigido(exigido("autoridade"), "autoridade do laboratório ausente");
        auto ajustar = [jira = exigido("jira"),
                        teams = AjustesDoTeams{.identidade = exigido("identidade"),
                                               .graph = exigido("graph"),
                                               .paginaDeLogin = exigido("paginaDeLogin")},
                        home = fs::path(exigido("pastaPessoal"))](AjustesDaMaquina& a) {
            a.jira.central = jira;
            a.teams = teams;
            a.ambiente.home = home;
        };
        composicao.autoridadeDeTeste = std::move(autoridade);
        ajustarMaquina = std::move(ajustar);
        registro().aviso("início de laboratório: os serviços de fora são os falsos de {}", *arquivo);
    } catch (const std::exception& e) {
        // Never half on the fakes: without them the program runs without its core.
        registro().erro("laboratório indisponível ({}): o aplicativo roda sem a máquina", e.what());
        info = nlohmann::json::object();
    }
}

Aplicativo::Aplicativo(EntornoDoAplicativo entorno, QObject* pai)
    : QObject(pai), ponte_(std::make_unique<visual::Ponte>(std::make_unique<visual::PoolDeTrabalho>(entorno.trabalhadores))) {
    if (!entorno.composicao.relogio) entorno.composicao.relogio = std::make_shared<RelogioDoSistema>();
    composicao_.relogio = entorno.composicao.relogio;

    // 1. The delegate first: updates do not depend on the machine.
    delegado_ = std::make_unique<Delegado>(composicao_.relogio, std::make_unique<TemporizadorQt>(), nullptr);

    // 2-4. The core, when the build settings are valid.
    montarNucleo(entorno);
    montarAtualizador(entorno);

    // 5. The browser opener; its come-back runs on the sign-in's worker, so it is posted.
    if (maquina_) {
        const auto voltar = ponte_->postador<>(this, [this] { trazerJanela(); });
        NavegadorDoSistema::Abrir abrir = entorno.abrirEndereco;
        if (!abrir) {
            try {
                abrir = NavegadorDoSistema::xdgOpen(composicao_.ambiente);
            } catch (const std::exception& e) {
                // Without xdg-open the sign-in says at once that the browser could not open.
                registro().aviso("navegador indisponível: {}", e.what());
                abrir = [mensagem = std::string(e.what())](const std::string&) { throw std::runtime_error(mensagem); };
            }
        }
        navegador_ = std::make_shared<NavegadorDoSistema>(std::move(abrir), voltar);
    }

    // 6-8. The window model; its opening step returns at once and runs on the bridge.
    std::shared_ptr<visual::NucleoDoApp> nucleo;
    if (maquina_) nucleo = std::make_shared<visual::NucleoDaMaquina>(maquina_, navegador_, composicao_.relogio);
    visual::FabricaDoAssistente fabrica;
    if (maquina_) {
        fabrica = [this,
                   m = std::weak_ptr<Maquina>(maquina_)](const std::string& nome) -> std::unique_ptr<visual::AssistenteAberto> {
            const auto maquina = m.lock();
            if (!maquina) return nullptr;
            return std::make_unique<visual::ModeloDoAssistente>(assistenteDaMaquina(*maquina), nome, *ponte_);
        };
    }
    modelo_ = std::make_unique<visual::ModeloDoApp>(std::move(nucleo), *ponte_, std::move(fabrica));
    // The opening task starts once the main thread is free, as a task bound to it would: the
    // session read on the bridge then does not compete with building the window.
    QMetaObject::invokeMethod(
        this, [this] { modelo_->abrir(); }, Qt::QueuedConnection);

    if (entorno.antesDasCenas) {
        try {
            entorno.antesDasCenas();
        } catch (...) {
            sair();
            throw;
        }
    }
    montarCenas(entorno);
    registrarItemDeLogin();
}

void Aplicativo::montarCenas(const EntornoDoAplicativo& entorno) {
    const auto fechar = [this] { sair(); };
    atualizacao_ = std::make_unique<visual::AtualizacaoDoDelegado>(*delegado_);
    auto vigia = entorno.vigiaDaBandeja ? entorno.vigiaDaBandeja()
                                        : std::make_unique<visual::VigiaDoBarramento>(QDBusConnection::sessionBus());
    rotulo_ = std::make_unique<visual::RotuloNativo>(*modelo_, atualizacao_.get(), pedido_,
                                                     visual::AcoesDoMenu{.fecharApp = fechar, .mostrarJanela = {}},
                                                     std::move(vigia), entorno.itemDaBandeja);
    const auto telaDoAssistente = [](visual::AssistenteAberto& aberto, std::function<void()> sairDoAssistente) -> QWidget* {
        auto* modelo = qobject_cast<visual::ModeloDoAssistente*>(&aberto);
        return modelo ? new visual::TelaAssistente(*modelo, std::move(sairDoAssistente)) : nullptr;
    };
    janela_ = std::make_unique<visual::JanelaNativa>(*modelo_, telaDoAssistente, fechar, composicao_.fuso);
    janela_->setWindowIcon(iconeDaJanela());
    // Opens at launch although the application lives in the status bar.
    janela_->show();
    trazerJanela();
}

void Aplicativo::registrarItemDeLogin() {
    // Only a per-user install starts at login: the stable path survives updates, while a build
    // tree or a system install would leave an entry pointing at the wrong program.
    const auto arvore = ArvoreDeVersoes::destePrograma();
    if (!arvore) {
        registro().info("item de login não registrado: o programa não roda de uma árvore por usuário");
        return;
    }
    try {
        if (ItemDeLogin::registrar(arvore->programaAtual()) == ItemDeLogin::Situacao::desligadoPelaPessoa)
            registro().info("item de login desligado pela pessoa; mantido como está");
    } catch (const std::exception& e) {
        // Tried again at the next launch.
        registro().aviso("item de login não registrado: {}", e.what());
    }
}

Aplicativo::~Aplicativo() {
    sair();
    // What shows the model goes before it.
    janela_.reset();
    rotulo_.reset();
    atualizacao_.reset();
    modelo_.reset();
    navegador_.reset();
    maquina_.reset();
}

void Aplicativo::montarNucleo(const EntornoDoAplicativo& entorno) {
    const auto montagem = MontagemDoApp::deInfo(entorno.info);
    if (!montagem) {
        registro().aviso("sem ajustes de montagem válidos: o aplicativo roda sem a máquina");
        return;
    }
    try {
        auto ajustesDaComposicao = entorno.composicao;
        if (ajustesDaComposicao.pastaDeDados.empty()) ajustesDaComposicao.pastaDeDados = entorno.pastaDeDados;
        composicao_ = compor(std::move(ajustesDaComposicao));
        AjustesDaMaquina a{
            .montagem = *montagem,
            .nome = Maquina::nomeDoSistema(),
            .pasta = entorno.pastaDeDados,
            .repositorios = entorno.pastaDeDados / "repositorios",
            .prompts = entorno.projetos,
            .ambiente = AmbienteDosAgentes(AmbienteDosAgentes::auxiliaresDaInstalacao(),
                                           Sistema::usuario().value_or(Sistema::Usuario{}).pastaPessoal),
            .executar = nullptr,
            .atualizar = ponte_->postador<>(this, [this] { delegado_->atualizar(); }),
        };
        if (entorno.ajustarMaquina) entorno.ajustarMaquina(a);
        maquina_ = Maquina::criar(composicao_, std::move(a));
    } catch (...) {
        registro().erro("a máquina não pôde ser criada: {}", textoDaFalha(std::current_exception()));
        maquina_ = nullptr;
        return;
    }
    // The delegate asks before installing on its own: the machine answers on a worker.
    delegado_->definirOcupada([this, m = std::weak_ptr<Maquina>(maquina_)](std::function<void(bool)> responder) {
        ponte_->emSegundoPlano(
            this,
            [m] {
                const auto maquina = m.lock();
                return maquina && !maquina->situacao().agentesEmExecucao.empty();
            },
            [responder = std::move(responder)](const visual::Resultado<bool>& r) { responder(r.ok() && *r); });
    });
}

void Aplicativo::montarAtualizador(const EntornoDoAplicativo& entorno) {
    if (!composicao_.rede) return;  // no valid build settings: updates are off as well
    AtualizadorDoFeed::Ajustes a{
        .rede = composicao_.rede,
        .relogio = composicao_.relogio,
        .arquitetura = Sistema::arquitetura(),
        .aoPreparar =
            [postar = ponte_->postador<ItemDeAtualizacao, std::function<void()>>(
                 this, [this](ItemDeAtualizacao item,
                              std::function<void()> instalar) { delegado_->vaiInstalarAoSair(item, std::move(instalar)); })](
                const ItemDeAtualizacao& item, std::function<void()> instalar) {
                postar(item, std::move(instalar));
                return true;
            },
        .reiniciar = ponte_->postador<fs::path>(this, [this](fs::path programa) { reiniciar(programa); }),
    };
    if (entorno.fazerAtualizador) {
        atualizador_ = entorno.fazerAtualizador(std::move(a));
    } else if (auto feed = AtualizadorDoFeed::seLigado(entorno.info, ArvoreDeVersoes::destePrograma(), std::move(a))) {
        feed->iniciar();
        atualizador_ = feed;
    }
    if (atualizador_) {
        auto novo = std::make_unique<Delegado>(composicao_.relogio, std::make_unique<TemporizadorQt>(), atualizador_);
        delegado_.swap(novo);
    }
}

void Aplicativo::trazerJanela() {
    pedido_.pedir();
    emit janelaPedida();
}

void Aplicativo::reiniciar(const fs::path& programa) {
    try {
        std::map<std::string, std::string> ambiente = composicao_.ambiente;
        Processo::soltar({.programa = programa, .argumentos = {std::string(opcaoAposAtualizar)}, .ambiente = ambiente});
    } catch (const std::exception& e) {
        // The new version is in place: the next start runs it.
        registro().erro("a nova versão não pôde ser iniciada: {}", e.what());
    }
    sair();
}

void Aplicativo::sair() {
    if (saindo_) return;
    saindo_ = true;
    registro().info("encerrando");
    constexpr auto limite = std::chrono::duration_cast<std::chrono::milliseconds>(esperaAoSair);
    if (modelo_) modelo_->parar();
    if (auto feed = std::dynamic_pointer_cast<AtualizadorDoFeed>(atualizador_)) feed->encerrar();
    // The machine ends first, off the GUI thread (its stop reaches the core calls the workers
    // are blocked in), then the workers come back. After this every core call is a no-op, so
    // what still holds the machine (the model, until the application goes) costs nothing.
    FimDaMaquina fim(maquina_);
    if (!ponte_->encerrar(limite)) registro().aviso("trabalhos do aplicativo ainda rodavam ao sair");
    fim.esperar(limite);
    if (aoTerminar_) aoTerminar_();
}

}  // namespace zentrivo::nativo
