#pragma once

#include "Nucleo/Atualizacao/Delegado.hpp"

#include <QObject>

#include <optional>

namespace zentrivo::visual {

// The update schedule as the status-bar item and its panel see it. GUI thread only.
class EstadoDaAtualizacao : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // False when updates are off: the panel then shows no update rows.
    virtual bool temAtualizador() const = 0;
    virtual std::optional<Pendente> pendente() const = 0;
    virtual void instalarAgora() = 0;
    virtual void adiar() = 0;
    virtual void atualizar() = 0;

signals:
    // After every change of `pendente()`.
    void mudou();
};

// The delegate's schedule. Takes the delegate's one change observer: the program sets none of
// its own. The delegate must outlive this object.
class AtualizacaoDoDelegado final : public EstadoDaAtualizacao {
    Q_OBJECT

public:
    explicit AtualizacaoDoDelegado(Delegado& delegado, QObject* pai = nullptr);
    ~AtualizacaoDoDelegado() override;

    bool temAtualizador() const override { return delegado_.temAtualizador(); }
    std::optional<Pendente> pendente() const override { return delegado_.pendente(); }
    void instalarAgora() override { delegado_.instalarAgora(); }
    void adiar() override { delegado_.adiar(); }
    void atualizar() override { delegado_.atualizar(); }

private:
    Delegado& delegado_;
};

}  // namespace zentrivo::visual
