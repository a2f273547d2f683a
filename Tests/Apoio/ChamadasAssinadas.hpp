// Signing and sending requests to the command listener, written apart from the code under test:
// the signature is computed here with OpenSSL directly.
#pragma once

#include "Apoio/ClienteTcp.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace zentrivo::teste {

// Key bytes 00..1f, in base64url without padding.
inline const std::string chaveDeTeste = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

inline std::string hexMinusculo(const unsigned char* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

inline std::string assinar(const std::string& metodo, const std::string& caminho, const std::string& momento,
                           const std::string& id, const std::string& corpo) {
    unsigned char chave[32];
    for (int i = 0; i < 32; ++i) chave[i] = static_cast<unsigned char>(i);
    unsigned char resumo[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(corpo.data()), corpo.size(), resumo);
    const std::string texto =
        "v1\n" + metodo + "\n" + caminho + "\n" + momento + "\n" + id + "\n" + hexMinusculo(resumo, sizeof resumo);
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t n = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, chave, sizeof chave,
                   reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), mac, sizeof mac, &n))
        throw std::runtime_error("HMAC falhou");
    return "v1=" + hexMinusculo(mac, n);
}

struct PedidoDeTeste {
    std::string metodo = "GET";
    std::string caminho = "/vq/v1/situacao";
    std::string momento;
    std::string id = "req-1";
    std::string maquina = "estacao";
    std::string corpo{};
    std::string assinatura{};  // empty: signed here

    std::string bytes() const {
        const std::string a = assinatura.empty() ? assinar(metodo, caminho, momento, id, corpo) : assinatura;
        return metodo + " " + caminho + " HTTP/1.1\r\nHost: m\r\nX-VQ-Momento: " + momento + "\r\nX-VQ-Id: " + id +
               "\r\nX-VQ-Maquina: " + maquina + "\r\nX-VQ-Assinatura: " + a +
               "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
    }
};

struct RespostaHTTP {
    int status = 0;  // 0: no answer
    std::string cabeca;
    std::string corpo{};
    bool fechou = false;
};

inline RespostaHTTP lerResposta(const ClienteTcp::Leitura& l) {
    RespostaHTTP r;
    r.fechou = l.fechou;
    const auto fim = l.bytes.find("\r\n\r\n");
    if (fim == std::string::npos) return r;
    r.cabeca = l.bytes.substr(0, fim);
    r.corpo = l.bytes.substr(fim + 4);
    if (r.cabeca.starts_with("HTTP/1.1 ")) r.status = std::stoi(r.cabeca.substr(9, 3));
    return r;
}

// Sends the bytes on a new connection (from `origem` when given) and reads the answer.
inline RespostaHTTP enviar(std::uint16_t porta, const std::string& bytes, const std::string& origem = {},
                           const std::string& destino = "127.0.0.1") {
    ClienteTcp cliente(destino, porta, origem);
    cliente.enviar(bytes);
    return lerResposta(cliente.lerAteFechar());
}

// The Portal's signed command `acao` for `projeto`, sent to the listener on `porta` at `momento`
// (Unix seconds) from the machine `maquina`'s Portal.
inline RespostaHTTP enviarComando(std::uint16_t porta, const std::string& momento, const std::string& maquina,
                                  const std::string& acao, const std::string& id, const std::string& projeto = "ABC") {
    const std::string corpo = R"({"acao":")" + acao + R"(","id":")" + id + R"(","projeto":")" + projeto + R"("})";
    return enviar(
        porta,
        PedidoDeTeste{
            .metodo = "POST", .caminho = "/vq/v1/comandos", .momento = momento, .id = id, .maquina = maquina, .corpo = corpo}
            .bytes());
}

}  // namespace zentrivo::teste
