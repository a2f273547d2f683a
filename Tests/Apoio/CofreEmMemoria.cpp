#include "Apoio/CofreEmMemoria.hpp"

namespace zentrivo::teste {

void CofreEmMemoria::guardar(std::string_view nome, std::string_view valor) {
    std::lock_guard trava(trava_);
    if (recusar_) throw ErroDoCofre("o cofre não gravou " + std::string(nome) + " (-1)");
    itens_[std::string(nome)] = std::string(valor);
}

std::optional<std::string> CofreEmMemoria::obter(std::string_view nome) noexcept {
    std::lock_guard trava(trava_);
    auto it = itens_.find(nome);
    if (it == itens_.end() || it->second.empty()) return std::nullopt;
    try {
        return it->second;
    } catch (...) {
        return std::nullopt;
    }
}

void CofreEmMemoria::apagar(std::string_view nome) noexcept {
    std::lock_guard trava(trava_);
    if (auto it = itens_.find(nome); it != itens_.end()) itens_.erase(it);
}

std::map<std::string, std::string, std::less<>> CofreEmMemoria::itens() const {
    std::lock_guard trava(trava_);
    return itens_;
}

void CofreEmMemoria::recusarGravacoes(bool recusar) {
    std::lock_guard trava(trava_);
    recusar_ = recusar;
}

}  // namespace zentrivo::teste
