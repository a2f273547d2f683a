// Runs git commands through the driver from several threads of one process:
//   ajudante_trava_git <git program> <lock file> <threads> <commands per thread>
// The lock tests start two of these at once.
#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Plataforma/AmbienteDoProcesso.hpp"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    try {
        const zentrivo::Git g(argv[1], ".", ".", "origin", "main", nullptr,
                              zentrivo::AjustesDoGit{.origem = zentrivo::ambienteDoProcesso(), .trava = argv[2]});
        const int fios = std::atoi(argv[3]), vezes = std::atoi(argv[4]);
        std::atomic<bool> falhou = false;
        std::vector<std::thread> t;
        for (int i = 0; i < fios; ++i) {
            t.emplace_back([&g, &falhou, vezes] {
                try {
                    for (int k = 0; k < vezes; ++k) g.git({"status"}, ".");
                } catch (const std::exception& e) {
                    std::cerr << e.what() << "\n";
                    falhou = true;
                }
            });
        }
        for (auto& x : t) x.join();
        if (falhou) return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
