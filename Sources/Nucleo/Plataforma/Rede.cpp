#include "Nucleo/Plataforma/Rede.hpp"

#include "Nucleo/Base/Texto.hpp"

#include "Nucleo/Plataforma/Curl.hpp"

#include <memory>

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
                if (i + 2 >= s.size() || !hexa(s[i + 1]) || !hexa(s[i + 2])) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

bool mesmoNomeDeCabecalho(std::string_view a, std::string_view b) { return Texto::iguaisSemCaixaAscii(a, b); }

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
    return "falha de transporte";
}

ErroDeRede::ErroDeRede(FalhaDeRede falha, int codigo)
    : Erro("falha de rede (" + std::string(nomeDaFalha(falha)) + ")"), falha_(falha), codigo_(codigo) {}

bool enderecoValido(std::string_view endereco) {
    if (endereco.empty() || !caracteresAceitos(endereco)) return false;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl().url(), curl().url_cleanup);
    if (!url) return false;
    const std::string texto(endereco);
    return curl().url_set(url.get(), CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

std::optional<PartesDoEndereco> partesDoEndereco(std::string_view endereco) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl().url(), curl().url_cleanup);
    if (!url || endereco.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string texto(endereco);
    if (curl().url_set(url.get(), CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    auto parte = [&](CURLUPart qual) -> std::optional<std::string> {
        char* valor = nullptr;
        if (curl().url_get(url.get(), qual, &valor, 0) != CURLUE_OK || valor == nullptr) return std::nullopt;
        std::string copia(valor);
        curl().free(valor);
        return copia;
    };
    auto esquema = parte(CURLUPART_SCHEME);
    auto host = parte(CURLUPART_HOST);
    if (!esquema || !host || host->empty()) return std::nullopt;
    return PartesDoEndereco{Texto::minusculasAscii(std::move(*esquema)), Texto::minusculasAscii(std::move(*host))};
}

}  // namespace zentrivo
