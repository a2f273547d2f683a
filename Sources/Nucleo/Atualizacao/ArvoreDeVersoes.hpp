#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zentrivo {

// The per-user install tree the program runs from and updates replace:
//   <raiz>/versoes/<versao>/bin/ZentrivoNativo   one tree per version
//   <raiz>/atual -> versoes/<versao>             the current one (a relative link)
// The launcher in ~/.local/bin runs <raiz>/atual/bin/ZentrivoNativo. Switching versions
// replaces the link atomically, so a reader sees the old or the new tree, never none.
// Operations throw Erro or std::filesystem::filesystem_error.
class ArvoreDeVersoes {
public:
    static constexpr std::string_view nomeDoPrograma = "ZentrivoNativo";

    explicit ArvoreDeVersoes(std::filesystem::path raiz) : raiz_(std::move(raiz)) {}

    // The tree of the program at `programa` (a resolved path): it must be
    // <raiz>/versoes/<v>/bin/<name>, with <raiz>/atual a link to that tree, and <raiz> and its
    // "versoes" folders of this user that nobody else may write. Nothing otherwise (a system
    // install, the build tree).
    static std::optional<ArvoreDeVersoes> doPrograma(const std::filesystem::path& programa);
    // The same for the running program (/proc/self/exe).
    static std::optional<ArvoreDeVersoes> destePrograma();

    const std::filesystem::path& raiz() const noexcept { return raiz_; }
    std::filesystem::path versoes() const { return raiz_ / "versoes"; }
    std::filesystem::path atual() const { return raiz_ / "atual"; }
    // The program as the current link reaches it (stable across updates).
    std::filesystem::path programaAtual() const { return atual() / "bin" / nomeDoPrograma; }

    // The name of the version folder the current link points at; nothing when there is none.
    std::optional<std::string> versaoAtual() const;

    // At start: removes what an interrupted download, unpack or switch left, and every version
    // tree but the current one and the newest below it (kept for a rollback by hand). Folders
    // whose names are not versions are not ours and are left. Failures are logged.
    void limpar() const noexcept;

    // Unpacks `pacote` into a hidden folder beside the trees, requires an executable
    // bin/ZentrivoNativo in it, then renames it to versoes/<versao> (replacing a staged tree of
    // that name). `versao` must be a dotted version. Nothing is left behind on failure.
    void preparar(std::string_view versao, const std::filesystem::path& pacote, std::stop_token parar = {}) const;

    // Points the current link at versoes/<versao> atomically and flushes the folder.
    void trocar(std::string_view versao) const;

private:
    std::filesystem::path raiz_;
};

}  // namespace zentrivo
