// Cuts and repair: every cut is valid UTF-8, ends or starts on a character boundary (checked
// with ICU's own iterator over the same bytes), and a text of at most n characters is kept whole.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace {

// Whether byte `i` of valid UTF-8 `t` is a grapheme-cluster boundary.
bool limite(const std::string& t, std::size_t i) {
    UErrorCode erro = U_ZERO_ERROR;
    static std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), erro));
    UText* u = utext_openUTF8(nullptr, t.data(), static_cast<int64_t>(t.size()), &erro);
    it->setText(u, erro);
    const bool r = U_SUCCESS(erro) && it->isBoundary(static_cast<int32_t>(i));
    utext_close(u);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    if (n == 0) return 0;
    const std::size_t k = dados[0] % 16;
    const std::string_view bruto = fuzz::texto(dados + 1, n - 1);

    const std::string t = Texto::reparado(bruto);
    FUZZ_EXIGIR(Texto::utf8Valido(t));
    FUZZ_EXIGIR(Texto::utf8Valido(bruto) == (t == bruto));
    FUZZ_EXIGIR(Texto::utf8Valido(Texto::primeirosBytes(bruto, k * 4)));

    const std::size_t total = Texto::contar(t, SIZE_MAX);
    const std::string p = Texto::primeiros(t, k);
    const std::string u = Texto::ultimos(t, k);
    FUZZ_EXIGIR(t.starts_with(p) && limite(t, p.size()));
    FUZZ_EXIGIR(t.ends_with(u) && limite(t, t.size() - u.size()));
    FUZZ_EXIGIR(Texto::contar(p, SIZE_MAX) == std::min(k, total));
    FUZZ_EXIGIR(Texto::contar(u, SIZE_MAX) == std::min(k, total));
    FUZZ_EXIGIR(Texto::contar(t, k) == std::min(k, total));

    // A cut within UTF-16 units and bytes: a whole-character prefix within both limits.
    const std::string a = Texto::primeirosAte(t, k, k * 3);
    FUZZ_EXIGIR(t.starts_with(a) && limite(t, a.size()) && a.size() <= k * 3);
    FUZZ_EXIGIR(icu::UnicodeString::fromUTF8(a).length() <= static_cast<int32_t>(k));

    const std::string c = Texto::cortado(t, k);
    FUZZ_EXIGIR(Texto::utf8Valido(c));
    FUZZ_EXIGIR(Texto::contar(c, SIZE_MAX) <= k);
    const std::string aparado = Texto::aparado(t);
    if (k == 0) {
        FUZZ_EXIGIR(c.empty());
    } else if (Texto::contar(aparado, SIZE_MAX) <= k) {
        FUZZ_EXIGIR(c == aparado);
    } else {
        FUZZ_EXIGIR(c.ends_with("…") && aparado.starts_with(c.substr(0, c.size() - 3)));
        FUZZ_EXIGIR(limite(aparado, c.size() - 3));
    }

    // The helpers that expect valid text must still not fail on bad bytes.
    (void)Texto::primeiros(bruto, k);
    (void)Texto::ultimos(bruto, k);
    (void)Texto::cortado(bruto, k);
    (void)Texto::contar(bruto, k);
    return 0;
}
