#include "ZentrivoNativo/TemporizadorQt.hpp"

#include <algorithm>
#include <limits>

namespace zentrivo::nativo {

TemporizadorQt::TemporizadorQt() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Taken out first: the callback may arm the next step.
        auto acao = std::move(aoDisparar_);
        aoDisparar_ = nullptr;
        if (acao) acao();
    });
}

void TemporizadorQt::armar(std::chrono::milliseconds espera, std::function<void()> aoDisparar) {
    aoDisparar_ = std::move(aoDisparar);
    // QTimer counts in int milliseconds; the delegate arms in steps well below that.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(espera.count(), 0, std::numeric_limits<int>::max());
    timer_.start(static_cast<int>(ms));
}

void TemporizadorQt::cancelar() {
    timer_.stop();
    aoDisparar_ = nullptr;
}

}  // namespace zentrivo::nativo
