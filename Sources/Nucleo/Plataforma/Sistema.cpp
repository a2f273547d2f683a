#include "Nucleo/Plataforma/Sistema.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace zentrivo::Sistema {

std::string nomeDoHost() noexcept {
    try {
        std::array<char, 257> buffer{};
        std::string bruto;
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

std::string versaoDoKernel() noexcept {
    try {
        utsname u{};
        if (::uname(&u) != 0) return "";
        return Texto::reparado(std::string(u.release, ::strnlen(u.release, sizeof u.release)));
    } catch (...) {
        return "";
    }
}

}  // namespace zentrivo::Sistema
