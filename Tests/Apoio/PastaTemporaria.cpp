#include "Apoio/PastaTemporaria.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zentrivo::teste {

PastaTemporaria::PastaTemporaria() {
    const char* base = std::getenv("TMPDIR");
    std::string modelo = std::string(base && *base ? base : "/tmp") + "/zentrivo-teste.XXXXXX";
    std::vector<char> buf(modelo.begin(), modelo.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp falhou");
    caminho_ = buf.data();
}

PastaTemporaria::~PastaTemporaria() {
    std::error_code ec;
    // Tests may leave read-only folders behind (git objects); make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(caminho_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    }
    std::filesystem::remove_all(caminho_, ec);
}

std::filesystem::path PastaTemporaria::escrever(const std::string& nome, const std::string& conteudo) const {
    auto arquivo = caminho_ / nome;
    std::filesystem::create_directories(arquivo.parent_path());
    std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
    f << conteudo;
    if (!f) throw std::runtime_error("não escreveu " + arquivo.string());
    return arquivo;
}

std::string PastaTemporaria::ler(const std::filesystem::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace zentrivo::teste
