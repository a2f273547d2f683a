/*
 * Links the story pipeline to the portal: one request fetches the cards, another posts each
 * outcome. `buscar` and `devolver` wrap these requests as the callbacks that the batch in Esteira
 * takes. Unusable entries in a reply are dropped rather than reported, and the texts of an outcome
 * are cut to fixed limits before they are sent. The card key ties both directions together, so it
 * is checked when read and again before it enters a route.
 */
#include "Nucleo/Ciclo/EsteiraNoPortal.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Registros/Card.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zentrivo {
namespace {

using nlohmann::json;

const Logger& log() { return Registro::canal<"esteira">(); }

}  // namespace

EsteiraNoPortal::EsteiraNoPortal(std::shared_ptr<PortalDaEsteira> portal, std::string_view projeto)
    : portal_(std::move(portal)), projeto_(Texto::aparado(projeto)) {
    // Tests the member, because the parameter has been moved from by now.
    if (!portal_) throw std::invalid_argument("EsteiraNoPortal sem Portal");
}

std::string EsteiraNoPortal::caminho() const { return "/projetos/" + Texto::segmentoDeUrl(projeto_) + "/historias"; }

std::vector<CardCompleto> EsteiraNoPortal::historias(std::int64_t limite, std::stop_token parar) const {
    // A limit of 0 or below asks for 1 card, and 50 asks for 20.
    const std::int64_t pedidos = std::clamp<std::int64_t>(limite, 1, 20);
    const json resposta = portal_->pedir("GET", caminho(), {{"limite", std::to_string(pedidos)}}, std::nullopt, std::move(parar));
    std::vector<CardCompleto> cards;
    const json* lista = Json::lista(resposta, "historias");
    // Only a list made wholly of objects counts.
    if (!lista || !std::all_of(lista->begin(), lista->end(), [](const json& item) { return item.is_object(); })) return cards;
    // A card without a usable key is skipped alone, while an entry that is no object has already
    // emptied the whole result above.
    for (const json& item : *lista)
        if (auto lido = card(item)) cards.push_back(std::move(*lido));
    return cards;
}

std::string EsteiraNoPortal::entregar(const Esteira::Resultado& resultado, std::stop_token parar) const {
    const std::string corpoDaEntrega = corpo(resultado);
    // The key goes into the route: only a card key may.
    if (!ehChaveDeCard(resultado.chave)) throw ErroDoCiclo("chave de card inválida: '" + resultado.chave + "'");
    const std::string rota = caminho() + "/" + resultado.chave + "/resultado";
    const json resposta = portal_->pedir("POST", rota, {}, corpoDaEntrega, std::move(parar));
    // A reply without this field gives an empty text, not a failure.
    std::string devolvido = Json::texto(resposta, "resultado").value_or("");
    log().info("historia_entregue card={} resultado={}", resultado.chave, devolvido);
    return devolvido;
}

Esteira::Buscar EsteiraNoPortal::buscar(std::stop_token parar) const {
    // Captures a copy, so the callback stays usable after this object is gone.
    return [copia = *this, parar] { return copia.historias(limitePadrao, parar); };
}

Esteira::Entregar EsteiraNoPortal::devolver(std::stop_token parar) const {
    // The portal's answer is dropped here; only an exception reaches the batch.
    return [copia = *this, parar](const Esteira::Resultado& resultado) { copia.entregar(resultado, parar); };
}

std::optional<CardCompleto> EsteiraNoPortal::card(const json& objeto) {
    std::optional<std::string> chave = Json::texto(objeto, "chave");
    // A key that is not a card key would reach the delivery route; such a card is left out
    // like one without a key.
    if (!chave || !ehChaveDeCard(*chave)) return std::nullopt;
    CardCompleto lido;
    lido.card.chave = std::move(*chave);
    // Title, description and link fall back to an empty text; status, type and update date keep
    // the difference between absent and empty.
    lido.card.titulo = Json::texto(objeto, "titulo").value_or("");
    lido.card.descricao = Json::texto(objeto, "descricao").value_or("");
    lido.card.status = Json::texto(objeto, "status");
    lido.card.tipo = Json::texto(objeto, "tipo_card");
    lido.card.atualizado = Json::texto(objeto, "atualizado_jira");
    lido.card.link = Json::texto(objeto, "link").value_or("");
    return lido;
}

std::string EsteiraNoPortal::cortar(std::string_view texto, std::size_t unidades, std::optional<std::size_t> bytes) {
    const std::string limpo = Texto::aparado(texto);
    // Trimmed before the cut so that leading blanks use up none of the limit, and again after it
    // because the cut may end on a blank: "  ab cd" at 3 units gives "ab " and then "ab".
    return Texto::aparado(Texto::primeirosAte(limpo, unidades, bytes.value_or(std::numeric_limits<std::size_t>::max())));
}

std::string EsteiraNoPortal::corpo(const Esteira::Resultado& resultado) {
    // Any situation other than `pronta` is sent as "parada".
    if (resultado.situacao != Esteira::pronta) {
        std::string motivo = cortar(resultado.motivo.value_or(""), limiteDoMotivo);
        if (motivo.empty()) motivo = "sem motivo";
        return Json::escrever(json{{"situacao", "parada"}, {"etapa", resultado.etapa.value_or("")}, {"motivo", motivo}},
                              Json::Barras::simples);
    }
    std::string historia = cortar(resultado.historia.value_or(""), limiteDaHistoria);
    // Cut once and never shortened again: when the body is too long, only the story gives way.
    const std::string parecer = cortar(resultado.parecer.value_or(""), limiteDoParecer);
    for (;;) {
        json objeto{{"situacao", Esteira::pronta}, {"historia", historia}};
        if (!parecer.empty()) objeto["parecer"] = parecer;
        std::string escrito = Json::escrever(objeto, Json::Barras::simples);
        // Measures the written JSON, where escapes count too. An empty story is returned whatever
        // the size, as nothing is left to cut.
        if (escrito.size() <= limiteDoCorpo || historia.empty()) return escrito;
        // Each round cuts the story to the larger of its size less the excess and 8 bytes,
        // and half its size, so the loop ends.
        const auto n = static_cast<std::int64_t>(historia.size());
        const auto excesso = static_cast<std::int64_t>(escrito.size() - limiteDoCorpo);
        // With 1000 bytes and an excess of 100 the limit is 892; with an excess of 5000 it is 500.
        // The excess counts escaped bytes, so a story full of line breaks may need to lose far
        // less than that, and the half keeps one round from removing too much.
        const std::int64_t limite = std::max(n - excesso - 8, n / 2);
        historia = cortar(historia, limiteDaHistoria, static_cast<std::size_t>(std::max<std::int64_t>(limite, 0)));
    }
}

}  // namespace zentrivo
