#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo::teste {

// An Ed25519 key pair made for the test.
class ChaveDeTeste {
public:
    ChaveDeTeste();
    ~ChaveDeTeste();
    ChaveDeTeste(const ChaveDeTeste&) = delete;
    ChaveDeTeste& operator=(const ChaveDeTeste&) = delete;

    // The raw public key (32 bytes).
    const std::string& publica() const { return publica_; }
    // The signature (64 bytes) of exactly `mensagem`.
    std::string assinar(std::string_view mensagem) const;

private:
    void* chave_;  // EVP_PKEY
    std::string publica_;
};

// One member of a test archive; `tipo` is the ustar type ('0' file, '5' folder, '2' link...).
struct MembroTar {
    std::string nome;
    std::string conteudo = {};
    unsigned modo = 0644;
    char tipo = '0';
    std::string ligacao = {};
};

// A ustar archive of the members, with its end marker.
std::string tar(const std::vector<MembroTar>& membros);
// The xz compression of `dados`.
std::string xz(std::string_view dados);
// The names in a folder, sorted.
std::vector<std::string> nomesEm(const std::filesystem::path& pasta);

// A package holding an executable bin/ZentrivoNativo and a data file.
std::string pacoteValido(std::string_view marca = "v");

}  // namespace zentrivo::teste
