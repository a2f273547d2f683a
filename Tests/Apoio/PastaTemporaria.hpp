#pragma once

#include <filesystem>
#include <string>

namespace zentrivo::teste {

// A fresh private folder removed with everything in it when the fixture ends.
class PastaTemporaria {
public:
    PastaTemporaria();
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;

    const std::filesystem::path& caminho() const { return caminho_; }
    std::filesystem::path operator/(const std::string& nome) const { return caminho_ / nome; }

    // Writes a file (parents created) and returns its path.
    std::filesystem::path escrever(const std::string& nome, const std::string& conteudo) const;
    static std::string ler(const std::filesystem::path& arquivo);

private:
    std::filesystem::path caminho_;
};

}  // namespace zentrivo::teste
