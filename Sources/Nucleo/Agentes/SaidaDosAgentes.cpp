#include "Nucleo/Agentes/SaidaDosAgentes.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Saturado.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentrivo::agentes {

namespace {

using nlohmann::json;

// A text as it is, any other value as compact JSON; absent gives the empty text.
std::string textual(const json* valor) { return Json::comoTexto(valor, Json::Barras::simples, Json::Bordas::intactas); }

bool eh(const json& objeto, std::string_view chave, std::string_view valor) {
    auto t = Json::texto(objeto, chave);
    return t && *t == valor;
}

// The first byte after the White_Space characters (the regex \s) that start at `i`.
std::size_t pularEspacos(std::string_view t, std::size_t i) {
    while (i < t.size()) {
        int32_t k = 0;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(t.data() + i), k, static_cast<int32_t>(std::min<std::size_t>(4, t.size() - i)), c);
        if (c < 0 || !Texto::ehEspaco(static_cast<char32_t>(c))) break;
        i += static_cast<std::size_t>(k);
    }
    return i;
}

// Length of the line break that ends at byte `i` (> 0), 0 when there is none. The breaks are
// those of Texto::linhas: U+000A-000D, U+0085, U+2028, U+2029.
std::size_t quebraAntes(std::string_view t, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[i - k]); };
    unsigned char c = b(1);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0x85 && i >= 2 && b(2) == 0xC2) return 2;
    if ((c == 0xA8 || c == 0xA9) && i >= 3 && b(2) == 0x80 && b(3) == 0xE2) return 3;
    return 0;
}

// Length of the line break that starts at byte `i`, 0 when there is none; the breaks of quebraAntes.
std::size_t quebraEm(std::string_view t, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[i + k]); };
    unsigned char c = b(0);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2 && i + 1 < t.size() && b(1) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < t.size() && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9)) return 3;
    return 0;
}

// Calls f with each line of `texto`, split as Texto::linhas splits it (each break a separator),
// without copying: a long output is read in place.
template <typename F>
void cadaLinha(std::string_view texto, F&& f) {
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < texto.size();) {
        if (std::size_t quebra = quebraEm(texto, i)) {
            f(texto.substr(inicio, i - inicio));
            i += quebra;
            inicio = i;
        } else {
            ++i;
        }
    }
    f(texto.substr(inicio));
}

// The object a line holds, once spaces and tabs around it are dropped.
std::optional<json> objetoDaLinha(std::string_view linha) {
    while (!linha.empty() && (linha.front() == ' ' || linha.front() == '\t')) linha.remove_prefix(1);
    while (!linha.empty() && (linha.back() == ' ' || linha.back() == '\t')) linha.remove_suffix(1);
    if (linha.empty() || linha.front() != '{') return std::nullopt;
    auto valor = Json::ler(linha);
    if (!valor || !valor->is_object()) return std::nullopt;
    return valor;
}

// The last line's object whose "type" is "result", walking back from the end so that a long
// stream costs only its last lines.
std::optional<json> ultimoResultado(std::string_view t) {
    std::size_t fim = t.size();
    auto olhar = [&](std::size_t inicio) -> std::optional<json> {
        if (fim <= inicio) return std::nullopt;
        std::string_view linha = t.substr(inicio, fim - inicio);
        // A line whose "type" is "result" holds that string as written, unless escapes spell it.
        if (linha.find("\"result\"") == std::string_view::npos && linha.find("\\u") == std::string_view::npos)
            return std::nullopt;
        auto obj = objetoDaLinha(linha);
        if (obj && eh(*obj, "type", "result")) return obj;
        return std::nullopt;
    };
    for (std::size_t i = t.size(); i > 0;) {
        std::size_t quebra = quebraAntes(t, i);
        if (quebra == 0) {
            --i;
            continue;
        }
        if (auto achado = olhar(i)) return achado;
        i -= quebra;
        fim = i;
    }
    return olhar(0);
}

// The content of the last "```json" block (the regex (?s)```json\s*(.*?)``` read by hand: a
// regex engine retries every unclosed opening fence up to the end of a long reply).
std::optional<std::string_view> ultimoBlocoJson(std::string_view t) {
    std::optional<std::string_view> ultimo;
    for (std::size_t pos = 0;;) {
        std::size_t abre = t.find("```json", pos);
        if (abre == std::string_view::npos) break;
        std::size_t conteudo = pularEspacos(t, abre + 7);
        std::size_t fecha = t.find("```", conteudo);
        if (fecha == std::string_view::npos) break;  // no later fence can close either
        ultimo = t.substr(conteudo, fecha - conteudo);
        pos = fecha + 3;
    }
    return ultimo;
}

