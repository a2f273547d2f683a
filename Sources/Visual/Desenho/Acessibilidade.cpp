/*
 * Connects widgets that implement `Acessivel` to Qt's accessibility. Once installed, the factory
 * answers Qt's request for an interface with a wrapper that asks the widget for its name, value
 * and states at each query, and leaves the rest to `QAccessibleWidget`. Only the role is fixed
 * when the wrapper is made.
 */
#include "Visual/Desenho/Acessibilidade.hpp"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

namespace zentrivo::visual {

namespace {

class Interface : public QAccessibleWidget {
public:
    Interface(QWidget* w, const Acessivel& acessivel, QAccessible::Role papel)
        : QAccessibleWidget(w, papel), acessivel_(acessivel) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return acessivel_.valorAcessivel();
        // A name set on the widget with `setAccessibleName` wins over the one `Acessivel`
        // computes.
        if (t == QAccessible::Name && !widget()->accessibleName().isEmpty()) return widget()->accessibleName();
        if (t == QAccessible::Name) return acessivel_.nomeAcessivel();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (acessivel_.ocultoDaAcessibilidade()) s.invisible = true;
        // The outer optional says whether the widget is selectable and the inner bool whether it
        // is selected, so a present `false` still marks it selectable.
        if (std::optional<bool> selecao = acessivel_.selecaoAcessivel()) {
            s.selectable = true;
            s.selected = *selecao;
        }
        return s;
    }

    // A button of ours keeps the press action Qt's own button interface offers.
    QStringList actionNames() const override {
        QStringList nomes = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget())) nomes.prepend(pressAction());
        return nomes;
    }
    void doAction(const QString& acao) override {
        if (auto* botao = qobject_cast<QAbstractButton*>(widget()); botao && acao == pressAction()) {
            // A disabled button swallows the press here instead of passing it to the base class.
            if (botao->isEnabled()) botao->click();
            return;
        }
        QAccessibleWidget::doAction(acao);
    }

private:
    // The same object as `widget()`, seen through its other base class.
    const Acessivel& acessivel_;
};

// Returning null leaves the object to Qt's other factories. `Acessivel` is not a `QObject`, so it
// takes a `dynamic_cast` to reach it.
QAccessibleInterface* fabrica(const QString&, QObject* objeto) {
    auto* w = qobject_cast<QWidget*>(objeto);
    auto* acessivel = dynamic_cast<Acessivel*>(objeto);
    if (w == nullptr || acessivel == nullptr) return nullptr;
    std::optional<QAccessible::Role> papel = acessivel->papelAcessivel();
    if (!papel) return nullptr;
    return new Interface(w, *acessivel, *papel);
}

}  // namespace

void instalarAcessibilidade() {
    static std::once_flag uma;
    std::call_once(uma, [] { QAccessible::installFactory(fabrica); });
}

}  // namespace zentrivo::visual
