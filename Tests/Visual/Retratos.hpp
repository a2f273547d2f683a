#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"

#include <QStringList>

#include <chrono>
#include <string>

namespace zentrivo::visual::teste {

// São Paulo (UTC-3 all year): the times of day the screens write.
inline const Fuso& saoPaulo() {
    static const Fuso f = *Fuso::deIdentificador("America/Sao_Paulo");
    return f;
}

// 2026-11-20 at `hora`:`minuto` in São Paulo.
inline Instante as(int hora, int minuto) {
    using namespace std::chrono;
    return sys_days{year{2026} / 11 / 20} + hours{hora + 3} + minutes{minuto};
}

// A machine at 09:05 with one agent per tool, nothing running, nothing paused.
inline RetratoDaMaquina retratoBase() {
    RetratoDaMaquina r;
    r.maquina = "mac-a";
    r.projeto = "APP";
    r.versao = "1.4.0";
    r.geradoEm = as(9, 5);
    r.agentes = {.grok = 1, .claude = 1, .codex = 1};
    return r;
}

inline AgenteEmExecucao execucao(std::string chave, Papel papel, Ferramenta ferramenta, Instante inicio) {
    return {.id = Uuid::novo(), .chave = std::move(chave), .papel = papel, .ferramenta = ferramenta, .inicio = inicio};
}

// The items of `lista` after the first `de` and before the next `ate` (to the end without it).
inline QStringList entre(const QStringList& lista, const QString& de, const QString& ate = {}) {
    qsizetype i = lista.indexOf(de);
    if (i < 0) return {"<" + de + " not found>"};
    qsizetype j = ate.isEmpty() ? -1 : lista.indexOf(ate, i + 1);
    return lista.mid(i + 1, j < 0 ? -1 : j - i - 1);
}

}  // namespace zentrivo::visual::teste
