#pragma once

#include "Nucleo/Plataforma/Descritor.hpp"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace zentrivo::nativo {

// SIGTERM and SIGINT as a Qt signal on the GUI thread. The handler only writes a byte to a
// pipe (the one thing a handler may safely do); the GUI thread reads it and asks to quit, so a
// signal takes the same orderly path as "Fechar o app". One per process.
class SinaisDeSaida : public QObject {
    Q_OBJECT

public:
    explicit SinaisDeSaida(QObject* pai = nullptr);
    // Restores the default dispositions: a signal after this ends the process at once.
    ~SinaisDeSaida() override;

signals:
    void sairPedido(int sinal);

private:
    void ler();

    Descritor leitura_;
    std::unique_ptr<QSocketNotifier> aviso_;
};

}  // namespace zentrivo::nativo