// The object groups of every fenced block of any language, in order (the regex
// (?s)```[a-zA-Z]*\s*(\{.*?\})\s*``` read by hand, in linear time).
std::vector<std::string_view> blocosComObjeto(std::string_view t) {
    // Each "}" that white space and a fence follow closes a block; keep it with the fence's end.
    std::vector<std::pair<std::size_t, std::size_t>> fechos;
    for (std::size_t c = t.find('}'); c != std::string_view::npos; c = t.find('}', c + 1)) {
        std::size_t j = pularEspacos(t, c + 1);
        if (t.substr(j, 3) == "```") fechos.emplace_back(c, j + 3);
    }
    std::vector<std::string_view> grupos;
    for (std::size_t pos = 0;;) {
        std::size_t abre = t.find("```", pos);
        if (abre == std::string_view::npos) break;
        std::size_t j = abre + 3;
        while (j < t.size() && ((t[j] >= 'a' && t[j] <= 'z') || (t[j] >= 'A' && t[j] <= 'Z'))) ++j;
        j = pularEspacos(t, j);
        if (j >= t.size() || t[j] != '{') {
            pos = abre + 1;
            continue;
        }
        auto fecho = std::upper_bound(fechos.begin(), fechos.end(), j,
                                      [](std::size_t v, const auto& f) { return v < f.first; });
        if (fecho == fechos.end()) break;  // nothing closes this block, nor any later one
        grupos.push_back(t.substr(j, fecho->first + 1 - j));
        pos = fecho->second;
    }
    return grupos;
}

// JSON text read one byte at a time with strings lexed as tolerante lexes them: the change of
// bracket depth each byte makes.
struct Colchetes {
    bool dentro = false, escapado = false;

    int passo(char c) {
        if (dentro) {
            if (escapado) escapado = false;
            else if (c == '\\') escapado = true;
            else if (c == '"') dentro = false;
            return 0;
        }
        if (c == '"') dentro = true;
        if (c == '{' || c == '[') return 1;
        if (c == '}' || c == ']') return -1;
        return 0;
    }
};

// Whether the brackets opened by the brace at t[0] close exactly at the last character. Every
// object that objeto() reads passes.
bool fechaNoFim(std::string_view t) {
    Colchetes colchetes;
    std::int64_t profundidade = 0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if ((profundidade += colchetes.passo(t[i])) <= 0) return profundidade == 0 && i + 1 == t.size();
    return false;
}

