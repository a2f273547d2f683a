/*
 * Asks the operating system for the host name, kernel release, hardware name and current user. The
 * noexcept functions turn any exception, even from allocation, into an empty string; usuario lets
 * it through.
 */
#include "Nucleo/Plataforma/Sistema.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zentrivo::Sistema {

std::string nomeDoHost() noexcept {
    try {
        std::array<char, 257> buffer{};
        std::string bruto;
        // A truncated name may come back without its terminator, so one byte of the zeroed buffer
        // is never offered.
        if (::gethostname(buffer.data(), 256) == 0) {
            bruto.assign(buffer.data(), ::strnlen(buffer.data(), 256));
        } else {
            utsname u{};
            if (::uname(&u) == 0) bruto.assign(u.nodename, ::strnlen(u.nodename, sizeof u.nodename));
        }
        return Texto::reparado(bruto);
    } catch (...) {
        return "";
    }
}

namespace {
// The member pointer picks the utsname field and its array type gives N, which bounds the read.
template <std::size_t N> std::string campoDoUname(char (utsname::*campo)[N]) noexcept {
    try {
        utsname u{};
        if (::uname(&u) != 0) return "";
        return Texto::reparado(std::string(u.*campo, ::strnlen(u.*campo, N)));
    } catch (...) {
        return "";
    }
}
}  // namespace

std::string versaoDoKernel() noexcept { return campoDoUname(&utsname::release); }

std::string arquitetura() noexcept { return campoDoUname(&utsname::machine); }

std::optional<Usuario> usuario() {
    const long sugerido = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> memoria(sugerido > 0 ? static_cast<std::size_t>(sugerido) : 16384);
    passwd registro{};
    passwd* achado = nullptr;
    int rc;
    // ERANGE means that the entry did not fit, so the buffer doubles and the lookup repeats.
    while ((rc = ::getpwuid_r(::getuid(), &registro, memoria.data(), memoria.size(), &achado)) == ERANGE)
        memoria.resize(memoria.size() * 2);
    // No entry is rc 0 with a null result, so both are tested.
    if (rc != 0 || !achado) return std::nullopt;
    // The entry's pointers lead into `memoria`, so the text is copied before it goes.
    return Usuario{.login = achado->pw_name ? achado->pw_name : "", .pastaPessoal = achado->pw_dir ? achado->pw_dir : ""};
}

}  // namespace zentrivo::Sistema
