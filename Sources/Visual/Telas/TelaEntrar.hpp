#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zentrivo::visual {

class Botao;
class Rotulo;

// The sign-in and account card, centred on `fundo` in all the space it is given: offers the
// browser sign-in, shows the wait for the browser, or shows the signed-in account with "Sair".
// The button calls the action of the state shown when it is clicked. Updates in place.
class TelaEntrar : public QWidget {
    Q_OBJECT

public:
    static constexpr int largura = 420;

    // The first that applies wins.
    enum class Estado { conectada, esperando, entrar };

    struct Dados {
        std::optional<QString> nome{};
        bool conectada = false;
        std::optional<QString> aviso{};
        bool esperando = false;
        bool operator==(const Dados&) const = default;
    };

    TelaEntrar(
        Dados dados, std::function<void()> entrar, std::function<void()> sair, std::function<void()> cancelar = [] {},
        QWidget* pai = nullptr);

    // False (and nothing touched) when equal to what is shown.
    bool definir(Dados dados);

    Estado estado() const;
    // The button shown.
    Botao* botao() const;
    Rotulo* titulo() const { return titulo_; }
    Rotulo* aviso() const { return aviso_; }
    QWidget* card() const { return card_; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    void mostrar();

    Dados dados_;
    std::function<void()> entrar_;
    std::function<void()> sair_;
    std::function<void()> cancelar_;
    QWidget* card_;
    Rotulo* titulo_;
    Rotulo* texto_;
    Rotulo* aviso_;
    Botao* primario_;
    Botao* secundario_;
};

}  // namespace zentrivo::visual
