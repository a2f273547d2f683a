#include "Apoio/JiraEmMemoria.hpp"

#include <algorithm>
#include <type_traits>

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Jira/CardsDoJira.hpp"
#include "Nucleo/Registros/Card.hpp"

#include <nlohmann/json.hpp>

namespace zentrivo::teste {
namespace {

using nlohmann::json;

// Only a well-formed key reaches the world, as only one reaches a path of the client.
const std::string& chaveAceita(const std::string& chave) {
    if (!ehChaveDeCard(chave)) throw ErroDoJira(std::nullopt, "chave de card inválida: '" + chave + "'");
    return chave;
}

std::string caminhoDoCard(const std::string& chave) { return "/rest/api/3/issue/" + chaveAceita(chave); }

// Runs `f` as the request `metodo caminho`: a refusal of the world reads as the client reports it.
template <typename F>
auto pedido(std::string_view metodo, const std::string& caminho, F&& f) {
    try {
        return f();
    } catch (const MundoDoJira::Recusa& r) {
        throw ErroDoJira(r.status, "Jira respondeu " + std::to_string(r.status) + " em " + std::string(metodo) + " " + caminho + ": " +
                                       Texto::primeirosBytes(r.corpo(), 300));
    }
}

json pessoaDe(const PessoaDoJira& p) {
    json r = json::object();
    if (p.id) r["accountId"] = *p.id;
    if (p.nome) r["displayName"] = *p.nome;
    return r;
}

// The fields Jira keeps for a card (what CardsDoJira::resumir reads back).
json camposDe(const CardDoJira& card) {
    json campos{{"summary", card.titulo}, {"description", ADF::deTexto(card.descricao)}, {"labels", card.etiquetas}};
    if (card.status) campos["status"] = json{{"name", *card.status}};
    if (card.tipo) campos["issuetype"] = json{{"name", *card.tipo}};
    if (card.responsavel) campos["assignee"] = pessoaDe(*card.responsavel);
    if (card.solicitante) campos["reporter"] = pessoaDe(*card.solicitante);
    json componentes = json::array();
    for (const std::string& c : card.componentes) componentes.push_back(json{{"name", c}});
    campos["components"] = std::move(componentes);
    if (card.pai) campos["parent"] = json{{"key", *card.pai}};
    if (card.atualizado) campos["updated"] = *card.atualizado;
    if (card.criado) campos["created"] = *card.criado;
    return campos;
}

CardDoJira cardDe(const MundoDoJira::Issue& issue) { return CardsDoJira::resumir(issue.comoJson(), JiraEmMemoria::sitePadrao); }

std::vector<Comentario> comentariosDe(const std::vector<json>& lista) {
    std::vector<Comentario> r;
    for (const json& c : lista) r.push_back(CardsDoJira::comentario(c));
    return r;
}

}  // namespace

JiraEmMemoria::JiraEmMemoria(std::string projeto, std::vector<std::string> statuses, std::vector<std::string> somente)
    : JiraEmMemoria(std::make_shared<MundoDoJira>(std::move(projeto), std::move(statuses)), std::move(somente)) {}

JiraEmMemoria::JiraEmMemoria(std::shared_ptr<MundoDoJira> mundo, std::vector<std::string> somente)
    : mundo_(std::move(mundo)), somente_(std::move(somente)) {
    if (!mundo_) throw std::invalid_argument("JiraEmMemoria sem mundo");
}

// ---- state ----------------------------------------------------------------------------------

void JiraEmMemoria::card(CardDoJira card) { mundo_->card(card.chave, camposDe(card)); }

std::optional<CardDoJira> JiraEmMemoria::lerCard(const std::string& chave) const {
    std::optional<json> campos = mundo_->campos(chave);
    if (!campos) return std::nullopt;
    return cardDe(MundoDoJira::Issue{chave, 0, std::move(*campos)});
}

std::vector<std::string> JiraEmMemoria::chaves() const { return mundo_->chaves(); }

void JiraEmMemoria::transicoes(const std::string& deStatus, std::vector<Transicao> transicoes) {
    mundo_->transicoes(deStatus, std::move(transicoes));
}

void JiraEmMemoria::concluidos(std::vector<std::string> nomes) { mundo_->concluidos(std::move(nomes)); }

std::string JiraEmMemoria::comentario(const std::string& chave, const std::string& texto, std::string autor,
                                      std::optional<std::string> criado) {
    return pedido("GET", caminhoDoCard(chave), [&] {
        return mundo_->comentar(chave, ADF::deTexto(texto), autor, std::move(criado))["id"].get<std::string>();
    });
}

std::vector<Comentario> JiraEmMemoria::todosOsComentarios(const std::string& chave) const {
    return comentariosDe(mundo_->comentarios(chave));
}

void JiraEmMemoria::hora(std::optional<Instante> hora) { mundo_->hora(hora); }

void JiraEmMemoria::relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio) {
    mundo_->relogio(std::move(relogio), desvio);
}

