// The outbox operations of the history store.

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace zentrivo {

namespace {

const Logger& registro() { return Registro::canal<"historico">(); }

struct Espelhada {
    const char* tabela;
    const char* chave;
    const char* tipo;
};

// In the order they are copied. The selections take only rows whose key is text: a row damaged
// from outside could never be marked, and enough of them at the head would stop the copy for good.
constexpr std::array<Espelhada, 3> espelhadas{{
    {"cards", "chave", "card"},
    {"execucoes", "id", "execucao"},
    {"movimentos", "id", "movimento"},
}};

// The tool code of a run's stored tool text: the display name or the code in any case.
std::optional<std::string> codigoDaFerramenta(const std::string& ferramenta) {
    const auto minusculo = Texto::minusculas(ferramenta);
    if (ferramenta == "Claude Code" || minusculo == "claude") return "claude";
    if (ferramenta == "Grok Build" || minusculo == "grok") return "grok";
    if (ferramenta == "Codex" || minusculo == "codex") return "codex";
    return std::nullopt;
}

std::string textoOuVazio(const Linha& linha, const std::string& nome) { return coluna(linha, nome).comoTexto().value_or(""); }

}  // namespace

void Historico::guardarEvento(const Evento& evento) {
    banco_.consultar(
        "INSERT OR IGNORE INTO saida (id, rota, corpo, criado_em, portal) VALUES (?, ?, ?, ?, ?)",
        {Valor::texto(evento.id), Valor::texto(std::string(Evento::rota)), Valor::texto(Texto::reparado(evento.corpo)),
         Valor::texto(dataTexto(evento.criadoEm)), Valor::opcional(evento.portal)});
}

void Historico::enfileirar(const Evento& evento) {
    std::lock_guard trava(mutex_);
    guardarEvento(evento);
}

std::optional<Evento> Historico::evento(const Linha& linha) {
    const auto id = coluna(linha, "id").comoTexto();
    const auto corpo = coluna(linha, "corpo").comoTexto();
    if (!id || !corpo) return std::nullopt;
    const auto criado = coluna(linha, "criado_em").comoTexto();
    const auto criadoEm = criado ? Banco::data(*criado) : std::nullopt;
    return Evento{.id = *id,
                  .corpo = *corpo,
                  .criadoEm = criadoEm.value_or(passadoDistante),
                  .portal = coluna(linha, "portal").comoTexto()};
}

std::vector<Evento> Historico::pendentes(std::int64_t limite, const std::optional<std::string>& portal) {
    std::lock_guard trava(mutex_);
    // Rows whose id or body is not text cannot become events; leaving them out of the selection
    // keeps them from filling the limit for ever.
    std::string comando =
        "SELECT * FROM saida WHERE enviado_em IS NULL AND separado IS NULL AND typeof(id) = 'text' AND typeof(corpo) = 'text'";
    std::vector<Valor> valores;
    if (portal) {
        comando += " AND portal = ?";
        valores.push_back(Valor::texto(*portal));
    }
    comando += " ORDER BY rowid LIMIT ?";
    valores.push_back(Valor::inteiro(limite));
    std::vector<Evento> lidos;
    for (const auto& linha : banco_.consultar(comando, valores)) {
        if (auto e = evento(linha)) lidos.push_back(std::move(*e));
    }
    return lidos;
}

void Historico::fechar(const std::vector<std::string>& ids, const std::optional<std::string>& motivo, Instante agora) {
    std::lock_guard trava(mutex_);
    if (ids.empty()) return;
    // One transaction for the whole list (one sync instead of one per row); a failure keeps the
    // ids closed before it, as one statement at a time would.
    if (!motivo) {
        const auto quando = dataTexto(agora);
        banco_.transacao(
            [&] {
                for (const auto& id : ids)
                    banco_.consultar("UPDATE saida SET enviado_em = ? WHERE id = ?", {Valor::texto(quando), Valor::texto(id)});
            },
            Banco::AoFalhar::manter);
        return;
    }
    const auto cortado = Texto::primeiros(*motivo, 300);
    banco_.transacao(
        [&] {
            for (const auto& id : ids)
                banco_.consultar("UPDATE saida SET separado = ? WHERE id = ?", {Valor::texto(cortado), Valor::texto(id)});
        },
        Banco::AoFalhar::manter);
    registro().info("{} evento(s) separado(s): {}", static_cast<long>(ids.size()), Privado{*motivo});
}

ContagemDaFila Historico::contarFila(const std::optional<std::string>& portal) {
    std::lock_guard trava(mutex_);
    std::string comando = "SELECT separado FROM saida WHERE enviado_em IS NULL";
    std::vector<Valor> valores;
    if (portal) {
        comando += " AND portal = ?";
        valores.push_back(Valor::texto(*portal));
    }
    ContagemDaFila contagem;
    for (const auto& linha : banco_.consultar(comando, valores)) {
        const auto separado = coluna(linha, "separado").comoTexto();
        // An empty reason is no reason: such an event is counted as waiting (though never offered).
        if (separado && !separado->empty()) {
            ++contagem.separados;
        } else {
            ++contagem.eventos;
        }
    }
    return contagem;
}

void Historico::estampar(const std::string& portal) {
    if (portal.empty()) return;
    const auto atual = lerMeta("portal_atual");
    // Rows made before a switch of Portal belong to the Portal they were made under.
    const auto marca = (!atual || atual->empty() || *atual == portal) ? portal : *atual;
    for (const char* tabela : {"cards", "execucoes", "movimentos", "saida"}) {
        banco_.consultar(std::string("UPDATE ") + tabela + " SET portal = ? WHERE portal IS NULL", {Valor::texto(marca)});
    }
    gravarMeta("portal_atual", portal);
}

void Historico::fixarPortal(const std::string& portal) {
    std::lock_guard trava(mutex_);
    estampar(portal);
}

std::int64_t Historico::reenviarTudo(const std::string& projeto, const std::string& portal) {
    std::lock_guard trava(mutex_);
    std::int64_t alteradas = 0;
    for (const auto& t : espelhadas) {
        alteradas += banco_.alterar(std::string("UPDATE ") + t.tabela + " SET enviado = 0, alteracao = alteracao + 1 " +
                                        "WHERE (projeto IS NULL OR projeto = ?) AND portal = ?",
                                    {Valor::texto(projeto), Valor::texto(portal)});
    }
    return alteradas;
}

std::int64_t Historico::enfileirarHistorico(const std::string& projeto, const std::string& maquina, const std::string& portal,
                                            std::int64_t limite, Instante agora) {
    // Blocks of rows, each in its own transaction and under the lock only while it runs: in
    // autocommit each row would pay its own sync, and in one transaction a slot recording its
    // run would wait for the whole copy. The lock serves in arrival order, so a writer waits at
    // most one block. A failure commits the rows handled before it, as one by one would, and is
    // thrown. Each table is walked by rowid, so a row changed during the copy is left for the
    // next one and a row that cannot be marked is passed once, as in a single pass.
    constexpr std::int64_t linhasPorBloco = 100;
    static const std::string cursor = "rowid_da_copia";
    std::int64_t feitos = 0;
    bool estampado = false;
    for (const auto& t : espelhadas) {
        // A negative limit is SQLite's "no limit".
        std::int64_t restante = limite < 0 ? std::numeric_limits<std::int64_t>::max() : limite;
        Valor depoisDe = Valor::nulo();
        while (restante > 0) {
            std::lock_guard trava(mutex_);
            const std::int64_t vez = std::min(restante, linhasPorBloco);
            std::size_t lidas = 0;
            banco_.transacao(
                [&] {
                    if (!estampado) {
                        estampar(portal);
                        estampado = true;
                    }
                    auto linhas = banco_.consultar(
                        std::string("SELECT rowid AS ") + cursor + ", * FROM " + t.tabela +
                            " WHERE enviado = 0 AND (projeto IS NULL OR projeto = ?1) AND portal = ?2 AND typeof(" + t.chave +
                            ") = 'text' AND (?3 IS NULL OR rowid > ?3) ORDER BY rowid LIMIT ?4",
                        {Valor::texto(projeto), Valor::texto(portal), depoisDe, Valor::inteiro(vez)});
                    lidas = linhas.size();
                    for (auto& linha : linhas) {
                        depoisDe = coluna(linha, cursor);
                        linha.erase(cursor);
                        const auto chave = coluna(linha, t.chave).comoTexto();
                        if (!chave) continue;
                        const auto alteracao = coluna(linha, "alteracao").comoInteiro().value_or(0);
                        // The event is stored before the row is marked: a failure between the two
                        // leaves the row unsent, and the next copy makes the same id, which is ignored.
                        guardarEvento(Evento{
                            .id = std::string(t.tabela) + ":" + *chave + ":" + std::to_string(alteracao),
                            .corpo = corpo(linha, t.tipo, projeto, maquina),
                            .criadoEm = agora,
                            .portal = portal,
                        });
                        // A row changed since it was read keeps enviado 0 and is copied again later.
                        banco_.consultar(
                            std::string("UPDATE ") + t.tabela + " SET enviado = 1 WHERE " + t.chave + " = ? AND alteracao = ?",
                            {Valor::texto(*chave), Valor::inteiro(alteracao)});
                        ++feitos;
                    }
                },
                Banco::AoFalhar::manter);
            if (lidas < static_cast<std::size_t>(vez)) break;
            restante -= vez;
        }
    }
    if (!estampado) {
        std::lock_guard trava(mutex_);
        estampar(portal);
    }
    return feitos;
}

std::string Historico::corpo(const Linha& linha, std::string_view tipo, std::string_view projeto, std::string_view maquina) {
    auto objeto = nlohmann::json::object();
    for (const auto& [nome, valor] : linha) {
        if (std::find(foraDoEvento.begin(), foraDoEvento.end(), nome) != foraDoEvento.end()) continue;
        if (const auto texto = valor.comoTexto()) {
            if (!texto->empty()) objeto[nome] = *texto;
        } else if (const auto inteiro = valor.comoInteiro()) {
            objeto[nome] = *inteiro;
        } else if (std::holds_alternative<double>(valor.conteudo)) {
            // A non-finite real is left out by the writer rather than failing the row.
            objeto[nome] = std::get<double>(valor.conteudo);
        }
    }
    if (tipo == "card") {
        if (const auto it = objeto.find("tipo"); it != objeto.end()) {
            auto tipoDoCard = *it;
            objeto.erase(it);
            objeto["tipo_card"] = std::move(tipoDoCard);
        }
        objeto["id"] = "card-" + textoOuVazio(linha, "chave");
    } else if (tipo == "execucao") {
        if (const auto it = objeto.find("id"); it != objeto.end()) {
            auto id = *it;
            objeto["execucao_id"] = std::move(id);
        }
        if (const auto codigo = codigoDaFerramenta(textoOuVazio(linha, "ferramenta"))) {
            objeto["agente"] = *codigo;
        } else {
            objeto.erase("agente");
        }
    }
    objeto["tipo"] = tipo;
    objeto["projeto"] = projeto;
    objeto["maquina"] = maquina;
    return Json::escrever(objeto, Json::Barras::simples);
}

}  // namespace zentrivo
