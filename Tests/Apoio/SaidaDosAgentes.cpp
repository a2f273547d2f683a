#include "Apoio/SaidaDosAgentes.hpp"

namespace fs = std::filesystem;

namespace zentrivo::teste {

using nlohmann::json;

std::string saidaDoAgente(Ferramenta ferramenta, const json& resposta) {
    const std::string texto = "Pronto.\n```json\n" + resposta.dump() + "\n```";
    switch (ferramenta) {
    case Ferramenta::claude:
        return json{{"type", "system"}, {"subtype", "init"}}.dump() + "\n" +
               json{{"type", "result"}, {"subtype", "success"},   {"is_error", false},
                    {"result", texto},  {"total_cost_usd", 0.05}, {"num_turns", 2}}
                   .dump() +
               "\n";
    case Ferramenta::grok: return json{{"text", texto}, {"stopReason", "end_turn"}, {"num_turns", 2}}.dump() + "\n";
    case Ferramenta::codex:
        return json{{"type", "thread.started"}, {"thread_id", "t1"}}.dump() + "\n" +
               json{{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", texto}}}}.dump() + "\n" +
               json{{"type", "turn.completed"}, {"usage", {{"input_tokens", 100}, {"output_tokens", 10}}}}.dump() + "\n";
    }
    return "";
}

fs::path claudeQueAnalisa(const PastaTemporaria& tmp, const std::string& pasta) {
    const auto home = tmp / pasta;
    fs::create_directories(home / ".local/bin");
    fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home / ".local/bin/claude");
    const auto resposta = tmp.escrever(
        pasta + "/resposta-claude",
        saidaDoAgente(
            Ferramenta::claude,
            {{"decisao", "pronto"}, {"porte", "pequeno"}, {"executor_sugerido", "claude"}, {"resumo", "Dá para fazer."}}));
    tmp.escrever(pasta + "/roteiro-claude", "ler\ncopiar " + resposta.string() + "\n");
    return home;
}

}  // namespace zentrivo::teste
