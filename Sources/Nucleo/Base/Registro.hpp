#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zentrivo {

// A value that must not reach the log in clear (personal data, card texts, addresses):
// written as "<private>".
struct Privado {
    std::string valor;
};

enum class Nivel { depurar, info, aviso, erro };

struct LinhaDoRegistro {
    Nivel nivel = Nivel::info;
    std::string categoria;
    std::string texto;
};

// One log channel: the core's subsystem text plus a category ("historico", "jira" ...).
// Messages use "{}" placeholders, filled in order; a Privado argument becomes "<private>".
class Logger {
public:
    explicit Logger(std::string categoria) : categoria_(std::move(categoria)) {}

    const std::string& categoria() const noexcept { return categoria_; }

    template <typename... A> void depurar(std::string_view f, const A&... a) const { emitir(Nivel::depurar, f, a...); }
    template <typename... A> void info(std::string_view f, const A&... a) const { emitir(Nivel::info, f, a...); }
    template <typename... A> void aviso(std::string_view f, const A&... a) const { emitir(Nivel::aviso, f, a...); }
    template <typename... A> void erro(std::string_view f, const A&... a) const { emitir(Nivel::erro, f, a...); }

    // Never throws: logging must not be the reason a caller fails.
    void escrever(Nivel nivel, const std::string& texto) const noexcept;

private:
    template <typename... A> void emitir(Nivel nivel, std::string_view formato, const A&... args) const noexcept {
        try {
            std::vector<std::string> partes;
            partes.reserve(sizeof...(A));
            (partes.push_back(paraTexto(args)), ...);
            escrever(nivel, preencher(formato, partes));
        } catch (...) {
        }
    }

    static std::string preencher(std::string_view formato, const std::vector<std::string>& partes);

    static std::string paraTexto(const Privado&) { return "<private>"; }
    static std::string paraTexto(std::string_view s) { return std::string(s); }
    static std::string paraTexto(const std::string& s) { return s; }
    static std::string paraTexto(const char* s) { return s ? s : ""; }
    static std::string paraTexto(bool b) { return b ? "true" : "false"; }
    template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>> static std::string paraTexto(T v) {
        return std::to_string(v);
    }

    std::string categoria_;
};

namespace Registro {

// The application's identifier: the subsystem text of every log channel of the core.
inline constexpr std::string_view subsistema = "br.com.brelvanto.velquora.zentrivo";

Logger logger(std::string_view categoria);

// A category name fixed at compile time, usable as a template argument.
template <std::size_t N> struct Categoria {
    char texto[N]{};
    constexpr Categoria(const char (&nome)[N]) {  // NOLINT: implicit from a literal on purpose
        for (std::size_t i = 0; i < N; ++i) texto[i] = nome[i];
    }
    constexpr std::string_view vista() const { return {texto, N - 1}; }
};

// The one logger of a category, made on first use and kept for the process's life:
// `Registro::canal<"maquina">().aviso(...)`.
template <Categoria C> const Logger& canal() {
    static const Logger unico = logger(C.vista());
    return unico;
}

// Test hook: while an instance lives, log lines go to it (and not to syslog).
class Captura {
public:
    Captura();
    ~Captura();
    Captura(const Captura&) = delete;
    Captura& operator=(const Captura&) = delete;

    std::vector<LinhaDoRegistro> linhas() const;
    bool contem(std::string_view trecho) const;

private:
    struct Estado;
    std::shared_ptr<Estado> estado_;
};

}  // namespace Registro
}  // namespace zentrivo
