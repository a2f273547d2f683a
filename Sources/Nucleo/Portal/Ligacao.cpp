/*
 * Registers the machine with the Portal, keeps the state of that link in one stored row, and
 * uploads queued events in batches. entrar() announces the address and key, while evento() only
 * queues; subir() repeats the entry when needed, copies history into the queue and then runs
 * enviarFila(), which sends through mandar(). Both kinds of request go through pedir(), which
 * turns a non-success status into ErroDoPortal. Outcomes meet in the "portal_ligacao" row:
 * aceita() builds the changes for a success, falhou() records a failure, and the flags and wait
 * time stored there steer the next run.
 */
#include "Nucleo/Portal/Ligacao.hpp"

#include "Nucleo/Base/AoSair.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>

namespace zentrivo {
namespace {

using nlohmann::json;

constexpr std::string_view enderecoInvalido = "o endereço da máquina precisa ser http ou https, com host e porta, sem caminho";

// Only a value read as true counts; having no value compares as false.
bool verdadeiro(const json& objeto, std::string_view chave) { return Json::booleano(objeto, chave) == true; }

// host[:port] or [v6]:port, with a port of 1 to 5 digits that fits in 16 bits.
bool hostEPorta(std::string_view autoridade) {
    std::string_view host;
    std::string_view porta;
    if (autoridade.starts_with('[')) {
        // For "[::1]:8080" the bracket closes at index 4 and a colon must follow at 5; the host is
        // "::1" and the port "8080".
        const auto fecha = autoridade.find(']');
        if (fecha == std::string_view::npos || fecha + 1 >= autoridade.size() || autoridade[fecha + 1] != ':') return false;
        host = autoridade.substr(1, fecha - 1);
        porta = autoridade.substr(fecha + 2);
    } else {
        const auto doisPontos = autoridade.rfind(':');
        if (doisPontos == std::string_view::npos) return false;
        host = autoridade.substr(0, doisPontos);
        porta = autoridade.substr(doisPontos + 1);
        // A second colon means an IPv6 address without brackets, where the port could not be told
        // from the address.
        if (host.find(':') != std::string_view::npos) return false;
    }
    // The length and digit checks come before std::stoul, which therefore cannot throw; "70000"
    // passes them and is refused by the range test.
    if (host.empty() || porta.empty() || porta.size() > 5) return false;
    if (porta.find_first_not_of("0123456789") != std::string_view::npos) return false;
    return std::stoul(std::string(porta)) <= 65535;
}

// The event id the Portal acknowledges: the body's text "id", else the outbox row id.
std::string idDoEvento(const Evento& evento) {
    // The id in the body and the row id can differ, so a batch item carries both: one to match the
    // answer, the other to close the row.
    if (const auto corpo = ApiDoPortal::objeto(evento.corpo))
        if (auto id = Json::texto(*corpo, "id")) return *id;
    return evento.id;
}

}  // namespace

const Logger& Ligacao::log() { return Registro::canal<"ligacao">(); }

// The clock is copied into `relogio_` because the call core takes the same pointer by move.
Ligacao::Ligacao(std::string portal, std::string ambiente, std::string maquina, std::string projeto, std::string versao,
                 std::shared_ptr<Cofre> cofre, std::shared_ptr<Historico> historico, std::shared_ptr<Rede> rede,
                 std::shared_ptr<Relogio> relogio, Fuso fuso)
    : portal_(std::move(portal)),
      ambiente_(std::move(ambiente)),
      maquina_(ApiDoPortal::limpo(maquina, 120)),
      projeto_(Texto::aparado(projeto)),
      versao_(ApiDoPortal::limpo(versao, 40)),
      cofre_(std::move(cofre)),
      historico_(std::move(historico)),
      relogio_(relogio),
      http_(std::move(rede), std::move(relogio)),  // throws std::invalid_argument without either
      fuso_(std::move(fuso)) {
    ApiDoPortal::exigirHttps(portal_);
    // Must come before lerChave(), which uses the vault at once.
    if (!cofre_ || !historico_) throw std::invalid_argument("Ligacao sem cofre ou histórico");
    lerChave();
}

// Loads the key from the vault into memory. A missing or empty item leaves the key in memory as it
// was, so a failed read does not erase a known key.
void Ligacao::lerChave() noexcept {
    auto guardada = cofre_->obter(itemDaChave);
    if (!guardada || guardada->empty()) return;
    // Taken only for the assignment, so a slow vault does not block readers of the key.
    std::lock_guard trava(chaveTrava_);
    chave_ = std::move(guardada);
}

std::optional<std::string> Ligacao::chaveEmMemoria() const {
    std::lock_guard trava(chaveTrava_);
    return chave_;
}

// The tag that ties queued rows to one Portal and environment. Trailing slashes are dropped so
// that the same address written with and without them gives one tag.
std::string Ligacao::origem() const {
    std::string_view base = portal_;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + "|" + ambiente_;
}

std::string Ligacao::agoraTexto() const { return Iso8601::textoLocal(relogio_->agora(), fuso_); }

// The link state stores this fingerprint instead of the credential; comparing the two tells
// whether the credential changed since the last entry.
std::optional<std::string> Ligacao::marcaAtual() const {
    const auto credencial = cofre_->obter(ItensDoCofre::portal);
    if (!credencial) return std::nullopt;
    return ApiDoPortal::marca(*credencial);
}

// --- Requests ---

json Ligacao::pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta,
                    const std::optional<std::string>& corpo, std::string_view portal, Cofre& cofre, const ChamadaHttp& http,
                    std::stop_token parar) {
    // Read first: without a credential this throws and no request is sent.
    const std::string credencial = ApiDoPortal::credencial(cofre);
    std::string url = ApiDoPortal::endereco(portal, std::string(ApiDoPortal::base) + std::string(caminho));
    // The first parameter follows "?", each later one "&".
    char separador = '?';
    for (const auto& [nome, valor] : consulta) {
        url += separador;
        url += Texto::codificadoParaUrl(nome);
        url += '=';
        url += Texto::codificadoParaUrl(valor);
        separador = '&';
    }
    PedidoHttp pedido;
    pedido.metodo = std::string(metodo);
    pedido.url = std::move(url);
    pedido.tempoLimite = ApiDoPortal::tempo;
    if (corpo) {
        pedido.cabecalhos.emplace_back("Content-Type", "application/json");
        pedido.corpo = *corpo;
    }
    pedido.cabecalhos.emplace_back("Authorization", "Bearer " + credencial);
    const RespostaHttp resposta = ApiDoPortal::enviar(http, std::move(pedido), std::move(parar));
    // Parsed before the status is examined, because a refusal also carries its "message" in the
    // body.
    json objeto = CorpoHttp::objetoOuVazio(resposta.corpo);
    if (resposta.sucesso()) return objeto;

    // The fallback when the body has no usable "message", for example "HTTP 503".
    std::string mensagem = "HTTP " + std::to_string(resposta.status);
    // A list is joined into one sentence: "a" and "b" become "a; b".
    if (const json* lista = Json::lista(objeto, "message")) {
        mensagem.clear();
        bool primeiro = true;
        for (const auto& elemento : *lista) {
            if (!primeiro) mensagem += "; ";
            primeiro = false;
            mensagem += Json::comoTexto(&elemento);
        }
    } else if (auto texto = Json::texto(objeto, "message")) {
        mensagem = std::move(*texto);
    }
    // "Retry-After" is passed on as raw text; falhou() interprets it.
    throw ErroDoPortal(std::move(mensagem), resposta.status, resposta.cabecalho("Retry-After"));
}

