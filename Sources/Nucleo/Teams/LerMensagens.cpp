#include "Nucleo/Teams/Teams.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Registros/Respostas.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

#include <algorithm>
#include <chrono>

namespace zentrivo {

namespace {

constexpr int maximoDePaginas = 10;

// Graph gives milliseconds; finer digits are dropped so that a reading position taken from
// a message compares equal to it.
std::optional<Instante> momento(const nlohmann::json& mensagem) {
    const auto texto = Json::texto(mensagem, "createdDateTime");
    if (!texto) return std::nullopt;
    const auto instante = Iso8601::ler(*texto);
    if (!instante) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::floor<std::chrono::milliseconds>(*instante));
}

std::string emailNormalizado(std::string_view email) {
    return Texto::minusculas(Texto::aparado(email, Texto::Espacos::espacosETabs));
}

// A person matches by a non-empty e-mail equal to theirs, or by equal non-empty ids.
bool entre(const std::vector<ConfiguracaoDoTeams::Pessoa>& pessoas, const std::string& email, const std::string& id) {
    const std::string normalizado = emailNormalizado(email);
    return std::any_of(pessoas.begin(), pessoas.end(), [&](const ConfiguracaoDoTeams::Pessoa& p) {
        if (!normalizado.empty() && p.email() && *p.email() == normalizado) return true;
        return !id.empty() && p.id() && *p.id() == id;
    });
}

bool assinadaPelaMaquina(std::string_view texto) {
    constexpr std::string_view assinatura = "[zentrivo";
    if (texto.size() < assinatura.size()) return false;
    for (std::size_t i = 0; i < assinatura.size(); ++i) {
        char c = texto[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != assinatura[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<MensagemDoChat> Teams::lerMensagens(std::optional<Instante> desde, std::string_view canal) {
    const std::string chat = Texto::segmentoDeUrl(acharChat(canal));

    // Members without a user id are left out: an empty id must not lend its e-mail to anyone.
    std::map<std::string, std::string> emails;
    const auto membros = graph("GET", "/chats/" + chat + "/members");
    if (const auto* lista = Json::lista(membros, "value")) {
        for (const auto& membro : *lista) {
            const auto id = Json::texto(membro, "userId");
            if (!id || id->empty()) continue;
            emails[*id] = emailNormalizado(Json::texto(membro, "email").value_or(""));
        }
    }

    std::vector<MensagemDoChat> respostas;
    // Newest created first: by default Graph orders by last change, and an old message edited
    // after `desde` would end the paging before newer replies. The next links keep the order.
    auto pagina = graph("GET", "/chats/" + chat + "/messages?$top=50&$orderby=createdDateTime%20desc");
    for (int lidas = 1;; ++lidas) {
        bool alcancou = false;
        const auto* valores = Json::lista(pagina, "value");
        for (const auto& item : valores ? *valores : nlohmann::json::array()) {
            if (!item.is_object()) continue;
            const auto em = momento(item);
            if (em && desde && *em <= *desde) alcancou = true;
            const auto* apagada = Json::campo(item, "deletedDateTime");
            if (Json::texto(item, "messageType") != "message") continue;
            const auto* de = Json::objeto(item, "from");
            const auto* usuario = de ? Json::objeto(*de, "user") : nullptr;
            const auto remetente = usuario ? Json::texto(*usuario, "id") : std::nullopt;
            if (!remetente) continue;
            if (apagada && !apagada->is_null()) continue;
            if (!em || (desde && *em <= *desde)) continue;
            const auto* corpo = Json::objeto(item, "body");
            std::string texto = Mensagens::textoPuro(corpo ? Json::texto(*corpo, "content").value_or("") : "");
            if (assinadaPelaMaquina(texto)) continue;

            auto leitura = Respostas::interpretar(texto, configuracao_.projeto);
            const auto membro = remetente->empty() ? emails.end() : emails.find(*remetente);
            std::string email = membro != emails.end() ? membro->second : std::string();
            const bool aprovador = entre(configuracao_.aprovadores, email, *remetente);
            const bool validador = entre(configuracao_.validadores, email, *remetente);
            respostas.push_back(MensagemDoChat{
                .id = Json::texto(item, "id"),
                .em = *em,
                .nome = Json::texto(*usuario, "displayName"),
                .email = std::move(email),
                .texto = std::move(texto),
                .chave = std::move(leitura.chave),
                .decisao = std::move(leitura.decisao),
                .aprovador = aprovador,
                .validador = validador,
            });
        }

        const auto proxima = Json::texto(pagina, "@odata.nextLink");
        if (!desde || alcancou || !proxima || !sobOGraph(*proxima) || lidas >= maximoDePaginas) break;
        pagina = graph("GET", *proxima);
    }

    std::stable_sort(respostas.begin(), respostas.end(),
                     [](const MensagemDoChat& a, const MensagemDoChat& b) { return a.em < b.em; });
    return respostas;
}

Teams::Leitor Teams::leitor() {
    auto eu = shared_from_this();
    return [eu](Instante desde) { return eu->lerMensagens(desde, "fila"); };
}

}  // namespace zentrivo
