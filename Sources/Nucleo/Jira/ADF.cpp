#include "Nucleo/Jira/ADF.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

namespace zentrivo::ADF {
namespace {

using nlohmann::json;

bool comecaComMarca(std::string_view t) {
    // "- " as the first two characters: a space joined to a following mark is another character.
    return Texto::primeiros(t, 2) == "- ";
}

// Whether `t` begins with a character that joins a space before it (a combining mark, a joiner):
// written after the marker's "- ", it would make that space part of another character.
bool juntaAoEspaco(std::string_view t) {
    const std::string inicio = Texto::primeirosBytes(t, 64);
    return !t.empty() && Texto::primeiros(" " + inicio, 1).size() > 1;
}

// The item's text after its marker, without leading white space taken whole characters at a time:
// a space joined to a following combining mark stays, and so does the last blank before a text
// that would join the marker's space, or the text would read differently next round.
std::string textoDoItem(std::string_view t) {
    std::string_view resto = t.substr(2);
    for (;;) {
        const std::string primeiro = Texto::primeiros(resto, 1);
        if (primeiro.empty() || !Texto::aparado(primeiro, Texto::Espacos::semQuebras).empty()) break;
        if (juntaAoEspaco(resto.substr(primeiro.size()))) break;
        resto.remove_prefix(primeiro.size());
    }
    return std::string(resto);
}

// Whether `agulha` occurs in `texto`, in time linear in both (glibc's two-way search):
// std::string::find compares from every position, quadratic for a long link on a long text.
bool contem(std::string_view texto, std::string_view agulha) {
    return ::memmem(texto.data(), texto.size(), agulha.data(), agulha.size()) != nullptr;
}

std::string tipoDe(const json& no) { return Json::texto(no, "type").value_or(""); }

std::vector<const json*> filhos(const json& no) {
    std::vector<const json*> lista;
    if (const json* conteudo = Json::lista(no, "content")) {
        for (const json& f : *conteudo) {
            if (f.is_object()) lista.push_back(&f);
        }
    }
    return lista;
}

// The text form of a loose attribute value, as the platform prints it; null gives nothing.
std::optional<std::string> comoTexto(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
    return Json::escrever(v, Json::Barras::simples);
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
    const json* a = Json::objeto(no, "attrs");
    const json& attrs = a ? *a : vazio;
    const std::string tipo = tipoDe(no);

    if (tipo == "text") {
        std::string r = Json::texto(no, "text").value_or("");
        if (const json* marcas = Json::lista(no, "marks")) {
            for (const json& m : *marcas) {
                if (tipoDe(m) != "link") continue;
                const json* ma = Json::objeto(m, "attrs");
                const std::optional<std::string> href = ma ? Json::texto(*ma, "href") : std::nullopt;
                if (href && !href->empty() && !contem(r, *href)) return r + " (" + *href + ")";
            }
        }
        return r;
    }
    if (tipo == "hardBreak") return "\n";
    if (tipo == "mention") return Json::texto(attrs, "text").value_or("@alguém");
    if (tipo == "emoji" || tipo == "status" || tipo == "date") {
        for (const char* nome : {"text", "shortName", "timestamp"}) {
            const json* v = Json::campo(attrs, nome);
            if (!v) continue;
            std::optional<std::string> s = comoTexto(*v);
            if (s && !s->empty()) return *s;
        }
        return {};
    }
    if (tipo == "inlineCard" || tipo == "blockCard") return Json::texto(attrs, "url").value_or("");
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
            linha += Texto::aparado(emLinha(*celula, profundidade + 1));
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

    // Trailing white space (line breaks included) trimmed by hand: a pattern such as \s+$ retries
    // from every blank of a long run, quadratic in a hostile line.
    std::string junto;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        if (i > 0) junto += '\n';
        junto += Texto::aparadoNoFim(linhas[i]);
    }
    // At most one empty line between blocks: every run of three or more line feeds becomes two.
    std::string r;
    r.reserve(junto.size());
    std::size_t seguidas = 0;
    for (char c : junto) {
        seguidas = c == '\n' ? seguidas + 1 : 0;
        if (seguidas <= 2) r += c;
    }
    return Texto::aparado(r);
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

    for (const std::string& peca : Texto::linhas(texto)) {
        const std::string t = Texto::aparado(peca, Texto::Espacos::semQuebras);
        if (t.empty()) {
            fecharLista();
        } else if (comecaComMarca(t)) {
            itens.push_back(json{{"type", "listItem"}, {"content", json::array({paragrafo(textoDoItem(t))})}});
        } else {
            fecharLista();
            blocos.push_back(paragrafo(t));
        }
    }
    fecharLista();
    return json{{"type", "doc"}, {"version", 1}, {"content", std::move(blocos)}};
}

}  // namespace zentrivo::ADF
