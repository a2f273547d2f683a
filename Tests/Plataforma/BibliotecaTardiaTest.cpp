#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Plataforma/BibliotecaTardia.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace zentrivo;

namespace {

std::string falhaDe(const auto& fazer) {
    try {
        fazer();
    } catch (const Erro& e) {
        return e.description();
    }
    return "nenhuma falha";
}

TEST(BibliotecaTardia, OpensOnFirstUseCallsItsFunctionsAndNamesWhatIsMissing) {
    const BibliotecaTardia curl("libcurl.so.4");
    const auto versao = curl.funcao<char*()>("curl_version");
    EXPECT_EQ(std::string(versao()).rfind("libcurl/", 0), 0U) << versao();

    EXPECT_EQ(
        falhaDe([&] { curl.funcao<void()>("curl_nao_existe"); }).rfind("a biblioteca libcurl.so.4 não tem curl_nao_existe: ", 0),
        0U);
    EXPECT_EQ(falhaDe([] {
                  BibliotecaTardia("libzentrivo-ausente.so.1");
              }).rfind("a biblioteca libzentrivo-ausente.so.1 não pôde ser carregada: ", 0),
              0U);
}

}  // namespace
