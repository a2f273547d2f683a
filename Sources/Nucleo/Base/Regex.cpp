#include "Nucleo/Base/Regex.hpp"

#include "Nucleo/Base/Erro.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <stdexcept>

namespace zentrivo {

struct Regex::Dados {
    std::unique_ptr<icu::RegexPattern> padrao;
};

namespace {

// One matcher over UTF-8 bytes (no copy); native indexes are byte offsets.
class Busca {
public:
    Busca(const icu::RegexPattern& padrao, std::string_view texto) {
        UErrorCode st = U_ZERO_ERROR;
        utext_openUTF8(&texto_, texto.data(), static_cast<int64_t>(texto.size()), &st);
        matcher_.reset(padrao.matcher(st));
        if (U_FAILURE(st) || !matcher_) throw std::runtime_error("ICU regex matcher unavailable");
        matcher_->reset(&texto_);
    }
    ~Busca() {
        matcher_.reset();
        utext_close(&texto_);
    }
    Busca(const Busca&) = delete;
    Busca& operator=(const Busca&) = delete;

    bool proximo() {
        UErrorCode st = U_ZERO_ERROR;
        bool achou = matcher_->find(st);
        verificar(st);
        return achou;
    }

    bool inteiro() {
        UErrorCode st = U_ZERO_ERROR;
        bool casou = matcher_->matches(st);
        verificar(st);
        return casou;
    }

    Achado achado(std::string_view texto) const {
        Achado a;
        UErrorCode st = U_ZERO_ERROR;
        int32_t grupos = matcher_->groupCount();
        for (int32_t g = 0; g <= grupos; ++g) {
            int64_t i = matcher_->start64(g, st);
            int64_t f = matcher_->end64(g, st);
            if (U_FAILURE(st) || i < 0) {
                a.grupos.emplace_back(std::nullopt);
                st = U_ZERO_ERROR;
                continue;
            }
            a.grupos.emplace_back(std::string(texto.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(f - i))));
            if (g == 0) {
                a.inicio = static_cast<std::size_t>(i);
                a.fim = static_cast<std::size_t>(f);
            }
        }
        return a;
    }

private:
    static void verificar(UErrorCode st) {
        // Only resource limits (stack or time) fail here; report them rather than a wrong answer.
        if (U_FAILURE(st)) throw Erro(std::string("a expressão regular falhou: ") + u_errorName(st));
    }

    UText texto_ = UTEXT_INITIALIZER;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

Regex::Regex(std::string_view padrao) : dados_(std::make_unique<Dados>()) {
    UErrorCode st = U_ZERO_ERROR;
    UParseError onde{};
    UText texto = UTEXT_INITIALIZER;
    utext_openUTF8(&texto, padrao.data(), static_cast<int64_t>(padrao.size()), &st);
    dados_->padrao.reset(icu::RegexPattern::compile(&texto, 0, onde, st));
    utext_close(&texto);
    if (U_FAILURE(st) || !dados_->padrao)
        throw Erro("expressão regular inválida: " + std::string(padrao) + " (" + u_errorName(st) + ")");
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::encontra(std::string_view texto) const {
    Busca b(*dados_->padrao, texto);
    return b.proximo();
}

bool Regex::casaInteiro(std::string_view texto) const {
    Busca b(*dados_->padrao, texto);
    return b.inteiro();
}

std::optional<Achado> Regex::primeiro(std::string_view texto) const {
    Busca b(*dados_->padrao, texto);
    if (!b.proximo()) return std::nullopt;
    return b.achado(texto);
}

std::vector<Achado> Regex::todos(std::string_view texto) const {
    std::vector<Achado> saida;
    Busca b(*dados_->padrao, texto);
    while (b.proximo()) saida.push_back(b.achado(texto));
    return saida;
}

std::string Regex::substituir(std::string_view texto, std::string_view por) const {
    return substituir(texto, [por](const Achado&) { return std::string(por); });
}

std::string Regex::substituir(std::string_view texto, const std::function<std::string(const Achado&)>& por) const {
    std::string saida;
    std::size_t copiado = 0;
    Busca b(*dados_->padrao, texto);
    while (b.proximo()) {
        Achado a = b.achado(texto);
        saida.append(texto.substr(copiado, a.inicio - copiado));
        saida += por(a);
        copiado = a.fim;
    }
    saida.append(texto.substr(copiado));
    return saida;
}

}  // namespace zentrivo
