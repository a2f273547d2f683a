#include "Nucleo/Base/Uuid.hpp"

#include "Nucleo/Base/Erro.hpp"

#include <openssl/rand.h>

namespace zentrivo {

Uuid Uuid::novo() {
    Uuid u;
    if (RAND_bytes(u.bytes.data(), static_cast<int>(u.bytes.size())) != 1)
        throw Erro("o gerador de números aleatórios falhou");
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return u;
}

std::optional<Uuid> Uuid::deTexto(std::string_view texto) {
    if (texto.size() != 36) return std::nullopt;
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Uuid u;
    std::size_t b = 0;
    for (std::size_t i = 0; i < texto.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (texto[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int alto = valor(texto[i]), baixo = valor(texto[i + 1]);
        if (alto < 0 || baixo < 0) return std::nullopt;
        u.bytes[b++] = static_cast<std::uint8_t>(alto * 16 + baixo);
        i += 2;
    }
    return u;
}

std::string Uuid::texto() const {
    static constexpr char hexa[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hexa[bytes[i] >> 4]);
        s.push_back(hexa[bytes[i] & 0xF]);
    }
    return s;
}

}  // namespace zentrivo
