/*
 * Builds the HTML of chat messages from card data, analysis JSON and free text, and turns chat
 * HTML back into plain text. The two pedido functions only gather and order their parts; cartao
 * lays them out, so both kinds of request share one format. Outside text is cut and escaped, and
 * link addresses are escaped, just before they join the markup, so callers hand over raw text. The
 * way back, textoPuro, depends on its order: line ends, tag removal, reference decoding, blank
 * cleanup, cut.
 */
#include "Nucleo/Teams/Mensagens.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <charconv>
#include <cstdint>
#include <exception>

namespace zentrivo::Mensagens {

namespace {

// T then E: cut first, so the escape never lands half outside the cut.
std::string cortadoEscapado(const std::optional<std::string>& valor, std::size_t limite) {
    // The limit counts the text before escaping, so the result can be longer than limite: three
    // ampersands fit a limit of 3 and come out as 15 characters.
    return Texto::escaparHtml(texto(valor, limite));
}

// An empty string counts as absent, like nullopt. A string of blanks still counts as text here,
// although the later trim may leave nothing of it.
bool temTexto(const std::optional<std::string>& valor) { return valor && !valor->empty(); }

// The address lands inside a quoted attribute, hence its own escaping. rotulo is written as it is,
// so it must already be fit for markup; the callers pass literals.
std::string link(const std::string& endereco, std::string_view rotulo) {
    return "<a href=\"" + Texto::escaparLink(endereco) + "\">" + std::string(rotulo) + "</a>";
}

// Appends one code point as one to four bytes: the lead byte holds the top bits, each following
// byte 6 more. U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). There is no range check here,
// so the caller must have excluded surrogates and values above 0x10FFFF.
void utf8(std::string& saida, char32_t c) {
    if (c < 0x80) {
        saida += static_cast<char>(c);
    } else if (c < 0x800) {
        saida += static_cast<char>(0xC0 | (c >> 6));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        saida += static_cast<char>(0xE0 | (c >> 12));
        saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        saida += static_cast<char>(0xF0 | (c >> 18));
        saida += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The decoding of one reference's inner part; nothing when it stays as written.
std::optional<std::string> referencia(std::string_view interior) {
    // interior comes without the ampersand and the semicolon. "#x41" is read in base 16 and "#65"
    // in base 10; both give 65, the letter A.
    if (interior.starts_with('#')) {
        const bool hexa = interior.size() > 1 && (interior[1] == 'x' || interior[1] == 'X');
        const std::string_view digitos = interior.substr(hexa ? 2 : 1);
        std::uint32_t valor = 0;
        const auto [fim, erro] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), valor, hexa ? 16 : 10);
        if (erro != std::errc{} || fim != digitos.data() + digitos.size()) return std::nullopt;  // beyond 32 bits
        // Surrogates and values past the last Unicode code point have no valid UTF-8 form, so such
        // a reference stays as written.
        if (valor > 0x10FFFF || (valor >= 0xD800 && valor <= 0xDFFF)) return std::nullopt;
        std::string saida;
        utf8(saida, static_cast<char32_t>(valor));
        return saida;
    }
    // Names match exactly, case included, and a name outside this table stays as written. The
    // transparent comparator lets find take the string_view without building a string.
    static const std::map<std::string, std::string, std::less<>> nomes = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
    };
    if (const auto it = nomes.find(interior); it != nomes.end()) return it->second;
    return std::nullopt;
}

// Every "<", at least one other character and the next ">" dropped (the pattern <[^>]+>), in one
// forward scan: a pattern engine retries each "<" of a long run without ">" up to the end.
std::string semMarcas(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    // Start of the text not yet copied. With "<" at 1 and ">" at 3 in a text of 5 characters,
    // character 0 is appended, copiado becomes 4, and the final append adds character 4.
    std::size_t copiado = 0;
    for (std::size_t abre = texto.find('<'); abre != std::string_view::npos;) {
        const std::size_t fecha = texto.find('>', abre + 1);
        if (fecha == std::string_view::npos) break;  // no later "<" can close either
        if (fecha == abre + 1) {                     // "<>" is no tag; its ">" may not start one
            // copiado stays where it is, so the skipped pair is copied later as ordinary text.
            abre = texto.find('<', fecha + 1);
            continue;
        }
        saida.append(texto.substr(copiado, abre - copiado));
        copiado = fecha + 1;
        abre = texto.find('<', copiado);
    }
    // The rest after the last tag, or the whole text when there was none; an unclosed "<" is kept
    // with it.
    saida.append(texto.substr(copiado));
    return saida;
}

// Character references decoded in one left-to-right pass: "&amp;lt;" gives "&lt;", not "<".
std::string desfazer(std::string_view texto) {
    if (texto.find('&') == std::string_view::npos) return std::string(texto);
    static const Regex ref("&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);");
    return ref.substituir(texto, [&](const Achado& a) {
        const std::string_view inteiro = texto.substr(a.inicio, a.fim - a.inicio);
        // Group 1 is the inner part that referencia expects; the check comes before it is
        // dereferenced. Whatever referencia declines is put back whole, with its ampersand and
        // semicolon.
        if (a.grupos.size() < 2 || !a.grupos[1]) return std::string(inteiro);
        return referencia(*a.grupos[1]).value_or(std::string(inteiro));
    });
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& status() {
    static const std::map<std::string, std::string, std::less<>> mapa = {
        {"analisado", "🟡 Liberado para DEV, aguardando aprovação"},
        {"autorizacao", "🟡 Liberado para DEV, aguardando aprovação"},
        {"pendencia", "🟠 Pendência, falta informação"},
        {"tela", "🟡 Validação da tela, aguardando sua aprovação"},
        {"desenvolvido", "🟢 Homologação"},
        {"concluido", "✅ Concluído"},
    };
    return mapa;
}

// Absent and empty values give the same result. Nothing is escaped here, so text meant for markup
// must still be escaped afterwards.
std::string texto(const std::optional<std::string>& valor, std::size_t limite) {
    return Texto::cortado(valor ? std::string_view(*valor) : std::string_view(), limite);
}

std::string cartao(const CardDoJira& card, std::string_view estado, const PartesDoCartao& partes) {
    std::string html = "<p><b>" + cortadoEscapado(card.chave, 40) + " — " + cortadoEscapado(card.titulo, 200) + "</b></p>";

    // An unknown state becomes the status line itself; it is cut and escaped below like the known
    // ones.
    const auto linha = status().find(estado);
    const std::string situacao = linha != status().end() ? linha->second : std::string(estado);
    html += "<p><b>O que é:</b> " + cortadoEscapado(card.tipo.value_or("não informado"), 60) +
            "<br><b>Status:</b> " + cortadoEscapado(situacao, 200) + "</p>";

    // The order of this array is the order in the message. It holds pointers to the fields, which
    // avoids copying long texts.
    const std::pair<const char*, const std::optional<std::string>*> blocos[] = {
        {"O que foi feito", &partes.feito}, {"Testes", &partes.testes}, {"PR", &partes.pr}, {"Falta (com você)", &partes.falta}};
    for (const auto& [rotulo, valor] : blocos)
        if (temTexto(*valor)) html += std::string("<p><b>") + rotulo + ":</b><br>" + cortadoEscapado(*valor, 3000) + "</p>";

    std::vector<std::string> links;
    if (temTexto(partes.jira)) links.push_back(link(*partes.jira, "Abrir no Jira"));
    if (temTexto(partes.figma)) links.push_back(link(*partes.figma, "Abrir no Figma"));
    // The join knows one or two links only; a third kind would need it changed.
    if (!links.empty()) html += "<p>" + (links.size() == 2 ? links[0] + " · " + links[1] : links[0]) + "</p>";

    if (!partes.responda.empty()) {
        html += "<p><i>";
        for (std::size_t i = 0; i < partes.responda.size(); ++i) {
            if (i > 0) html += "<br>";
            html += cortadoEscapado(partes.responda[i], 300);
        }
        html += "</i></p>";
    }
    return html;
}

std::string pedidoPendencia(const CardDoJira& card, const std::vector<std::string>& perguntas,
                            const std::optional<std::string>& feito, const std::optional<std::string>& link) {
    std::string falta;
    // Questions after the tenth are left out. cartao also cuts the whole block to 3000 characters:
    // six questions of 500 each, with numbers and line feeds, make 3023, so the sixth loses its
    // end.
    for (std::size_t i = 0; i < perguntas.size() && i < 10; ++i) {
        if (i > 0) falta += '\n';
        // Left unescaped, since cartao escapes the block; doing it here too would show entities to
        // the reader.
        falta += std::to_string(i + 1) + ". " + texto(perguntas[i], 500);
    }
    return cartao(card, "pendencia",
                  {.feito = feito, .falta = falta, .responda = respondaPendencia(card.chave), .jira = link});
}

std::string pedidoAutorizacao(const CardDoJira& card, const nlohmann::json& analise, const std::optional<std::string>& link) {
    std::vector<std::string> linhas;
    // Added without a check for emptiness, because the join below skips empty lines.
    linhas.push_back(Json::comoTexto(Json::campo(analise, "resumo")));
    if (auto porte = Json::comoTexto(Json::campo(analise, "porte")); !porte.empty()) linhas.push_back("Porte: " + porte);

    static const std::map<std::string, std::string, std::less<>> ferramentas = {
        {"claude", "Claude Code"}, {"grok", "Grok Build"}, {"codex", "Codex"}};
    if (const auto executor = Json::texto(analise, "executor_sugerido")) {
        // A tool outside the table adds no line at all.
        if (const auto it = ferramentas.find(*executor); it != ferramentas.end())
            linhas.push_back("Execução sugerida: " + it->second);
    }

    std::string arquivos;
    if (const auto* lista = Json::lista(analise, "arquivos_provaveis")) {
        for (std::size_t i = 0; i < lista->size(); ++i) {
            if (i > 0) arquivos += ", ";
            arquivos += Json::comoTexto(&(*lista)[i]);
        }
    }
    // The names are joined first and cut as one text, so the cut can fall inside a name.
    if (!arquivos.empty()) linhas.push_back("Arquivos prováveis: " + Texto::primeiros(arquivos, 500));

    std::string feito;
    for (const auto& l : linhas) {
        if (l.empty()) continue;
        if (!feito.empty()) feito += '\n';
        feito += l;
    }
    return cartao(card, "autorizacao",
                  {.feito = feito,
                   .falta = "Sua autorização para o desenvolvimento.",
                   .responda = respondaAutorizacao(card.chave),
                   .jira = link});
}

// The three responda functions return unescaped text for PartesDoCartao::responda, where each
// entry becomes a line of its own.
std::vector<std::string> respondaPendencia(std::string_view chave) {
    return {"Responda neste chat começando por " + std::string(chave) + ", com a informação que falta."};
}

std::vector<std::string> respondaAutorizacao(std::string_view chave) {
    return {"Responda: Autorizo " + std::string(chave), "Para devolver: Não autorizo " + std::string(chave) + " e o motivo"};
}

std::vector<std::string> respondaTela(std::string_view chave) {
    return {"Responda: Aprovo " + std::string(chave), "Para devolver ao agente UX: " + std::string(chave) + " devolver e o que mudar"};
}

std::string mensagem(std::string_view titulo, const std::optional<std::string>& texto, const std::vector<Fato>& fatos,
                     const std::optional<std::string>& rodape) {
    std::string html = "<p><b>" + cortadoEscapado(std::string(titulo), 200) + "</b></p>";
    if (temTexto(texto)) html += "<p>" + cortadoEscapado(texto, 3000) + "</p>";
    // Collected before the list is opened, so that no empty list is written when no fact has a
    // value.
    std::string itens;
    for (const auto& [rotulo, valor] : fatos)
        if (temTexto(valor)) itens += "<li><b>" + cortadoEscapado(rotulo, 60) + ":</b> " + cortadoEscapado(valor, 500) + "</li>";
    if (!itens.empty()) html += "<ul>" + itens + "</ul>";
    if (temTexto(rodape)) html += "<p><i>" + cortadoEscapado(rodape, 500) + "</i></p>";
    return html;
}

std::string textoPuro(std::string_view html) {
    // Only closing tags and breaks make line feeds; opening tags are dropped later, so a paragraph
    // yields one line feed, not two.
    static const Regex quebras("(?i)<br\\s*/?>|</p>|</div>|</li>");
    // Line feeds must go in before semMarcas, which would drop these tags too and run the lines
    // together.
    const std::string decodificado = desfazer(semMarcas(quebras.substituir(html, "\n")));
    std::string saida;
    for (const auto& linha : Texto::linhas(decodificado)) {
        std::string limpa = Texto::colapsado(linha);
        if (limpa.empty()) continue;
        if (!saida.empty()) saida += '\n';
        saida += limpa;
    }
    // Cut last, so blanks and empty lines already removed do not use up the 3000 characters.
    return texto(saida, 3000);
}

}  // namespace zentrivo::Mensagens
