#include "Nucleo/Historico/ResumoDoHistorico.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Historico/Banco.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>
#include <type_traits>

namespace zentrivo {

namespace {

using R = ResumoDoHistorico;

// One list of (name, member) pairs per type serves the row reading and both JSON directions.
template <typename V> void campos(R::Total& r, V&& v) {
    v("execucoes", r.execucoes); v("custo", r.custo); v("segundos", r.segundos); v("cards", r.cards);
    v("falhas", r.falhas);
}
template <typename V> void campos(R::PorDia& r, V&& v) {
    v("dia", r.dia); v("ferramenta", r.ferramenta); v("custo", r.custo); v("segundos", r.segundos);
    v("execucoes", r.execucoes);
}
template <typename V> void campos(R::PorEtapa& r, V&& v) {
    v("etapa", r.etapa); v("execucoes", r.execucoes); v("custo", r.custo); v("segundos", r.segundos);
    v("mediaSegundos", r.mediaSegundos); v("falhas", r.falhas);
}
template <typename V> void campos(R::PorModelo& r, V&& v) {
    v("ferramenta", r.ferramenta); v("modelo", r.modelo); v("execucoes", r.execucoes); v("custo", r.custo);
    v("segundos", r.segundos); v("tokens", r.tokens); v("falhas", r.falhas);
}
template <typename V> void campos(R::PorAgente& r, V&& v) {
    v("agente", r.agente); v("ferramenta", r.ferramenta); v("execucoes", r.execucoes); v("custo", r.custo);
    v("segundos", r.segundos); v("falhas", r.falhas);
}
template <typename V> void campos(R::DoCard& r, V&& v) {
    v("chave", r.chave); v("titulo", r.titulo); v("criador", r.criador); v("status", r.status); v("link", r.link);
    v("execucoes", r.execucoes); v("custo", r.custo); v("segundos", r.segundos); v("tokens", r.tokens);
    v("falhas", r.falhas);
}
template <typename V> void campos(R::TempoNoStatus& r, V&& v) {
    v("status", r.status); v("mediaHoras", r.mediaHoras); v("passagens", r.passagens);
}
template <typename V> void campos(R& r, V&& v) {
    v("vazio", r.vazio); v("dias", r.dias); v("desde", r.desde); v("total", r.total); v("porDia", r.porDia);
    v("porEtapa", r.porEtapa); v("porModelo", r.porModelo); v("porAgente", r.porAgente); v("topCards", r.topCards);
    v("tempoPorStatus", r.tempoPorStatus);
}

template <typename T> struct ehOpcional : std::false_type {};
template <typename T> struct ehOpcional<std::optional<T>> : std::true_type {};
template <typename T> struct ehLista : std::false_type {};
template <typename T> struct ehLista<std::vector<T>> : std::true_type {};

// The result column of a field: its name in snake case (mediaSegundos -> media_segundos).
std::string nomeDaColuna(std::string_view campo) {
    std::string nome;
    for (char c : campo) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            nome += '_';
            nome += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            nome += c;
        }
    }
    return nome;
}

template <typename T>
std::optional<T> valorDe(const Valor& valor) {
    if constexpr (std::is_same_v<T, std::string>) return valor.comoTexto();
    else if constexpr (std::is_same_v<T, std::int64_t>) return valor.comoInteiro();
    else return valor.comoReal();
}

struct LeitorDeLinha {
    const Linha& linha;
    template <typename T>
    void operator()(const char* nome, T& campo) const {
        const Valor& valor = coluna(linha, nomeDaColuna(nome));
        if constexpr (ehOpcional<T>::value) campo = valorDe<typename T::value_type>(valor);
        else campo = valorDe<T>(valor).value_or(T{});
    }
};

template <typename T>
T daLinha(const Linha& linha) {
    T r;
    campos(r, LeitorDeLinha{linha});
    return r;
}

template <typename T>
std::vector<T> dasLinhas(const std::vector<Linha>& linhas) {
    std::vector<T> rs;
    rs.reserve(linhas.size());
    for (const auto& l : linhas) rs.push_back(daLinha<T>(l));
    return rs;
}

template <typename T>
nlohmann::json emJson(const T& r) {
    nlohmann::json j = nlohmann::json::object();
    campos(const_cast<T&>(r), [&j](const char* nome, const auto& campo) {
        using C = std::decay_t<decltype(campo)>;
        if constexpr (ehOpcional<C>::value) {
            if (campo) j[nome] = *campo;
        } else if constexpr (ehLista<C>::value) {
            auto lista = nlohmann::json::array();
            for (const auto& item : campo) lista.push_back(paraJson(item));
            j[nome] = std::move(lista);
        } else if constexpr (std::is_class_v<C> && !std::is_same_v<C, std::string>) {
            j[nome] = paraJson(campo);
        } else {
            j[nome] = campo;
        }
    });
    return j;
}

