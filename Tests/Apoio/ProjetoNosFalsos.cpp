#include "Apoio/ProjetoNosFalsos.hpp"

#include "Apoio/Enderecos.hpp"

#include <array>
#include <map>
#include <string_view>

namespace zentrivo::teste {

namespace {

using nlohmann::json;

// The Portal's stage names, in the order of `statuses()`.
constexpr std::array<std::string_view, 9> etapas{"fila",         "pendencia", "autorizacao",    "pronto_dev", "fazendo_dev",
                                                 "pronto_teste", "em_teste",  "validacao_tela", "feito"};

}  // namespace

const std::vector<std::string>& ProjetoNosFalsos::statuses() {
    static const std::vector<std::string> s{"Fila",         "Pendência", "Autorização", "Pronto dev", "Dev",
                                            "Pronto teste", "Teste",     "Validação",   "Feito"};
    return s;
}

ProjetoNosFalsos::ProjetoNosFalsos(Opcoes opcoes) : jira(chave, statuses()) {
    microsoft.chat("chat-agentes", "Agentes ABC");
    microsoft.chat("chat-fila", "Fila ABC");
    json status = json::array();
    for (std::size_t i = 0; i < etapas.size(); ++i) status.push_back({{"etapa", etapas[i]}, {"nomestatus", statuses()[i]}});
    json segredos = json::array({{{"id", "s-jira"},
                                  {"provedor", "jira"},
                                  {"finalidadeconexao", "rastreador"},
                                  {"conexaoid", "7"},
                                  {"finalidade", "tokenapi"},
                                  {"conta", JiraFalso::emailPadrao}}});
    json configuracao = {
        {"versaoformato", 1},
        {"maquina", {{"id", "m1"}}},
        {"rastreador", {{"conexao", {{"id", 7}, {"urlbase", jira.site()}}}, {"chaveexterna", chave}, {"status", status}}},
        {"segredos", segredos},
        {"canais",
         {{{"finalidade", "agentes"},
           {"nome", "Agentes ABC"},
           {"idexterno", "chat-agentes"},
           {"conexao", {{"organizacao", MicrosoftFalsa::tenant}}}},
          {{"finalidade", "fila"}, {"nome", "Fila ABC"}, {"idexterno", "chat-fila"}}}},
        {"parametros", {{{"codigo", "ciclointervalomin"}, {"valor", 3}}}}};
    if (opcoes.comRepositorio) {
        configuracao["segredos"].push_back(
            {{"id", "s-bb"}, {"provedor", "bitbucket"}, {"finalidadeconexao", "repositorio"}, {"conta", "ana"}});
        configuracao["repositorios"] = {{{"urlclone", Repositorios::endereco}, {"branchbase", "main"}}};
        portal.segredo("s-bb", {{"valor", "senha-bb"}});
    }
    portal.projetos(json::array({{{"chave", chave}, {"nome", nome}}}));
    portal.configuracao(std::move(configuracao), "\"e1\"");
    portal.segredo("s-jira", {{"valor", JiraFalso::tokenPadrao}});
}

json ProjetoNosFalsos::info() const {
    return {{"EnderecoDoPortal", portal.endereco()},
            {"AmbienteDoPortal", "laboratorio"},
            {"EnderecoDaMaquina", "http://127.0.0.1:0"},
            {"ClientIdDoTeams", MicrosoftFalsa::clientId},
            {"CFBundleShortVersionString", "2.0.1"}};
}

void ProjetoNosFalsos::apontar(AjustesDaMaquina& ajustes) const {
    ajustes.jira = jira.ajustes();
    ajustes.teams = microsoft.ajustes();
}

ResultadoDaEntrada ProjetoNosFalsos::entrar(Sessao& sessao) {
    const auto itens = itensDaUrl(sessao.comecar(4321));
    const std::map<std::string, std::string> porNome(itens.begin(), itens.end());
    const auto codigo = portal.autorizar(porNome.at("code_challenge"), porNome.at("redirect_uri"));
    return sessao.concluir({{"code", codigo}, {"state", porNome.at("state")}});
}

}  // namespace zentrivo::teste
