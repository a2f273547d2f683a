#include "Apoio/JiraEmMemoria.hpp"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Jira/CardsDoJira.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Registros/Card.hpp"

#include <nlohmann/json.hpp>

namespace zentrivo::teste {
namespace {

// What the client reports for a card Jira does not know (the first request names it).
ErroDoJira naoExiste(const std::string& chave) {
    return ErroDoJira(404, "Jira respondeu 404 em GET /rest/api/3/issue/" + chave +
                               R"(: {"errorMessages":["Issue does not exist or you do not have permission to see it."],"errors":{}})");
}

}  // namespace

JiraEmMemoria::JiraEmMemoria(std::string projeto, std::vector<std::string> statuses, std::vector<std::string> somente)
    : projeto_(std::move(projeto)), workflow_(std::move(statuses)), somente_(std::move(somente)) {
    if (workflow_.empty()) throw std::invalid_argument("JiraEmMemoria sem statuses");
    concluidos_ = {workflow_.back()};
}

// ---- state ----------------------------------------------------------------------------------

void JiraEmMemoria::card(CardDoJira card) {
    std::lock_guard trava(mutex_);
    if (!card.status) card.status = workflow_.front();
    card.link = std::string(sitePadrao) + "/browse/" + card.chave;
    auto it = std::find_if(cards_.begin(), cards_.end(), [&](const Guardado& r) { return r.card.chave == card.chave; });
    if (it == cards_.end()) {
        cards_.push_back(Guardado{std::move(card), {}, ++mudancas_});
    } else {
        it->card = std::move(card);
        it->mudanca = ++mudancas_;
    }
}

std::optional<CardDoJira> JiraEmMemoria::lerCard(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    for (const Guardado& r : cards_) {
        if (r.card.chave == chave) return r.card;
    }
    return std::nullopt;
}

std::vector<std::string> JiraEmMemoria::chaves() const {
    std::lock_guard trava(mutex_);
    std::vector<std::string> r;
    for (const Guardado& c : cards_) r.push_back(c.card.chave);
    return r;
}

void JiraEmMemoria::transicoes(const std::string& deStatus, std::vector<Transicao> transicoes) {
    std::lock_guard trava(mutex_);
    transicoes_[deStatus] = std::move(transicoes);
}

void JiraEmMemoria::concluidos(std::vector<std::string> nomes) {
    std::lock_guard trava(mutex_);
    concluidos_ = std::move(nomes);
}

std::string JiraEmMemoria::comentario(const std::string& chave, const std::string& texto, std::string autor,
                                      std::optional<std::string> criado) {
    std::lock_guard trava(mutex_);
    return novoComentario(registro(chave), texto, std::move(autor), std::move(criado));
}

std::vector<Comentario> JiraEmMemoria::todosOsComentarios(const std::string& chave) const {
    std::lock_guard trava(mutex_);
    std::vector<Comentario> r;
    for (const Guardado& g : cards_) {
        if (g.card.chave != chave) continue;
        for (const Escrito& e : g.comentarios) r.push_back(e.comentario);
    }
    return r;
}

void JiraEmMemoria::hora(std::optional<Instante> hora) {
    std::lock_guard trava(mutex_);
    hora_ = hora;
}

void JiraEmMemoria::relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio) {
    std::lock_guard trava(mutex_);
    relogio_ = std::move(relogio);
    desvio_ = desvio;
    ultimaHora_.reset();
}

void JiraEmMemoria::autor(std::string nome) {
    std::lock_guard trava(mutex_);
    autor_ = std::move(nome);
}

void JiraEmMemoria::atraso(int leituras) {
    std::lock_guard trava(mutex_);
    atraso_ = std::max(leituras, 0);
}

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

// ---- helpers (callers hold mutex_) ----------------------------------------------------------

