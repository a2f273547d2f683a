#pragma once

#include <QAccessible>
#include <QString>

#include <optional>

namespace zentrivo::visual {

// What a widget of ours tells assistive technologies beyond what Qt's own interfaces say: a
// role (heading, progress bar), a value text, a selected state, or that it is hidden from them.
class Acessivel {
public:
    virtual ~Acessivel() = default;
    // Nothing keeps Qt's own interface for the widget.
    virtual std::optional<QAccessible::Role> papelAcessivel() const = 0;
    virtual QString nomeAcessivel() const { return {}; }
    virtual QString valorAcessivel() const { return {}; }
    virtual bool ocultoDaAcessibilidade() const { return false; }
    // None: not selectable; else selectable, and selected when true (a current step, a mark).
    virtual std::optional<bool> selecaoAcessivel() const { return std::nullopt; }
};

// Installs, once per process, the factory that serves the widgets implementing Acessivel.
void instalarAcessibilidade();

}  // namespace zentrivo::visual
