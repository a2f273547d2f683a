/*
 * Lets the machine tests sign in without a browser. The session's sign-in URL is split into
 * decoded query items, the fake portal turns the challenge and redirect address into a code, and
 * the session receives that code together with the state it issued itself. The session works on
 * the vault, history, network and clock held by the test object, so both sides see the same data.
 */
#include "ApoioDaMaquina.hpp"

#include <gtest/gtest.h>

namespace zentrivo::teste {

namespace {

int hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decodificado(std::string_view s) {
    std::string saida;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after the percent sign; a cut or malformed one such as
        // "%4" or "%zz" is kept as written. "%2F" gives 2 * 16 + 15 = 47, a slash.
        if (s[i] == '%' && i + 2 < s.size() && hexa(s[i + 1]) >= 0 && hexa(s[i + 2]) >= 0) {
            saida += static_cast<char>(hexa(s[i + 1]) * 16 + hexa(s[i + 2]));
            i += 2;
        } else {
            saida += s[i];
        }
    }
    return saida;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> itensDaUrl(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> itens;
    const auto interrogacao = url.find('?');
    if (interrogacao == std::string::npos) return itens;
    std::string_view consulta = std::string_view(url).substr(interrogacao + 1);
    while (!consulta.empty()) {
        const auto fim = consulta.find('&');
        const auto item = consulta.substr(0, fim);
        const auto igual = item.find('=');
        // An item without an equals sign becomes a name with an empty value: "?a=1&b" yields (a,
        // 1) and (b, empty).
        itens.emplace_back(decodificado(item.substr(0, igual)), igual == std::string_view::npos ? "" : decodificado(item.substr(igual + 1)));
        if (fim == std::string_view::npos) break;
        consulta.remove_prefix(fim + 1);
    }
    return itens;
}

SessaoDeTeste::SessaoDeTeste(std::optional<std::string> projeto, std::string dispositivo)
    : historico(std::make_shared<Historico>(pasta / "historico.sqlite")), rede(std::make_shared<RedeDesligavel>(portal.rede())) {
    // The lambda reads host through this on each call, so a test can change it later, but the
    // object must stay at its address while the session lives.
    sessao = std::make_unique<Sessao>(portal.endereco(), std::move(dispositivo), pasta / "dados", "1.4.2", std::move(projeto), cofre,
                                      historico, rede, relogio, [this] { return host; });
}

ResultadoDaEntrada SessaoDeTeste::entrarSemNavegador() {
    const auto itens = itensDaUrl(sessao->comecar(4321));
    std::map<std::string, std::string> porNome(itens.begin(), itens.end());
    const std::string codigo = portal.autorizar(porNome["code_challenge"], porNome["redirect_uri"]);
    return sessao->concluir({{"code", codigo}, {"state", porNome["state"]}});
}

}  // namespace zentrivo::teste
