#pragma once

#include "Nucleo/Registros/AgentesConfig.hpp"

#include <QString>
#include <QWidget>

#include <cstdint>

namespace zentrivo::visual {

class Botao;
class Rotulo;

// A minus button, the value and a plus button in a bordered row. It never changes its value on
// its own: a press asks for `valor` - 1 or `valor` + 1 through `pedido`, and the owner, once its
// model decided, shows the result with `definirValor`. Minus is disabled below 1; plus from
// `maximo` on, the most agents a tool may have.
class Contador : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int64_t maximo = AgentesConfig::maximoPorFerramenta;

    Contador(std::int64_t valor, const QString& rotulo, QWidget* pai = nullptr);

    std::int64_t valor() const { return valor_; }
    // Shows a new value in place.
    void definirValor(std::int64_t valor);

    Botao* menos() const { return menos_; }
    Botao* mais() const { return mais_; }

signals:
    // The value a press asks for.
    void pedido(std::int64_t valor);

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    std::int64_t valor_;
    Botao* menos_;
    Botao* mais_;
    Rotulo* numero_;
};

}  // namespace zentrivo::visual
