#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Trabalhadores.hpp"

#include <utility>

namespace zentrivo {

namespace {

const Logger& registro() { return Registro::canal<"escuta">(); }

std::string_view frase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    default: return "Erro";
    }
}

std::string recusa(int status) { return EscutaDasChamadas::respostaHTTP(status, Chamadas::json(status, {{"ok", false}}).corpo); }

}  // namespace

// The handler and the workers that run it, at most `emAndamento` at once; more wait their turn.
struct EscutaDasChamadas::Fila {
    Fila(Atender a, std::size_t emAndamento)
        : atender(std::make_shared<const Atender>(std::move(a))), trabalhadores(emAndamento, "escuta") {}

    // Each request holds the handler: a handler may end the listener's owner, and so the listener.
    void por(PedidoHTTP pedido, std::shared_ptr<Escuta::Conexao> conexao) {
        trabalhadores.por([atender = atender, pedido = std::move(pedido), conexao = std::move(conexao)](std::stop_token parar) {
            try {
                const auto resposta = (*atender)(pedido, parar);
                conexao->responder(respostaHTTP(resposta.status, resposta.corpo));
            } catch (const std::exception& e) {
                registro().erro("chamada sem resposta: {}", e.what());
                conexao->fechar();
            }
        });
    }

    const std::shared_ptr<const Atender> atender;
    Trabalhadores trabalhadores;
};

class EscutaDasChamadas::Leitor final : public Escuta::Leitor {
public:
    explicit Leitor(std::shared_ptr<Fila> fila) : fila_(std::move(fila)) {}

    void receber(std::string_view pedaco, const std::shared_ptr<Escuta::Conexao>& conexao) override {
        const auto& leitura = leitor_.adicionar(pedaco);
        using Estado = PedidoHTTP::Leitura::Estado;
        if (leitura.estado == Estado::falta) return;
        conexao->lido();
        if (leitura.estado == Estado::invalido) {
            conexao->responder(recusa(leitura.status));
            return;
        }
        fila_->por(leitor_.resultado().pedido, conexao);
    }

private:
    std::shared_ptr<Fila> fila_;
    PedidoHTTP::Leitor leitor_;
};

std::string EscutaDasChamadas::respostaHTTP(int status, std::string_view corpo) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + std::string(frase(status)) + "\r\n";
    r += "Content-Type: application/json; charset=utf-8\r\n";
    r += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
    r += "Cache-Control: no-store\r\n";
    r += "Connection: close\r\n\r\n";
    r += corpo;
    return r;
}

EscutaDasChamadas::Atender EscutaDasChamadas::de(std::shared_ptr<Chamadas> chamadas) {
    return [chamadas = std::move(chamadas)](const PedidoHTTP& pedido, std::stop_token parar) {
        return chamadas->atender(pedido, parar);
    };
}

std::unique_ptr<EscutaDasChamadas> EscutaDasChamadas::abrir(Opcoes opcoes, Atender atender, Escuta::AoMorrer aoMorrer) {
    std::unique_ptr<EscutaDasChamadas> e(new EscutaDasChamadas());
    e->fila_ = std::make_shared<Fila>(std::move(atender), opcoes.emAndamento);
    Escuta::Opcoes o{.endereco = opcoes.endereco.value_or("0.0.0.0"),
                     .porta = opcoes.porta,
                     .maximoDeConexoes = opcoes.maximoDeConexoes,
                     .maximoPorPar = opcoes.maximoPorPar,
                     .somenteDe = opcoes.ipDoPortal.value_or(""),
                     .prazoTotal = opcoes.prazo,
                     .drenagem = opcoes.drenagem,
                     .leituraMaxima = PedidoHTTP::maximoDaCabeca};
    auto fila = e->fila_;
    e->escuta_ = std::make_unique<Escuta>(
        std::move(o), [fila] { return std::make_unique<Leitor>(fila); }, std::move(aoMorrer));
    return e;
}

EscutaDasChamadas::~EscutaDasChamadas() { fechar(); }

std::uint16_t EscutaDasChamadas::porta() const noexcept { return escuta_->porta(); }
bool EscutaDasChamadas::viva() const noexcept { return escuta_->viva(); }
std::size_t EscutaDasChamadas::abertas() const noexcept { return escuta_->abertas(); }

void EscutaDasChamadas::fechar() {
    if (escuta_) escuta_->fechar();
    if (fila_) fila_->trabalhadores.encerrar();
}

}  // namespace zentrivo
