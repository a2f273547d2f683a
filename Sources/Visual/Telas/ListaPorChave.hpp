#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::visual {

// The rows of a list kept by key across updates: a row whose key is still there is updated in
// place (so its hover, focus and the scroll position around it survive), new keys get a new
// row, rows of keys gone are removed. A key given twice names its second row apart (an outside
// list may repeat an id). Rows live in `layout` from position `inicio` on, in the given order.
template <typename Linha> class ListaPorChave {
public:
    ListaPorChave(QBoxLayout* layout, int inicio = 0) : layout_(layout), inicio_(inicio) {}

    // `chave(item)` gives the key text, `criar(item)` a new row, `atualizar(row, item)` shows the
    // item on its row, kept or new.
    template <typename Item, typename Chave, typename Criar, typename Atualizar>
    void definir(const std::vector<Item>& itens, Chave chave, Criar criar, Atualizar atualizar) {
        std::map<std::string, Linha*> antigas;
        for (auto& [k, linha] : linhas_) antigas.emplace(k, linha);
        std::vector<std::pair<std::string, Linha*>> novas;
        novas.reserve(itens.size());
        std::vector<bool> criadas;
        criadas.reserve(itens.size());
        std::map<std::string, int> vistas;
        for (const Item& item : itens) {
            std::string k = chave(item);
            if (int n = vistas[k]++; n > 0) k += '\x1f' + std::to_string(n);
            Linha* linha = nullptr;
            if (auto it = antigas.find(k); it != antigas.end()) {
                linha = it->second;
                antigas.erase(it);
                criadas.push_back(false);
            } else {
                linha = criar(item);
                criadas.push_back(true);
            }
            atualizar(linha, item);
            novas.emplace_back(std::move(k), linha);
        }
        // Removed later, never under the click (or other event) that may have led here.
        for (auto& [k, linha] : antigas) {
            layout_->removeWidget(linha);
            linha->hide();
            linha->deleteLater();
        }
        // Kept rows move only when their order changed; new rows go in at their place.
        std::vector<Linha*> antesMantidas, depoisMantidas;
        for (auto& [k, linha] : linhas_)
            if (!antigas.count(k)) antesMantidas.push_back(linha);
        for (std::size_t i = 0; i < novas.size(); ++i)
            if (!criadas[i]) depoisMantidas.push_back(novas[i].second);
        const bool reordenar = antesMantidas != depoisMantidas;
        if (reordenar)
            for (Linha* linha : depoisMantidas) layout_->removeWidget(linha);
        for (std::size_t i = 0; i < novas.size(); ++i) {
            if (!criadas[i] && !reordenar) continue;
            Linha* linha = novas[i].second;
            layout_->insertWidget(inicio_ + static_cast<int>(i), linha);
            // Shown now, not at the next turn of the event loop, so the screen reads complete.
            if (QWidget* pai = layout_->parentWidget(); pai && pai->isVisible()) linha->show();
        }
        linhas_ = std::move(novas);
    }

    std::size_t tamanho() const { return linhas_.size(); }
    Linha* linha(std::size_t i) const { return linhas_[i].second; }
    std::vector<Linha*> linhas() const {
        std::vector<Linha*> r;
        for (auto& [k, l] : linhas_) r.push_back(l);
        return r;
    }

private:
    QBoxLayout* layout_;
    int inicio_;
    std::vector<std::pair<std::string, Linha*>> linhas_;
};

}  // namespace zentrivo::visual
