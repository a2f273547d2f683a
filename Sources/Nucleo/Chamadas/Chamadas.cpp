#include "Nucleo/Chamadas/Chamadas.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Registros/SituacaoDaMaquina.hpp"

#include <chrono>
#include <cmath>

namespace zentrivo {

namespace {

using namespace std::chrono_literals;

const Logger& registro() { return Registro::canal<"chamadas">(); }

const nlohmann::json naoOk = {{"ok", false}};

nlohmann::json erro(std::string_view frase) { return {{"erro", frase}, {"ok", false}}; }

constexpr std::string_view foraDoContrato = "comando fora do contrato";
constexpr std::string_view foraDaRegra = "parâmetro fora da regra";

// The plain text form of a JSON value that is not a text ("projeto": 5 reads "5").
std::string textoSimples(const nlohmann::json& valor) {
    if (valor.is_boolean()) return valor.get<bool>() ? "1" : "0";
    return Json::escrever(valor, Json::Barras::simples);
}

std::string_view resultadoDe(Acao acao) {
    switch (acao) {
    case Acao::ciclo:
    case Acao::atualizar:
    case Acao::arquitetura: return "iniciado";
    default: return "concluido";
    }
}

}  // namespace

Chamadas::Chamadas(std::string maquina, std::string projeto, Chave chave, std::shared_ptr<Comandada> alvo,
                   std::shared_ptr<Relogio> relogio)
    : maquina_(std::move(maquina)),
      projeto_(std::move(projeto)),
      chave_(std::move(chave)),
      alvo_(std::move(alvo)),
      relogio_(std::move(relogio)),
      inicio_(relogio_->agora()) {}

Chamadas::Resposta Chamadas::json(int status, const nlohmann::json& objeto) {
    try {
        return {status, Json::escrever(objeto, Json::Barras::escapadas)};
    } catch (const std::exception&) {
        return {status, "{}"};
    }
}

bool Chamadas::iguais(std::string_view a, std::string_view b) noexcept { return Cripto::iguais(a, b); }

std::optional<std::string> Chamadas::assinatura(std::string_view chave, std::string_view metodo, std::string_view caminho,
                                                std::string_view momento, std::string_view id, std::string_view corpo) {
    // The key is base64url; standard base64 characters read the same.
    std::string url(chave);
    for (char& c : url) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    const auto bytes = Cripto::deBase64url(url);
    if (!bytes || bytes->empty()) return std::nullopt;
    std::string assinado = "v1\n";
    assinado += Texto::maiusculas(metodo);
    assinado += '\n';
    assinado += caminho;
    assinado += '\n';
    assinado += momento;
    assinado += '\n';
    assinado += id;
    assinado += '\n';
    assinado += Cripto::hex(Cripto::sha256(corpo));
    return "v1=" + Cripto::hex(Cripto::hmacSha256(*bytes, assinado));
}

std::optional<int> Chamadas::conferir(const PedidoHTTP& pedido) {
    const std::string momento = pedido.cabecalho("X-VQ-Momento").value_or("");
    const std::string id = pedido.cabecalho("X-VQ-Id").value_or("");
    const std::string recebida = pedido.cabecalho("X-VQ-Assinatura").value_or("");

    // The cheap checks first: a request that fails them costs no key and no signature.
    const auto segundos = Texto::inteiroComSinal(momento);
    if (!segundos) return 401;
    if (id.empty()) return 401;
    if (pedido.cabecalho("X-VQ-Maquina") != maquina_) return 401;
    // In double: the moment may be any 64-bit number, and a subtraction of integers overflows.
    const double agora = segundosUnix(relogio_->agora());
    if (std::fabs(agora - static_cast<double>(*segundos)) > 60.0) return 401;
    if (*segundos < std::chrono::floor<std::chrono::seconds>(inicio_).time_since_epoch().count()) return 401;
    // Only "v1=" and 64 lower-case hex digits can ever match.
    if (recebida.size() != 67 || !recebida.starts_with("v1=") ||
        recebida.find_first_not_of("0123456789abcdef", 3) != std::string::npos)
        return 401;

    const auto chave = chave_ ? chave_() : std::nullopt;
    if (!chave) return 401;
    const auto esperada = assinatura(*chave, pedido.metodo, pedido.caminho, momento, id, pedido.corpo);
    if (!esperada || !iguais(*esperada, recebida)) return 401;

    std::lock_guard lock(trava_);
    const Instante agoraDoRegistro = relogio_->agora();
    // Oldest first: the first entry at most 600 s old ends the pruning (one exactly 600 s old stays).
    while (!porMomento_.empty() && agoraDoRegistro - porMomento_.begin()->first > 600s) {
        vistos_.erase(porMomento_.begin()->second);
        porMomento_.erase(porMomento_.begin());
    }
    if (vistos_.contains(id)) return 409;
    porMomento_.emplace(agoraDoRegistro, id);
    vistos_.insert(id);
    return std::nullopt;
}

Chamadas::Atendido Chamadas::comando(std::string_view corpo, std::string_view id, std::stop_token parar) {
    const auto lido = Json::ler(corpo);
    if (!lido || !lido->is_object()) return {400, erro(foraDoContrato), ""};
    std::string acao = Texto::primeiros(Json::texto(*lido, "acao").value_or(""), 40);
    auto [status, resposta] = cumprir(*lido, id, std::move(parar));
    return {status, std::move(resposta), std::move(acao)};
}

std::pair<int, nlohmann::json> Chamadas::cumprir(const nlohmann::json& c, std::string_view id, std::stop_token parar) {
    const auto textoDaAcao = Json::texto(c, "acao");
    const auto acao = textoDaAcao ? acaoDe(*textoDaAcao) : std::nullopt;
    if (!acao) return {400, erro(foraDoContrato)};
    const auto idDoCorpo = Json::texto(c, "id");
    if (!idDoCorpo || *idDoCorpo != id || idDoCorpo->size() != 36 || !Uuid::deTexto(*idDoCorpo))
        return {400, erro(foraDoContrato)};

    const nlohmann::json* motivoBruto = nullptr;
    if (*acao != Acao::agentes) {
        motivoBruto = Json::campo(c, "motivo");
        if (motivoBruto && motivoBruto->is_null()) motivoBruto = nullptr;
    }
    for (const char* proibida : {"papel", "modelo", "quantidade"})
        if (c.contains(proibida)) return {400, erro(foraDaRegra)};
    std::optional<std::string> motivo;
    if (motivoBruto) {
        motivo = Json::texto(*motivoBruto);
        if (!motivo || Texto::contar(*motivo, 501) > 500) return {400, erro(foraDaRegra)};
    }
    std::optional<AgentesConfig> agentes;
    if (*acao == Acao::agentes) {
        agentes = AgentesConfig::doComando(Json::campo(c, "agentes"));
        if (!agentes) return {400, erro(foraDaRegra)};
    }
    std::string projeto;
    if (const auto* p = Json::campo(c, "projeto"); p && !p->is_null())
        projeto = p->is_string() ? p->get<std::string>() : textoSimples(*p);
    if (*acao == Acao::arquitetura && projeto.empty()) return {400, erro(foraDaRegra)};
    if (!projeto.empty() && projeto != projeto_)
        return {200, erro("esta máquina não atende o projeto " + Texto::primeiros(projeto, 40))};

    try {
        const std::string saida = alvo_->executar(Comando{*acao, agentes, motivo}, parar);
        return {200,
                {{"ok", true}, {"resultado", resultadoDe(*acao)}, {"saida", Texto::primeiros(Texto::reparado(saida), 4000)}}};
    } catch (const Erro& e) {
        return {200, erro(Texto::primeiros(Texto::reparado(e.description()), 4000))};
    } catch (const std::exception& e) {
        return {200, erro(Texto::primeiros(Texto::reparado(e.what()), 4000))};
    }
}

Chamadas::Resposta Chamadas::atender(const PedidoHTTP& pedido, std::stop_token parar) {
    const bool leitura = pedido.metodo == "GET" && pedido.caminho == situacao;
    const bool ordem = pedido.metodo == "POST" && pedido.caminho == comandos;
    if (!leitura && !ordem) return json(404, naoOk);
    if (const auto recusa = conferir(pedido)) return json(*recusa, naoOk);

    if (leitura) {
        try {
            return {200, doContrato(alvo_->situacao())};
        } catch (const std::exception& e) {
            registro().erro("situação sem JSON: {}", e.what());
            return {200, "{}"};
        }
    }
    const std::string id = pedido.cabecalho("X-VQ-Id").value_or("");
    const auto [status, resposta, acao] = comando(pedido.corpo, id, parar);
    const bool ok = Json::booleano(resposta, "ok").value_or(false);
    const std::string texto = Json::texto(resposta, "resultado").value_or(Json::texto(resposta, "erro").value_or(""));
    registro().info("comando_portal id={} acao={} codigo={} ok={} {}", id, Privado{acao}, status, ok ? 1 : 0, Privado{texto});
    return json(status, resposta);
}

}  // namespace zentrivo
