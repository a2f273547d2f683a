#include "Nucleo/Jira/ADF.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zentrivo::ADF {
namespace {

using nlohmann::json;

// --- interim text helpers (to be replaced by the shared ones) ---------------------------------

// Scalar starting at byte i (invalid bytes count as one scalar U+FFFD).
UChar32 escalarEm(std::string_view s, std::size_t& i) {
    UChar32 c = 0;
    auto n = static_cast<int32_t>(s.size());
    auto p = static_cast<int32_t>(i);
    U8_NEXT(s.data(), p, n, c);
    i = static_cast<std::size_t>(p);
    return c < 0 ? 0xFFFD : c;
}

template <typename Pred>
std::string_view aparar(std::string_view s, Pred ehEspaco) {
    std::size_t ini = 0;
    while (ini < s.size()) {
        std::size_t j = ini;
        if (!ehEspaco(escalarEm(s, j))) break;
        ini = j;
    }
    std::size_t fim = ini;
    for (std::size_t i = ini; i < s.size();) {
        if (!ehEspaco(escalarEm(s, i))) fim = i;
    }
    return s.substr(ini, fim - ini);
}

bool espacoOuQuebra(UChar32 c) { return u_isUWhiteSpace(c); }
bool espacoSemQuebra(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }
bool quebraDeLinha(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The line with the regular expression "\s+$" replaced by nothing.
std::string semEspacoNoFim(const std::string& linha) {
    UErrorCode st = U_ZERO_ERROR;
    static const std::unique_ptr<icu::RegexPattern> padrao(icu::RegexPattern::compile(u"\\s+$", 0, st));
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(linha);
    st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(padrao->matcher(u, st));
    icu::UnicodeString r = m->replaceAll(icu::UnicodeString(), st);
    std::string out;
    r.toUTF8String(out);
    return out;
}

// "- " as the first two characters: the space must not be joined to what follows it.
bool comecaComMarca(std::string_view t) {
    if (t.size() < 2 || t[0] != '-' || t[1] != ' ') return false;
    if (t.size() == 2) return true;
    std::size_t i = 2;
    auto quebra = u_getIntPropertyValue(escalarEm(t, i), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return quebra != U_GCB_EXTEND && quebra != U_GCB_ZWJ && quebra != U_GCB_SPACING_MARK;
}

// --- reading ----------------------------------------------------------------------------------

const json* campo(const json& objeto, const char* nome) {
    if (!objeto.is_object()) return nullptr;
    auto it = objeto.find(nome);
    return it == objeto.end() ? nullptr : &*it;
}

const std::string* texto(const json& objeto, const char* nome) {
    const json* v = campo(objeto, nome);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::string tipoDe(const json& no) {
    const std::string* t = texto(no, "type");
    return t ? *t : std::string();
}

std::vector<const json*> filhos(const json& no) {
    std::vector<const json*> lista;
    const json* conteudo = campo(no, "content");
    if (!conteudo || !conteudo->is_array()) return lista;
    for (const json& f : *conteudo) {
        if (f.is_object()) lista.push_back(&f);
    }
    return lista;
}

// The text form of a loose attribute value; null gives nothing.
std::optional<std::string> comoTexto(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
    return v.dump();
}

std::string emLinha(const json& no, int profundidade);

std::string emLinhaDosFilhos(const json& no, int profundidade) {
    std::string r;
    for (const json* f : filhos(no)) r += emLinha(*f, profundidade + 1);
    return r;
}

std::string emLinha(const json& no, int profundidade) {
    if (profundidade > profundidadeMaxima) return {};
    static const json vazio = json::object();
    const json* a = campo(no, "attrs");
    const json& attrs = a && a->is_object() ? *a : vazio;
    const std::string tipo = tipoDe(no);

    if (tipo == "text") {
        const std::string* t = texto(no, "text");
        std::string r = t ? *t : std::string();
        const json* marcas = campo(no, "marks");
        if (marcas && marcas->is_array()) {
            for (const json& m : *marcas) {
                if (!m.is_object() || tipoDe(m) != "link") continue;
                const json* ma = campo(m, "attrs");
                const std::string* href = ma ? texto(*ma, "href") : nullptr;
                if (href && !href->empty() && r.find(*href) == std::string::npos) {
                    return r + " (" + *href + ")";
                }
            }
        }
        return r;
    }
    if (tipo == "hardBreak") return "\n";
    if (tipo == "mention") {
        const std::string* t = texto(attrs, "text");
        return t ? *t : std::string("@alguém");
    }
    if (tipo == "emoji" || tipo == "status" || tipo == "date") {
        for (const char* nome : {"text", "shortName", "timestamp"}) {
            const json* v = campo(attrs, nome);
            if (!v) continue;
            std::optional<std::string> s = comoTexto(*v);
            if (s && !s->empty()) return *s;
        }
        return {};
    }
    if (tipo == "inlineCard" || tipo == "blockCard") {
        const std::string* u = texto(attrs, "url");
        return u ? *u : std::string();
    }
    return emLinhaDosFilhos(no, profundidade);
}

void andar(const json& no, std::vector<std::string>& linhas, const std::string& prefixo, int profundidade) {
    if (profundidade > profundidadeMaxima) return;
    const std::string tipo = tipoDe(no);

    if (tipo == "paragraph" || tipo == "heading" || tipo == "codeBlock") {
        linhas.push_back(prefixo + emLinha(no, profundidade));
        if (prefixo.empty()) linhas.emplace_back();
    } else if (tipo == "bulletList" || tipo == "orderedList") {
        std::size_t n = 0;
        for (const json* item : filhos(no)) {
            ++n;
            const std::string marca = tipo == "bulletList" ? std::string("- ") : std::to_string(n) + ". ";
            andar(*item, linhas, prefixo + marca, profundidade + 1);
        }
        if (prefixo.empty()) linhas.emplace_back();
    } else if (tipo == "listItem") {
        // Prefixes hold only ASCII markers and spaces, so their width is their byte count.
        const std::string recuo(prefixo.size(), ' ');
        bool primeiro = true;
        for (const json* f : filhos(no)) {
            andar(*f, linhas, primeiro ? prefixo : recuo, profundidade + 1);
            primeiro = false;
        }
    } else if (tipo == "tableRow") {
        std::string linha;
        bool primeira = true;
        for (const json* celula : filhos(no)) {
            if (!primeira) linha += " | ";
            primeira = false;
            linha += aparar(emLinha(*celula, profundidade + 1), espacoOuQuebra);
        }
        linhas.push_back(std::move(linha));
    } else if (tipo == "rule") {
        linhas.emplace_back("---");
    } else if (tipo == "inlineCard" || tipo == "blockCard" || tipo == "text") {
        linhas.push_back(prefixo + emLinha(no, profundidade));
    } else {
        for (const json* f : filhos(no)) andar(*f, linhas, prefixo, profundidade + 1);
    }
}

}  // namespace

std::string paraTexto(const nlohmann::json& documento) {
    if (!documento.is_object()) return {};
    std::vector<std::string> linhas;
    andar(documento, linhas, "", 0);

    std::string junto;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        if (i > 0) junto += '\n';
        junto += semEspacoNoFim(linhas[i]);
    }
    // At most one empty line between blocks: every run of three or more line feeds becomes two.
    std::string r;
    r.reserve(junto.size());
    std::size_t seguidas = 0;
    for (char c : junto) {
        seguidas = c == '\n' ? seguidas + 1 : 0;
        if (seguidas <= 2) r += c;
    }
    return std::string(aparar(r, espacoOuQuebra));
}

nlohmann::json deTexto(std::string_view texto) {
    json blocos = json::array();
    json itens = json::array();

    auto paragrafo = [](std::string_view t) {
        return json{{"type", "paragraph"}, {"content", json::array({json{{"type", "text"}, {"text", std::string(t)}}})}};
    };
    auto fecharLista = [&] {
        if (!itens.empty()) {
            blocos.push_back(json{{"type", "bulletList"}, {"content", std::move(itens)}});
            itens = json::array();
        }
    };

    auto tratar = [&](std::string_view peca) {
        std::string_view t = aparar(peca, espacoSemQuebra);
        if (t.empty()) {
            fecharLista();
        } else if (comecaComMarca(t)) {
            itens.push_back(json{{"type", "listItem"}, {"content", json::array({paragrafo(aparar(t.substr(2), espacoSemQuebra))})}});
        } else {
            fecharLista();
            blocos.push_back(paragrafo(t));
        }
    };

    std::size_t inicio = 0;
    for (std::size_t i = 0; i < texto.size();) {
        std::size_t j = i;
        if (quebraDeLinha(escalarEm(texto, j))) {
            tratar(texto.substr(inicio, i - inicio));
            inicio = j;
        }
        i = j;
    }
    tratar(texto.substr(inicio));
    fecharLista();
    return json{{"type", "doc"}, {"version", 1}, {"content", std::move(blocos)}};
}

}  // namespace zentrivo::ADF
