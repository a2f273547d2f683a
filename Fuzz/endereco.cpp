// The address checks against libcurl's own parser: an address the strict check vouches for is
// one the reader reads and the transport parses, with the same host (apart from the numeric
// IPv4 forms libcurl rewrites, and IPv6 addresses, compared as addresses).
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    const std::string texto(fuzz::texto(dados, n));
    const bool valido = enderecoValido(texto);
    const auto partes = partesDoEndereco(texto);
    FUZZ_EXIGIR(!valido || partes.has_value());
    if (!valido) return 0;

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    FUZZ_EXIGIR(url != nullptr);
    FUZZ_EXIGIR(curl_url_set(url.get(), CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK);
    char* host = nullptr;
    FUZZ_EXIGIR(curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr);
    const std::string doCurl = Texto::minusculasAscii(std::string(host));
    curl_free(host);
    // libcurl writes IPv6 addresses in their shortest form.
    const auto ipv6 = [](const std::string& h) {
        in6_addr a{};
        if (h.size() < 2 || h.front() != '[' || ::inet_pton(AF_INET6, h.substr(1, h.size() - 2).c_str(), &a) != 1)
            return std::string();
        return std::string(reinterpret_cast<const char*>(&a), sizeof a);
    };
    const bool numerico = partes->host.find_first_not_of("0123456789abcdefx.") == std::string::npos;
    FUZZ_EXIGIR(doCurl == partes->host || numerico || (!ipv6(doCurl).empty() && ipv6(doCurl) == ipv6(partes->host)));
    return 0;
}
