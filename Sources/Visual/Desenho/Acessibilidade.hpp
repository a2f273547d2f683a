#pragma once

#include <QAccessible>
#include <QString>

#include <optional>

namespace zentrivo::visual {

// What a widget of ours tells assistive technologies beyond what Qt's own interfaces say: a
// role (heading, progress bar), a value text, or that it is hidden from them.
class Acessivel {
public:
    virtual ~Acessivel() = default;
    // Nothing keeps Qt's own interface for the widget.
    virtual std::optional<QAccessible::Role> papelAcessivel() const = 0;
    virtual QString nomeAcessivel() const { return {}; }
    virtual QString valorAcessivel() const { return {}; }
    virtual bool ocultoDaAcessibilidade() const { return false; }
};

// Installs, once per process, the factory that serves the widgets implementing Acessivel.
void instalarAcessibilidade();

}  // namespace zentrivo::visual
