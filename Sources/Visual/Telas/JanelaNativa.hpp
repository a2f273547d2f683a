#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Visual/Modelos/ModeloDoApp.hpp"

#include <QListWidget>
#include <QSize>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

namespace zentrivo::visual {

class Rotulo;
class TelaCusto;
class TelaEntrar;
class TelaInicio;
class TelaMaquina;

// Builds the screen of the open setup assistant; `sair` closes the assistant. The window
// owns the widget and deletes it when the assistant closes or another one opens.
using FabricaDaTelaDoAssistente = std::function<QWidget*(AssistenteAberto& assistente, std::function<void()> sair)>;

// The application's one main window ("janela"): the sign-in gate while someone must sign in,
// the setup assistant while one is open, and otherwise the sidebar of four screens beside
// the detail of the chosen one. Reflects the window model only: every button calls a model
// operation, and the content follows each change in place. Closing hides it (the
// application lives on in the status bar); Ctrl+Q calls `fecharApp`, Ctrl+W closes.
class JanelaNativa : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize tamanhoPadrao{1280, 860};
    static constexpr QSize tamanhoMinimo{960, 640};
    static constexpr int larguraDaBarraLateral = 200;

    enum class Conteudo { entrada, assistente, divisao };

    // `modelo` must outlive the window. Without `telaDoAssistente` an open assistant shows an
    // empty page.
    JanelaNativa(ModeloDoApp& modelo, FabricaDaTelaDoAssistente telaDoAssistente, std::function<void()> fecharApp,
                 const Fuso& fuso = Fuso::local(), QWidget* pai = nullptr);
    ~JanelaNativa() override;

    Conteudo conteudo() const;
    TelaEntrar* portao() const { return portao_; }
    QListWidget* barraLateral() const { return barraLateral_; }
    // The detail pane's current screen.
    QWidget* detalhe() const { return detalhe_->currentWidget(); }
    // The account screen ("Conta") and the waiting text's page.
    TelaEntrar* conta() const { return conta_; }
    QWidget* espera() const { return espera_; }
    QWidget* telaDoAssistente() const { return telaDoAssistente_; }

protected:
    void closeEvent(QCloseEvent* evento) override;
    void paintEvent(QPaintEvent* evento) override;

private:
    void atualizar();
    void atualizarAssistente();
    void atualizarDetalhe();

    ModeloDoApp& modelo_;
    FabricaDaTelaDoAssistente fabrica_;
    std::function<void()> fecharApp_;
    Fuso fuso_;

    QStackedLayout* conteudo_;
    TelaEntrar* portao_;
    QWidget* assistenteHost_;
    QWidget* telaDoAssistente_ = nullptr;
    AssistenteAberto* assistenteMostrado_ = nullptr;
    QWidget* divisao_;
    QListWidget* barraLateral_;
    QStackedWidget* detalhe_;
    QWidget* espera_;
    Rotulo* textoDaEspera_;
    TelaEntrar* conta_;
    TelaInicio* inicio_ = nullptr;
    TelaMaquina* maquina_ = nullptr;
    TelaCusto* custo_ = nullptr;
};

// Shows, raises and activates the first top-level window whose object name starts with
// "janela" (windows without a name are passed over); nothing when there is none.
void trazerJanela();

}  // namespace zentrivo::visual