void JiraEmMemoria::autor(std::string nome) {
    std::lock_guard trava(mutex_);
    autor_ = std::move(nome);
}

void JiraEmMemoria::atraso(int leituras) { mundo_->atraso(leituras); }

void JiraEmMemoria::antes(std::function<void(const Chamada&)> gancho) {
    std::lock_guard trava(mutex_);
    antes_ = std::move(gancho);
}

void JiraEmMemoria::depois(std::function<void(const Chamada&)> gancho) {
    std::lock_guard trava(mutex_);
    depois_ = std::move(gancho);
}

void JiraEmMemoria::falhar(const std::string& operacao, ErroDoJira erro, int vezes) {
    std::lock_guard trava(mutex_);
    for (int i = 0; i < vezes; ++i) falhas_.push_back(Falha{operacao, erro});
}

std::vector<JiraEmMemoria::Chamada> JiraEmMemoria::chamadas() const {
    std::lock_guard trava(mutex_);
    return chamadas_;
}

void JiraEmMemoria::esquecerChamadas() {
    std::lock_guard trava(mutex_);
    chamadas_.clear();
}

template <typename Corpo>
auto JiraEmMemoria::chamar(const std::string& operacao, std::vector<std::string> argumentos, Corpo&& corpo) {
    const Chamada chamada{operacao, std::move(argumentos)};
    std::function<void(const Chamada&)> antes, depois;
    {
        std::lock_guard trava(mutex_);
        antes = antes_;
    }
    if (antes) antes(chamada);
    // Every answer, a refusal too, carries the server clock.
    const std::optional<Instante> hora = mundo_->leitura();
    const std::uint64_t versao = mundo_->versaoDoRelogio();
    {
        std::lock_guard trava(mutex_);
        chamadas_.push_back(chamada);
        ultimaHora_ = hora;
        versaoDaHora_ = versao;
        auto it = std::find_if(falhas_.begin(), falhas_.end(), [&](const Falha& f) { return f.operacao == operacao || f.operacao == "*"; });
        if (it != falhas_.end()) {
            ErroDoJira erro = it->erro;
            falhas_.erase(it);
            throw erro;
        }
        depois = depois_;
    }
    if constexpr (std::is_void_v<decltype(corpo())>) {
        corpo();
        if (depois) depois(chamada);
    } else {
        auto resultado = corpo();
        if (depois) depois(chamada);
        return resultado;
    }
}

// ---- the operations -------------------------------------------------------------------------

std::optional<Instante> JiraEmMemoria::horaDoServidor() const {
    // A fixed clock is what any answer gives; a running one, this client's latest reading.
    if (!mundo_->temRelogio()) return mundo_->agora();
    const std::uint64_t versao = mundo_->versaoDoRelogio();
    std::lock_guard trava(mutex_);
    return versaoDaHora_ == versao ? ultimaHora_ : std::nullopt;
}