template <typename Corpo>
auto JiraEmMemoria::chamar(const std::string& operacao, std::vector<std::string> argumentos, Corpo&& corpo) {
    const Chamada chamada{operacao, std::move(argumentos)};
    std::function<void(const Chamada&)> antes, depois;
    {
        std::lock_guard trava(mutex_);
        antes = antes_;
    }
    if (antes) antes(chamada);
    auto fazer = [&] {
        std::lock_guard trava(mutex_);
        chamadas_.push_back(chamada);
        if (relogio_) ultimaHora_ = horaAgora();
        auto it = std::find_if(falhas_.begin(), falhas_.end(), [&](const Falha& f) { return f.operacao == operacao || f.operacao == "*"; });
        if (it != falhas_.end()) {
            ErroDoJira erro = it->erro;
            falhas_.erase(it);
            throw erro;
        }
        depois = depois_;
        return corpo();
    };
    if constexpr (std::is_void_v<decltype(fazer())>) {
        fazer();
        if (depois) depois(chamada);
    } else {
        auto resultado = fazer();
        if (depois) depois(chamada);
        return resultado;
    }
}

JiraEmMemoria::Guardado& JiraEmMemoria::registro(const std::string& chave) {
    if (!ehChaveDeCard(chave)) throw ErroDoJira(std::nullopt, "chave de card inválida: '" + chave + "'");
    auto it = std::find_if(cards_.begin(), cards_.end(), [&](const Guardado& r) { return r.card.chave == chave; });
    if (it == cards_.end()) throw naoExiste(chave);
    return *it;
}

std::vector<Comentario> JiraEmMemoria::visiveis(Guardado& guardado) {
    std::vector<Comentario> r;
    for (Escrito& e : guardado.comentarios) {
        if (e.oculto > 0) {
            --e.oculto;
            continue;
        }
        r.push_back(e.comentario);
    }
    return r;
}

std::string JiraEmMemoria::novoComentario(Guardado& guardado, std::string texto, std::string autor, std::optional<std::string> criado) {
    const std::string id = std::to_string(proximoComentario_++);
    guardado.comentarios.push_back(
        Escrito{Comentario{.id = id, .autor = std::move(autor), .criado = criado ? *criado : agoraNoJira(), .texto = std::move(texto)}, atraso_});
    return id;
}

std::optional<Instante> JiraEmMemoria::horaAgora() const {
    if (relogio_) return relogio_->agora() + desvio_;
    return hora_;
}

std::vector<JiraEmMemoria::Transicao> JiraEmMemoria::transicoesDe(const std::optional<std::string>& status) const {
    if (status) {
        if (auto it = transicoes_.find(*status); it != transicoes_.end()) return it->second;
    }
    std::vector<Transicao> r;
    for (std::size_t i = 0; i < workflow_.size(); ++i) {
        if (workflow_[i] != status) r.push_back(Transicao{std::to_string((i + 1) * 10 + 1), workflow_[i]});
    }
    return r;
}

std::string JiraEmMemoria::agoraNoJira() const {
    using namespace std::chrono;
    return Iso8601::textoUtc(horaAgora().value_or(Instante{sys_days{year{2026} / 12 / 17} + hours{3}}));
}

// ---- the operations -------------------------------------------------------------------------

std::optional<Instante> JiraEmMemoria::horaDoServidor() const {
    std::lock_guard trava(mutex_);
    return relogio_ ? ultimaHora_ : hora_;
}

std::vector<CardDoJira> JiraEmMemoria::buscar(const std::optional<std::string>& jql, int limite) {
    return chamar("buscar", {jql.value_or(""), std::to_string(limite)}, [&] {
        // Only the default search is understood; any given query is logged and answered like it.
        // A restriction the client would refuse is refused here too.
        if (!jql) CardsDoJira::consultaPadrao(projeto_, somente_);
        std::vector<const Guardado*> abertos;
        for (const Guardado& r : cards_) {
            if (r.card.status && std::find(concluidos_.begin(), concluidos_.end(), *r.card.status) != concluidos_.end()) continue;
            if (!jql && !somente_.empty() && std::find(somente_.begin(), somente_.end(), r.card.chave) == somente_.end()) continue;
            abertos.push_back(&r);
        }
        std::stable_sort(abertos.begin(), abertos.end(), [](const Guardado* a, const Guardado* b) { return a->mudanca > b->mudanca; });
        std::vector<CardDoJira> r;
        for (const Guardado* c : abertos) {
            if (r.size() >= static_cast<std::size_t>(std::max(limite, 0))) break;
            r.push_back(c->card);
        }
        return r;
    });
}

