#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zentrivo::visual {

class Botao;

// A minus button, the value and a plus button in a bordered row. It never changes its value:
// it reports `valor` - 1 or `valor` + 1 through `aoMudar` and the owner rebuilds it. Minus is
// disabled below 1; plus is always enabled.
class Contador : public QWidget {
    Q_OBJECT

public:
    Contador(std::int64_t valor, const QString& rotulo, std::function<void(std::int64_t)> aoMudar, QWidget* pai = nullptr);

    Botao* menos() const { return menos_; }
    Botao* mais() const { return mais_; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    Botao* menos_;
    Botao* mais_;
};

}  // namespace zentrivo::visual
