/*
 * Assembles the machine picture by reading a source field by field into one object, which is
 * returned however far the reads got. The cycle's fields come first because the history reads take
 * the project from them and are the part that may be absent. Two small queries then count or
 * filter the runs the picture holds.
 */
#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <algorithm>
#include <exception>

namespace zentrivo {

std::int64_t RetratoDaMaquina::trabalhando(Ferramenta ferramenta) const {
    return std::count_if(emExecucao.begin(), emExecucao.end(),
                         [&](const AgenteEmExecucao& a) { return a.ferramenta == ferramenta; });
}

std::vector<AgenteEmExecucao> emExecucao(const RetratoDaMaquina& retrato, Papel papel) {
    std::vector<AgenteEmExecucao> runs;
    for (const auto& a : retrato.emExecucao) {
        if (a.papel == papel || (papel == Papel::revisor && a.papel == Papel::revisorUX)) runs.push_back(a);
    }
    return runs;
}

RetratoDaMaquina montarRetrato(const FonteDoRetrato& fonte, const Fuso& fuso) noexcept {
    RetratoDaMaquina retrato;
    try {
        // Read once, so the pause filter, today's numbers and the summary share one instant.
        const Instante agora = fonte.agora();
        retrato.geradoEm = agora;
        for (Ferramenta f : todasAsFerramentas) {
            // A pause ending exactly at this instant counts as over and is left out.
            if (auto fim = fonte.pausaDe(f); fim && *fim > agora) retrato.pausas[f] = *fim;
        }
        retrato.maquina = fonte.maquina();
        retrato.projeto = fonte.projeto();
        retrato.versao = fonte.versao();
        retrato.pausada = fonte.pausada();
        retrato.agentes = fonte.agentes().value_or(AgentesConfig{.grok = 1, .claude = 1, .codex = 1});
        retrato.emExecucao = fonte.emExecucao();
        retrato.respostasDaPausa = fonte.respostasDaPausa();

        const auto historico = fonte.historico();
        // Having no history is not a failure: the picture returns with erro unset.
        if (!historico) return retrato;
        retrato.hoje = historico->hoje(agora, fuso, retrato.projeto);
        retrato.resumo = historico->resumo(agora, 30, fuso);
        const auto portal = historico->meta("portal_atual");
        retrato.fila = historico->contarFila(portal);
    } catch (const Erro& erro) {
        retrato.erro = erro.description();
    } catch (const std::exception& erro) {
        retrato.erro = erro.what();
    } catch (...) {
        retrato.erro = "falha desconhecida ao ler o histórico";
    }
    return retrato;
}

}  // namespace zentrivo