std::string Ligacao::validar(std::string_view endereco) {
    std::string limpo = Texto::aparado(endereco);
    while (!limpo.empty() && limpo.back() == '/') limpo.pop_back();
    const auto separador = limpo.find("://");
    const bool valido = [&] {
        // Counting stops at 201, enough to know that the limit of 200 is passed. The separator is
        // tested here because the substrings below depend on its position.
        if (Texto::contar(limpo, 201) > 200 || !enderecoValido(limpo) || separador == std::string::npos) return false;
        // Only this copy is lower-cased; the returned address keeps the case it was given in.
        const std::string esquema = Texto::minusculas(limpo.substr(0, separador));
        if (esquema != "http" && esquema != "https") return false;
        const std::string_view autoridade = std::string_view(limpo).substr(separador + 3);
        // Any path, query, fragment or user information is refused, a bare "?" or "#" included.
        if (autoridade.find_first_of("/?#@") != std::string_view::npos) return false;
        return hostEPorta(autoridade);
    }();
    if (!valido) throw ErroDoPortal(std::string(enderecoInvalido));
    return limpo;
}

// --- Entry ---

std::string Ligacao::chave() {
    // Tries memory, then the vault, and creates a key only when both have none.
    if (auto guardada = chaveEmMemoria()) return *guardada;
    lerChave();
    if (auto guardada = chaveEmMemoria()) return *guardada;
    // 32 random bytes become 43 base64url characters. The key is then read back from the vault, so
    // one that the vault did not keep is never sent to the Portal.
    cofre_->guardar(itemDaChave, ApiDoPortal::aleatorio(32));
    lerChave();
    if (auto guardada = chaveEmMemoria()) return *guardada;
    throw ErroDoCofre("o cofre não guardou velquora-chave-das-chamadas");
}

