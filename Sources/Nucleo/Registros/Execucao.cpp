#include "Nucleo/Registros/Execucao.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <cmath>

namespace zentrivo {

Execucao Execucao::de(const AgenteEmExecucao& de, std::string maquina, Instante termino, std::optional<double> custoUSD) {
    std::string id = Texto::minusculasAscii(de.id.texto());
    double d = std::chrono::duration<double>(termino - de.inicio).count();
    if (!(d > 0)) d = 0;

    Execucao e;
    e.id = std::move(id);
    e.maquina = std::move(maquina);
    e.chave = de.chave;
    e.etapa = zentrivo::etapa(de.papel);
    e.papel = zentrivo::rawValue(de.papel);
    e.agente = zentrivo::agente(de.papel);
    e.ferramenta = zentrivo::nome(de.ferramenta);
    e.modelo = de.modelo;
    e.inicio = de.inicio;
    e.termino = termino;
    e.segundos = std::round(d * 10) / 10;
    e.custoUSD = custoUSD;
    return e;
}

}  // namespace zentrivo
