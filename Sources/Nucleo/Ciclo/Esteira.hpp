#pragma once

#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Registros/CardDoJira.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The analyst's jobs outside the Jira cycle: the architecture document of the repository, and
// the story pipeline that turns a requested story into a written user story in four analyst
// stages. Stateless; every operation blocks its caller while the agents run, and a stop of
// `parar` ends the running agent at once (its run fails).
namespace zentrivo::Esteira {

// The role of every analyst run here.
inline constexpr Papel papel = Papel::analista;

// Where the architecture document goes, relative to the folder the agent worked in.
inline constexpr std::string_view arquivoDaArquitetura = "docs/ARQUITETURA.md";

// A story stage: its name and its prompt template.
struct Etapa {
    std::string_view nome;
    std::string_view modelo;
};

// The story stages, in order.
inline constexpr std::array<Etapa, 4> etapas{{
    {"analisar", "historia-analisar.md"},
    {"avaliar", "historia-avaliar.md"},
    {"escrever", "historia-escrever.md"},
    {"aprovar", "historia-arquiteto.md"},
}};

// The situation of a finished story; the other one is "parada".
inline constexpr std::string_view pronta = "pronta_para_aprovar";

// The outcome of one story card.
struct Resultado {
    std::string chave{};
    std::string situacao{};                // "pronta_para_aprovar" or "parada"
    std::optional<std::string> etapa{};    // where it stopped; none when ready
    std::optional<std::string> motivo{};   // why it stopped, at most 300 characters
    std::optional<std::string> historia{}; // the story, when ready
    std::optional<std::string> parecer{};  // the last stage's opinion, when ready and given

    bool operator==(const Resultado&) const = default;
};

// The story cards to run; may throw.
using Buscar = std::function<std::vector<CardCompleto>()>;
// Hands one outcome back; may throw.
using Entregar = std::function<void(const Resultado&)>;

// A loose answer value as text, untrimmed; none for no value, null, 0, false, an empty list,
// an empty object and the empty text. Other values give their compact JSON form.
std::optional<std::string> texto(const nlohmann::json* valor);

// Has the analyst describe the repository at `repo` and writes the description to
// `repo`/docs/ARQUITETURA.md (trimmed, with one final line feed; see gravarArquitetura). Returns the document's path. Throws the
// loader's, the filling's and the agent's failures unchanged; FalhaDoAgente "O agente de
// arquitetura não devolveu o documento." (empty usage) for an empty answer, nothing written.
std::filesystem::path arquitetura(const std::filesystem::path& repo, const TurnoDoAgente& turno,
                                  const ContextoDoCiclo::Prompt& prompt, Ferramenta ferramenta, std::stop_token parar = {});

// Writes `conteudo` as `repo`/docs/ARQUITETURA.md, creating "docs" when missing and replacing
// any earlier file atomically (a link at the file itself is replaced, never followed). Returns
// the document's path. Throws ErroDoCiclo "a pasta docs aponta para fora do repositório" when
// "docs" resolves outside the repository (nothing written), and the file system's errors. For
// the architecture job and for copying its document into the project's clone.
std::filesystem::path gravarArquitetura(const std::filesystem::path& repo, std::string_view conteudo);

// Runs the four stages for one card in the folder `pasta`. A failed or limited agent run stops
// the card at its stage (not a failure); template, filling and other failures are thrown, and
// so is the failure of a run ended by a stop of `parar`.
Resultado historia(const CardCompleto& card, const TurnoDoAgente& turno, const ContextoDoCiclo::Prompt& prompt,
                   const std::filesystem::path& pasta, Ferramenta ferramenta, std::stop_token parar = {});

// A batch: fetches the cards, runs every card in order, then delivers every outcome in the same
// order. Any failure ends the batch at once: nothing of a batch whose runs failed is delivered,
// and no outcome after a failed delivery is.
std::vector<Resultado> historias(const Buscar& buscar, const Entregar& entregar, const TurnoDoAgente& turno,
                                 const ContextoDoCiclo::Prompt& prompt, const std::filesystem::path& pasta,
                                 Ferramenta ferramenta, std::stop_token parar = {});

}  // namespace zentrivo::Esteira
