/*
 * Turns the installation's JSON settings into the assembly values and decides from them where the
 * machine may listen. The path runs from the program's own location to its settings file, to a
 * JSON object, to deInfo, which gives an assembly only when the Portal address is acceptable.
 * escuta is then derived on demand from the stored machine address and environment. Failures come
 * back as an empty optional or an empty object, and deInfo refuses an empty object.
 */
#include "Nucleo/Maquina/MontagemDoApp.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <vector>

namespace zentrivo {

namespace {

// Folds an empty string into absence, so callers give one default for both cases.
std::optional<std::string> textoNaoVazio(const nlohmann::json& info, std::string_view chave) {
    auto t = Json::texto(info, chave);
    if (!t || t->empty()) return std::nullopt;
    return t;
}

struct Autoridade {
    std::string host;
    std::optional<std::string> porta;  // the digits after ":", when there are any
};

// The host and port of a "scheme://authority/..." address; nothing when it does not read as one.
std::optional<Autoridade> autoridade(std::string_view url) {
    // Position 0 is refused too, which is what lets esquema[0] be read below.
    const auto fimDoEsquema = url.find("://");
    if (fimDoEsquema == std::string_view::npos || fimDoEsquema == 0) return std::nullopt;
    const std::string_view esquema = url.substr(0, fimDoEsquema);
    auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letra(esquema[0])) return std::nullopt;
    for (char c : esquema)
        if (!letra(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view resto = url.substr(fimDoEsquema + 3);
    resto = resto.substr(0, resto.find_first_of("/?#"));
    if (const auto arroba = resto.rfind('@'); arroba != std::string_view::npos) resto.remove_prefix(arroba + 1);
    Autoridade a;
    std::string_view depoisDoHost;
    // A bracketed IPv6 host holds colons itself, so the port is looked for only after "]". The
    // brackets stay in the host.
    if (resto.starts_with('[')) {
        const auto fecha = resto.find(']');
        if (fecha == std::string_view::npos) return std::nullopt;
        a.host = resto.substr(0, fecha + 1);
        depoisDoHost = resto.substr(fecha + 1);
        if (!depoisDoHost.empty() && depoisDoHost[0] != ':') return std::nullopt;
    } else {
        const auto doisPontos = resto.find(':');
        a.host = resto.substr(0, doisPontos);
        if (doisPontos != std::string_view::npos) depoisDoHost = resto.substr(doisPontos);
    }
    // The cast matters where char is signed: bytes above 127 would be negative and be refused as
    // control characters.
    for (char c : a.host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == '"' || c == '\\') return std::nullopt;
    // depoisDoHost still begins with ":". A bare "host:" passes but leaves the port empty.
    if (!depoisDoHost.empty()) {
        const std::string_view digitos = depoisDoHost.substr(1);
        for (char c : digitos)
            if (c < '0' || c > '9') return std::nullopt;
        if (!digitos.empty()) a.porta = std::string(digitos);
    }
    return a;
}

}  // namespace

std::optional<MontagemDoApp> MontagemDoApp::deInfo(const nlohmann::json& info) {
    if (!info.is_object() || info.empty()) return std::nullopt;
    const auto portal = Json::texto(info, "EnderecoDoPortal");
    // Only the Portal address is mandatory; the other values fall back to a default or stay
    // absent.
    if (!portal || !portal->starts_with("https://") || !enderecoValido(*portal)) return std::nullopt;
    return MontagemDoApp{
        .portal = *portal,
        .ambiente = textoNaoVazio(info, "AmbienteDoPortal").value_or(""),
        .enderecoDaMaquina = textoNaoVazio(info, "EnderecoDaMaquina"),
        .ipDoPortal = textoNaoVazio(info, "IpDoPortal"),
        .clientIdDoTeams = textoNaoVazio(info, "ClientIdDoTeams").value_or(""),
        .versao = textoNaoVazio(info, "CFBundleShortVersionString").value_or("0"),
        .enderecoDoFeed = textoNaoVazio(info, "EnderecoDoFeed"),
        .chaveDeAtualizacao = textoNaoVazio(info, "ChaveDeAtualizacao"),
    };
}

std::optional<MontagemDoApp::Escuta> MontagemDoApp::escuta() const {
    if (!enderecoDaMaquina) return std::nullopt;
    const auto a = autoridade(*enderecoDaMaquina);
    if (!a || !a->porta) return std::nullopt;
    const auto n = Texto::inteiroComSinal(*a->porta);
    // Checked before the narrowing cast, where 65536 would wrap to 0.
    if (!n || *n < 0 || *n > 65535) return std::nullopt;
    const auto porta = static_cast<std::uint16_t>(*n);
    // The laboratory binds to loopback whatever the host is. Elsewhere all interfaces are opened,
    // and only for a private IPv4 host.
    if (ambiente == "laboratorio") return Escuta{"127.0.0.1", porta};
    if (ipInterno(a->host)) return Escuta{"0.0.0.0", porta};
    return std::nullopt;
}

bool MontagemDoApp::ipInterno(std::string_view host) {
    std::vector<std::int64_t> numeros;
    for (;;) {
        const auto ponto = host.find('.');
        const std::string_view peca = host.substr(0, ponto);
        if (const auto n = Texto::inteiroComSinal(peca); n && *n >= 0 && *n <= 255) numeros.push_back(*n);
        if (ponto == std::string_view::npos) break;
        host.remove_prefix(ponto + 1);
    }
    if (numeros.size() != 4) return false;
    return numeros[0] == 10 || (numeros[0] == 172 && numeros[1] >= 16 && numeros[1] <= 31) ||
           (numeros[0] == 192 && numeros[1] == 168);
}

nlohmann::json MontagemDoApp::infoDoArquivo(const std::filesystem::path& arquivo) {
    const auto conteudo = Arquivos::lerOuNada(arquivo);
    return conteudo ? Json::objetoOuVazio(*conteudo) : nlohmann::json::object();
}

std::optional<std::filesystem::path> MontagemDoApp::pastaDaInstalacao() {
    std::error_code erro;
    const auto programa = std::filesystem::read_symlink("/proc/self/exe", erro);
    if (erro) return std::nullopt;
    // Two levels up from the executable: /opt/z/bin/app leads to /opt/z/share. The link gives the
    // real file, so the working directory plays no part.
    return programa.parent_path().parent_path() / "share" / "velquora-zentrivo";
}

nlohmann::json MontagemDoApp::infoDaInstalacao() {
    const auto pasta = pastaDaInstalacao();
    return pasta ? infoDoArquivo(*pasta / "montagem.json") : nlohmann::json::object();
}

}  // namespace zentrivo
