#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace {

// One QCoreApplication for the whole program: the view models post their results to its loop.
class Aplicativo : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char nome[] = "testes_modelos";
        static char* argv[] = {nome, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] const auto* aplicativo = ::testing::AddGlobalTestEnvironment(new Aplicativo);

}  // namespace