template <typename T>
std::optional<T> escalarDeJson(const nlohmann::json& valor) {
    if constexpr (std::is_same_v<T, std::string>) return Json::texto(valor);
    else if constexpr (std::is_same_v<T, std::int64_t>) return Json::inteiro(valor);
    else if constexpr (std::is_same_v<T, bool>) return Json::booleano(valor);
    else return Json::numero(valor);
}

[[noreturn]] void chaveInvalida(const char* nome) {
    throw Json::ErroDeJson(std::string("o resumo tem a chave \"") + nome + "\" ausente ou inválida");
}

template <typename C>
C campoDeJson(const nlohmann::json& valor, const char* nome) {
    if constexpr (ehLista<C>::value) {
        if (!valor.is_array()) chaveInvalida(nome);
        C itens;
        for (const auto& item : valor) itens.push_back(resumoDeJson<typename C::value_type>(item));
        return itens;
    } else if constexpr (std::is_class_v<C> && !std::is_same_v<C, std::string>) {
        return resumoDeJson<C>(valor);
    } else {
        auto lido = escalarDeJson<C>(valor);
        if (!lido) chaveInvalida(nome);
        return *lido;
    }
}

}  // namespace

template <typename T>
T resumoDeJson(const nlohmann::json& json) {
    if (!json.is_object()) throw Json::ErroDeJson("o resumo esperava um objeto JSON");
    T r;
    campos(r, [&json](const char* nome, auto& campo) {
        using C = std::decay_t<decltype(campo)>;
        const nlohmann::json* valor = Json::campo(json, nome);
        if constexpr (ehOpcional<C>::value) {
            if (!valor || valor->is_null()) campo.reset();
            else campo = campoDeJson<typename C::value_type>(*valor, nome);
        } else {
            if (!valor) chaveInvalida(nome);
            campo = campoDeJson<C>(*valor, nome);
        }
    });
    return r;
}

template ResumoDoHistorico resumoDeJson<ResumoDoHistorico>(const nlohmann::json&);
template R::Total resumoDeJson<R::Total>(const nlohmann::json&);
template R::PorDia resumoDeJson<R::PorDia>(const nlohmann::json&);
template R::PorEtapa resumoDeJson<R::PorEtapa>(const nlohmann::json&);
template R::PorModelo resumoDeJson<R::PorModelo>(const nlohmann::json&);
template R::PorAgente resumoDeJson<R::PorAgente>(const nlohmann::json&);
template R::DoCard resumoDeJson<R::DoCard>(const nlohmann::json&);
template R::TempoNoStatus resumoDeJson<R::TempoNoStatus>(const nlohmann::json&);

nlohmann::json paraJson(const ResumoDoHistorico& resumo) { return emJson(resumo); }
nlohmann::json paraJson(const R::Total& linha) { return emJson(linha); }
nlohmann::json paraJson(const R::PorDia& linha) { return emJson(linha); }
nlohmann::json paraJson(const R::PorEtapa& linha) { return emJson(linha); }
nlohmann::json paraJson(const R::PorModelo& linha) { return emJson(linha); }
nlohmann::json paraJson(const R::PorAgente& linha) { return emJson(linha); }
nlohmann::json paraJson(const R::DoCard& linha) { return emJson(linha); }
nlohmann::json paraJson(const R::TempoNoStatus& linha) { return emJson(linha); }

ResumoDoHistorico::ResumoDoHistorico(std::int64_t numeroDeDias, std::string inicio, const Linha& linhaDoTotal,
                                     const std::vector<Linha>& linhasPorDia, const std::vector<Linha>& linhasPorEtapa,
                                     const std::vector<Linha>& linhasPorModelo, const std::vector<Linha>& linhasPorAgente,
                                     const std::vector<Linha>& linhasDosCards, const std::vector<Linha>& movimentos)
    : dias(numeroDeDias),
      desde(std::move(inicio)),
      total(daLinha<Total>(linhaDoTotal)),
      porDia(dasLinhas<PorDia>(linhasPorDia)),
      porEtapa(dasLinhas<PorEtapa>(linhasPorEtapa)),
      porModelo(dasLinhas<PorModelo>(linhasPorModelo)),
      porAgente(dasLinhas<PorAgente>(linhasPorAgente)),
      topCards(dasLinhas<DoCard>(linhasDosCards)),
      tempoPorStatus(zentrivo::tempoPorStatus(movimentos, desde)) {
    vazio = total.execucoes == 0;
}

