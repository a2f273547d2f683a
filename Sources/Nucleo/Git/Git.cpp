#include "Nucleo/Git/Git.hpp"

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Descritor.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace zentrivo {

namespace {

std::string juntar(const std::vector<std::string>& partes) {
    std::string r;
    for (const auto& p : partes) {
        if (!r.empty()) r += ' ';
        r += p;
    }
    return r;
}

void substituirTodos(std::string& texto, const std::string& de, std::string_view por) {
    if (de.empty()) return;
    for (auto i = texto.find(de); i != std::string::npos; i = texto.find(de, i + por.size())) {
        texto.replace(i, de.size(), por);
    }
}

// Holds the per-user git lock for as long as it lives. The descriptor is close-on-exec, so
// that no child started by another thread (an agent run) keeps the lock after git ends.
class TravaDoGit {
public:
    // Gives false (nothing held) when `parar` stopped the wait for a lock held elsewhere.
    TravaDoGit(std::filesystem::path arquivo, Relogio* relogio, const std::stop_token& parar) {
        if (arquivo.empty()) {
            try {
                arquivo = Git::trava();
            } catch (const std::exception&) {
                throw ErroGit("trava do git não abriu");
            }
        }
        do {
            fd_.trocar(::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        } while (!fd_.aberto() && errno == EINTR);
        if (!fd_.aberto()) throw ErroGit("trava do git não abriu");
        // A lock held elsewhere is looked at again at short intervals through the stop-aware
        // wait: flock itself cannot be woken by a stop.
        const int modo = relogio ? LOCK_EX | LOCK_NB : LOCK_EX;
        for (;;) {
            if (::flock(fd_.fd(), modo) == 0) {
                obtida_ = true;
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) break;
            if (!relogio->esperar(std::chrono::milliseconds(25), parar)) return;
        }
        throw ErroGit("trava do git não foi obtida");
    }
    bool obtida() const noexcept { return obtida_; }
    TravaDoGit(const TravaDoGit&) = delete;
    TravaDoGit& operator=(const TravaDoGit&) = delete;

private:
    Descritor fd_;
    bool obtida_ = false;
};

}  // namespace

std::filesystem::path Git::trava() {
    static const std::filesystem::path caminho = Arquivos::pastaTemporaria() / "velquora-ztv-git.lock";
    return caminho;
}

const Git::Ambiente& Git::ambiente() {
    static const Ambiente fixo = {
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_SSH_COMMAND", "ssh -o BatchMode=yes -o ConnectTimeout=20"},
    };
    return fixo;
}

Git::Git(std::filesystem::path programa, std::filesystem::path repositorio, std::filesystem::path pastas,
         std::string remoto, std::string base, std::shared_ptr<Cofre> cofre, AjustesDoGit ajustes)
    : programa_(std::move(programa)),
      repositorio_(std::move(repositorio)),
      pastas_(std::move(pastas)),
      remoto_(std::move(remoto)),
      base_(std::move(base)),
      cofre_(std::move(cofre)),
      ajustes_(std::move(ajustes)) {
    if (!nomeValido(remoto_)) throw ErroGit("Remoto do git inválido: " + remoto_);
    if (!nomeValido(base_)) throw ErroGit("Branch base do git inválida: " + base_);
    if (!ajustes_.pedirCredencial) {
        auto aoLado = programa_.parent_path() / "trelvask";
        if (Arquivos::executavel(aoLado)) ajustes_.pedirCredencial = aoLado;
    }
}

std::optional<Git> Git::comAmbiente(const Instalacao& ambiente, std::filesystem::path repositorio,
                                    std::filesystem::path pastas, std::string remoto, std::string base,
                                    std::shared_ptr<Cofre> cofre, AjustesDoGit ajustes) {
    const auto& programa = ambiente.programa;
    if (!programa) return std::nullopt;
    if (!ajustes.pedirCredencial) {
        auto auxiliar = ambiente.auxiliares / "trelvask";
        if (Arquivos::executavel(auxiliar)) ajustes.pedirCredencial = auxiliar;
    }
    return Git(*programa, std::move(repositorio), std::move(pastas), std::move(remoto), std::move(base),
               std::move(cofre), std::move(ajustes));
}

std::optional<Git::Credencial> Git::credencialPara(const std::vector<std::string>& argumentos) const {
    if (!cofre_) return std::nullopt;
    const std::string primeiro = argumentos.empty() ? "" : argumentos.front();
    if (std::find(comandosDeRede.begin(), comandosDeRede.end(), primeiro) == comandosDeRede.end()) return std::nullopt;
    auto valor = cofre_->obter(ItensDoCofre::portalBitbucket);
    if (!valor) return std::nullopt;
    return lerCredencialDoRepositorio(*valor);
}

ErroGit Git::erro(const std::vector<std::string>& argumentos, const std::string& resto,
                  const std::optional<Credencial>& credencial) const {
    // The sentence echoes the caller's arguments and git's own error text: either may hold
    // an address with user information or the password itself.
    std::string frase = semUsuarioNosEnderecos("git " + juntar(argumentos) + ": " + resto);
    if (credencial) substituirTodos(frase, credencial->senha, "***");
    return ErroGit(std::move(frase));
}

std::string Git::git(const std::vector<std::string>& argumentos, const std::filesystem::path& pasta, bool verificar,
                     Duracao limite) const {
    auto credencial = credencialPara(argumentos);
    if (credencial && !ajustes_.pedirCredencial) throw erro(argumentos, "falta o trelvask ao lado do git embutido", credencial);

    auto r = executar(argumentos, pasta, limite, credencial);
    if (r.interrompido) throw erro(argumentos, "interrompido", credencial);
    if (!r.codigo) {
        char segundos[64];
        std::snprintf(segundos, sizeof segundos, "%.1f seconds",
                      std::chrono::duration<double>(limite).count());
        throw erro(argumentos, std::string("passou de ") + segundos + " sem terminar", credencial);
    }
    if (verificar && *r.codigo != 0) throw erro(argumentos, r.erro, credencial);
    return r.saida;
}

Git::Saida Git::executar(const std::vector<std::string>& argumentos, const std::filesystem::path& pasta,
                         Duracao limite, const std::optional<Credencial>& credencial) const {
    std::vector<std::string> linha;
    if (credencial) {
        // Empties git's own list of credential helpers for this command: only the askpass
        // program is asked.
        linha = {"-c", "credential.helper="};
    }
    linha.insert(linha.end(), argumentos.begin(), argumentos.end());

    Processo::Pedido pedido{
        .programa = programa_,
        .argumentos = std::move(linha),
        .pasta = pasta,
        .ambiente = ambienteDoFilho(credencial),
        // Its own group, killed whole at the limit: a helper git started (ssh, the https
        // transport) must not keep the pipes, and the lock, after git itself is gone.
        .tempo = limite,
        .novoGrupo = true,
        .parar = ajustes_.parar,
    };
    TravaDoGit travado(ajustes_.trava, ajustes_.relogio.get(), ajustes_.parar);
    if (!travado.obtida()) return Saida{.interrompido = true};
    auto fim = Processo::rodar(pedido);

    Saida s{fim.status(), fim.interrompido, Texto::aparado(Texto::reparado(fim.saida)),
            Texto::aparado(Texto::reparado(fim.erro))};
    if (credencial && !credencial->senha.empty()) {
        substituirTodos(s.saida, credencial->senha, "***");
        substituirTodos(s.erro, credencial->senha, "***");
    }
    return s;
}

Git::Ambiente Git::ambienteDoFilho(const std::optional<Credencial>& credencial) const {
    Ambiente r = ajustes_.origem;
    // Desktop sessions export their own askpass programs; git or ssh would pop them up.
    for (const char* nome : {"GIT_ASKPASS", "SSH_ASKPASS", "SSH_ASKPASS_REQUIRE"}) r.erase(nome);
    for (const auto& [nome, valor] : ambiente()) r[nome] = valor;

    if (credencial && ajustes_.pedirCredencial) {
        r["GIT_ASKPASS"] = ajustes_.pedirCredencial->string();
        r["ZTV_BITBUCKET_USUARIO"] = credencial->usuario;
        r["ZTV_BITBUCKET_SENHA"] = credencial->senha;
    }
    return r;
}

// git's check-ref-format rules for one branch or remote name, plus no leading "-" (the
// name would be read as an option).
bool Git::nomeValido(std::string_view nome) {
    if (nome.empty() || nome.size() > 255 || nome.front() == '-' || nome == "@") return false;
    if (nome.front() == '/' || nome.back() == '/' || nome.back() == '.') return false;
    if (nome.find("..") != std::string_view::npos || nome.find("//") != std::string_view::npos ||
        nome.find("@{") != std::string_view::npos) {
        return false;
    }
    for (const char letra : nome) {
        const auto c = static_cast<unsigned char>(letra);
        if (c < 0x20 || c == 0x7f || c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' ||
            c == '[' || c == '\\') {
            return false;
        }
    }
    std::size_t inicio = 0;
    while (inicio <= nome.size()) {
        auto fim = nome.find('/', inicio);
        if (fim == std::string_view::npos) fim = nome.size();
        auto parte = nome.substr(inicio, fim - inicio);
        if (parte.front() == '.') return false;
        if (parte.size() >= 5 && parte.substr(parte.size() - 5) == ".lock") return false;
        inicio = fim + 1;
    }
    return true;
}

bool Git::enderecoValido(std::string_view url) {
    if (url.empty() || url.front() == '-') return false;
    for (const char letra : url) {
        const auto c = static_cast<unsigned char>(letra);
        if (c <= 0x20 || c == 0x7f) return false;
    }
    auto comeca = [&](std::string_view esquema) {
        if (url.size() <= esquema.size()) return false;
        for (std::size_t i = 0; i < esquema.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != esquema[i]) return false;
        }
        return true;
    };
    if (comeca("https://") || comeca("ssh://")) return true;
    // Every other "scheme://" (file, http, git, ext ...) is refused.
    if (url.find("://") != std::string_view::npos) return false;

    // scp-like: [user@]host:path, with the ":" before any "/" (otherwise git reads a local
    // path) and the path not starting with ":" ("host::x" names a remote helper).
    auto doisPontos = url.find(':');
    if (doisPontos == std::string_view::npos || doisPontos + 1 >= url.size() || url[doisPontos + 1] == ':') return false;
    auto antes = url.substr(0, doisPontos);
    auto arroba = antes.rfind('@');
    auto usuario = arroba == std::string_view::npos ? std::string_view{} : antes.substr(0, arroba);
    auto host = arroba == std::string_view::npos ? antes : antes.substr(arroba + 1);
    if (arroba != std::string_view::npos && (usuario.empty() || usuario.find('@') != std::string_view::npos)) return false;
    if (host.empty() || host.front() == '-' || host.front() == '.') return false;
    for (char c : antes) {
        if (c == '/') return false;
    }
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string Git::semSenhaNoEndereco(std::string_view url) {
    const auto marca = url.find("://");
    if (marca == std::string_view::npos) return std::string(url);
    const auto autoridade = marca + 3;
    auto fim = url.find_first_of("/?#", autoridade);
    if (fim == std::string_view::npos) fim = url.size();
    const auto arroba = url.substr(autoridade, fim - autoridade).rfind('@');
    if (arroba == std::string_view::npos) return std::string(url);
    const auto doisPontos = url.substr(autoridade, arroba).find(':');
    if (doisPontos == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, autoridade + doisPontos)) + std::string(url.substr(autoridade + arroba));
}

std::string Git::semUsuarioNosEnderecos(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    std::size_t i = 0;
    while (i < texto.size()) {
        auto marca = texto.find("://", i);
        if (marca == std::string_view::npos) break;
        auto autoridade = marca + 3;
        // The authority ends at the path, query, fragment, a blank or a quote.
        auto fim = texto.find_first_of("/?#'\" \t\r\n", autoridade);
        if (fim == std::string_view::npos) fim = texto.size();
        auto arroba = texto.substr(autoridade, fim - autoridade).rfind('@');
        r.append(texto.substr(i, autoridade - i));
        if (arroba != std::string_view::npos) {
            r.append(texto.substr(autoridade + arroba + 1, fim - autoridade - arroba - 1));
        } else {
            r.append(texto.substr(autoridade, fim - autoridade));
        }
        i = fim;
    }
    r.append(texto.substr(i));
    return r;
}

}  // namespace zentrivo
