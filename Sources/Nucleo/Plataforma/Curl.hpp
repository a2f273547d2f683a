#pragma once

// libcurl's functions, loaded on first use (see BibliotecaTardia). Types and constants come from
// the library's header as usual; calls go through `curl()`. Internal to Plataforma.

#include "Nucleo/Plataforma/BibliotecaTardia.hpp"

#include <curl/curl.h>

namespace zentrivo {

struct FuncoesDoCurl {
    BibliotecaTardia biblioteca{"libcurl.so.4"};
#define ZENTRIVO_CURL(f) ZENTRIVO_FUNCAO_TARDIA(f, curl_##f)
    ZENTRIVO_CURL(global_init);
    ZENTRIVO_CURL(easy_init);
    ZENTRIVO_CURL(easy_cleanup);
    ZENTRIVO_CURL(easy_setopt);
    ZENTRIVO_CURL(easy_getinfo);
    ZENTRIVO_CURL(easy_nextheader);
    ZENTRIVO_CURL(multi_init);
    ZENTRIVO_CURL(multi_cleanup);
    ZENTRIVO_CURL(multi_add_handle);
    ZENTRIVO_CURL(multi_remove_handle);
    ZENTRIVO_CURL(multi_perform);
    ZENTRIVO_CURL(multi_poll);
    ZENTRIVO_CURL(multi_wakeup);
    ZENTRIVO_CURL(multi_info_read);
    ZENTRIVO_CURL(slist_append);
    ZENTRIVO_CURL(slist_free_all);
#undef ZENTRIVO_CURL
};

// Loads the library at the first call (thread-safe); throws Erro while it cannot be loaded.
inline const FuncoesDoCurl& curl() {
    static const FuncoesDoCurl funcoes;
    return funcoes;
}

}  // namespace zentrivo
