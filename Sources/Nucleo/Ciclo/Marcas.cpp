#include "Nucleo/Ciclo/Marcas.hpp"

namespace zentrivo {

std::string neutralizarMarcas(std::string_view texto) {
    std::string saida(texto);
    // "[ztv-": the letters compared with bit 0x20 set (ASCII lower case; no other byte maps onto them).
    for (std::size_t i = 0; i + 5 <= saida.size(); ++i) {
        if (saida[i] == '[' && (saida[i + 1] | 0x20) == 'z' && (saida[i + 2] | 0x20) == 't' &&
            (saida[i + 3] | 0x20) == 'v' && saida[i + 4] == '-')
            saida[i + 4] = '_';
    }
    return saida;
}

}  // namespace zentrivo
