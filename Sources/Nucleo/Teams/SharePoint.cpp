/*
 * Writes, reads and deletes files in one folder of a document library through Graph, and reports
 * the readiness of Teams and SharePoint as lines of text. gravar, ler and apagar build an address
 * with endereco, send it through pedir, which adds token and headers, and judge the final status
 * themselves; comRetentativas repeats temporary refusals beneath them. Requests and tokens come
 * from the shared Teams client, so teams must be set before any file operation.
 */
#include "Nucleo/Teams/SharePoint.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <chrono>

namespace zentrivo {

namespace {

constexpr std::string_view enderecoInvalido = "endereço do SharePoint inválido";

// Other statuses, 500 among them, go back to the caller at the first answer.
bool retentavel(long status) { return status == 429 || status == 502 || status == 503 || status == 504; }

// Appends to what saida already holds, so two calls join two paths with a single slash. Empty
// pieces vanish: "a//b/" adds "a/b".
void juntarSegmentos(std::string& saida, std::string_view caminho) {
    while (!caminho.empty()) {
        const auto barra = caminho.find('/');
        const auto pedaco = caminho.substr(0, barra);
        if (!pedaco.empty()) {
            if (!saida.empty()) saida += '/';
            // Dot segments would be squashed by the URL parser and reach outside the folder.
            if (pedaco == ".") {
                saida += "%2E";
            } else if (pedaco == "..") {
                saida += "%2E%2E";
            } else {
                saida += Texto::codificadoParaUrl(pedaco);
            }
        }
        // Needed before the next line: npos + 1 wraps to 0, nothing would be removed, and the loop
        // would never end.
        if (barra == std::string_view::npos) break;
        caminho.remove_prefix(barra + 1);
    }
}

}  // namespace

std::optional<SharePoint> SharePoint::daProjecao(const nlohmann::json& projecao, std::shared_ptr<Teams> teams) {
    const auto* sharepoint = Json::objeto(projecao, "sharepoint");
    if (!sharepoint) return std::nullopt;
    // Compared with true because the value is optional: a missing flag counts as off, like false.
    if (Json::booleano(*sharepoint, "ativo") != true) return std::nullopt;
    auto drive = Json::texto(*sharepoint, "drive_id");
    if (!drive || drive->empty()) return std::nullopt;
    auto pasta = Json::texto(*sharepoint, "pasta");
    if (!pasta || pasta->empty()) pasta = "agentes";
    return SharePoint(std::move(*drive), std::move(*pasta), std::move(teams));
}

// With pasta "agentes", caminho "x/y.txt" and sufixo ":/content", the address ends in
// "/root:/agentes/x/y.txt:/content". The suffix is not encoded, because its colon marks the end of
// the path for Graph.
std::string SharePoint::endereco(std::string_view caminho, std::string_view sufixo) const {
    std::string segmentos;
    juntarSegmentos(segmentos, pasta);
    juntarSegmentos(segmentos, caminho);
    return teams->baseDoGraph() + "/drives/" + driveId + "/root:/" + segmentos + std::string(sufixo);
}

// Builds the failure and leaves the throwing to the caller. The cut covers the whole sentence, so
// a long detail can push out the advice at its end.
ErroDoTeams SharePoint::falha(long status, std::string_view corpo) {
    const auto detalhe = Teams::detalhe(corpo);
    const auto texto = status == 401 || status == 403
                           ? "sem permissão no SharePoint (" + detalhe +
                                 "). Confira a permissão Files.ReadWrite.All do aplicativo no Entra ID e o acesso da conta ao site do projeto"
                           : "o SharePoint respondeu " + std::to_string(status) + ": " + detalhe;
    return ErroDoTeams(Texto::primeiros(texto, 400));
}

std::pair<long, std::string> SharePoint::comRetentativas(const PedidoHttp& pedido) const {
    // At most 3 requests; 2^attempt seconds between them; Retry-After is not read.
    for (int tentativa = 1;; ++tentativa) {
        auto resposta = teams->mandar(pedido);
        if (retentavel(resposta.status) && tentativa < 3) {
            // Waits of 2 and then 4 seconds. Without a wait function the next request follows at
            // once.
            if (const auto& esperar = teams->esperar()) esperar(std::int64_t{1} << tentativa);
            continue;
        }
        // The third answer is returned whatever its status, so callers still have to check it.
        return {resposta.status, std::move(resposta.corpo)};
    }
}

std::pair<long, std::string> SharePoint::pedir(std::string_view metodo, std::string_view endereco,
                                               std::optional<std::string> corpo, std::optional<std::string> tipo,
                                               bool autenticar) const {
    // Checked before the token is asked for, since token() may itself go to the network and fail.
    if (!enderecoValido(endereco)) throw ErroDoTeams(std::string(enderecoInvalido));
    PedidoHttp pedido;
    pedido.metodo = std::string(metodo);
    pedido.url = std::string(endereco);
    pedido.tempoLimite = std::chrono::seconds(30);
    pedido.corpo = std::move(corpo);
    pedido.cabecalhos = {{"Accept", "application/json"}};
    // Set once for the whole call: the retries send this same token.
    if (autenticar) pedido.cabecalhos.emplace_back("Authorization", "Bearer " + teams->token());
    if (tipo) pedido.cabecalhos.emplace_back("Content-Type", std::move(*tipo));
    return comRetentativas(pedido);
}

void SharePoint::gravar(std::string_view caminho, std::string_view bytes) const {
    auto [status, corpo] = pedir("PUT", endereco(caminho, ":/content"), std::string(bytes), "application/octet-stream", true);
    // 200 stands for a replaced file, 201 for a new one.
    if (status != 200 && status != 201) throw falha(status, corpo);
}

// Takes two requests: the first asks for the item's data, which holds a download address, and the
// second fetches the content from there.
std::optional<std::string> SharePoint::ler(std::string_view caminho) const {
    auto [status, corpo] = pedir("GET", endereco(caminho, ""), std::nullopt, std::nullopt, true);
    // Only this first answer can mean that the file does not exist; a 404 from the download below
    // is a failure.
    if (status == 404) return std::nullopt;
    if (status != 200) throw falha(status, corpo);
    // Outside bytes: one invalid byte must not hide the link.
    auto link = Json::texto(Json::objetoOuVazio(Texto::reparado(corpo)), "@microsoft.graph.downloadUrl");
    if (!link) throw ErroDoTeams("o SharePoint não informou o endereço de leitura do arquivo");
    // The download goes around pedir, which has to add nothing here, so the address check is
    // repeated for it.
    if (!enderecoValido(*link)) throw ErroDoTeams(std::string(enderecoInvalido));

    // Pre-authenticated address, possibly on another host: no Authorization header.
    PedidoHttp download;
    download.metodo = "GET";
    download.url = std::move(*link);
    download.tempoLimite = std::chrono::seconds(30);
    download.cabecalhos = {{"Accept", "application/json"}};
    auto [final, conteudo] = comRetentativas(download);
    if (final != 200) throw falha(final, conteudo);
    return Texto::reparado(conteudo);
}

void SharePoint::apagar(std::string_view caminho) const {
    auto [status, corpo] = pedir("DELETE", endereco(caminho, ""), std::nullopt, std::nullopt, true);
    // 404 is accepted, so deleting the same file twice succeeds.
    if (status != 200 && status != 204 && status != 404) throw falha(status, corpo);
}

// A later check from the same machine replaces its earlier file. A slash in maquina would add a
// folder level. Failure shows as the exception from gravar.
void SharePoint::testar(std::string_view maquina, Instante agora) const {
    gravar("zentrivo/conferencia/" + std::string(maquina) + ".txt",
           "Gravação conferida em " + Iso8601::textoLocal(agora) + "\n");
}

std::vector<ItemDaVerificacao> Verificacao::teamsESharePoint(const std::shared_ptr<Teams>& teams,
                                                             const std::optional<SharePoint>& sharepoint,
                                                             std::string_view maquina) noexcept {
    std::vector<ItemDaVerificacao> linhas;
    if (!teams) return linhas;
    try {
        const auto situacao = teams->situacao();
        ItemDaVerificacao linha{.nome = "Teams"};
        if (situacao.erro) {
            linha.texto = "Teams: " + *situacao.erro;
        } else {
            std::string problemas;
            for (const char* canal : {"agentes", "fila"}) {
                const auto chat = situacao.chats.find(canal);
                // A channel absent from the result is passed over, not reported; any text other
                // than "ok" is the reason of the failure.
                if (chat == situacao.chats.end() || chat->second == "ok") continue;
                if (!problemas.empty()) problemas += "; ";
                problemas += chat->second;
            }
            linha.ok = problemas.empty();
            linha.texto = linha.ok ? "Teams: conectado como " + situacao.conta.value_or("") +
                                         "; chats da fila e dos agentes encontrados"
                                   : "Teams: " + problemas;
        }
        linhas.push_back(std::move(linha));
        // Reached also when the Teams line reports a failure, so the SharePoint check runs in that
        // case too.
        if (!sharepoint) return linhas;

        ItemDaVerificacao gravacao{.nome = "SharePoint"};
        // This inner try turns a failed write into the text of its own line; the outer one would
        // drop the line. ok stays false unless testar returns.
        try {
            sharepoint->testar(maquina, instanteAtual());
            gravacao.ok = true;
            gravacao.texto = "SharePoint: gravação conferida na pasta " + sharepoint->pasta;
        } catch (const Erro& e) {
            gravacao.texto = "SharePoint: " + e.description();
        } catch (const std::exception& e) {
            gravacao.texto = std::string("SharePoint: ") + e.what();
        }
        linhas.push_back(std::move(gravacao));
    } catch (...) {
        // Only an allocation failure reaches here; the lines so far are what we have.
    }
    return linhas;
}

}  // namespace zentrivo
