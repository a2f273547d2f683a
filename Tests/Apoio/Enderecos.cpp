#include "Apoio/Enderecos.hpp"

#include <httplib.h>

#include <string_view>

namespace zentrivo::teste {

std::vector<std::pair<std::string, std::string>> itensDaUrl(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> itens;
    const auto interrogacao = url.find('?');
    if (interrogacao == std::string::npos) return itens;
    std::string_view consulta = std::string_view(url).substr(interrogacao + 1);
    while (!consulta.empty()) {
        const auto fim = consulta.find('&');
        const auto item = consulta.substr(0, fim);
        const auto igual = item.find('=');
        const std::string nome(item.substr(0, igual));
        const std::string valor(igual == std::string_view::npos ? std::string_view{} : item.substr(igual + 1));
        itens.emplace_back(httplib::detail::decode_url(nome, false), httplib::detail::decode_url(valor, false));
        if (fim == std::string_view::npos) break;
        consulta.remove_prefix(fim + 1);
    }
    return itens;
}

}  // namespace zentrivo::teste
