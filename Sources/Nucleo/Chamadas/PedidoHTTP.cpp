#include "Nucleo/Chamadas/PedidoHTTP.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <cstdint>
#include <vector>

namespace zentrivo {

namespace {

constexpr std::string_view separador = "\r\n\r\n";

std::vector<std::string_view> partes(std::string_view texto, std::string_view entre) {
    std::vector<std::string_view> saida;
    for (;;) {
        const auto p = texto.find(entre);
        if (p == std::string_view::npos) {
            saida.push_back(texto);
            return saida;
        }
        saida.push_back(texto.substr(0, p));
        texto.remove_prefix(p + entre.size());
    }
}

std::string_view semEspacos(std::string_view v) {
    const auto inicio = v.find_first_not_of(" \t");
    if (inicio == std::string_view::npos) return {};
    const auto fim = v.find_last_not_of(" \t");
    return v.substr(inicio, fim - inicio + 1);
}

}  // namespace

PedidoHTTP PedidoHTTP::criar(std::string metodo, std::string caminho,
                             const std::map<std::string, std::string, std::less<>>& cabecalhos, std::string corpo) {
    PedidoHTTP p{std::move(metodo), std::move(caminho), {}, std::move(corpo)};
    for (const auto& [nome, valor] : cabecalhos) p.cabecalhos[Texto::minusculas(nome)] = valor;
    return p;
}

std::optional<std::string> PedidoHTTP::cabecalho(std::string_view nome) const {
    const auto it = cabecalhos.find(Texto::minusculas(nome));
    if (it == cabecalhos.end()) return std::nullopt;
    return it->second;
}

PedidoHTTP::Leitura PedidoHTTP::ler(std::string_view bytes) {
    Leitor leitor;
    return leitor.adicionar(bytes);
}

const PedidoHTTP::Leitura& PedidoHTTP::Leitor::adicionar(std::string_view pedaco) {
    if (resultado_.estado != Leitura::Estado::falta) return resultado_;
    if (fimDaCabeca_ == std::string::npos) {
        // Only the bytes that can still hold the blank line are searched again.
        buffer_.append(pedaco);
        const auto p = std::string_view(buffer_).find(separador, procurarDe_);
        if (p == std::string_view::npos) {
            if (buffer_.size() > maximoDaCabeca) resultado_ = Leitura::invalido(413);
            procurarDe_ = buffer_.size() < separador.size() - 1 ? 0 : buffer_.size() - (separador.size() - 1);
            return resultado_;
        }
        fimDaCabeca_ = p;
        lerCabeca();
        if (resultado_.estado != Leitura::Estado::falta) {
            std::string().swap(buffer_);
            return resultado_;
        }
        // Keep the body bytes only.
        buffer_.erase(0, fimDaCabeca_ + separador.size());
    } else {
        buffer_.append(pedaco.substr(0, tamanhoDoCorpo_ - std::min(tamanhoDoCorpo_, buffer_.size())));
    }
    if (buffer_.size() >= tamanhoDoCorpo_) {
        buffer_.resize(tamanhoDoCorpo_);
        cabeca_.corpo = std::move(buffer_);
        resultado_ = Leitura::pronto(std::move(cabeca_));
        buffer_.clear();
    }
    return resultado_;
}

void PedidoHTTP::Leitor::lerCabeca() {
    const std::string_view cabeca = std::string_view(buffer_).substr(0, fimDaCabeca_);
    if (cabeca.size() > maximoDaCabeca) {
        resultado_ = Leitura::invalido(413);
        return;
    }
    if (!Texto::utf8Valido(cabeca)) {
        resultado_ = Leitura::invalido(400);
        return;
    }
    const auto linhas = partes(cabeca, "\r\n");
    const auto pedido = partes(linhas[0], " ");
    if (pedido.size() != 3 || !pedido[2].starts_with("HTTP/1.")) {
        resultado_ = Leitura::invalido(400);
        return;
    }
    PedidoHTTP p;
    p.metodo = pedido[0];
    p.caminho = pedido[1];
    for (std::size_t i = 1; i < linhas.size(); ++i) {
        const auto doisPontos = linhas[i].find(':');
        if (doisPontos == std::string_view::npos) {
            resultado_ = Leitura::invalido(400);
            return;
        }
        std::string nome = Texto::minusculas(linhas[i].substr(0, doisPontos));
        if (p.cabecalhos.contains(nome)) {
            resultado_ = Leitura::invalido(400);
            return;
        }
        p.cabecalhos.emplace(std::move(nome), semEspacos(linhas[i].substr(doisPontos + 1)));
    }
    if (p.cabecalhos.contains("transfer-encoding")) {
        resultado_ = Leitura::invalido(400);
        return;
    }
    tamanhoDoCorpo_ = 0;
    if (const auto it = p.cabecalhos.find("content-length"); it != p.cabecalhos.end()) {
        const auto n = Texto::inteiroComSinal(it->second);
        if (!n || *n < 0) {
            resultado_ = Leitura::invalido(400);
            return;
        }
        if (*n > static_cast<std::int64_t>(maximoDoCorpo)) {
            resultado_ = Leitura::invalido(413);
            return;
        }
        tamanhoDoCorpo_ = static_cast<std::size_t>(*n);
    }
    cabeca_ = std::move(p);
}

}  // namespace zentrivo
