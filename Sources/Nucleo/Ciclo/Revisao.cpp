/*
 * Reads what a review needs from loose material: JSON values become text or lists, card comments
 * tell which tool did the work, and a card's text yields its Figma link. Links are found in two
 * steps, a broad pattern over the text and then a strict check of the host.
 */
#include "Nucleo/Ciclo/Revisao.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Regex.hpp"

namespace zentrivo::Revisao {

namespace {

const Regex& marcaExecutor() {
    static const Regex padrao(R"(\[ztv-executor=(?<executor>[a-z]+)\])");
    return padrao;
}

const Regex& linkNoTexto() {
    static const Regex padrao(R"(https://[\w.-]*figma\.\S+)");
    return padrao;
}

const Regex& linkInteiro() {
    static const Regex padrao(R"(^https://[\w.-]*figma\.\S+$)");
    return padrao;
}

// A plain text form that keeps the blanks of a text value.
std::string semAparar(const nlohmann::json& valor) {
    if (valor.is_string()) return valor.get<std::string>();
    return Json::comoTexto(&valor);
}

}  // namespace

std::string texto(const nlohmann::json* valor) noexcept { return Json::comoTexto(valor); }

// A missing value or one that is not an array gives an empty list; string elements keep their
// surrounding blanks.
std::vector<std::string> lista(const nlohmann::json* valor) {
    std::vector<std::string> textos;
    if (valor == nullptr || !valor->is_array()) return textos;
    for (const auto& elemento : *valor) textos.push_back(semAparar(elemento));
    return textos;
}

std::string areas(const std::vector<std::string>& areasComDono) {
    std::string r;
    for (const std::string& area : areasComDono) {
        if (!r.empty()) r += ", ";
        r += area;
    }
    return r;
}

std::string marcaDoExecutor(Ferramenta ferramenta) { return "[ztv-executor=" + std::string(rawValue(ferramenta)) + "]"; }

// The first comment in list order that carries a mark or a known phrase decides, and later ones
// are not read. Within one comment the mark wins over the phrases, which stand for claude.
std::optional<Ferramenta> autor(const std::vector<Comentario>& comentarios) {
    for (const Comentario& c : comentarios) {
        if (const auto achado = marcaExecutor().primeiro(c.texto)) return ferramentaDe(achado->grupos.at(1).value_or(""));
        if (c.texto.find("Desenvolvido pelo agente") != std::string::npos ||
            c.texto.find("Tela montada pelo agente UX") != std::string::npos)
            return Ferramenta::claude;
    }
    return std::nullopt;
}

bool linkDoFigmaConfiavel(std::string_view link) {
    if (!linkInteiro().casaInteiro(link)) return false;
    std::string_view resto = link.substr(std::string_view("https://").size());
    const std::string_view host = resto.substr(0, resto.find_first_of("/?#"));
    // "figma.com@elsewhere" and ports would make the host something else than it reads.
    if (host.find_first_of("@:") != std::string_view::npos) return false;
    // The leading dot matters: "notfigma.com" would pass a bare suffix test.
    return host == "figma.com" || host.ends_with(".figma.com");
}

std::string linkDoFigma(const CardCompleto& card) {
    std::vector<std::string_view> candidatos;
    // Comments are tried from the last to the first, with the description as the fallback.
    for (auto c = card.comentarios.rbegin(); c != card.comentarios.rend(); ++c) {
        if (c->texto.find("agente UX") != std::string::npos) candidatos.push_back(c->texto);
    }
    candidatos.push_back(card.card.descricao);
    for (std::string_view texto : candidatos) {
        for (const Achado& achado : linkNoTexto().todos(texto)) {
            std::string link = achado.grupos.at(0).value_or("");
            while (!link.empty() && (link.back() == ')' || link.back() == '.' || link.back() == ',')) link.pop_back();
            // A link on another host is passed over, never shown as the design.
            if (linkDoFigmaConfiavel(link)) return link;
        }
    }
    return {};
}

}  // namespace zentrivo::Revisao
