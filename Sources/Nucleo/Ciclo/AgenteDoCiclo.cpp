#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Base/AoSair.hpp"
#include "Nucleo/Base/Formato.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"
#include "Nucleo/Ciclo/Marcas.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Jira/ErroDoJira.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

#include <chrono>

namespace zentrivo {

AgenteDoCiclo::AgenteDoCiclo(Vaga vaga, ContextoDoCiclo contexto, DonoDaReserva dono)
    : vaga_(vaga), nome_(vaga.nome()), ferramenta_(vaga.ferramenta), contexto_(std::move(contexto)), dono_(std::move(dono)) {}

std::optional<AgenteEmExecucao> AgenteDoCiclo::atual() const {
    std::lock_guard trava(mutex_);
    return atual_;
}

void AgenteDoCiclo::definirAtual(std::optional<AgenteEmExecucao> atual) {
    std::lock_guard trava(mutex_);
    atual_ = std::move(atual);
}

void AgenteDoCiclo::registrar(const std::string& evento, const std::map<std::string, std::string>& campos) const noexcept {
    Fronteira::registrar(contexto_, evento, campos);
}

void AgenteDoCiclo::soltar(const std::string& chave) const noexcept {
    Fronteira::semFalhar([&] { Reserva::liberar(*contexto_.jira, chave, dono_); });
}

void AgenteDoCiclo::comentarSemFalhar(const std::string& chave, const std::string& texto) const noexcept {
    Fronteira::semFalhar([&] { contexto_.jira->comentar(chave, texto); });
}

ResultadoDaOlhada AgenteDoCiclo::olhar(std::stop_token parar) noexcept {
    const auto etapas = [&] {
        if (contexto_.instalada && !contexto_.instalada(ferramenta_)) return ResultadoDaOlhada::nada();
        if (contexto_.estado->emPausa(ferramenta_, contexto_.agora())) return ResultadoDaOlhada::nada();
        if (auto r = revisar(parar)) return *r;
        if (auto r = desenvolver(parar)) return *r;
        if (ferramenta_ != Ferramenta::codex || contexto_.regras.papeisDoCodex.contains(Papel::analista)) {
            return analisar(parar);
        }
        return ResultadoDaOlhada::nada();
    };
    return Fronteira::daEtapa(contexto_, nome_, etapas,
                              [](const std::string& mensagem) { return ResultadoDaOlhada::erro(mensagem); });
}

AgenteDoCiclo::Rodada AgenteDoCiclo::rodarAgente(Papel papel, const std::string& modelo, nlohmann::json variaveis,
                                                 const CardCompleto& card, const std::filesystem::path& pasta,
                                                 const Validar& validar, std::stop_token parar) noexcept {
    const std::string& chave = card.card.chave;
    Rodada rodada = Rodada::falhou("falha desconhecida");
    try {
        const AgenteEmExecucao execucao{
            .id = Uuid::novo(), .chave = chave, .papel = papel, .ferramenta = ferramenta_, .inicio = contexto_.agora()};
        definirAtual(execucao);

        Consumo consumo{};
        std::optional<std::string> detalhe;
        try {
            if (!variaveis.is_object()) variaveis = nlohmann::json::object();
            variaveis["CARD"] = Analise::dadosParaPrompt(card);
            const std::string prompt = Analise::montarPrompt(contexto_.prompt(modelo), variaveis);
            if (!contexto_.turno) throw FalhaDoAgente("o ciclo não tem como rodar agentes");
            ResultadoDoAgente resultado = contexto_.turno->rodarTurno(ferramenta_, papel, prompt, pasta, std::nullopt, parar);
            consumo = resultado.consumo;
            if (validar && !validar(resultado.dados)) {
                throw FalhaDoAgente("a análise veio fora do formato combinado", resultado.consumo);
            }
            rodada = Rodada::concluida(std::move(resultado.dados));
        } catch (const LimiteAtingido& limite) {
            consumo = {};
            detalhe = limite.description();
            pausarPorLimite(chave, limite.retomada, limite.description());
            rodada = Rodada::limite();
        } catch (const FalhaDoAgente& falha) {
            consumo = falha.consumo;
            detalhe = falha.description();
            rodada = Rodada::falhou(falha.description());
        } catch (...) {
            consumo = {};
            detalhe = Fronteira::texto(std::current_exception());
            rodada = Rodada::falhou(*detalhe);
        }

        const std::string_view situacao = rodada.caso == Rodada::Caso::concluida ? "concluida"
                                          : rodada.caso == Rodada::Caso::falhou  ? "falhou"
                                                                                 : "limite";
        if (rodada.caso == Rodada::Caso::falhou) {
            registrar("erro", {{"onde", std::string(rawValue(papel))}, {"chave", chave}, {"mensagem", rodada.mensagem}});
        }
        registrar("agente", {{"papel", std::string(rawValue(papel))},
                             {"executor", std::string(rawValue(ferramenta_))},
                             {"chave", chave},
                             {"situacao", std::string(situacao)}});

        if (contexto_.historico) {
            // A run record that cannot be stored is lost; the run's outcome stands.
            Fronteira::semFalhar([&] {
                Execucao registro = Execucao::de(execucao, contexto_.regras.maquina, contexto_.agora(), consumo.custoUSD);
                registro.chave = chave;
                registro.etapa = etapa(papel);
                registro.papel = rawValue(papel);
                registro.agente = agente(papel);
                registro.ferramenta = zentrivo::nome(ferramenta_);
                registro.modelo = consumo.modelo;
                registro.tokensEntrada = consumo.tokensEntrada;
                registro.tokensSaida = consumo.tokensSaida;
                registro.tokensCacheLeitura = consumo.tokensCacheLeitura;
                registro.tokensCacheEscrita = consumo.tokensCacheEscrita;
                registro.turnos = consumo.turnos;
                registro.situacao = situacao;
                registro.detalhe = rodada.caso == Rodada::Caso::concluida ? std::nullopt : detalhe;
                registro.versao = contexto_.versao;
                registro.projeto = contexto_.projeto;
                contexto_.historico->gravar(registro);
            });
        }
    } catch (...) {
        rodada = Rodada::falhou(Fronteira::texto(std::current_exception()));
    }
    definirAtual(std::nullopt);
    return rodada;
}

void AgenteDoCiclo::pausarPorLimite(const std::string& chave, const std::optional<Instante>& retomada,
                                    const std::string& descricao) noexcept {
    // The pause and the notice are best effort; the run still ends as a limit.
    Fronteira::semFalhar([&] {
        const Instante ate = retomada.value_or(contexto_.agora() + std::chrono::minutes(contexto_.regras.pausaPadraoMin));
        contexto_.estado->pausar(ferramenta_, ate);
        registrar("pausa", {{"executor", std::string(rawValue(ferramenta_))},
                            {"ate", Iso8601::textoLocal(ate, contexto_.fuso)},
                            {"motivo", descricao}});
        if (!contexto_.chat) return;
        const std::string titulo =
            std::string(zentrivo::nome(ferramenta_)) + " em pausa até " + Formato::hora(ate, contexto_.fuso);
        contexto_.chat->avisar("pausa", Mensagens::mensagem(titulo, "A janela de crédito esgotou. O zentrivo retoma sozinho.",
                                                            {{"Máquina", contexto_.regras.maquina}, {"Card", chave}}));
    });
}

void AgenteDoCiclo::pendencia(const CardCompleto& card, const std::string& motivo) {
    const std::string& chave = card.card.chave;
    if (Reserva::donoAtual(*contexto_.jira, chave, contexto_.agora()) != dono_.texto()) throw Reserva::Perdida(chave);
    const auto status = contexto_.regras.status.find("pendencia");
    if (status == contexto_.regras.status.end()) throw ErroDoCiclo::semStatus("pendencia");
    contexto_.jira->mover(chave, status->second);
    // The reason may carry an agent's or a person's words.
    contexto_.jira->comentar(chave, "Zentrivo (máquina " + contexto_.regras.maquina + "): o card parou.\n\n" +
                                        neutralizarMarcas(motivo));
    if (!contexto_.chat) return;
    Mensagens::PartesDoCartao partes;
    partes.falta = motivo;
    partes.responda = {"Responda neste chat começando por " + chave + ", com a informação que falta."};
    partes.jira = contexto_.link(chave);
    contexto_.chat->avisar("pendencia", Mensagens::cartao(card.card, "pendencia", partes));
}

ResultadoDaOlhada AgenteDoCiclo::ocupando(const CardCompleto& card, std::string_view etapa, const Trabalho& trabalho) {
    const std::string& chave = card.card.chave;
    const AoSair soltando([&]() noexcept { soltar(chave); });
    const auto status = contexto_.regras.status.find(std::string(etapa));
    if (status != contexto_.regras.status.end() && !Analise::igual(card.card.status.value_or(""), status->second)) {
        contexto_.jira->mover(chave, status->second);
    }
    try {
        return trabalho();
    } catch (const Reserva::Perdida&) {
        registrar("reserva", {{"chave", chave}, {"resultado", "perdida"}});
        return ResultadoDaOlhada::card(chave, "reserva_perdida");
    }
}

std::optional<nlohmann::json> AgenteDoCiclo::rodada(Papel papel, const std::string& modelo, nlohmann::json variaveis,
                                                    const CardCompleto& card, const std::filesystem::path& pasta,
                                                    std::stop_token parar) noexcept {
    Rodada r = rodarAgente(papel, modelo, std::move(variaveis), card, pasta, {}, std::move(parar));
    if (r.caso == Rodada::Caso::limite) return std::nullopt;
    // The count is bookkeeping; the run's outcome stands.
    const bool concluida = r.caso == Rodada::Caso::concluida;
    Fronteira::semFalhar([&] {
        contexto_.estado->atualizar(card.card.chave, [&](EstadoDoCiclo::DoCard& doCard) {
            doCard.contar(papel, concluida ? 0 : doCard.falhasDe(papel) + 1);
        });
    });
    if (r.caso == Rodada::Caso::concluida) return std::move(r.resposta);
    return std::nullopt;
}

std::string AgenteDoCiclo::comDica(const std::exception& erro) {
    if (const auto* jira = dynamic_cast<const ErroDoJira*>(&erro); jira && (jira->codigo == 401 || jira->codigo == 403)) {
        return jira->description() + " Confira se o token do Jira tem o escopo write:jira-work.";
    }
    return erro.what();
}

std::optional<nlohmann::json> AgenteDoCiclo::objeto(std::string_view texto) {
    auto valor = Json::ler(texto);
    if (!valor || !valor->is_object()) return std::nullopt;
    return valor;
}

std::optional<std::string> AgenteDoCiclo::texto(const nlohmann::json& objeto) {
    if (!objeto.is_object()) return std::nullopt;
    return Json::escrever(objeto, Json::Barras::escapadas);
}

}  // namespace zentrivo
