#include "Nucleo/Ciclo/Esteira.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <system_error>
#include <utility>

namespace zentrivo::Esteira {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Whether `caminho` is `raiz` or lies below it (both already resolved).
bool dentro(const fs::path& caminho, const fs::path& raiz) {
    auto r = raiz.begin();
    auto c = caminho.begin();
    for (; r != raiz.end(); ++r, ++c) {
        if (r->empty()) continue;  // the empty last element of a path ending in "/"
        if (c == caminho.end() || *c != *r) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> texto(const json* valor) {
    if (!valor || valor->is_null()) return std::nullopt;
    if (valor->is_boolean() && !valor->get<bool>()) return std::nullopt;
    if (valor->is_number() && valor->get<double>() == 0) return std::nullopt;
    if ((valor->is_array() || valor->is_object()) && valor->empty()) return std::nullopt;
    std::string saida = valor->is_string() ? valor->get<std::string>() : Json::escrever(*valor, Json::Barras::simples);
    if (saida.empty()) return std::nullopt;
    return saida;
}

fs::path gravarArquitetura(const fs::path& repo, std::string_view documento) {
    const fs::path destino = repo / arquivoDaArquitetura;
    fs::create_directories(destino.parent_path());
    // The agent worked in this folder: "docs" (or anything above the file) may be a link that
    // sends the write elsewhere. The file itself is replaced by a rename, which never follows
    // a link at the target.
    if (!dentro(fs::canonical(destino.parent_path()), fs::canonical(repo)))
        throw ErroDoCiclo("a pasta " + destino.parent_path().filename().string() + " aponta para fora do repositório");
    std::string conteudo(documento);
    conteudo += '\n';
    Arquivos::gravarAtomico(destino, conteudo);
    return destino;
}

}  // namespace zentrivo::Esteira