std::string Ligacao::entrar(const std::string& endereco, std::stop_token parar) {
    // An invalid address throws before the key, the link state or the network is touched.
    const std::string limpo = validar(endereco);
    const json corpo = {{"endereco", limpo}, {"versao", versao_}, {"chave", chave()}};

    // Taken before the request. If the credential is replaced meanwhile, the older mark is
    // recorded, and the next subir() sees the difference and enters again.
    const auto marca = marcaAtual();
    // A credential other than the one of the last entry: the Portal may not have this
    // machine's history, so it is sent again after this entry.
    if (marca && Json::texto(estado(), "marca_do_token") != *marca) registrar({{"reentrar", true}});

    json resposta;
    try {
        resposta = pedir("POST", "/maquinas/" + Texto::segmentoDeUrl(maquina_) + "/entrada", {},
                         Json::escrever(corpo, Json::Barras::escapadas), portal_, *cofre_, http_, std::move(parar));
    } catch (const ErroDoPortal& erro) {
        // The failure is recorded for later runs and still reaches the caller.
        falhou(erro);
        throw;
    }
    json mudancas = aceita(resposta, marca);
    mudancas["marca_do_token"] = marca ? json(*marca) : json(nullptr);
    // The merged row is needed, not just these changes: "reentrar" may have been set by an earlier
    // run or by a 401.
    const json fundido = registrar(mudancas);
    log().info("entrada feita");

    const std::string feita = "entrada feita (" + limpo + ", versão " + versao_ + ")";
    if (!verdadeiro(fundido, "reentrar") || projeto_.empty()) return feita;
    // The entry already stands at this point, so a failure here only changes the returned
    // sentence. "reentrar" stays true and the next subir() tries again.
    try {
        const std::string tag = origem();
        historico_->fixarPortal(tag);
        const std::int64_t linhas = historico_->reenviarTudo(projeto_, tag);
        // Cleared only after the rows are back in the queue; clearing it earlier would lose the
        // resend if that step threw.
        registrar({{"reentrar", false}});
        log().info("histórico de volta à fila: {} linha(s)", linhas);
        return feita;
    } catch (const std::exception& e) {
        log().aviso("histórico não voltou à fila: {}", e.what());
        return feita + "; reenvio na próxima vez";
    }
}

