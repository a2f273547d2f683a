#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zentrivo {

// Opens the Portal's sign-in page in the person's browser and brings the application back
// when the wait is over. The user interface calls both from its own thread.
class Navegador {
public:
    virtual ~Navegador() = default;
    // Opens `endereco` without waiting for the browser and keeps `aoCancelar`, which abandons
    // the sign-in; it may be called from any thread.
    virtual void abrir(const std::string& endereco, std::function<void()> aoCancelar) = 0;
    // The wait is over: drops the cancel callback without calling it and comes back.
    virtual void fechar() = 0;
};

class NavegadorDoSistema final : public Navegador {
public:
    using Abrir = std::function<void(const std::string& endereco)>;
    using Voltar = std::function<void()>;
    using Ambiente = std::map<std::string, std::string>;

    // `abrir` opens an address without waiting; `voltar` brings the application's window to
    // the front.
    NavegadorDoSistema(Abrir abrir, Voltar voltar);
    NavegadorDoSistema(const NavegadorDoSistema&) = delete;
    NavegadorDoSistema& operator=(const NavegadorDoSistema&) = delete;

    void abrir(const std::string& endereco, std::function<void()> aoCancelar) override;
    void fechar() override;
    // Abandons the sign-in in progress: calls the kept callback once, when there is one.
    void cancelar();

    // The default opening: runs `programa` (xdg-open) with the address as its only argument
    // and the given environment (the desktop session's) on a thread of its own, so the caller
    // never waits; the browser it starts is not waited for, and xdg-open itself at most 60 s.
    // Throws ErroDoProcesso at once when the program is missing or not executable, so the
    // caller can show the address instead. The last copy of the function joins its threads.
    static Abrir xdgOpen(Ambiente ambiente, std::filesystem::path programa = "/usr/bin/xdg-open");

private:
    Abrir abrir_;
    Voltar voltar_;
    std::mutex mutex_;
    std::function<void()> aoCancelar_;
};

}  // namespace zentrivo