std::vector<CardDoJira> JiraEmMemoria::buscar(const std::optional<std::string>& jql, int limite) {
    return chamar("buscar", {jql.value_or(""), std::to_string(limite)}, [&] {
        // The query the client sends (a restriction it would refuse is refused here too).
        const std::string consulta = jql ? *jql : CardsDoJira::consultaPadrao(mundo_->projeto(), somente_);
        std::vector<CardDoJira> r;
        for (const MundoDoJira::Issue& issue : mundo_->buscar(consulta)) {
            if (r.size() >= static_cast<std::size_t>(std::max(limite, 0))) break;
            r.push_back(cardDe(issue));
        }
        return r;
    });
}

std::map<std::string, std::string> JiraEmMemoria::transicoes(const std::string& chave) {
    return chamar("transicoes", {chave}, [&] {
        return pedido("GET", caminhoDoCard(chave) + "/transitions", [&] {
            std::map<std::string, std::string> r;
            for (const Transicao& t : mundo_->transicoesDoCard(chave)) r[t.para] = t.id;
            return r;
        });
    });
}

void JiraEmMemoria::mover(const std::string& chave, const std::string& status) {
    chamar("mover", {chave, status}, [&] {
        const std::string caminho = caminhoDoCard(chave) + "/transitions";
        std::map<std::string, std::string> mapa;
        pedido("GET", caminho, [&] {
            for (const Transicao& t : mundo_->transicoesDoCard(chave)) mapa[t.para] = t.id;
        });
        const std::optional<std::string> id = CardsDoJira::transicaoPara(mapa, status);
        if (!id) throw ErroDoJira(std::nullopt, CardsDoJira::semTransicao(chave, status));
        pedido("POST", caminho, [&] { mundo_->mover(chave, *id); });
    });
}

std::vector<Comentario> JiraEmMemoria::comentarios(const std::string& chave, int limite) {
    return chamar("comentarios", {chave, std::to_string(limite)}, [&] {
        const std::vector<json> lidos = pedido("GET", caminhoDoCard(chave) + "/comment", [&] { return mundo_->lerComentarios(chave); });
        // Asked newest first ("-created").
        std::vector<Comentario> lista = comentariosDe(std::vector<json>(lidos.rbegin(), lidos.rend()));
        if (lista.size() > static_cast<std::size_t>(std::max(limite, 0))) lista.resize(static_cast<std::size_t>(std::max(limite, 0)));
        return lista;
    });
}

std::string JiraEmMemoria::comentar(const std::string& chave, const std::string& texto) {
    return chamar("comentar", {chave, texto}, [&] {
        std::string autor;
        {
            std::lock_guard trava(mutex_);
            autor = autor_;
        }
        return pedido("POST", caminhoDoCard(chave) + "/comment",
                      [&] { return mundo_->comentar(chave, ADF::deTexto(texto), autor)["id"].get<std::string>(); });
    });
}

void JiraEmMemoria::apagarComentario(const std::string& chave, const std::string& id) {
    chamar("apagarComentario", {chave, id}, [&] {
        pedido("DELETE", caminhoDoCard(chave) + "/comment/" + id, [&] { mundo_->apagarComentario(chave, id); });
    });
}

std::string JiraEmMemoria::criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                                 const std::vector<std::string>& etiquetas) {
    return chamar("criar", {titulo, descricao, tipo}, [&] {
        // The fields the client sends.
        json campos{{"project", {{"key", mundo_->projeto()}}},
                    {"summary", Texto::primeiros(titulo, 250)},
                    {"issuetype", {{"name", tipo}}},
                    {"description", ADF::deTexto(descricao)},
                    {"labels", etiquetas}};
        return pedido("POST", "/rest/api/3/issue", [&] { return mundo_->criar(std::move(campos)).chave; });
    });
}

CardCompleto JiraEmMemoria::card(const std::string& chave) {
    return chamar("card", {chave}, [&] {
        return pedido("GET", caminhoDoCard(chave), [&] {
            MundoDoJira::IssueComComentarios lido = mundo_->lerCard(chave);
            return CardCompleto{.card = cardDe(lido.issue), .comentarios = comentariosDe(lido.comentarios)};
        });
    });
}

std::vector<std::string> JiraEmMemoria::statusDoProjeto() {
    return chamar("statusDoProjeto", {}, [&] { return mundo_->statuses(); });
}

}  // namespace zentrivo::teste