// --- Link state ---

json Ligacao::estado() const noexcept {
    // A missing row, a text that is not an object and a store error all give an empty object. With
    // a credential present, subir() then finds no matching mark and enters again.
    try {
        const auto linha = historico_->meta("portal_ligacao");
        if (!linha) return json::object();
        return ApiDoPortal::objeto(*linha).value_or(json::object());
    } catch (...) {
        return json::object();
    }
}

std::string Ligacao::estadoEmJSON() const noexcept {
    // Hands out the stored text without parsing it, so unlike estado() it does not check that it
    // holds an object.
    try {
        return historico_->meta("portal_ligacao").value_or("{}");
    } catch (...) {
        return "{}";
    }
}

json Ligacao::registrar(const json& mudancas) noexcept {
    // Passes on only the changed keys and returns the row after the merge. A failed write gives an
    // empty object and no exception.
    try {
        const std::string fundido = historico_->mesclarMeta("portal_ligacao", Json::escrever(mudancas, Json::Barras::escapadas));
        return ApiDoPortal::objeto(fundido).value_or(json::object());
    } catch (...) {
        return json::object();
    }
}

json Ligacao::aceita(const json& resposta, const std::optional<std::string>& marca) const {
    // Clears the traces of the last failure, including its wait time. Nothing is stored here; the
    // caller passes the result to registrar().
    json mudancas = {{"ultimo_ok", agoraTexto()}, {"motivo", nullptr}, {"codigo", nullptr}, {"espera_ate", nullptr}};
    const json* ate = Json::campo(resposta, "concessao_ate");
    // The grant is stored with the credential's fingerprint, so it can be matched to the
    // credential it was given for. Without a date or a credential the changes leave "concessao"
    // out.
    if (ate && !ate->is_null() && marca) mudancas["concessao"] = {{"ate", Json::comoTexto(ate)}, {"token", *marca}};
    return mudancas;
}

void Ligacao::falhou(const ErroDoPortal& erro) noexcept {
    try {
        const json atual = estado();
        const std::string motivo = erro.description();
        // Logged only when the reason changes, so a Portal that stays unreachable does not fill
        // the log on each attempt.
        if (Json::texto(atual, "motivo") != motivo)
            log().info("Portal sem ligação: {} {}", erro.codigo().value_or(0), Privado{erro.mensagem()});
        // "reentrar" survives from the stored state or is set by a 401, so a different error
        // afterwards does not cancel a pending entry. The wait time is reset here and set again
        // only for a 429.
        json mudancas = {{"motivo", motivo},
                         {"codigo", erro.codigo() ? json(*erro.codigo()) : json(nullptr)},
                         {"espera_ate", nullptr},
                         {"reentrar", verdadeiro(atual, "reentrar") || erro.codigo() == 401}};
        if (erro.codigo() == 429) {
            // The wait is 60 seconds without a readable hint. A hint is clamped, so 0 becomes 1
            // and a huge one becomes `esperaMaxima`.
            std::int64_t segundos = 60;
            if (erro.espera())
                if (const auto dica = segundosDoRetryAfter(*erro.espera()))
                    segundos = std::clamp<std::int64_t>(*dica, 1, esperaMaxima);
            mudancas["espera_ate"] = Iso8601::textoLocal(relogio_->agora() + std::chrono::seconds(segundos), fuso_);
        }
        registrar(mudancas);
    } catch (const std::exception& e) {
        log().aviso("falha do Portal não registrada: {}", e.what());
    } catch (...) {
    }
}

// --- Upload ---

