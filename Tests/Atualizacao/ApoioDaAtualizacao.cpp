/*
 * Builds the material the update tests feed to the updater: an Ed25519 key that signs, a ustar
 * archive written by hand, its xz compression and a ready package made from both. Writing the tar
 * headers directly lets a test choose names and types freely, including paths that climb out of
 * the folder. Failures in key generation, signing or compression throw, so a test does not go on
 * with bad material.
 */
#include "ApoioDaAtualizacao.hpp"

#include <lzma.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zentrivo::teste {

ChaveDeTeste::ChaveDeTeste() : chave_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (!chave_) throw std::runtime_error("Ed25519 key generation failed");
    publica_.resize(32);
    // In and out: the buffer size goes in, the number of bytes written comes back and must still
    // be 32.
    std::size_t n = 32;
    if (EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(chave_), reinterpret_cast<unsigned char*>(publica_.data()), &n) != 1 ||
        n != 32)
        throw std::runtime_error("no raw public key");
}

ChaveDeTeste::~ChaveDeTeste() { EVP_PKEY_free(static_cast<EVP_PKEY*>(chave_)); }

std::string ChaveDeTeste::assinar(std::string_view mensagem) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string assinatura(64, '\0');
    std::size_t n = assinatura.size();
    // Ed25519 takes no separate digest, hence the null one, and OpenSSL signs it in one call over
    // the whole message, not in updates.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(chave_)) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(assinatura.data()), &n,
                                   reinterpret_cast<const unsigned char*>(mensagem.data()), mensagem.size()) == 1;
    // Freed before the check below can throw; freeing a null context does nothing.
    EVP_MD_CTX_free(ctx);
    if (!ok || n != 64) throw std::runtime_error("Ed25519 signing failed");
    return assinatura;
}

namespace {

// `tamanho - 1` octal digits with leading zeros, then a NUL.
void octal(char* destino, std::size_t tamanho, unsigned long long valor) {
    // Fills from the last digit backwards, three bits at a time. With size 8 and value 0755 the
    // field becomes 0000755 and a NUL.
    for (std::size_t i = tamanho - 1; i-- > 0; valor >>= 3) destino[i] = static_cast<char>('0' + (valor & 7));
    destino[tamanho - 1] = '\0';
}

}  // namespace

std::string tar(const std::vector<MembroTar>& membros) {
    std::string saida;
    for (const auto& m : membros) {
        char h[512] = {};
        std::string nome = m.nome, prefixo;
        // The ustar name field holds 100 bytes, so a longer path is split at its last slash.
        // Readers join prefix and name with a slash again, which is why it is stored in neither.
        if (nome.size() > 100) {
            const auto barra = nome.rfind('/', nome.size() - 1 - 0);
            prefixo = nome.substr(0, barra);
            nome = nome.substr(barra + 1);
        }
        std::memcpy(h, nome.data(), std::min<std::size_t>(nome.size(), 100));
        octal(h + 100, 8, m.modo);
        octal(h + 108, 8, 0);
        octal(h + 116, 8, 0);
        octal(h + 124, 12, m.conteudo.size());
        octal(h + 136, 12, 0);
        h[156] = m.tipo;
        std::memcpy(h + 157, m.ligacao.data(), std::min<std::size_t>(m.ligacao.size(), 100));
        std::memcpy(h + 257, "ustar", 6);
        std::memcpy(h + 263, "00", 2);
        std::memcpy(h + 345, prefixo.data(), std::min<std::size_t>(prefixo.size(), 155));
        // The checksum is defined over the header with its own field read as eight spaces, so this
        // must come after every other field is set and before the sum.
        std::memset(h + 148, ' ', 8);
        unsigned soma = 0;
        for (unsigned char c : h) soma += c;
        octal(h + 148, 7, soma);  // six digits and a NUL; the space after stays
        saida.append(h, 512);
        saida += m.conteudo;
        // Content is padded to whole 512-byte blocks: 10 bytes get 502 zeros. The outer modulo
        // keeps 0 or 512 bytes from gaining an extra block.
        saida.append((512 - m.conteudo.size() % 512) % 512, '\0');
    }
    saida.append(1024, '\0');
    return saida;
}

std::string xz(std::string_view dados) {
    // Sized for the worst case first, then cut to the bytes really written.
    std::string saida(lzma_stream_buffer_bound(dados.size()), '\0');
    std::size_t pos = 0;
    if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(dados.data()), dados.size(),
                                reinterpret_cast<uint8_t*>(saida.data()), &pos, saida.size()) != LZMA_OK)
        throw std::runtime_error("xz failed");
    saida.resize(pos);
    return saida;
}

std::vector<std::string> nomesEm(const std::filesystem::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(pasta)) nomes.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so sorting is what lets tests compare whole lists.
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// The mark ends up in the script's text, so a test can tell which package was installed by reading
// the program.
std::string pacoteValido(std::string_view marca) {
    return xz(tar({{.nome = "bin/", .modo = 0755, .tipo = '5'},
                   {.nome = "bin/ZentrivoNativo", .conteudo = "#!/bin/sh\necho " + std::string(marca) + "\n", .modo = 0755},
                   {.nome = "share/velquora-zentrivo/montagem.json", .conteudo = "{}\n"}}));
}

}  // namespace zentrivo::teste
