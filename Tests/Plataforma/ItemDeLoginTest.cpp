/*
 * Checks when the autostart entry of a desktop session is written, rewritten or left alone, and
 * how the launcher's path is escaped in it. The tests point XDG_CONFIG_HOME at a temporary folder
 * and read the entry back from disk. Exec values go through a small reader written here, so the
 * escaping is judged by the arguments that come out and not just by its text. The environment
 * belongs to the whole process, so these tests must not run on parallel threads.
 */
#include <gtest/gtest.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Plataforma/ItemDeLogin.hpp"

#include <cstdlib>
#include <optional>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;
using Situacao = ItemDeLogin::Situacao;

// The Exec value read back as a desktop environment does: string escapes first, then the
// quoting rule, then the "%%" field code. Gives the arguments.
std::vector<std::string> argumentosDoExec(const std::string& valor) {
    // An unknown escape yields the character itself, so two backslashes become one. The path /a\b
    // is stored with four: this pass leaves two and the quoting pass leaves one.
    std::string s;
    for (std::size_t i = 0; i < valor.size(); ++i) {
        if (valor[i] == '\\' && i + 1 < valor.size()) {
            const char c = valor[++i];
            s += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            s += valor[i];
        }
    }
    std::vector<std::string> args;
    std::string atual;
    // `tem` records that an argument has begun, even an empty one: a pair of quotes with nothing
    // inside gives one empty argument, while a run of spaces gives none.
    bool aspas = false, tem = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (aspas) {
            // Inside quotes a backslash escapes just these four characters; before any other it
            // stands for itself.
            if (c == '\\' && i + 1 < s.size() && std::string("\"`$\\").find(s[i + 1]) != std::string::npos) {
                atual += s[++i];
            } else if (c == '"') {
                aspas = false;
            } else {
                atual += c;
            }
        } else if (c == '"') {
            aspas = tem = true;
        } else if (c == ' ') {
            if (tem) args.push_back(atual);
            atual.clear();
            tem = false;
        } else {
            atual += c;
            tem = true;
        }
    }
    if (tem) args.push_back(atual);
    for (auto& a : args) {
        std::string semCodigos;
        for (std::size_t i = 0; i < a.size(); ++i) {
            semCodigos += a[i];
            // Skips the second % of a pair, so "100%%" reads as "100%".
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = semCodigos;
    }
    return args;
}

// The text must hold an Exec line that is not its first line. The 6 is the length of "\nExec=",
// and the search for the closing line break starts at i + 1 to step over the one already matched.
std::string execDe(const std::string& texto) {
    const auto i = texto.find("\nExec=");
    return texto.substr(i + 6, texto.find('\n', i + 1) - i - 6);
}