std::optional<std::string> Ligacao::evento(std::string_view tipo, std::optional<Ferramenta> agente,
                                           const std::optional<std::string>& execucaoId, const json& campos) {
    // An unlisted kind or a missing project queues nothing and is not logged.
    if (std::find(tipos.begin(), tipos.end(), tipo) == tipos.end() || projeto_.empty()) return std::nullopt;
    try {
        json corpo = json::object();
        // A field whose written form is empty is left out, so it does not end up in the queued
        // body.
        if (campos.is_object())
            for (const auto& [nome, valor] : campos.items())
                if (!Json::escrever(valor, Json::Barras::simples).empty()) corpo[nome] = valor;
        const auto agora = relogio_->agora();
        // "ev-" plus the 32 digits of the UUID without its hyphens, 35 characters in all.
        std::string id = "ev-";
        for (char c : Texto::minusculas(Uuid::novo().texto()))
            if (c != '-') id += c;
        // Set after the caller's fields, so a field named "id", "tipo", "projeto", "maquina" or
        // "em" cannot replace the real value.
        corpo["id"] = id;
        corpo["tipo"] = tipo;
        corpo["projeto"] = projeto_;
        corpo["maquina"] = maquina_;
        corpo["em"] = Iso8601::textoLocal(agora, fuso_);
        if (agente) corpo["agente"] = rawValue(*agente);
        if (execucaoId && !execucaoId->empty()) corpo["execucao_id"] = Texto::primeiros(*execucaoId, 200);
        // The row and the body share one id and one instant, so an answer that names the body's id
        // leads back to this row.
        historico_->enfileirar(
            Evento{.id = id, .corpo = Json::escrever(corpo, Json::Barras::simples), .criadoEm = agora, .portal = origem()});
        return id;
    } catch (const std::exception& e) {
        log().aviso("evento não enfileirado: {}", e.what());
        return std::nullopt;
    }
}

std::int64_t Ligacao::subir(const std::string& endereco, std::stop_token parar) noexcept {
    // A store locked when the link was made gives the key later; never on a request's path.
    if (!chaveEmMemoria()) lerChave();
    try {
        const json atual = estado();
        const auto marca = marcaAtual();
        // An entry is due when one is pending, or when the credential is not the one recorded at
        // the last entry.
        if (verdadeiro(atual, "reentrar") || (marca && Json::texto(atual, "marca_do_token") != *marca)) {
            // A failed entry does not stop the upload; if it was a 429, enviarFila() finds the
            // stored wait time and returns.
            try {
                entrar(endereco, parar);
            } catch (...) {
                // The entry recorded its failure.
            }
        }
        // Runs whether or not the entry worked, so history gets into the queue even while the
        // Portal is unreachable.
        if (!projeto_.empty()) {
            try {
                historico_->enfileirarHistorico(projeto_, maquina_, origem(), linhasPorTabela, relogio_->agora());
            } catch (const std::exception& e) {
                log().aviso("histórico não copiado para a fila: {}", e.what());
            }
        }
    } catch (...) {
    }
    return enviarFila(std::move(parar));
}