std::map<std::string, std::string> JiraEmMemoria::transicoes(const std::string& chave) {
    return chamar("transicoes", {chave}, [&] {
        std::map<std::string, std::string> r;
        for (const Transicao& t : transicoesDe(registro(chave).card.status)) r[t.para] = t.id;
        return r;
    });
}

void JiraEmMemoria::mover(const std::string& chave, const std::string& status) {
    chamar("mover", {chave, status}, [&] {
        Guardado& r = registro(chave);
        std::map<std::string, std::string> mapa;
        for (const Transicao& t : transicoesDe(r.card.status)) mapa[t.para] = t.id;
        const std::optional<std::string> id = CardsDoJira::transicaoPara(mapa, status);
        if (!id) throw ErroDoJira(std::nullopt, CardsDoJira::semTransicao(chave, status));
        for (const auto& [para, idDaTransicao] : mapa) {
            if (idDaTransicao == *id) r.card.status = para;
        }
        r.mudanca = ++mudancas_;
    });
}

std::vector<Comentario> JiraEmMemoria::comentarios(const std::string& chave, int limite) {
    return chamar("comentarios", {chave, std::to_string(limite)}, [&] {
        const std::vector<Comentario> todos = visiveis(registro(chave));
        std::vector<Comentario> lista(todos.rbegin(), todos.rend());
        if (lista.size() > static_cast<std::size_t>(std::max(limite, 0))) lista.resize(static_cast<std::size_t>(std::max(limite, 0)));
        return lista;
    });
}

std::string JiraEmMemoria::comentar(const std::string& chave, const std::string& texto) {
    return chamar("comentar", {chave, texto}, [&] {
        Guardado& r = registro(chave);
        // As the real service: the text goes out as rich text and comes back as its plain form.
        const std::string id = novoComentario(r, ADF::paraTexto(ADF::deTexto(texto)), autor_, std::nullopt);
        r.mudanca = ++mudancas_;
        return id;
    });
}

void JiraEmMemoria::apagarComentario(const std::string& chave, const std::string& id) {
    chamar("apagarComentario", {chave, id}, [&] {
        Guardado& r = registro(chave);
        auto it = std::find_if(r.comentarios.begin(), r.comentarios.end(), [&](const Escrito& e) { return e.comentario.id == id; });
        if (it == r.comentarios.end()) {
            throw ErroDoJira(404, "Jira respondeu 404 em DELETE /rest/api/3/issue/" + chave + "/comment/" + id +
                                      R"(: {"errorMessages":["Can not find a comment for the id: )" + id + R"(."],"errors":{}})");
        }
        r.comentarios.erase(it);
    });
}

std::string JiraEmMemoria::criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                                 const std::vector<std::string>& etiquetas) {
    return chamar("criar", {titulo, descricao, tipo}, [&] {
        int numero = 1;
        const std::string prefixo = projeto_ + "-";
        for (const Guardado& r : cards_) {
            if (r.card.chave.starts_with(prefixo)) numero = std::max(numero, std::stoi(r.card.chave.substr(prefixo.size())) + 1);
        }
        const std::string chave = prefixo + std::to_string(numero);
        const std::string agora = agoraNoJira();
        cards_.push_back(Guardado{CardDoJira{.chave = chave,
                                             .titulo = Texto::primeiros(titulo, 250),
                                             .descricao = ADF::paraTexto(ADF::deTexto(descricao)),
                                             .status = workflow_.front(),
                                             .tipo = tipo,
                                             .etiquetas = etiquetas,
                                             .atualizado = agora,
                                             .criado = agora,
                                             .link = std::string(sitePadrao) + "/browse/" + chave},
                                  {},
                                  ++mudancas_});
        return chave;
    });
}

CardCompleto JiraEmMemoria::card(const std::string& chave) {
    return chamar("card", {chave}, [&] {
        Guardado& r = registro(chave);
        return CardCompleto{.card = r.card, .comentarios = visiveis(r)};
    });
}

std::vector<std::string> JiraEmMemoria::statusDoProjeto() {
    return chamar("statusDoProjeto", {}, [&] { return workflow_; });
}

}  // namespace zentrivo::teste
