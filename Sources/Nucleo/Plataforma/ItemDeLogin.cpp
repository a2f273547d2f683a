#include "Nucleo/Plataforma/ItemDeLogin.hpp"

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <cstdlib>
#include <map>

namespace zentrivo::ItemDeLogin {

namespace fs = std::filesystem;

std::optional<fs::path> arquivo() {
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) {
        config = xdg;
    } else if (const auto casa = Arquivos::pastaPessoal()) {
        config = *casa / ".config";
    } else {
        return std::nullopt;
    }
    return config / "autostart" / (std::string(identificador) + ".desktop");
}

std::string exec(const fs::path& programa) {
    std::string citado = "\"";
    for (const char c : programa.string()) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) throw Erro("o caminho do programa tem caracteres de controle");
        if (c == '"' || c == '`' || c == '$' || c == '\\') citado += '\\';
        if (c == '%') citado += '%';
        citado += c;
    }
    citado += '"';
    std::string valor;
    for (const char c : citado) {
        if (c == '\\') valor += '\\';
        valor += c;
    }
    return valor;
}

std::string conteudo(const fs::path& lancador) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velquora Zentrivo\n"
           "Exec=" +
           exec(lancador) +
           "\n"
           "Icon=" +
           std::string(identificador) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

namespace {

// The keys of the [Desktop Entry] group (the first of each; other groups ignored).
std::map<std::string, std::string> chaves(const std::string& texto) {
    std::map<std::string, std::string> saida;
    bool noGrupo = false;
    std::size_t i = 0;
    while (i < texto.size()) {
        std::size_t fim = texto.find('\n', i);
        if (fim == std::string::npos) fim = texto.size();
        std::string linha = texto.substr(i, fim - i);
        i = fim + 1;
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.empty() || linha[0] == '#') continue;
        if (linha[0] == '[') {
            noGrupo = linha == "[Desktop Entry]";
            continue;
        }
        const auto igual = linha.find('=');
        if (!noGrupo || igual == std::string::npos) continue;
        auto chave = linha.substr(0, igual), valor = linha.substr(igual + 1);
        while (!chave.empty() && chave.back() == ' ') chave.pop_back();
        while (!valor.empty() && valor.front() == ' ') valor.erase(0, 1);
        saida.emplace(std::move(chave), std::move(valor));
    }
    return saida;
}

}  // namespace

Situacao registrar(const fs::path& lancador) {
    const auto entrada = arquivo();
    if (!entrada) throw fs::filesystem_error("no home folder", std::error_code(ENOENT, std::generic_category()));
    return registrar(lancador, *entrada);
}

Situacao registrar(const fs::path& lancador, const fs::path& entrada) {
    const std::string desejado = exec(lancador);
    // A file that cannot be read is not taken for a missing one: `ler` throws then.
    if (const auto texto = Arquivos::ler(entrada)) {
        const auto c = chaves(*texto);
        const auto valor = [&c](const char* k) { return c.contains(k) ? c.at(k) : std::string(); };
        if (valor("Hidden") == "true" || valor("X-GNOME-Autostart-enabled") == "false") return Situacao::desligadoPelaPessoa;
        if (valor("Exec") == desejado && valor("Type") == "Application") return Situacao::jaRegistrado;
    }
    fs::create_directories(entrada.parent_path());
    Arquivos::gravarAtomico(entrada, conteudo(lancador));
    return Situacao::registrado;
}

}  // namespace zentrivo::ItemDeLogin
