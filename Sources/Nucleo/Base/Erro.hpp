#pragma once

#include <exception>
#include <string>

namespace zentrivo {

// Base of every failure the core throws: it carries a complete Portuguese sentence meant for
// people. Subsystems derive their own errors (ErroDoBanco, ErroGit ...) and add fields.
class Erro : public std::exception {
public:
    explicit Erro(std::string frase) : frase_(std::move(frase)) {}

    const std::string& description() const noexcept { return frase_; }
    const char* what() const noexcept override { return frase_.c_str(); }

private:
    std::string frase_;
};

}  // namespace zentrivo
