#include "Apoio/PortalFalso.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"

#include <utility>

namespace zentrivo::teste {

namespace {

RespostaFalsa recusa(int status, const std::string& mensagem) {
    return RespostaFalsa::json(status, nlohmann::json{{"message", mensagem}}.dump());
}

}  // namespace

PortalFalso::PortalFalso() {
    maquina_ = {{"credencial", credencial_}, {"nome", dispositivo}, {"validade", "2027-06-30T12:00:00Z"}};
    projetos_ = nlohmann::json::array({{{"chave", "ABC"}, {"nome", "Projeto ABC"}}, {{"chave", "XYZ"}, {"nome", "Projeto XYZ"}}});

    servidor_.rota("POST", rotaDoToken, [this](const PedidoRecebido& p) {
        if (auto r = roteirizada(p.metodo, p.caminho)) return *r;
        return token(p);
    });
    servidor_.rota("POST", rotaDeSaida, [this](const PedidoRecebido& p) {
        if (auto r = roteirizada(p.metodo, p.caminho)) return *r;
        const auto bearer = portador(p);
        std::lock_guard trava(mutex_);
        if (!bearer || !acessos_.contains(*bearer)) return recusa(401, "sessão inválida");
        acessos_.erase(*bearer);
        saidas_.push_back(*bearer);
        return RespostaFalsa::texto(204, "");
    });
    integracao("GET", "/projetos/([^/]+)/configuracao", [this](const PedidoRecebido& p) {
        std::lock_guard trava(mutex_);
        if (!configuracao_) return recusa(404, "projeto sem configuração");
        if (etag_ && p.cabecalho("If-None-Match") == etag_) return RespostaFalsa::texto(304, "");
        auto r = RespostaFalsa::json(200, configuracao_->dump());
        if (etag_) r.cabecalhos.emplace_back("ETag", *etag_);
        return r;
    });
    integracao("GET", "/segredos/([^/]+)", [this](const PedidoRecebido& p) {
        std::lock_guard trava(mutex_);
        const auto achado = segredos_.find(p.partes.at(0));
        if (achado == segredos_.end()) return recusa(404, "segredo desconhecido");
        return RespostaFalsa::json(200, achado->second.dump());
    });
    integracao("POST", "/maquinas/([^/]+)/entrada", [this](const PedidoRecebido&) {
        std::lock_guard trava(mutex_);
        nlohmann::json corpo = nlohmann::json::object();
        if (concessao_) corpo["concessao_ate"] = *concessao_;
        return RespostaFalsa::json(200, corpo.dump());
    });
    integracao("POST", "/eventos", [this](const PedidoRecebido& p) { return eventos(p); });

    servidor_.rota("GET", rotaDosProjetos, [this](const PedidoRecebido& p) {
        if (auto r = roteirizada(p.metodo, p.caminho)) return *r;
        const auto bearer = portador(p);
        std::lock_guard trava(mutex_);
        if (!bearer || !acessos_.contains(*bearer)) return recusa(401, "sessão inválida");
        return RespostaFalsa::json(200, projetos_.dump());
    });
}

void PortalFalso::roteiro(std::string metodo, std::string caminho, std::vector<RespostaFalsa> respostas) {
    std::lock_guard trava(mutex_);
    auto& fila = roteiros_[{std::move(metodo), std::move(caminho)}];
    for (auto& r : respostas) fila.push_back(std::move(r));
}

std::optional<RespostaFalsa> PortalFalso::roteirizada(const std::string& metodo, const std::string& caminho) {
    std::lock_guard trava(mutex_);
    auto achado = roteiros_.find({metodo, caminho});
    if (achado == roteiros_.end() || achado->second.empty()) return std::nullopt;
    RespostaFalsa r = std::move(achado->second.front());
    achado->second.pop_front();
    return r;
}

void PortalFalso::integracao(const std::string& metodo, const std::string& padrao,
                             std::function<RespostaFalsa(const PedidoRecebido&)> rota) {
    servidor_.rota(metodo, std::string(baseDaIntegracao) + padrao, [this, rota = std::move(rota)](const PedidoRecebido& p) {
        if (auto r = roteirizada(p.metodo, p.caminho)) return *r;
        if (portador(p) != credencial_) return recusa(401, "credencial inválida");
        return rota(p);
    });
}

RespostaFalsa PortalFalso::eventos(const PedidoRecebido& pedido) {
    const auto corpo = Json::ler(pedido.corpo);
    const nlohmann::json* lista = corpo ? Json::lista(*corpo, "eventos") : nullptr;
    if (!lista) return recusa(400, "corpo inválido");
    std::vector<std::string> ids;
    for (const auto& evento : *lista)
        if (auto id = Json::texto(evento, "id")) ids.push_back(*id);
    std::lock_guard trava(mutex_);
    if (segurarEventos_) {
        auto r = RespostaFalsa::json(503, "{}");
        r.segurar = true;
        return r;
    }
    lotes_.push_back(ids);
    auto r = RespostaFalsa::json(200, nlohmann::json{{"ids_recebidos", ids}}.dump());
    r.atraso = atrasoDosEventos_;
    return r;
}

void PortalFalso::configuracao(nlohmann::json documento, std::optional<std::string> etag) {
    std::lock_guard trava(mutex_);
    configuracao_ = std::move(documento);
    etag_ = std::move(etag);
}

void PortalFalso::segredo(const std::string& id, nlohmann::json corpo) {
    std::lock_guard trava(mutex_);
    segredos_[id] = std::move(corpo);
}

void PortalFalso::concessao(std::optional<std::string> ate) {
    std::lock_guard trava(mutex_);
    concessao_ = std::move(ate);
}

void PortalFalso::atrasoDosEventos(std::chrono::milliseconds atraso) {
    std::lock_guard trava(mutex_);
    atrasoDosEventos_ = atraso;
}

void PortalFalso::segurarEventos(bool segurar) {
    std::lock_guard trava(mutex_);
    segurarEventos_ = segurar;
}

std::vector<std::vector<std::string>> PortalFalso::lotes() const {
    std::lock_guard trava(mutex_);
    return lotes_;
}

std::string PortalFalso::autorizar(const std::string& desafio, const std::string& retorno) {
    std::lock_guard trava(mutex_);
    std::string codigo = "codigo-" + std::to_string(++emitidos_);
    codigos_[codigo] = Autorizacao{desafio, retorno};
    return codigo;
}

void PortalFalso::nome(std::optional<std::string> nome) {
    std::lock_guard trava(mutex_);
    nome_ = std::move(nome);
}

void PortalFalso::prazo(nlohmann::json prazo) {
    std::lock_guard trava(mutex_);
    prazo_ = std::move(prazo);
}

void PortalFalso::maquina(nlohmann::json bloco) {
    std::lock_guard trava(mutex_);
    maquina_ = std::move(bloco);
}

std::string PortalFalso::novaRenovacao() {
    std::lock_guard trava(mutex_);
    std::string renovacao = "renovacao-" + std::to_string(++emitidos_);
    renovacoes_.insert(renovacao);
    return renovacao;
}

void PortalFalso::revogarRenovacoes() {
    std::lock_guard trava(mutex_);
    renovacoes_.clear();
}

std::vector<std::string> PortalFalso::saidas() const {
    std::lock_guard trava(mutex_);
    return saidas_;
}

void PortalFalso::projetos(nlohmann::json corpo) {
    std::lock_guard trava(mutex_);
    projetos_ = std::move(corpo);
}

std::optional<std::string> PortalFalso::portador(const PedidoRecebido& pedido) const {
    const auto cabecalho = pedido.cabecalho("Authorization");
    if (!cabecalho || !cabecalho->starts_with("Bearer ")) return std::nullopt;
    return cabecalho->substr(7);
}

RespostaFalsa PortalFalso::emitir(bool comMaquina) {
    // Called with mutex_ held.
    const int n = ++emitidos_;
    const std::string acesso = "acesso-" + std::to_string(n);
    const std::string renovacao = "renovacao-" + std::to_string(n);
    acessos_.insert(acesso);
    renovacoes_.insert(renovacao);
    nlohmann::json corpo = {{"acesso", acesso}, {"renovacao", renovacao}};
    if (!prazo_.is_null()) corpo["prazo"] = prazo_;
    if (nome_) corpo["nome"] = *nome_;
    if (comMaquina && !maquina_.is_null()) corpo["maquina"] = maquina_;
    return RespostaFalsa::json(200, corpo.dump());
}

RespostaFalsa PortalFalso::token(const PedidoRecebido& pedido) {
    if (pedido.cabecalho("Content-Type") != "application/json") return recusa(415, "corpo não é JSON");
    const auto corpo = Json::ler(pedido.corpo);
    if (!corpo || !corpo->is_object()) return recusa(400, "corpo inválido");
    const auto tipo = Json::texto(*corpo, "tipo");
    std::lock_guard trava(mutex_);
    if (tipo == "codigo") {
        const auto codigo = Json::texto(*corpo, "code").value_or("");
        const auto achado = codigos_.find(codigo);
        if (achado == codigos_.end()) return recusa(400, "código desconhecido");
        const Autorizacao autorizacao = achado->second;
        codigos_.erase(achado);  // a code serves once
        const auto verificador = Json::texto(*corpo, "code_verifier").value_or("");
        if (Cripto::base64url(Cripto::sha256(verificador)) != autorizacao.desafio) return recusa(400, "verificador não confere");
        if (Json::texto(*corpo, "redirect_uri") != autorizacao.retorno) return recusa(400, "endereço de retorno diferente");
        for (const char* campo : {"instancia", "hostname", "sistema", "versao"})
            if (!Json::texto(*corpo, campo)) return recusa(400, std::string("falta ") + campo);
        return emitir(true);
    }
    if (tipo == "renovacao") {
        const auto renovacao = Json::texto(*corpo, "renovacao").value_or("");
        if (!renovacoes_.contains(renovacao)) return recusa(401, "sessão inválida");
        return emitir(false);
    }
    return recusa(400, "tipo desconhecido");
}

}  // namespace zentrivo::teste
