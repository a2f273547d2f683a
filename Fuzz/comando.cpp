// Command decoding: any body, signed or not, ends in 200 or 400 with a JSON object answer that
// carries "ok"; nothing escapes as an exception; the executor sees only commands in the contract.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/RelogioContinuo.hpp"
#include "Nucleo/Chamadas/Chamadas.hpp"

#include <memory>

namespace {

using namespace zentrivo;

class Alvo final : public Comandada {
public:
    SituacaoDaMaquina situacao() override { return SituacaoDaMaquina::criar("1", "ok", "ABC", {}, {}); }
    std::string executar(const Comando& c, std::stop_token) override {
        FUZZ_EXIGIR(c.agentes.has_value() == (c.acao == Acao::agentes));
        if (c.agentes) FUZZ_EXIGIR(c.agentes->limitado() == *c.agentes);
        FUZZ_EXIGIR(!(c.motivo && c.acao == Acao::agentes));
        return "saída/ok";
    }
};

class Parado final : public Relogio {
public:
    Instante agora() const override { return Instante{std::chrono::seconds{1'767'225'600}}; }
    RelogioContinuo::time_point continuo() const override { return {}; }
    bool esperar(std::chrono::milliseconds, std::stop_token) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    // No command key: the contract checks run, a signed request never passes.
    static Chamadas chamadas("estacao", "ABC", [] { return std::optional<std::string>(); }, std::make_shared<Alvo>(),
                             std::make_shared<Parado>());
    const std::string_view corpo = fuzz::texto(dados, n);
    // The request id: the body's own "id" when it has a text one, so the deeper checks are reached.
    std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    if (const auto lido = Json::ler(corpo); lido && lido->is_object())
        if (const auto t = Json::texto(*lido, "id")) id = *t;
    const auto atendido = chamadas.comando(corpo, id);
    const int status = atendido.status;
    const nlohmann::json& resposta = atendido.resposta;
    FUZZ_EXIGIR(status == 200 || status == 400);
    FUZZ_EXIGIR(resposta.is_object() && Json::booleano(resposta, "ok").has_value());
    const auto escrita = Chamadas::json(status, resposta);
    FUZZ_EXIGIR(Json::ler(escrita.corpo).has_value());
    return 0;
}