// XDG_CONFIG_HOME pointed at a temporary folder for the test's length.
struct ConfigTemporaria {
    PastaTemporaria pasta;
    // Empty when the variable was not set, so the destructor can tell "unset" from "set but empty"
    // and restore either.
    std::optional<std::string> antes;
    ConfigTemporaria() {
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) antes = v;
        ::setenv("XDG_CONFIG_HOME", pasta.caminho().c_str(), 1);
    }
    ~ConfigTemporaria() {
        if (antes) {
            ::setenv("XDG_CONFIG_HOME", antes->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }
    fs::path entrada() const { return pasta / "autostart/br.com.brelvanto.velquora.zentrivo.desktop"; }
};

TEST(ItemDeLogin, WritesAMissingEntryOnceAndRewritesAStaleOne) {
    ConfigTemporaria c;
    // Ends the test before anything is written if the variable is not honoured, since the entry
    // would otherwise land in the real configuration folder.
    ASSERT_EQ(ItemDeLogin::arquivo(), c.entrada());
    const fs::path lancador = "/home/ana/.local/bin/velquora-zentrivo";
    EXPECT_EQ(ItemDeLogin::registrar(lancador), Situacao::registrado);
    const std::string texto = PastaTemporaria::ler(c.entrada());
    EXPECT_TRUE(texto.starts_with("[Desktop Entry]\nType=Application\nName=Velquora Zentrivo\n")) << texto;
    EXPECT_NE(texto.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
    EXPECT_EQ(argumentosDoExec(execDe(texto)), std::vector<std::string>{lancador.string()});

    EXPECT_EQ(ItemDeLogin::registrar(lancador), Situacao::jaRegistrado);
    EXPECT_EQ(ItemDeLogin::registrar("/outro/lancador"), Situacao::registrado) << "stale Exec";
    EXPECT_EQ(argumentosDoExec(execDe(PastaTemporaria::ler(c.entrada()))), std::vector<std::string>{"/outro/lancador"});
}

TEST(ItemDeLogin, AnEntryThePersonSwitchedOffIsLeftByteForByte) {
    ConfigTemporaria c;
    // The two entries cover both keys that switch an entry off, along with CRLF line ends, a
    // leading comment and spaces around "=".
    for (const char* desligada : {"[Desktop Entry]\r\nType=Application\r\nExec=/velho\r\nHidden=true\r\n",
                                  "# minha\n[Desktop Entry]\nExec=\"/x\"\nX-GNOME-Autostart-enabled = false\n"}) {
        c.pasta.escrever("autostart/br.com.brelvanto.velquora.zentrivo.desktop", desligada);
        EXPECT_EQ(ItemDeLogin::registrar("/home/ana/.local/bin/velquora-zentrivo"), Situacao::desligadoPelaPessoa);
        EXPECT_EQ(PastaTemporaria::ler(c.entrada()), desligada);
    }
    // The keys of another group do not count.
    c.pasta.escrever("autostart/br.com.brelvanto.velquora.zentrivo.desktop",
                     "[Desktop Entry]\nExec=/velho\n[Desktop Action x]\nHidden=true\n");
    // With no switch-off in the main group the entry is merely stale, /velho against /l, and is
    // rewritten.
    EXPECT_EQ(ItemDeLogin::registrar("/l"), Situacao::registrado);
}

TEST(ItemDeLogin, ExecQuotingRoundTripsAwkwardPaths) {
    ConfigTemporaria c;
    for (const char* caminho : {"/home/ana maria/.local/bin/velquora-zentrivo", "/home/o\"brien/bin/z", "/home/$USER/bin/z",
                                "/home/100%/bin/z", "/home/a\\b/bin/z", "/home/`id`/bin/z", "/home/ana/bin/z %f"}) {
        EXPECT_EQ(ItemDeLogin::registrar(caminho), Situacao::registrado) << caminho;
        const std::string exec = execDe(PastaTemporaria::ler(c.entrada()));
        EXPECT_EQ(argumentosDoExec(exec), std::vector<std::string>{caminho}) << exec;
        // The stored value has to be recognised after escaping too, or such a path would be
        // rewritten on every call.
        EXPECT_EQ(ItemDeLogin::registrar(caminho), Situacao::jaRegistrado) << caminho;
    }
    // The reader above gives the same result for % and %%, so the doubling is pinned here as text.
    EXPECT_EQ(ItemDeLogin::exec("/a b/%x"), "\"/a b/%%x\"");
    // One backslash becomes four: the quoting rule doubles it and the string escape doubles that
    // again.
    EXPECT_EQ(ItemDeLogin::exec("/a\\b"), "\"/a\\\\\\\\b\"");
    EXPECT_ANY_THROW(ItemDeLogin::exec("/a\nb"));
}

TEST(ItemDeLogin, ARelativeConfigHomeIsIgnored) {
    ConfigTemporaria c;
    ::setenv("XDG_CONFIG_HOME", "relativa/config", 1);
    const auto a = ItemDeLogin::arquivo();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->is_absolute());
    // Two levels up, past the autostart folder, lies the configuration folder; its name shows that
    // the default was used instead of the relative value.
    EXPECT_EQ(a->parent_path().parent_path().filename(), ".config");
}

}  // namespace
}  // namespace zentrivo
