#include "Nucleo/Base/Json.hpp"

#include "Nucleo/Base/JsonDireto.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace zentrivo::Json {

using nlohmann::json;

const json* campo(const json& objeto, std::string_view chave) {
    if (!objeto.is_object()) return nullptr;
    auto it = objeto.find(std::string(chave));
    return it == objeto.end() ? nullptr : &*it;
}

std::optional<std::string> texto(const json& valor) {
    if (!valor.is_string()) return std::nullopt;
    return valor.get_ref<const std::string&>();
}

std::optional<std::int64_t> inteiro(const json& valor) {
    switch (valor.type()) {
    case json::value_t::number_integer: return valor.get<std::int64_t>();
    case json::value_t::number_unsigned: {
        auto u = valor.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float: {
        double d = valor.get<double>();
        // 2^63 is the first double out of range; every double below it in magnitude converts exactly.
        if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    default: return std::nullopt;
    }
}

std::optional<double> numero(const json& valor) {
    if (!valor.is_number()) return std::nullopt;
    return valor.get<double>();
}

std::optional<bool> booleano(const json& valor) {
    if (!valor.is_boolean()) return std::nullopt;
    return valor.get<bool>();
}

std::optional<std::string> texto(const json& objeto, std::string_view chave) {
    const json* v = campo(objeto, chave);
    return v ? texto(*v) : std::nullopt;
}

std::optional<std::int64_t> inteiro(const json& objeto, std::string_view chave) {
    const json* v = campo(objeto, chave);
    return v ? inteiro(*v) : std::nullopt;
}

std::optional<double> numero(const json& objeto, std::string_view chave) {
    const json* v = campo(objeto, chave);
    return v ? numero(*v) : std::nullopt;
}

std::optional<bool> booleano(const json& objeto, std::string_view chave) {
    const json* v = campo(objeto, chave);
    return v ? booleano(*v) : std::nullopt;
}

const json* objeto(const json& objeto, std::string_view chave) {
    const json* v = campo(objeto, chave);
    return v && v->is_object() ? v : nullptr;
}

const json* lista(const json& objeto, std::string_view chave) {
    const json* v = campo(objeto, chave);
    return v && v->is_array() ? v : nullptr;
}

std::optional<json> ler(std::string_view texto) {
    json valor = json::parse(texto.begin(), texto.end(), nullptr, false);
    if (valor.is_discarded()) return std::nullopt;
    return valor;
}

bool valido(std::string_view texto) { return json::accept(texto.begin(), texto.end()); }

json lerEstrito(std::string_view texto) {
    auto valor = ler(texto);
    if (!valor) throw ErroDeJson("o texto não é um JSON válido");
    if (!valor->is_object() && !valor->is_array()) throw ErroDeJson("o JSON não é um objeto nem uma lista");
    return std::move(*valor);
}

json objetoOuVazio(std::string_view texto) {
    auto valor = ler(texto);
    if (!valor || !valor->is_object()) return json::object();
    return std::move(*valor);
}

namespace {

bool escrevivel(const json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    return !v.is_discarded() && !v.is_binary();
}

template <typename T> void escreverNumero(std::string& saida, T valor) {
    char buffer[64];
    auto [fim, erro] = std::to_chars(buffer, buffer + sizeof buffer, valor);
    saida.append(buffer, fim);
}

void escreverEscalar(std::string& saida, const json& v, Barras barras) {
    switch (v.type()) {
    case json::value_t::null: saida += "null"; break;
    case json::value_t::boolean: saida += v.get<bool>() ? "true" : "false"; break;
    case json::value_t::number_integer: escreverNumero(saida, v.get<std::int64_t>()); break;
    case json::value_t::number_unsigned: escreverNumero(saida, v.get<std::uint64_t>()); break;
    case json::value_t::number_float: escreverNumero(saida, v.get<double>()); break;
    case json::value_t::string: escreverTexto(saida, v.get_ref<const std::string&>(), barras); break;
    default: break;
    }
}

// Iterative, so that a deeply nested document read from outside cannot overflow the stack.
// Indented form: two spaces per level, "key" : value, one item per line.
void escreverValor(std::string& saida, const json& raiz, Barras barras, bool indentar) {
    struct Nivel {
        const json* valor;
        json::const_iterator proximo;
        bool primeiro = true;
    };
    std::vector<Nivel> pilha;
    auto novaLinha = [&](std::size_t nivel) {
        saida.push_back('\n');
        saida.append(2 * nivel, ' ');
    };
    auto abrir = [&](const json& v) {
        if (!v.is_structured()) {
            escreverEscalar(saida, v, barras);
            return;
        }
        saida.push_back(v.is_object() ? '{' : '[');
        pilha.push_back({&v, v.cbegin()});
    };
    abrir(raiz);
    while (!pilha.empty()) {
        Nivel& nivel = pilha.back();
        // nlohmann's default object is a std::map<std::string, ...>: keys already in byte order.
        while (nivel.proximo != nivel.valor->cend() && !escrevivel(*nivel.proximo)) ++nivel.proximo;
        if (nivel.proximo == nivel.valor->cend()) {
            if (indentar && !nivel.primeiro) novaLinha(pilha.size() - 1);
            saida.push_back(nivel.valor->is_object() ? '}' : ']');
            pilha.pop_back();
            continue;
        }
        auto item = nivel.proximo++;
        if (!nivel.primeiro) saida.push_back(',');
        nivel.primeiro = false;
        if (indentar) novaLinha(pilha.size());
        if (nivel.valor->is_object()) {
            escreverTexto(saida, item.key(), barras);
            saida += indentar ? " : " : ":";
        }
        abrir(*item);  // may grow the stack: `nivel` is not used after this
    }
}

}  // namespace

namespace {

// The escape a byte takes inside a JSON string; empty when it is written as is. Control
// characters without a short form take "\u00XX" (6 bytes), marked here by "u".
std::string_view escape(char c, Barras barras) noexcept {
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '/': return barras == Barras::escapadas ? "\\/" : "";
    default: return static_cast<unsigned char>(c) < 0x20 ? "u" : "";
    }
}

}  // namespace

namespace {

// Bytes that end a run written as is: those `escape` changes, and every non-ASCII byte (whose
// validity is checked once per text, only when one appears). One table per slash rule.
constexpr std::array<bool, 256> paradas(Barras barras) {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    t['/'] = barras == Barras::escapadas;
    return t;
}
constexpr auto paradasComBarras = paradas(Barras::escapadas);
constexpr auto paradasSemBarras = paradas(Barras::simples);

// The text as it will be written: repaired when it is not valid UTF-8 (into `reparo`).
std::string_view valido(std::string_view bruto, std::string& reparo) {
    const bool ascii = std::all_of(bruto.begin(), bruto.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || Texto::utf8Valido(bruto)) return bruto;
    reparo = Texto::reparado(bruto);
    return reparo;
}

}  // namespace

std::size_t tamanhoDoTexto(std::string_view bruto, Barras barras) {
    std::string reparo;
    bruto = valido(bruto, reparo);
    const auto& parada = barras == Barras::escapadas ? paradasComBarras : paradasSemBarras;
    std::size_t n = bruto.size() + 2;
    for (char c : bruto) {
        if (!parada[static_cast<unsigned char>(c)]) continue;
        const std::string_view e = escape(c, barras);
        if (!e.empty()) n += e == "u" ? 5 : e.size() - 1;
    }
    return n;
}

void escreverTexto(std::string& saida, std::string_view bruto, Barras barras) {
    std::string reparo;
    bruto = valido(bruto, reparo);
    const auto& parada = barras == Barras::escapadas ? paradasComBarras : paradasSemBarras;
    static constexpr char hexa[] = "0123456789abcdef";
    saida.push_back('"');
    std::size_t inicio = 0;  // the run of bytes written as they are, appended at once
    for (std::size_t i = 0; i < bruto.size(); ++i) {
        if (!parada[static_cast<unsigned char>(bruto[i])]) continue;
        const std::string_view e = escape(bruto[i], barras);
        if (e.empty()) continue;
        saida.append(bruto.substr(inicio, i - inicio));
        inicio = i + 1;
        if (e != "u") {
            saida.append(e);
            continue;
        }
        saida += "\\u00";
        saida.push_back(hexa[(bruto[i] >> 4) & 0xF]);
        saida.push_back(hexa[bruto[i] & 0xF]);
    }
    saida.append(bruto.substr(inicio));
    saida.push_back('"');
}

std::string escrever(const json& valor, Barras barras) {
    std::string saida;
    if (escrevivel(valor)) escreverValor(saida, valor, barras, false);
    return saida;
}

std::string escreverIndentado(const json& valor, Barras barras) {
    std::string saida;
    if (escrevivel(valor)) escreverValor(saida, valor, barras, true);
    return saida;
}

std::string comoTexto(const nlohmann::json* valor, Barras barras, Bordas bordas) noexcept {
    if (!valor) return {};
    try {
        std::string texto = valor->is_string() ? valor->get_ref<const std::string&>() : escrever(*valor, barras);
        return bordas == Bordas::aparadas ? Texto::aparado(texto) : texto;
    } catch (const std::exception&) {
        return {};
    }
}

std::int64_t inteiroSaturado(const nlohmann::json* valor) noexcept {
    if (!valor) return 0;
    if (auto exato = inteiro(*valor)) return *exato;
    const auto d = numero(*valor);
    if (!d || std::isnan(*d)) return 0;
    if (*d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(*d));
}

std::optional<std::int64_t> inteiroOuDigitos(const nlohmann::json* valor) {
    if (!valor) return std::nullopt;
    if (auto t = texto(*valor)) return Texto::inteiroComSinal(*t);
    const auto d = numero(*valor);
    if (!d) return std::nullopt;
    if (auto exato = inteiro(*valor)) return exato;
    const double parte = std::trunc(*d);
    // [-2^63, 2^63): the doubles that convert to int64 without overflow.
    if (!std::isfinite(parte) || parte < -9223372036854775808.0 || parte >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(parte);
}

}  // namespace zentrivo::Json
