/*
 * Checks how a keyed list updates the rows in its layout when the keys change. Each case fills the
 * list, remembers the row objects, fills it again with other keys and then compares the layout,
 * the list and the surviving objects. Rows carry their key as object name, which links a widget to
 * the key it was last updated with.
 */
#include "ApoioVisual.hpp"

#include "Visual/Telas/ListaPorChave.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <map>
#include <string>
#include <vector>

namespace zentrivo::visual {
namespace {

// Rows follow the keys in order after each update: kept keys keep their row object, new keys
// get one at their place, rows of keys gone are removed. A fixed block before the rows shows
// they start at `inicio`.
TEST(ListaPorChave, RowsFollowTheKeysKeepingTheRowsOfKeptKeys) {
    struct Caso {
        const char* nome;
        std::vector<std::string> antes, depois;
    };
    const Caso casos[] = {
        {"appended", {"a", "b"}, {"a", "b", "c"}},
        {"inserted first and in the middle", {"b", "d"}, {"a", "b", "c", "d"}},
        {"removed from the middle", {"a", "b", "c"}, {"a", "c"}},
        {"reordered", {"a", "b", "c"}, {"c", "a", "b"}},
        {"reordered, one gone and one new", {"a", "b", "c"}, {"d", "c", "a"}},
        {"a key given twice", {"a", "b"}, {"a", "b", "a"}},
        {"all new", {"a", "b"}, {"x", "y"}},
        {"emptied", {"a", "b"}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        QWidget pai;
        auto* layout = new QVBoxLayout(&pai);
        QWidget* cabeca = new QWidget;
        layout->addWidget(cabeca);
        // Shown before any row exists, so the visibility check further down depends on the state
        // of the row itself.
        pai.show();
        ListaPorChave<QWidget> lista(layout, 1);
        auto definir = [&](const std::vector<std::string>& chaves) {
            lista.definir(
                chaves, [](const std::string& k) { return k; }, [](const std::string&) { return new QWidget; },
                [](QWidget* w, const std::string& k) { w->setObjectName(QString::fromStdString(k)); });
        };
        definir(c.antes);
        std::map<std::string, QWidget*> antes;
        // A QPointer turns null when its widget is destroyed, which lets the rows be counted after
        // the update.
        std::vector<QPointer<QWidget>> todas;
        for (std::size_t i = 0; i < lista.tamanho(); ++i) {
            antes.emplace(c.antes[i], lista.linha(i));  // the first row of a repeated key
            todas.emplace_back(lista.linha(i));
        }
        definir(c.depois);
        // No event loop runs here, so rows released with deleteLater would still be alive without
        // this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The extra one is the fixed block at index 0.
        ASSERT_EQ(layout->count(), static_cast<int>(c.depois.size()) + 1);
        EXPECT_EQ(layout->itemAt(0)->widget(), cabeca);
        ASSERT_EQ(lista.tamanho(), c.depois.size());
        std::map<std::string, int> vistas;
        for (std::size_t i = 0; i < c.depois.size(); ++i) {
            QWidget* linha = layout->itemAt(static_cast<int>(i) + 1)->widget();
            EXPECT_EQ(linha, lista.linha(i));
            EXPECT_EQ(linha->objectName().toStdString(), c.depois[i]);
            EXPECT_TRUE(linha->isVisible());
            // Only the first use of a key must get the old row. With a, b, a the first "a" keeps
            // its object, while the second has no old row to claim.
            if (vistas[c.depois[i]]++ == 0 && antes.count(c.depois[i])) {
                EXPECT_EQ(linha, antes[c.depois[i]]) << c.depois[i];
            }
        }
        // Rows of keys gone were deleted.
        int vivas = 0;
        // Counts only rows from before the update. Going from a, b, c to d, c, a leaves two alive,
        // and the kept keys a and c also make two.
        for (const QPointer<QWidget>& w : todas) vivas += w ? 1 : 0;
        int mantidas = 0;
        for (const auto& [k, w] : antes) mantidas += vistas.count(k) ? 1 : 0;
        EXPECT_EQ(vivas, mantidas);
    }
}

}  // namespace
}  // namespace zentrivo::visual