// The trailing-object search: the suffix from each of the last 300 opening braces of `resto`
// (which ends with "}") that reads as an object, the last brace first. Most suffixes are ruled
// out without a parse: one lexing pass from the earliest brace gives the bracket depth of every
// later brace that lies outside a string there, since lexing from that brace would see the
// same text; only braces inside such a string are lexed on their own.
std::optional<json> objetoAoFinal(std::string_view resto) {
    std::vector<std::size_t> inicios;
    for (std::size_t p = resto.rfind('{'); p != std::string_view::npos && inicios.size() < 300;
         p = p == 0 ? std::string_view::npos : resto.rfind('{', p - 1))
        inicios.push_back(p);
    if (inicios.empty()) return std::nullopt;
    std::reverse(inicios.begin(), inicios.end());

    struct Abertura {
        bool foraDeTexto;
        std::int64_t antes;   // depth before the brace
        std::int64_t minimo;  // least depth from the brace up to the next one (the last character excluded)
    };
    std::vector<Abertura> aberturas;
    aberturas.reserve(inicios.size());
    const std::size_t ultimo = resto.size() - 1;
    std::int64_t profundidade = 0;
    Colchetes colchetes;
    for (std::size_t i = inicios[0]; i <= ultimo; ++i) {
        if (aberturas.size() < inicios.size() && i == inicios[aberturas.size()])
            aberturas.push_back({!colchetes.dentro, profundidade, std::numeric_limits<std::int64_t>::max()});
        profundidade += colchetes.passo(resto[i]);
        if (i < ultimo) aberturas.back().minimo = std::min(aberturas.back().minimo, profundidade);
    }

    // Braces outside strings whose brackets close at the end are nested in one another: an outer
    // one parses the inner one's object as one of its values, so once an inner one fails to parse
    // every outer one fails too.
    bool aninhadoFalhou = false;
    std::int64_t minimoAteOFim = std::numeric_limits<std::int64_t>::max();
    for (std::size_t j = inicios.size(); j-- > 0;) {
        const Abertura& a = aberturas[j];
        minimoAteOFim = std::min(minimoAteOFim, a.minimo);
        std::string_view sufixo = resto.substr(inicios[j]);
        if (a.foraDeTexto) {
            if (aninhadoFalhou || minimoAteOFim <= a.antes || profundidade != a.antes) continue;
            if (auto obj = objeto(sufixo)) return obj;
            aninhadoFalhou = true;
        } else if (fechaNoFim(sufixo)) {
            if (auto obj = objeto(sufixo)) return obj;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> numero(const json* valor) {
    if (!valor) return std::nullopt;
    return Json::numero(*valor);
}

namespace {

// Whether tolerante would change `texto`: a raw line feed, carriage return or tab inside a string.
bool precisaEscapar(std::string_view texto) {
    bool dentro = false, escapado = false;
    for (char c : texto) {
        if (!dentro) {
            dentro = c == '"';
        } else if (escapado) {
            escapado = false;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            return true;
        } else if (c == '\\') {
            escapado = true;
        } else if (c == '"') {
            dentro = false;
        }
    }
    return false;
}

}  // namespace

std::string tolerante(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    bool dentro = false, escapado = false;
    for (char c : texto) {
        if (!dentro) {
            if (c == '"') dentro = true;
        } else if (escapado) {
            escapado = false;
        } else if (c == '\n') {
            saida += "\\n";
            continue;
        } else if (c == '\r') {
            saida += "\\r";
            continue;
        } else if (c == '\t') {
            saida += "\\t";
            continue;
        } else if (c == '\\') {
            escapado = true;
        } else if (c == '"') {
            dentro = false;
        }
        saida += c;
    }
    return saida;
}

namespace {

enum class Previa {
    valida,  // rule a text out with a validity scan before building a document: for the many
             // texts tried that are not JSON
    nao,     // parse at once: for a text expected to be the object, read in one pass
};

std::optional<json> objetoLido(std::string_view texto, Previa previa) {
    // An object starts with "{" after the parser's optional byte order mark and white space,
    // which the escaping leaves alone: anything else is ruled out before the text is copied.
    std::string_view inicio = texto;
    if (inicio.starts_with("\xEF\xBB\xBF")) inicio.remove_prefix(3);
    while (!inicio.empty() && (inicio.front() == ' ' || inicio.front() == '\t' || inicio.front() == '\n' || inicio.front() == '\r'))
        inicio.remove_prefix(1);
    if (inicio.empty() || inicio.front() != '{') return std::nullopt;
    // Copied only when a string holds a raw break or tab to escape.
    std::string escapado;
    std::string_view lido = texto;
    if (precisaEscapar(texto)) {
        escapado = tolerante(texto);
        lido = escapado;
    }
    if (previa == Previa::valida && !Json::valido(lido)) return std::nullopt;
    auto valor = Json::ler(lido);
    if (!valor || !valor->is_object()) return std::nullopt;
    return valor;
}

}  // namespace

std::optional<json> objeto(std::string_view texto) { return objetoLido(texto, Previa::valida); }

std::vector<json> linhas(std::string_view texto) {
    std::vector<json> objetos;
    cadaLinha(texto, [&](std::string_view linha) {
        if (auto obj = objetoDaLinha(linha)) objetos.push_back(std::move(*obj));
    });
    return objetos;
}

std::optional<json> envelopeDoClaude(std::string_view saida) {
    if (auto todo = Json::ler(saida); todo && (todo->is_object() || todo->is_array())) {
        if (todo->is_object()) return todo;
        for (auto it = todo->rbegin(); it != todo->rend(); ++it)
            if (it->is_object() && eh(*it, "type", "result")) return *it;
        return std::nullopt;
    }
    return ultimoResultado(saida);
}

Consumo detalhes(const json* obj) {
    Consumo c;
    if (!obj) return c;
    static const json vazio = json::object();
    const json* uso = Json::objeto(*obj, "usage");
    if (!uso) uso = &vazio;

    for (std::string_view k : {"input_tokens", "inputTokens", "prompt_tokens"})
        c.tokensEntrada = Saturado::somar(c.tokensEntrada, Json::inteiroSaturado(Json::campo(*uso, k)));
    for (std::string_view k : {"output_tokens", "outputTokens", "completion_tokens"})
        c.tokensSaida = Saturado::somar(c.tokensSaida, Json::inteiroSaturado(Json::campo(*uso, k)));
    if (const json* v = Json::campo(*uso, "cache_read_input_tokens")) c.tokensCacheLeitura = Json::inteiroSaturado(v);
    if (const json* v = Json::campo(*uso, "cache_creation_input_tokens")) c.tokensCacheEscrita = Json::inteiroSaturado(v);

    const json* porModelo = Json::objeto(*obj, "modelUsage");
    if (porModelo && !porModelo->empty()) {
        // The costliest model; on a tie the first in key order stays.
        double maior = 0;
        for (auto it = porModelo->begin(); it != porModelo->end(); ++it) {
            double custo = Json::numero(*it, "costUSD").value_or(0);
            if (!c.modelo || custo > maior) {
                c.modelo = it.key();
                maior = custo;
            }
        }
    } else {
        for (std::string_view k : {"model", "modelId", "model_id"}) {
            const json* v = Json::campo(*obj, k);
            if (!v) v = Json::campo(*uso, k);
            if (v && v->is_string()) {
                c.modelo = textual(v);
                break;
            }
        }
    }

    for (std::string_view k : {"stopReason", "stop_reason", "subtype"})
        if (const json* v = Json::campo(*obj, k)) {
            c.parada = Json::texto(*v);
            break;
        }
    for (std::string_view k : {"sessionId", "session_id"})
        if (const json* v = Json::campo(*obj, k)) {
            c.sessao = Json::texto(*v);
            break;
        }
    return c;
}

Leitura eventosDoCodex(std::string_view saida) {
    Leitura l;
    bool concluido = false;
    std::int64_t entrada = 0, saidaTokens = 0, cache = 0;
    // One event at a time, parsed in place: neither the lines nor their objects are kept.
    cadaLinha(saida, [&](std::string_view linha) {
        const std::optional<json> lido = objetoDaLinha(linha);
        if (!lido) return;
        const json& evento = *lido;
        auto tipo = Json::texto(evento, "type");
        if (tipo == "thread.started") {
            if (auto t = Json::texto(evento, "thread_id")) l.consumo.sessao = t;
        } else if (tipo == "item.completed") {
            static const json vazio = json::object();
            const json* item = Json::objeto(evento, "item");
            if (!item) item = &vazio;
            const json* tipoDoItem = Json::campo(*item, "type");
            if (!tipoDoItem) tipoDoItem = Json::campo(*item, "item_type");
            auto t = tipoDoItem ? Json::texto(*tipoDoItem) : std::nullopt;
            if (t == "agent_message" || t == "assistant_message") {
                const json* texto = Json::campo(*item, "text");
                l.texto = texto ? textual(texto) : "";
            }
        } else if (tipo == "turn.completed") {
            const json* uso = Json::objeto(evento, "usage");
            std::int64_t emCache = uso ? Json::inteiroSaturado(Json::campo(*uso, "cached_input_tokens")) : 0;
            std::int64_t total = uso ? Json::inteiroSaturado(Json::campo(*uso, "input_tokens")) : 0;
            entrada = Saturado::somar(entrada, std::max<std::int64_t>(0, Saturado::subtrair(total, emCache)));
            cache = Saturado::somar(cache, emCache);
            saidaTokens = Saturado::somar(saidaTokens, uso ? Json::inteiroSaturado(Json::campo(*uso, "output_tokens")) : 0);
            l.consumo.turnos = Saturado::somar(l.consumo.turnos, 1);
            concluido = true;
        } else if (tipo == "turn.failed" || tipo == "error") {
            const json* e = Json::objeto(evento, "error");
            if (!e) e = &evento;
            const json* mensagem = Json::campo(*e, "message");
            if (!mensagem) mensagem = Json::campo(*e, "error");
            l.erro = Texto::primeiros(mensagem ? textual(mensagem) : "o Codex informou erro", 500);
            concluido = false;
        }
        const json* modelo = Json::campo(evento, "model");
        if (!modelo) modelo = Json::campo(evento, "model_id");
        if (auto m = modelo ? Json::texto(*modelo) : std::nullopt; m && !m->empty()) l.consumo.modelo = m;
    });
    if (l.erro) {
        if (!concluido) l.consumo.parada = "incompleta";
    } else if (!concluido) {
        l.erro = "o Codex não concluiu o turno (saída sem turn.completed)";
        l.consumo.parada = "incompleta";
    }
    l.consumo.tokensEntrada = entrada;
    l.consumo.tokensSaida = saidaTokens;
    l.consumo.tokensCacheLeitura = cache;
    return l;
}

Leitura lerSaida(Ferramenta ferramenta, std::string_view saida) {
    if (ferramenta == Ferramenta::codex) return eventosDoCodex(saida);
    // Grok Build's whole output is its one object when it logged nothing around it.
    std::optional<json> obj = ferramenta == Ferramenta::claude ? envelopeDoClaude(saida) : objetoLido(saida, Previa::nao);
    Leitura l;
    l.consumo = detalhes(obj ? &*obj : nullptr);
    if (!obj) {
        l.texto = std::string(saida);
        l.erro = "a saída não veio em JSON";
        l.consumo.custoUSD = 0;
        return l;
    }
    if (ferramenta == Ferramenta::claude) {
        l.texto = Json::texto(*obj, "result").value_or("");
        if (Json::booleano(*obj, "is_error") == true) l.erro = "o Claude Code marcou a execução como erro";
    } else if (eh(*obj, "type", "error")) {
        const json* mensagem = Json::campo(*obj, "message");
        l.texto = mensagem ? textual(mensagem) : "";
        l.erro = mensagem ? textual(mensagem) : "o Grok Build informou erro";
    } else {
        l.texto = Json::texto(*obj, "text").value_or("");
        if (const json* e = Json::campo(*obj, "error"); e && !e->is_null())
            if (std::string t = textual(e); !t.empty()) l.erro = std::move(t);
    }
    const json* custo = Json::campo(*obj, "cost");
    l.consumo.custoUSD = numero(Json::campo(*obj, "total_cost_usd"));
    if (!l.consumo.custoUSD) l.consumo.custoUSD = numero(custo);
    if (!l.consumo.custoUSD && custo) l.consumo.custoUSD = Json::numero(*custo, "total_usd");
    if (!l.consumo.custoUSD) l.consumo.custoUSD = 0;
    l.consumo.turnos = Json::inteiroSaturado(Json::campo(*obj, "num_turns"));
    return l;
}

json extrairJSON(std::string_view texto) {
    if (auto bloco = ultimoBlocoJson(texto)) {
        auto valor = Json::ler(tolerante(*bloco));
        if (!valor) throw FalhaDoAgente("Bloco JSON inválido na resposta do agente.");
        if (!valor->is_object()) throw FalhaDoAgente("O JSON final do agente precisa ser um objeto.");
        return std::move(*valor);
    }
    if (auto obj = objetoNoFim(texto)) return std::move(*obj);
    std::string frase = "Resposta do agente sem bloco ```json.";
    if (std::string colapsado = Texto::colapsado(texto); !colapsado.empty())
        frase += " Fim da resposta: " + Texto::ultimos(colapsado, 160);
    throw FalhaDoAgente(frase);
}

std::optional<json> objetoNoFim(std::string_view texto) {
    auto grupos = blocosComObjeto(texto);
    for (auto it = grupos.rbegin(); it != grupos.rend(); ++it)
        if (auto obj = objeto(*it)) return obj;

    std::string_view resto = texto;
    auto descartavel = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '`'; };
    while (!resto.empty() && descartavel(resto.back())) resto.remove_suffix(1);
    // A JSON object ends with its closing brace; without one no suffix can be one.
    if (resto.empty() || resto.back() != '}') return std::nullopt;
    return objetoAoFinal(resto);
}

std::optional<std::string> modeloDoCodex(const std::filesystem::path& home) {
    static const Regex linhaDoModelo(R"re(^\s*model\s*=\s*"([^"]*)".*$)re");
    auto conteudo = Arquivos::lerOuNada(home / ".codex" / "config.toml");
    if (!conteudo || !Texto::utf8Valido(*conteudo)) return std::nullopt;
    for (const std::string& linha : Texto::linhas(*conteudo)) {
        if (linha.empty()) continue;
        if (Texto::aparado(linha).starts_with("[")) break;
        if (auto achado = linhaDoModelo.primeiro(linha)) return achado->grupos[1];
    }
    return std::nullopt;
}

}  // namespace zentrivo::agentes
