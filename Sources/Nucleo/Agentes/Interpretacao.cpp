#include "Nucleo/Agentes/Interpretacao.hpp"

#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Agentes/Mascara.hpp"
#include "Nucleo/Agentes/SaidaDosAgentes.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <algorithm>

namespace zentrivo::agentes {

namespace {

// The command the tool refused, as its standard error names it.
std::optional<std::string> comandoRecusado(std::string_view erro) {
    static const Regex recusa(R"((?i)permission required:\s*(.+))");
    auto achado = recusa.primeiro(erro);
    if (!achado) return std::nullopt;
    return Texto::primeiros(Texto::aparado(*achado->grupos[1], Texto::Espacos::semQuebras), 160);
}

bool paradaNormal(const std::string& parada) {
    std::string minuscula = Texto::minusculas(parada);
    return std::find(std::begin(paradasNormais), std::end(paradasNormais), minuscula) != std::end(paradasNormais);
}

}  // namespace

ResultadoDoAgente interpretar(Ferramenta ferramenta, Papel papel, const SaidaDoAgente& saida,
                              std::chrono::nanoseconds limite, const ContextoDaInterpretacao& contexto) {
    Leitura leitura = lerSaida(ferramenta, saida.saida);
    Consumo& consumo = leitura.consumo;
    if (ferramenta == Ferramenta::codex && !consumo.modelo) {
        auto escolhido = contexto.modelos.find(Ferramenta::codex);
        consumo.modelo = escolhido != contexto.modelos.end() ? std::optional(escolhido->second) : modeloDoCodex(contexto.home);
    }

    const std::string nomeDaFerramenta(nome(ferramenta));
    const std::string papelTexto(rawValue(papel));

    if (!saida.codigo) {
        // Killed at the time limit: whatever it wrote is not looked at.
        std::string frase = nomeDaFerramenta + " (" + papelTexto + ") passou do tempo limite de " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limite).count()) + "s";
        if (ferramenta == Ferramenta::grok && Texto::aparado(saida.saida).empty())
            frase += " sem responder nada; credencial do Grok inválida? Rode `grok login` e conclua no navegador";
        throw FalhaDoAgente(frase + ".", consumo);
    }

    std::string mensagem;
    bool podeSerLimite = true;
    if (*saida.codigo != 0) {
        std::string_view erroDaLeitura = leitura.erro ? std::string_view(*leitura.erro) : std::string_view();
        std::string citado;
        for (std::string_view candidato : {std::string_view(saida.erro), erroDaLeitura, std::string_view(leitura.texto)})
            if (citado = Texto::aparado(candidato); !citado.empty()) break;
        mensagem = "saiu com código " + std::to_string(*saida.codigo) + ": " + ultimosMascarados(citado, 300);
    } else if (leitura.erro) {
        mensagem = *leitura.erro;
    } else {
        try {
            return ResultadoDoAgente{extrairJSON(leitura.texto), consumo};
        } catch (const FalhaDoAgente& falha) {
            mensagem = falha.description();
        }
        if (consumo.parada && !paradaNormal(*consumo.parada))
            mensagem += " Motivo da parada informado pelo " + nomeDaFerramenta + ": " + *consumo.parada + ".";
        podeSerLimite = false;
    }

    if (auto comando = comandoRecusado(saida.erro))
        mensagem += " O " + nomeDaFerramenta + " cancelou a execução porque o agente pediu um comando sem permissão: " + *comando;

    if (podeSerLimite) {
        std::string junto = leitura.texto + "\n" + mensagem + "\n" + saida.erro;
        std::size_t inicioDaCauda = junto.size() - Texto::ultimos(junto, 3000).size();
        std::string_view cauda = std::string_view(junto).substr(inicioDaCauda);
        if (auto detectado = detectarLimite(cauda, contexto.relogio(), contexto.fuso)) {
            // Masked before it is cut, so a token at either edge of the quote is never half shown.
            std::string descricao = Texto::primeiros(Texto::colapsado(mascaradoDesde(junto, inicioDaCauda)), 200);
            throw LimiteAtingido(ferramenta, detectado->retomada, std::move(descricao));
        }
    }
    throw FalhaDoAgente(nomeDaFerramenta + " (" + papelTexto + "): " + mensagem, consumo);
}

}  // namespace zentrivo::agentes
