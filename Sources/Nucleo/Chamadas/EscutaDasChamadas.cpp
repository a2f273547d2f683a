#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"

#include "Nucleo/Base/Registro.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrivo {

namespace {

const Logger& registro() {
    static const Logger log = Registro::logger("escuta");
    return log;
}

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

// Requests waiting for a worker, and the workers.
struct EscutaDasChamadas::Fila {
    struct Item {
        PedidoHTTP pedido;
        std::shared_ptr<Escuta::Conexao> conexao;
    };

    Atender atender;
    std::mutex trava;
    std::condition_variable_any chegou;
    std::deque<Item> itens;
    std::vector<std::jthread> trabalhadores;

    void por(Item item) {
        {
            std::lock_guard lock(trava);
            itens.push_back(std::move(item));
        }
        chegou.notify_one();
    }

    void trabalhar(std::stop_token parar) {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(trava);
                if (!chegou.wait(lock, parar, [&] { return !itens.empty(); })) return;
                item = std::move(itens.front());
                itens.pop_front();
            }
            try {
                const auto resposta = atender(item.pedido, parar);
                item.conexao->responder(respostaHTTP(resposta.status, resposta.corpo));
            } catch (const std::exception& e) {
                registro().erro("chamada sem resposta: {}", e.what());
                item.conexao->fechar();
            }
        }
    }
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
        fila_->por({leitor_.resultado().pedido, conexao});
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
    e->fila_ = std::make_shared<Fila>();
    e->fila_->atender = std::move(atender);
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
    for (std::size_t i = 0; i < std::max<std::size_t>(opcoes.emAndamento, 1); ++i)
        e->fila_->trabalhadores.emplace_back([f = e->fila_.get()](std::stop_token parar) { f->trabalhar(parar); });
    return e;
}

EscutaDasChamadas::~EscutaDasChamadas() { fechar(); }

std::uint16_t EscutaDasChamadas::porta() const noexcept { return escuta_->porta(); }
bool EscutaDasChamadas::viva() const noexcept { return escuta_->viva(); }
std::size_t EscutaDasChamadas::abertas() const noexcept { return escuta_->abertas(); }

void EscutaDasChamadas::fechar() {
    if (escuta_) escuta_->fechar();
    if (!fila_) return;
    for (auto& t : fila_->trabalhadores) t.request_stop();
    for (auto& t : fila_->trabalhadores)
        if (t.joinable()) t.join();
    std::lock_guard lock(fila_->trava);
    fila_->itens.clear();
}

}  // namespace zentrivo
