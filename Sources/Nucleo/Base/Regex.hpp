#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// One match of a Regex in a UTF-8 text; offsets are byte offsets into that text.
struct Achado {
    std::size_t inicio = 0;
    std::size_t fim = 0;
    // [0] is the whole match, then each capture group; absent when the group took no part.
    std::vector<std::optional<std::string>> grupos;

    bool operator==(const Achado&) const = default;
};

// A compiled ICU regular expression (ICU syntax and semantics: \s is White_Space, \w and \b are
// Unicode-aware, "$" also matches before a final line terminator; inline flags such as (?i),
// (?m), (?s)). Compile once (e.g. `static const Regex`) and share: every operation is const
// and safe from several threads at once (one matcher per call). Matching uses ICU's heap-based
// backtracking, so long inputs do not overflow the stack. Each call has a time budget: when a
// pattern backtracks past it (hostile text), the call logs a warning and answers as if nothing
// more matched (no match, the matches found so far, the replacements made so far). Patterns for
// outside text must still be linear: the budget is a safety net, not the plan.
class Regex {
public:
    // Compiles the pattern; throws Erro naming the pattern when it is invalid.
    explicit Regex(std::string_view padrao);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // True when the pattern matches somewhere in `texto`.
    bool encontra(std::string_view texto) const;

    // True when the pattern matches the whole of `texto`.
    bool casaInteiro(std::string_view texto) const;

    // The leftmost match, if any.
    std::optional<Achado> primeiro(std::string_view texto) const;

    // Every non-overlapping match, left to right.
    std::vector<Achado> todos(std::string_view texto) const;

    // `texto` with every match replaced by `por`, taken literally ("$1" and "\" mean nothing).
    std::string substituir(std::string_view texto, std::string_view por) const;

    // `texto` with every match replaced by what `por` returns for it, in one left-to-right pass
    // (replacement text is never searched again).
    std::string substituir(std::string_view texto, const std::function<std::string(const Achado&)>& por) const;

private:
    struct Dados;
    std::unique_ptr<Dados> dados_;
};

}  // namespace zentrivo