std::int64_t Ligacao::enviarFila(std::stop_token parar) noexcept {
    bool livre = false;
    // One run at a time: a second caller gets 0 at once instead of waiting. This flag is also what
    // protects `partes_`, which has no lock of its own.
    if (!subindo_.compare_exchange_strong(livre, true)) return 0;
    // Created only after the flag is won; otherwise a caller that lost would release the flag of
    // the running upload.
    const AoSair soltar([this] { subindo_ = false; });

    try {
        // Honours the wait recorded by falhou(); a missing or unreadable time does not hold the
        // run back.
        if (const auto ate = Json::texto(estado(), "espera_ate"))
            if (const auto fim = Iso8601::ler(*ate); fim && relogio_->agora() < *fim) return 0;
        const std::string tag = origem();
        std::int64_t antes = 0;
        try {
            historico_->fixarPortal(tag);
            antes = historico_->contarFila(tag).eventos;
        } catch (const std::exception&) {
            return 0;
        }
        if (antes < 1) return 0;

        // Bounds the requests of one run. It also ends a run in which the Portal accepts batches
        // without naming their ids, since those rows stay queued and would be fetched again and
        // again.
        int restante = orcamento;
        std::optional<json> ultima;
        auto sucesso = [&] { registrar(aceita(ultima.value_or(json::object()), marcaAtual())); };
        // Events refused alone in this run, with the reason: set aside once the Portal takes a
        // request in this run, so that a Portal refusing everything sets nothing aside.
        std::vector<std::pair<std::string, std::string>> suspeitas;
        // Without one accepted request the suspects are dropped at the end of the run, and their
        // rows stay queued for the next one.
        bool aceitou = false;
        const auto separar = [&] {
            // std::exchange empties the list before the rows are closed, so calling this again
            // does not close them twice.
            for (const auto& [fila, motivo] : std::exchange(suspeitas, {})) historico_->fechar({fila}, motivo, relogio_->agora());
        };
        std::deque<std::vector<ItemDoLote>> partes;
        bool primeira = true;
        for (;;) {
            // A fresh batch that fails otherwise than by a refusal is not kept: the next run
            // builds its batch anew (with whatever was queued meanwhile).
            bool nova = false;
            std::vector<Evento> pendentes;
            // Read on the first pass to rebuild the parts kept from the last run, and later only
            // when no part is left. If nothing can be resumed, the same rows serve for the fresh
            // batch below.
            if (primeira || partes.empty()) {
                try {
                    pendentes = historico_->pendentes(static_cast<std::int64_t>(eventosPorLote), tag);
                } catch (const std::exception&) {
                    break;
                }
            }
            if (primeira) {
                partes = retomar(pendentes);
                primeira = false;
            }
            if (partes.empty()) {
                // This run's suspects are not sent again in it.
                std::erase_if(pendentes, [&](const Evento& e) {
                    return std::any_of(suspeitas.begin(), suspeitas.end(), [&](const auto& s) { return s.first == e.id; });
                });
                if (pendentes.empty()) {
                    sucesso();
                    break;
                }
                partes.push_back(lote(pendentes));
                nova = true;
            }
            // Taken out of the queue before sending; the branches below put it back whole, in
            // halves or not at all.
            std::vector<ItemDoLote> parte = std::move(partes.front());
            partes.pop_front();
            try {
                const std::optional<std::string> recusa = mandar(parte, restante, ultima, parar);
                if (!recusa) {
                    aceitou = true;
                    separar();
                } else if (parte.size() == 1) {
                    // A refused batch of one identifies the event. It is closed now only if the
                    // Portal has already accepted something in this run.
                    suspeitas.emplace_back(parte.front().fila, *recusa);
                    if (aceitou) separar();
                } else {
                    // Halving narrows a refusal down to single events: 5 items become 2 and 3. The
                    // second half is pushed first, so the first half ends up in front and the
                    // order is kept.
                    const auto meio = static_cast<std::ptrdiff_t>(parte.size() / 2);
                    partes.emplace_front(parte.begin() + meio, parte.end());
                    partes.emplace_front(parte.begin(), parte.begin() + meio);
                }
            } catch (const ErroDoPortal& erro) {
                // A resumed part or a half returns to the front, so the next run continues with it
                // and need not repeat the splitting.
                if (!nova) partes.push_front(std::move(parte));
                falhou(erro);
                break;
            } catch (const std::exception& e) {
                if (!nova) partes.push_front(std::move(parte));
                log().aviso("envio interrompido: {}", e.what());
                break;
            }
            if (restante < 1) {
                sucesso();
                break;
            }
        }
        // Only row ids are kept between runs; retomar() reads the bodies again from the pending
        // rows.
        partes_.clear();
        for (const auto& parte : partes) {
            std::vector<std::string> filas;
            for (const auto& item : parte) filas.push_back(item.fila);
            partes_.push_back(std::move(filas));
        }
        try {
            // The drop in the queue's count, not a tally of accepted events.
            return antes - historico_->contarFila(tag).eventos;
        } catch (const std::exception&) {
            return 0;
        }
    } catch (...) {
        return 0;
    }
}