std::string ResumoDoHistorico::dia(Instante instante, const Fuso& fuso) { return zentrivo::dia(instante, fuso); }

std::vector<ResumoDoHistorico::TempoNoStatus> tempoPorStatus(const std::vector<Linha>& movimentos, const std::string& desde) {
    struct Soma {
        std::string status;
        double horas;
        std::int64_t passagens;
    };
    std::vector<Soma> somas;
    for (std::size_t i = 1; i < movimentos.size(); ++i) {
        const Linha& antes = movimentos[i - 1];
        const Linha& atual = movimentos[i];
        if (!(coluna(antes, "chave") == coluna(atual, "chave"))) continue;
        auto status = coluna(antes, "para").comoTexto();
        if (!status || status->empty()) continue;
        auto fimTexto = coluna(atual, "em").comoTexto();
        if (Texto::primeiros(fimTexto.value_or(""), 10) < desde) continue;
        auto inicioTexto = coluna(antes, "em").comoTexto();
        if (!fimTexto || !inicioTexto) continue;
        auto fim = Banco::data(*fimTexto);
        auto inicio = Banco::data(*inicioTexto);
        if (!fim || !inicio) continue;
        const double horas = std::chrono::duration<double>(*fim - *inicio).count() / 3600.0;
        if (horas < 0) continue;
        auto soma = std::find_if(somas.begin(), somas.end(), [&](const Soma& s) { return s.status == *status; });
        if (soma == somas.end()) {
            somas.push_back(Soma{*status, horas, 1});
        } else {
            soma->horas += horas;
            soma->passagens += 1;
        }
    }
    using TempoNoStatus = ResumoDoHistorico::TempoNoStatus;
    std::vector<TempoNoStatus> tempos;
    tempos.reserve(somas.size());
    for (auto& s : somas) tempos.push_back(TempoNoStatus{std::move(s.status), s.horas / static_cast<double>(s.passagens), s.passagens});
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoNoStatus& a, const TempoNoStatus& b) { return a.mediaHoras > b.mediaHoras; });
    return tempos;
}

namespace {

// A piece of the start day read as a whole number: an optional "+" and decimal digits only.
std::optional<std::int64_t> numeroDaParte(std::string_view parte) {
    if (!parte.empty() && parte.front() == '+') parte.remove_prefix(1);
    if (parte.empty() || parte.front() == '+' || parte.front() == '-') return std::nullopt;
    std::int64_t n = 0;
    auto [fim, erro] = std::from_chars(parte.data(), parte.data() + parte.size(), n);
    if (erro != std::errc{} || fim != parte.data() + parte.size()) return std::nullopt;
    return n;
}

}  // namespace

std::vector<std::string> ResumoDoHistorico::diasDoGrafico() const {
    std::vector<std::int64_t> numeros;
    std::size_t inicio = 0;
    while (inicio <= desde.size()) {
        std::size_t fim = desde.find('-', inicio);
        if (fim == std::string::npos) fim = desde.size();
        std::string_view parte(desde.data() + inicio, fim - inicio);
        if (!parte.empty()) {
            if (auto n = numeroDaParte(parte)) numeros.push_back(*n);
        }
        inicio = fim + 1;
    }
    if (numeros.size() != 3 || dias <= 0) return {};
    // Invalid dates (month 13, 30 February) give nothing rather than rolling over: a start made
    // by dia() is always valid.
    if (numeros[0] < -32767 || numeros[0] > 32767 || numeros[1] < 1 || numeros[1] > 12 || numeros[2] < 1 || numeros[2] > 31)
        return {};
    const std::chrono::year_month_day data{std::chrono::year{static_cast<int>(numeros[0])},
                                           std::chrono::month{static_cast<unsigned>(numeros[1])},
                                           std::chrono::day{static_cast<unsigned>(numeros[2])}};
    if (!data.ok()) return {};
    const Instante meioDia = std::chrono::sys_days{data} + std::chrono::hours{12};
    const Fuso utc = Fuso::utc();
    std::vector<std::string> labels;
    labels.reserve(static_cast<std::size_t>(dias));
    for (std::int64_t i = 0; i < dias; ++i) labels.push_back(dia(meioDia + std::chrono::days{i}, utc));
    return labels;
}

}  // namespace zentrivo
