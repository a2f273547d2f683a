/*
 * Checks and splits URL text by itself, compares header names and puts transport failures into
 * words. Both URL functions rest on one parser, analisar, whose result is a pair of views into the
 * caller's text. enderecoValido first runs a strict byte filter over the whole text, while
 * partesDoEndereco refuses only blanks and control bytes and then copies the scheme and host in
 * lower case. The parser expects NUL bytes to be refused beforehand, and both callers do so.
 */
#include "Nucleo/Plataforma/Rede.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace zentrivo {

namespace {

bool hexa(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes a strict URL parser refuses anywhere in the text.
bool caracteresAceitos(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c <= 0x20 || c >= 0x7F) return false;
        switch (c) {
            case '<': case '>': case '"': case '{': case '}': case '|': case '\\': case '^': case '`':
                return false;
            case '%':
                // The length test comes first so that the two digits are read only when they
                // exist: "a%2F" passes (i = 1, 3 < 4), while "a%2" is refused (3 >= 3).
                if (i + 2 >= s.size() || !hexa(s[i + 1]) || !hexa(s[i + 2])) return false;
                break;
            default:
                break;
        }
    }
    return true;
}


bool letra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digito(char c) { return c >= '0' && c <= '9'; }
bool algum(std::string_view s, bool (*aceito)(char)) {
    for (const char c : s)
        if (!aceito(c)) return false;
    return true;
}

// RFC 3986 unreserved, plus "%" for percent-encoded bytes (checked elsewhere) and sub-delims.
bool deUsuario(char c) {
    return letra(c) || digito(c) || std::string_view("-._~%!$&'()*+,;=:").find(c) != std::string_view::npos;
}
// Host names as a transport resolves them: no percent-encoding, no sub-delims.
bool deHost(char c) { return letra(c) || digito(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool ipv6(std::string_view s) {
    // INET6_ADDRSTRLEN counts the final NUL, so text of that length cannot be an address. The copy
    // is needed because inet_pton wants a terminated string, which a view does not promise.
    if (s.size() >= INET6_ADDRSTRLEN) return false;
    const std::string texto(s);
    in6_addr endereco{};
    return ::inet_pton(AF_INET6, texto.c_str(), &endereco) == 1;
}

// Views into the text given to analisar, valid only while that text lives.
struct Analisado {
    std::string_view esquema;
    std::string_view host;
};

// scheme "://" [userinfo "@"] host [":" port] then anything from the first "/", "?" or "#".
// The host is a name or an IPv4 address, or an IPv6 address in brackets; the port, when
// given, 0 to 65535. Stricter than the RFC: the authority and its host are required.
std::optional<Analisado> analisar(std::string_view s) {
    const auto doisPontos = s.find("://");
    if (doisPontos == std::string_view::npos || doisPontos == 0 || doisPontos > 40) return std::nullopt;
    const auto esquema = s.substr(0, doisPontos);
    if (!letra(esquema.front()) ||
        !algum(esquema, [](char c) { return letra(c) || digito(c) || c == '+' || c == '-' || c == '.'; }))
        return std::nullopt;
    auto autoridade = s.substr(doisPontos + 3);
    autoridade = autoridade.substr(0, std::min(autoridade.size(), autoridade.find_first_of("/?#")));
    if (const auto arroba = autoridade.rfind('@'); arroba != std::string_view::npos) {
        // "@" is not in deUsuario's set, so splitting at the last one still refuses "a@b@c": its
        // user part would be "a@b".
        if (!algum(autoridade.substr(0, arroba), deUsuario)) return std::nullopt;
        autoridade.remove_prefix(arroba + 1);
    }
    std::string_view host;
    std::string_view resto;
    if (autoridade.starts_with('[')) {
        const auto fecha = autoridade.find(']');
        // The "[" sits at 0, so fecha is at least 1 and the subtraction cannot wrap; "[]" gives an
        // empty address, which inet_pton refuses. The host keeps its brackets.
        if (fecha == std::string_view::npos || !ipv6(autoridade.substr(1, fecha - 1))) return std::nullopt;
        host = autoridade.substr(0, fecha + 1);
        resto = autoridade.substr(fecha + 1);
    } else {
        const auto porta = autoridade.find(':');
        host = autoridade.substr(0, porta);
        resto = porta == std::string_view::npos ? std::string_view() : autoridade.substr(porta);
        if (host.empty() || !algum(host, deHost)) return std::nullopt;
    }
    if (!resto.empty()) {
        const auto porta = resto.substr(1);
        unsigned numero = 0;
        const auto [fim, erro] = std::from_chars(porta.data(), porta.data() + porta.size(), numero);
        // resto still holds its colon, so "[::1]8443" fails on the first test and a lone ":" on
        // the second. from_chars must consume it all, which refuses "80x"; "65536" fits five
        // digits and falls to the range test.
        if (resto.front() != ':' || porta.empty() || porta.size() > 5 || erro != std::errc() ||
            fim != porta.data() + porta.size() || numero > 65535)
            return std::nullopt;
    }
    return Analisado{esquema, host};
}

}  // namespace

bool mesmoNomeDeCabecalho(std::string_view a, std::string_view b) { return Texto::iguaisSemCaixaAscii(a, b); }

// A header present with an empty value gives an empty string, which is not the same as nothing.
std::optional<std::string> RespostaHttp::cabecalho(std::string_view nome) const {
    for (const auto& [n, v] : cabecalhos) {
        if (mesmoNomeDeCabecalho(n, nome)) return v;
    }
    return std::nullopt;
}

std::string_view nomeDaFalha(FalhaDeRede falha) {
    switch (falha) {
        case FalhaDeRede::pedidoInvalido: return "pedido inválido";
        case FalhaDeRede::protocoloRecusado: return "endereço sem https";
        case FalhaDeRede::semConexao: return "sem conexão";
        case FalhaDeRede::certificado: return "certificado recusado";
        case FalhaDeRede::tempoEsgotado: return "tempo esgotado";
        case FalhaDeRede::cancelado: return "cancelado";
        case FalhaDeRede::respostaGrande: return "resposta grande demais";
        case FalhaDeRede::redirecionamentos: return "redirecionamentos demais";
        case FalhaDeRede::interrompida: return "conexão interrompida";
        case FalhaDeRede::outra: break;
    }
    // Reached by `outra`, and by a value that matches no enumerator.
    return "falha de transporte";
}

ErroDeRede::ErroDeRede(FalhaDeRede falha, int codigo)
    : Erro("falha de rede (" + std::string(nomeDaFalha(falha)) + ")"), falha_(falha), codigo_(codigo) {}

bool enderecoValido(std::string_view endereco) { return caracteresAceitos(endereco) && analisar(endereco).has_value(); }

std::optional<PartesDoEndereco> partesDoEndereco(std::string_view endereco) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // be refused as a control byte.
    for (const char c : endereco)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    auto partes = analisar(endereco);
    if (!partes) return std::nullopt;
    return PartesDoEndereco{Texto::minusculasAscii(std::string(partes->esquema)),
                            Texto::minusculasAscii(std::string(partes->host))};
}

}  // namespace zentrivo
