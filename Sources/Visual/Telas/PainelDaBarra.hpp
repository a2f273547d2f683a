#pragma once

#include "Visual/Modelos/SituacaoDaBarra.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zentrivo::visual {

class Rotulo;

// One row of the status-bar panel (and of the item's context menu).
struct Linha {
    QString titulo;
    std::optional<QString> descricao;
    // A secondary row shows its title in the muted colour.
    bool secundaria = false;
    std::function<void()> acao;
};

// A clickable row: title and optional description, on `hover` while the pointer is over it.
// The whole rectangle takes clicks; Space or Enter runs it with keyboard focus.
class LinhaDePainel : public QWidget {
    Q_OBJECT

public:
    explicit LinhaDePainel(Linha linha, QWidget* pai = nullptr);

    // In place; the hover state stays.
    void definir(Linha linha);
    const Linha& linha() const { return linha_; }
    bool emCima() const { return emCima_; }
    Rotulo* titulo() const { return titulo_; }
    Rotulo* descricao() const { return descricao_; }

protected:
    void paintEvent(QPaintEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void acionar();

    Linha linha_;
    bool emCima_ = false;
    bool pressionada_ = false;
    Rotulo* titulo_;
    Rotulo* descricao_;
};

// The status-bar panel, 280 wide: the headline (logo, tone dot, title), its detail cut at two
// lines, a divider and the rows. Updates in place: rows are reused by position, so a row under
// the pointer keeps its hover fill.
class PainelDaBarra : public QWidget {
    Q_OBJECT

public:
    static constexpr int largura = 280;

    PainelDaBarra(SituacaoDaBarra::Situacao situacao, std::vector<Linha> linhas, QWidget* pai = nullptr);

    void definir(SituacaoDaBarra::Situacao situacao, std::vector<Linha> linhas);

    const SituacaoDaBarra::Situacao& situacao() const { return situacao_; }
    std::vector<LinhaDePainel*> linhas() const { return linhas_; }
    Rotulo* detalhe() const { return detalhe_; }
    // The dot's centre, in panel coordinates.
    QPoint centroDoPonto() const;

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    SituacaoDaBarra::Situacao situacao_;
    QWidget* cabecalho_;
    QWidget* ponto_;
    Rotulo* titulo_;
    Rotulo* detalhe_;
    QWidget* colunaDeLinhas_;
    std::vector<LinhaDePainel*> linhas_;
};

}  // namespace zentrivo::visual
