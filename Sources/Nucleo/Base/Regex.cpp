#include "Nucleo/Base/Regex.hpp"

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Registro.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <stdexcept>

namespace zentrivo {

struct Regex::Dados {
    std::unique_ptr<icu::RegexPattern> padrao;
    std::string texto;
};

namespace {

// ICU's budget for one operation, in steps of its match engine (each ten thousand moves of the
// engine; from well under a millisecond to a few, by pattern and text). The linear patterns on
// the texts the system reads (tails of a few thousand characters, chat messages) use a few
// steps at most; a pattern that turns exponential or quadratic on hostile text stops here, after
// about a second, instead of holding a thread for minutes.
constexpr int32_t limiteDePassos = 300;

// One matcher over UTF-8 bytes (no copy); native indexes are byte offsets. The budget covers
// every search of one operation together.
class Busca {
public:
    Busca(const icu::RegexPattern& padrao, std::string_view padraoTexto, std::string_view texto) : padrao_(padraoTexto) {
        UErrorCode st = U_ZERO_ERROR;
        utext_openUTF8(&texto_, texto.data(), static_cast<int64_t>(texto.size()), &st);
        matcher_.reset(padrao.matcher(st));
        if (U_FAILURE(st) || !matcher_) throw std::runtime_error("ICU regex matcher unavailable");
        matcher_->reset(&texto_);
        matcher_->setTimeLimit(limiteDePassos, st);
    }
    ~Busca() {
        matcher_.reset();
        utext_close(&texto_);
    }
    Busca(const Busca&) = delete;
    Busca& operator=(const Busca&) = delete;

    bool proximo() {
        if (esgotado_) return false;
        UErrorCode st = U_ZERO_ERROR;
        bool achou = matcher_->find(st);
        return verificar(st) && achou;
    }

    bool inteiro() {
        UErrorCode st = U_ZERO_ERROR;
        bool casou = matcher_->matches(st);
        return verificar(st) && casou;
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
    // False once the budget is spent: the operation answers with what it found so far, as if
    // nothing more matched. Other resource failures (stack) are thrown rather than answered.
    bool verificar(UErrorCode st) {
        if (st == U_REGEX_TIME_OUT) {
            esgotado_ = true;
            Registro::canal<"texto">().aviso(
                "a expressão regular {} passou do limite de tempo; o texto segue como se não casasse mais", padrao_);
            return false;
        }
        if (U_FAILURE(st)) throw Erro(std::string("a expressão regular falhou: ") + u_errorName(st));
        return true;
    }

    std::string_view padrao_;
    bool esgotado_ = false;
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
    dados_->texto = std::string(padrao);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::encontra(std::string_view texto) const {
    Busca b(*dados_->padrao, dados_->texto, texto);
    return b.proximo();
}

bool Regex::casaInteiro(std::string_view texto) const {
    Busca b(*dados_->padrao, dados_->texto, texto);
    return b.inteiro();
}

std::optional<Achado> Regex::primeiro(std::string_view texto) const {
    Busca b(*dados_->padrao, dados_->texto, texto);
    if (!b.proximo()) return std::nullopt;
    return b.achado(texto);
}

std::vector<Achado> Regex::todos(std::string_view texto) const {
    std::vector<Achado> saida;
    Busca b(*dados_->padrao, dados_->texto, texto);
    while (b.proximo()) saida.push_back(b.achado(texto));
    return saida;
}

std::string Regex::substituir(std::string_view texto, std::string_view por) const {
    return substituir(texto, [por](const Achado&) { return std::string(por); });
}

std::string Regex::substituir(std::string_view texto, const std::function<std::string(const Achado&)>& por) const {
    std::string saida;
    std::size_t copiado = 0;
    Busca b(*dados_->padrao, dados_->texto, texto);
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