std::vector<Ligacao::ItemDoLote> Ligacao::lote(const std::vector<Evento>& eventos) {
    std::vector<ItemDoLote> itens;
    std::size_t total = 0;
    for (const auto& evento : eventos) {
        if (itens.size() >= eventosPorLote) break;
        // Two bytes per event are reserved on top of its body for the text around it.
        const std::size_t conta = evento.corpo.size() + 2;
        // The first event is taken whatever its size, or a large one would never leave the queue.
        // If the limit were 1000, bodies of 600 and 500 bytes would count 602 + 502 = 1104, so the
        // second would wait. Stopping instead of skipping keeps the order.
        if (!itens.empty() && total + conta > bytesPorLote) break;
        itens.push_back(ItemDoLote{.fila = evento.id, .id = idDoEvento(evento), .corpo = evento.corpo});
        total += conta;
    }
    return itens;
}

std::deque<std::vector<Ligacao::ItemDoLote>> Ligacao::retomar(const std::vector<Evento>& pendentes) const {
    // The pointers refer to elements of `pendentes`, which outlives this map.
    std::map<std::string, const Evento*, std::less<>> esperando;
    for (const auto& e : pendentes) esperando.emplace(e.id, &e);
    std::deque<std::vector<ItemDoLote>> partes;
    for (const auto& filas : partes_) {
        std::vector<ItemDoLote> itens;
        for (const auto& fila : filas) {
            // Rows closed since the last run, or outside the pending rows just read, are left out;
            // the latter come back in a later fresh batch.
            if (const auto it = esperando.find(fila); it != esperando.end())
                itens.push_back(ItemDoLote{.fila = fila, .id = idDoEvento(*it->second), .corpo = it->second->corpo});
        }
        if (!itens.empty()) partes.push_back(std::move(itens));
    }
    return partes;
}

std::optional<std::string> Ligacao::mandar(std::span<const ItemDoLote> itens, int& restante, std::optional<json>& ultima,
                                           std::stop_token parar) {
    // Counted before sending, so a failed request uses up the budget too.
    --restante;
    // The stored bodies go out byte for byte, never parsed or re-encoded.
    std::size_t tamanho = 14;
    for (const auto& item : itens) tamanho += item.corpo.size() + 1;
    std::string corpo;
    corpo.reserve(tamanho);
    corpo += "{\"eventos\":[";
    for (std::size_t i = 0; i < itens.size(); ++i) {
        if (i > 0) corpo += ',';
        corpo += itens[i].corpo;
    }
    corpo += "]}";

    json resposta;
    try {
        resposta = pedir("POST", Evento::rota, {}, corpo, portal_, *cofre_, http_, parar);
    } catch (const ErroDoPortal& erro) {
        // These three statuses concern the content sent, so the reason is returned and the caller
        // can split the batch. Others, and failures without a status (0 here), are thrown on and
        // end the run.
        const auto status = erro.codigo().value_or(0);
        if (status != 400 && status != 409 && status != 413) throw;
        return erro.description();
    }
    ultima = resposta;
    // Ids from both lists count as delivered; an event reported as a duplicate would otherwise be
    // sent again on each run.
    std::set<std::string, std::less<>> recebidos;
    for (const char* chave : {"ids_recebidos", "ids_duplicados"})
        if (const json* lista = Json::lista(resposta, chave))
            for (const auto& elemento : *lista)
                if (auto id = Json::texto(elemento)) recebidos.insert(std::move(*id));
    std::vector<std::string> filas;
    // Matched by the Portal's id but closed by the row id. An event named in neither list stays
    // queued although the request succeeded.
    for (const auto& item : itens)
        if (recebidos.contains(item.id)) filas.push_back(item.fila);
    historico_->fechar(filas, std::nullopt, relogio_->agora());
    return std::nullopt;
}

}  // namespace zentrivo
