/*
 * Fetches a project's configuration from the Portal, reduces it to a local JSON projection and
 * keeps the Jira and Bitbucket secrets in the secret store in step with it. A synchronisation
 * reads the stored state, asks for the configuration with its etag, projects the answer, fetches
 * the secrets the projection names and writes the file last. Readers of the repository and the
 * integrations work from that file alone, and only while it is recent and belongs to their
 * project. A generation counter per folder, shared across the process, lets a forget overtake a
 * synchronisation under way: the number is taken at the start and compared around the writes.
 */
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"
#include "Nucleo/Teams/ConfiguracaoDoTeams.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zentrivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Guards the counters for the whole process, since several instances may work on one folder. It is
// held only to read or raise a number, not during network, store or file work, which is why
// writers compare the generation before and after they write.
std::mutex travaDaGeracao;
// Hold travaDaGeracao for as long as the returned reference is used. The key is the path's text,
// so two spellings of one folder have separate counters; callers must pass the folder in the same
// form.
std::map<std::string, std::uint64_t>& geracoes() {
    static auto* mapa = new std::map<std::string, std::uint64_t>();  // outlives every caller
    return *mapa;
}

// The elements that are objects, in order; nothing for an absent value or one of another kind.
std::vector<const json*> lista(const json* valor) {
    // The pointers lead into the caller's document, which must outlive them and stay unchanged.
    std::vector<const json*> saida;
    if (!valor || !valor->is_array()) return saida;
    for (const auto& elemento : *valor)
        if (elemento.is_object()) saida.push_back(&elemento);
    return saida;
}

// Copies the text elements and drops the others; an absent value gives an empty array, so the
// projection's key is there either way.
json textos(const json* valor) {
    json saida = json::array();
    if (!valor || !valor->is_array()) return saida;
    for (const auto& elemento : *valor)
        if (elemento.is_string()) saida.push_back(elemento);
    return saida;
}

// An identifier the Portal may send as a number or a text, compared as text (a text as it is,
// untrimmed); nothing for any other kind.
std::optional<std::string> id(const json* objeto, std::string_view chave) {
    const json* valor = objeto ? Json::campo(*objeto, chave) : nullptr;
    if (!valor || !(valor->is_string() || valor->is_number())) return std::nullopt;
    return Json::comoTexto(valor, Json::Barras::simples, Json::Bordas::intactas);
}

// Turns an absent object or field into null, so that the key stays in the projection and its shape
// does not depend on what the Portal sent.
json copiaOuNulo(const json* objeto, std::string_view chave) {
    if (!objeto) return nullptr;
    const json* valor = Json::campo(*objeto, chave);
    return valor ? *valor : json(nullptr);
}

// Machine match first, then the API-token kind; equal ranks keep the Portal's order.
const json* melhorSegredo(std::vector<const json*> candidatos, const std::optional<std::string>& maquina) {
    // The pair compares its first number first: a secret of this machine with another purpose
    // ranks (0, 1) and beats an API token of another machine at (1, 0). With no machine id in the
    // document, the first number is 1 for all and the purpose decides.
    auto posto = [&](const json* s) {
        const int a = (maquina && id(s, "maquinaid") == maquina) ? 0 : 1;
        const int b = Json::texto(*s, "finalidade") == "tokenapi" ? 0 : 1;
        return std::pair{a, b};
    };
    std::stable_sort(candidatos.begin(), candidatos.end(), [&](const json* x, const json* y) { return posto(x) < posto(y); });
    return candidatos.empty() ? nullptr : candidatos.front();
}

// Chooses among the Jira secrets meant for the tracker. When the tracker's connection has an id, a
// secret must carry the same one, and a secret without a conexaoid drops out; with no connection
// id this filter is off.
const json* segredoDoJira(const json& documento) {
    const json* rastreador = Json::objeto(documento, "rastreador");
    const json* conexao = rastreador ? Json::objeto(*rastreador, "conexao") : nullptr;
    const auto conexaoId = id(conexao, "id");
    const auto maquina = id(Json::objeto(documento, "maquina"), "id");
    std::vector<const json*> candidatos;
    for (const json* s : lista(Json::campo(documento, "segredos"))) {
        if (Json::texto(*s, "provedor") != "jira" || Json::texto(*s, "finalidadeconexao") != "rastreador") continue;
        if (conexaoId && id(s, "conexaoid") != conexaoId) continue;
        candidatos.push_back(s);
    }
    return melhorSegredo(std::move(candidatos), maquina);
}

// An absent or empty connection purpose is accepted as well as "repositorio"; another purpose,
// such as the tracker's, rules the secret out. Unlike the Jira choice, no connection id is
// compared.
const json* segredoDoBitbucket(const json& documento) {
    const auto maquina = id(Json::objeto(documento, "maquina"), "id");
    std::vector<const json*> candidatos;
    for (const json* s : lista(Json::campo(documento, "segredos"))) {
        if (Json::texto(*s, "provedor") != "bitbucket") continue;
        const auto finalidade = Json::texto(*s, "finalidadeconexao");
        if (finalidade && !finalidade->empty() && *finalidade != "repositorio") continue;
        candidatos.push_back(s);
    }
    return melhorSegredo(std::move(candidatos), maquina);
}

// Portal stage on the left, key in the projection's "jira" object on the right. A stage missing
// here never reaches the projection.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> etapas{{
    {"fila", "status_fila"},
    {"pendencia", "status_pendencia"},
    {"autorizacao", "status_autorizacao"},
    {"pronto_dev", "status_pronto_dev"},
    {"fazendo_dev", "status_dev"},
    {"pronto_teste", "status_pronto_teste"},
    {"em_teste", "status_teste"},
    {"validacao_tela", "status_validacao"},
    {"feito", "status_feito"},
}};

// Parameters allowed into the projection; projecao drops other codes, so a new parameter has to be
// added here before it has an effect.
constexpr std::array<std::string_view, 11> parametrosConhecidos{
    "fuso",          "ciclomaxanalises",   "ciclointervalomin",  "ciclomaxrevisoes",   "executorespausapadraomin",
    "consumointervalomin", "consumoclaudeconsulta", "consumogrokcobranca", "reservavalidademin", "logsmanterdias",
    "manutencaohora",
};

// The JSON object a file's content holds; nothing for no content, text that is not JSON
// (invalid UTF-8 included) or another kind at the top.
std::optional<json> objetoDe(const std::optional<std::string>& conteudo) {
    if (!conteudo) return std::nullopt;
    auto documento = Json::ler(*conteudo);
    if (!documento || !documento->is_object()) return std::nullopt;
    return documento;
}

}  // namespace

// A missing, unreadable or malformed file all give nothing. Code that writes the file back must
// tell these cases apart, so sincronizarAgora reads it by itself.
std::optional<nlohmann::json> ProjetoPortal::lerArquivo(const fs::path& pasta) noexcept {
    try {
        return objetoDe(Arquivos::lerOuNada(pasta / arquivo));
    } catch (...) {
        return std::nullopt;
    }
}

// Gives the project recorded in the file whatever the file's age, unlike projecaoValida. An empty
// name counts as none.
std::optional<std::string> ProjetoPortal::projetoAtual(const fs::path& pasta) noexcept {
    try {
        const auto documento = lerArquivo(pasta);
        if (!documento) return std::nullopt;
        auto projeto = Json::texto(*documento, "projeto");
        if (!projeto || projeto->empty()) return std::nullopt;
        return projeto;
    } catch (...) {
        return std::nullopt;
    }
}

// The counter goes up before anything is deleted. A synchronisation that writes a secret or the
// file after the deletion then finds a changed number at its next check and removes what it wrote;
// raised last, the counter could leave such a write unnoticed.
void ProjetoPortal::esquecer(const fs::path& pasta, Cofre& cofre) noexcept {
    try {
        std::lock_guard trava(travaDaGeracao);
        ++geracoes()[pasta.string()];
    } catch (...) {
    }
    cofre.apagar(itemDoJira);
    cofre.apagar(itemDoBitbucket);
    std::error_code erro;
    // The error code overload keeps a failed removal from throwing; a file that is already gone is
    // no error.
    fs::remove(pasta / arquivo, erro);
}

// A folder never forgotten in this process is at 0. The lookup uses find so that asking does not
// add an entry.
std::uint64_t ProjetoPortal::geracao(const fs::path& pasta) {
    std::lock_guard trava(travaDaGeracao);
    const auto achado = geracoes().find(pasta.string());
    return achado == geracoes().end() ? 0 : achado->second;
}

void ProjetoPortal::gravar(const fs::path& destino, const nlohmann::json& objeto) {
    // A bare file name has an empty parent path, and then there is no folder to create.
    fs::path pasta = destino.parent_path();
    if (!pasta.empty()) Arquivos::garantirPastaPrivada(pasta);
    Arquivos::gravarAtomico(destino, Json::escreverIndentado(objeto, Json::Barras::simples));
}

// Builds the projection from the document alone, without the stored state. The format version is
// the one thing refused here; missing or odd parts become empty objects, empty arrays, nulls or
// absent keys.
nlohmann::json ProjetoPortal::projecao(const nlohmann::json& documento) {
    // Any number whose whole part is 1 counts (1.5 too); texts and booleans do not.
    if (Json::inteiroSaturado(Json::campo(documento, "versaoformato")) != 1)
        throw ErroDoPortal("formato da configuração do Portal não suportado (versaoformato diferente de 1)");

    // Stands in for a missing tracker, so the lookups below need no null checks. It is static
    // because a reference to it is kept.
    static const json vazio = json::object();
    const json* rastreadorLido = Json::objeto(documento, "rastreador");
    const json& rastreador = rastreadorLido ? *rastreadorLido : vazio;

    // When a stage is listed twice, the later name wins; the labels below follow the same rule.
    std::map<std::string, std::string> status;
    for (const json* s : lista(Json::campo(rastreador, "status"))) {
        auto etapa = Json::texto(*s, "etapa");
        auto nome = Json::texto(*s, "nomestatus");
        if (etapa && nome) status[*etapa] = *nome;
    }
    std::map<std::string, std::string> etiquetas;
    for (const json* e : lista(Json::campo(rastreador, "etiquetas"))) {
        auto finalidade = Json::texto(*e, "finalidade");
        auto etiqueta = Json::texto(*e, "etiqueta");
        if (finalidade && etiqueta) etiquetas[*finalidade] = *etiqueta;
    }
    const json* segredoJira = segredoDoJira(documento);

    // The two arrays are set even when empty, while the remaining keys appear only when the Portal
    // sent a text for them. The presence of "jira" itself is what projecaoValida looks for.
    json jira = json::object();
    jira["tipos_fora_da_fila"] = textos(Json::campo(rastreador, "tiposignorados"));
    json areas = json::array();
    for (const json* a : lista(Json::campo(documento, "areas")))
        if (auto nome = Json::texto(*a, "nome")) areas.push_back(*nome);
    jira["areas_com_dono"] = std::move(areas);
    if (const json* conexao = Json::objeto(rastreador, "conexao"))
        if (auto site = Json::texto(*conexao, "urlbase")) jira["site"] = *site;
    if (auto chave = Json::texto(rastreador, "chaveexterna")) jira["projeto"] = *chave;
    if (segredoJira)
        if (auto conta = Json::texto(*segredoJira, "conta")) jira["usuario"] = *conta;
    if (auto ux = etiquetas.find("ux"); ux != etiquetas.end()) jira["etiqueta_ux"] = ux->second;
    // Walks the fixed table rather than the Portal's list: a status entry with stage "em_teste"
    // and name "Testing" becomes "status_teste": "Testing", and an unknown stage is passed over.
    for (const auto& [etapa, chave] : etapas)
        if (auto achado = status.find(std::string(etapa)); achado != status.end()) jira[std::string(chave)] = achado->second;

    json repo = json::object();
    // Only the first repository object is used. Without one "repo" stays an empty object, and
    // repositorioDeclarado then finds no clone address and returns nothing.
    if (const auto repositorios = lista(Json::campo(documento, "repositorios")); !repositorios.empty()) {
        const json* primeiro = repositorios.front();
        repo = {{"remoto", copiaOuNulo(primeiro, "remoto")},
                {"base", copiaOuNulo(primeiro, "branchbase")},
                {"clone", copiaOuNulo(primeiro, "urlclone")}};
    }

    // The first storage entry decides: its presence alone makes SharePoint active, and its folder
    // replaces the default "agentes" unless it is empty.
    const auto armazenamento = lista(Json::campo(documento, "armazenamento"));
    const json* area = armazenamento.empty() ? nullptr : armazenamento.front();
    std::string pastaDoSharePoint = "agentes";
    if (area)
        if (auto p = Json::texto(*area, "pasta"); p && !p->empty()) pastaDoSharePoint = *p;
    json sharepoint = {{"ativo", area != nullptr}, {"drive_id", copiaOuNulo(area, "driveid")}, {"pasta", pastaDoSharePoint}};

    const auto canais = lista(Json::campo(documento, "canais"));
    // With two channels of one purpose the later one wins. A channel without a purpose is left out
    // and does not make Teams active.
    std::map<std::string, const json*> porFinalidade;
    for (const json* c : canais)
        if (auto finalidade = Json::texto(*c, "finalidade")) porFinalidade[*finalidade] = c;
    // The tenant comes from the first channel's connection, whatever that channel's purpose is.
    const json* organizacao = canais.empty() ? nullptr : Json::objeto(*canais.front(), "conexao");
    // A purpose without a channel still yields an entry, with null name and id.
    auto entradaDoCanal = [&](const std::string& finalidade) {
        const auto achado = porFinalidade.find(finalidade);
        const json* canal = achado == porFinalidade.end() ? nullptr : achado->second;
        return json{{"nome", copiaOuNulo(canal, "nome")}, {"id", copiaOuNulo(canal, "idexterno")}};
    };
    json teams = {{"ativo", !porFinalidade.empty()},
                  {"tenant_id", copiaOuNulo(organizacao, "organizacao")},
                  {"canais", {{"agentes", entradaDoCanal("agentes")}, {"fila", entradaDoCanal("fila")}}}};

    json aprovadores = json::array();
    json validadores = json::array();
    for (const json* p : lista(Json::campo(documento, "pessoas"))) {
        const std::string papel = Json::texto(*p, "papel").value_or("");
        // People with any other role are left out.
        json* destino = papel == "aprovador" ? &aprovadores : papel == "validadortela" ? &validadores : nullptr;
        if (!destino) continue;
        std::string email;
        if (auto lido = Json::texto(*p, "email")) email = Texto::minusculas(Texto::aparado(*lido));
        // A person without a usable address stays in the list with a null email, since the id may
        // still identify them. Addresses are stored trimmed and in lower case.
        destino->push_back({{"email", email.empty() ? json(nullptr) : json(email)}, {"id", copiaOuNulo(p, "microsoftoid")}});
    }

    json parametros = json::object();
    for (const json* p : lista(Json::campo(documento, "parametros"))) {
        auto codigo = Json::texto(*p, "codigo");
        if (!codigo || std::find(parametrosConhecidos.begin(), parametrosConhecidos.end(), *codigo) == parametrosConhecidos.end())
            continue;
        const json* valor = Json::campo(*p, "valor");
        // A null value is treated as not set, so the key is absent instead of null.
        if (valor && !valor->is_null()) parametros[*codigo] = *valor;
    }

    json resultado = {{"jira", std::move(jira)},       {"repo", std::move(repo)},
                      {"teams", std::move(teams)},     {"parametros", std::move(parametros)},
                      {"sharepoint", std::move(sharepoint)}, {"aprovadores", std::move(aprovadores)},
                      {"validadores", std::move(validadores)}};
    // Only the secret's id enters the file; the value is fetched separately and goes to the secret
    // store. When the id is missing, sincronizarAgora deletes the stored item.
    if (segredoJira)
        if (auto idJira = Json::texto(*segredoJira, "id")) resultado["segredo_jira"] = *idJira;
    if (const json* bitbucket = segredoDoBitbucket(documento))
        if (auto idBitbucket = Json::texto(*bitbucket, "id")) resultado["segredo_bitbucket"] = *idBitbucket;
    return resultado;
}

// --- The instance ---

namespace {

constexpr std::string_view semRede = "sem rede: Portal inacessível";
constexpr std::string_view projecaoIlegivel = "não foi possível ler projeto-portal.json na pasta de dados";
constexpr std::size_t limiteDoMotivo = 500;

// A refusal makes sincronizarAgora forget the project and its secrets. 401 is left out on purpose
// of the rule: it keeps what is stored.
bool recusa(const ErroDoPortal& erro) { return erro.codigo() == 403 || erro.codigo() == 404; }

}  // namespace

const Logger& ProjetoPortal::log() {
    static const Logger canal = Registro::logger("projeto");
    return canal;
}

// Members are initialised in the order the class declares them, so rede_ and relogio_ must stay
// declared before http_, whose initialiser moves the parameters away.
ProjetoPortal::ProjetoPortal(std::string portal, std::string projeto, std::string dispositivo, fs::path pasta,
                             std::shared_ptr<Cofre> cofre, std::shared_ptr<Historico> historico, std::shared_ptr<Rede> rede,
                             std::shared_ptr<Relogio> relogio, Fuso fuso)
    : portal_(std::move(portal)),
      projeto_(Texto::aparado(projeto)),
      dispositivo_(ApiDoPortal::limpo(dispositivo, 120)),
      pasta_(std::move(pasta)),
      cofre_(std::move(cofre)),
      historico_(std::move(historico)),
      rede_(rede),
      relogio_(relogio),
      http_(std::move(rede), std::move(relogio)),  // throws std::invalid_argument without either
      fuso_(std::move(fuso)) {
    ApiDoPortal::exigirHttps(portal_);
    if (!cofre_ || !historico_) throw std::invalid_argument("ProjetoPortal sem cofre ou histórico");
}

// Returns the reason of a failure, or nothing after a success and also when a forget overtook the
// run. An exception that escapes sincronizarAgora is reported as the network reason.
std::optional<std::string> ProjetoPortal::sincronizar(std::stop_token parar) noexcept {
    try {
        return sincronizarAgora(std::move(parar));
    } catch (const std::exception& e) {
        log().aviso("sincronização interrompida: {}", e.what());
    } catch (...) {
    }
    return std::string(semRede);
}

std::optional<std::string> ProjetoPortal::sincronizarAgora(std::stop_token parar) {
    if (projeto_.empty()) return "sem o Portal ou sem o projeto do Portal";
    // Taken before the file is read, so a forget at any later moment shows up as a different
    // number.
    std::uint64_t esperada = geracao(pasta_);
    // The state is written back below: a file that exists but cannot be read would be replaced,
    // and the project choice and the projection it holds lost. Nothing is asked or written then.
    std::optional<std::string> guardado;
    try {
        guardado = Arquivos::ler(pasta_ / arquivo);
    } catch (const fs::filesystem_error& e) {
        log().aviso("projeção ilegível, sincronização recusada: {}", e.what());
        return std::string(projecaoIlegivel);
    }
    // Content that is not a JSON object starts from an empty state, which has no etag and so leads
    // to a full fetch.
    json estado = objetoDe(guardado).value_or(json::object());

    std::string motivo;
    bool falhou = true;
    try {
        // The 403 makes an unpaired machine take the refusal path below: the file and both secrets
        // are forgotten without a request to the Portal.
        if (!pareada()) throw ErroDoPortal("máquina não pareada: entre de novo pelo Portal", 403);
        CabecalhosHttp extras;
        // The etag is sent only when the stored projection is of this project. Otherwise a 304
        // would keep another project's projection as if it were current.
        if (Json::texto(estado, "projeto") == projeto_)
            if (auto etag = Json::texto(estado, "etag")) extras.emplace_back("If-None-Match", *etag);
        const Resposta resposta = buscar(
            std::string(ApiDoPortal::base) + "/projetos/" + Texto::segmentoDeUrl(projeto_) + "/configuracao", extras, parar);

        // After a 304 no new account is known: the stored one is kept.
        std::optional<std::string> contaNova;
        bool trouxeEtag = false;
        if (resposta.status != 304) {
            json novo = projecao(resposta.objeto);
            novo["projeto"] = projeto_;
            if (resposta.etag) {
                novo["etag"] = *resposta.etag;
                trouxeEtag = true;
            }
            estado = std::move(novo);
            const json* segredo = segredoDoBitbucket(resposta.objeto);
            // An empty text means the configuration arrived and names no account, whereas no value
            // means a 304; guardarBitbucket treats the two differently.
            contaNova = segredo ? Json::texto(*segredo, "conta").value_or("") : "";
        }

        // Set after a 304 too, which renews the projection's validity. It comes before the
        // secrets, so a projection whose secret fetch fails is still written as fresh, with the
        // reason beside it. When the configuration itself cannot be fetched, the old time stays
        // and the projection ages out.
        estado["em"] = Iso8601::textoLocal(relogio_->agora(), fuso_);
        estado["motivo"] = nullptr;
        // The secrets are fetched again even after a 304. Jira goes first, and a failure there
        // skips Bitbucket for this run.
        try {
            if (auto jira = Json::texto(estado, "segredo_jira"); jira && !jira->empty())
                tokenDoJira(*jira, esperada, parar);
            else
                cofre_->apagar(itemDoJira);
            if (auto bitbucket = Json::texto(estado, "segredo_bitbucket"); bitbucket && !bitbucket->empty())
                guardarBitbucket(*bitbucket, contaNova, esperada, parar);
            else
                cofre_->apagar(itemDoBitbucket);
        } catch (...) {
            // The next synchronisation must fetch the whole configuration again.
            if (trouxeEtag) estado.erase("etag");
            throw;
        }
        falhou = false;
    } catch (const ErroDoPortal& erro) {
        motivo = Texto::primeiros(erro.mensagem(), limiteDoMotivo);
        if (recusa(erro)) {
            esquecer(pasta_, *cofre_);
            // Adding exactly one keeps a forget by someone else visible: starting at 3, this
            // forget makes it 4 and 4 is expected; a second forget makes it 5 and the check below
            // stops the write.
            ++esperada;  // the forget just made raised the folder's generation
            // The file just removed is written again below with nothing but the reason, so it
            // names no project and projecaoValida rejects it.
            estado = json::object();
            log().info("configuração recusada: {}", *erro.codigo());
        } else if (erro.codigo() != 401 && concessaoVencida()) {
            cofre_->apagar(itemDoJira);
            cofre_->apagar(itemDoBitbucket);
        }
    } catch (const ErroDoCofre& erro) {
        motivo = erro.description();
    } catch (const std::exception&) {
        motivo = semRede;
    }
    if (falhou) estado["motivo"] = motivo;

    if (geracao(pasta_) != esperada) return std::nullopt;
    // A failed write is only logged; the caller still gets the outcome of the synchronisation
    // itself.
    try {
        gravar(pasta_ / arquivo, estado);
    } catch (const std::exception& e) {
        log().aviso("projeção não gravada: {}", e.what());
    }
    // The check before the write cannot cover a forget that removes the file just before gravar
    // creates it again, so the number is compared once more.
    if (geracao(pasta_) != esperada) {
        // Forgotten while the file was written: the forget wins.
        esquecer(pasta_, *cofre_);
        return std::nullopt;
    }
    return Json::texto(estado, "motivo");
}

// Both a 2xx and a 304 are returned as answers; any other status is thrown with its number, on
// which the callers' decisions to delete rest.
ProjetoPortal::Resposta ProjetoPortal::buscar(const std::string& caminho, const CabecalhosHttp& extras,
                                              std::stop_token parar) const {
    const std::string credencial = ApiDoPortal::credencial(*cofre_);
    PedidoHttp pedido;
    pedido.metodo = "GET";
    pedido.url = ApiDoPortal::endereco(portal_, caminho);
    pedido.tempoLimite = ApiDoPortal::tempo;
    pedido.cabecalhos = {{"Authorization", "Bearer " + credencial}};
    for (const auto& extra : extras) pedido.cabecalhos.push_back(extra);
    const RespostaHttp resposta = ApiDoPortal::enviar(http_, std::move(pedido), std::move(parar));
    // A body that is not a JSON object becomes an empty one, so an error page with status 502
    // gives the message "HTTP 502".
    json objeto = CorpoHttp::objetoOuVazio(resposta.corpo);
    if (resposta.status == 304 || resposta.sucesso())
        return Resposta{resposta.status, std::move(objeto), resposta.cabecalho("ETag")};
    throw ErroDoPortal(Json::texto(objeto, "message").value_or("HTTP " + std::to_string(resposta.status)), resposta.status);
}

bool ProjetoPortal::pareada() const {
    std::optional<std::string> linha;
    try {
        linha = historico_->meta("portal_pareamento");
    } catch (const std::exception&) {
        return false;
    }
    // Stands outside the try: an exception from the secret store passes to the caller as it is,
    // instead of counting as not paired.
    return ApiDoPortal::pareamentoConfere(linha, cofre_->obter(ItensDoCofre::portal), dispositivo_);
}

// Gives the end of the grant only when it is known to have passed; absent, unreadable or foreign
// data gives nothing, so doubt never deletes a secret. The row is the link state that Ligacao
// keeps.
std::optional<Instante> ProjetoPortal::concessaoVencida() const noexcept {
    try {
        const auto linha = historico_->meta("portal_ligacao");
        if (!linha) return std::nullopt;
        const auto estado = ApiDoPortal::objeto(*linha);
        if (!estado) return std::nullopt;
        const json* concessao = Json::objeto(*estado, "concessao");
        if (!concessao) return std::nullopt;
        const auto ate = Json::texto(*concessao, "ate");
        const auto token = Json::texto(*concessao, "token");
        if (!ate || !token) return std::nullopt;
        const auto credencial = cofre_->obter(ItensDoCofre::portal);
        // A grant recorded for another credential says nothing.
        if (!credencial || ApiDoPortal::marca(*credencial) != *token) return std::nullopt;
        const auto fim = Iso8601::ler(*ate);
        // The grant has lapsed from the very instant of its end.
        if (!fim || relogio_->agora() < *fim) return std::nullopt;
        return fim;
    } catch (...) {
        return std::nullopt;
    }
}

ProjetoPortal::Resposta ProjetoPortal::buscarSegredo(const std::string& segredo, std::string_view item,
                                                     std::stop_token parar) const {
    try {
        return buscar(std::string(ApiDoPortal::base) + "/segredos/" + Texto::segmentoDeUrl(segredo), {}, std::move(parar));
    } catch (const ErroDoPortal& erro) {
        // Refused: the secret goes. Other failures keep it unless the grant has lapsed.
        if (recusa(erro) || (erro.codigo() != 401 && concessaoVencida())) cofre_->apagar(item);
        // Thrown on so that sincronizarAgora applies its own rule: a 404 for a single secret makes
        // it forget the whole project.
        throw;
    }
}

// The store is written without the lock, hence the two comparisons: the first avoids a pointless
// write, the second removes a value stored after a forget had already cleared the item.
void ProjetoPortal::guardarNaGeracao(std::string_view item, const std::string& valor, std::uint64_t esperada) const {
    if (geracao(pasta_) != esperada) return;
    cofre_->guardar(item, valor);
    if (geracao(pasta_) != esperada) cofre_->apagar(item);
}

void ProjetoPortal::tokenDoJira(const std::string& segredo, std::uint64_t esperada, std::stop_token parar) {
    const Resposta resposta = buscarSegredo(segredo, itemDoJira, std::move(parar));
    const auto valor = Json::texto(resposta.objeto, "valor");
    // An answer without a value removes the old token too. The error carries no status, so it is
    // not a refusal and the projection stays.
    if (!valor || valor->empty()) {
        cofre_->apagar(itemDoJira);
        throw ErroDoPortal("o Portal não devolveu o valor do segredo do Jira");
    }
    guardarNaGeracao(itemDoJira, *valor, esperada);
}

void ProjetoPortal::guardarBitbucket(const std::string& segredo, const std::optional<std::string>& contaNova,
                                     std::uint64_t esperada, std::stop_token parar) {
    const Resposta resposta = buscarSegredo(segredo, itemDoBitbucket, std::move(parar));
    const auto valor = Json::texto(resposta.objeto, "valor");
    // The item is stored as account, line break, value. A line break inside either part would make
    // the split ambiguous, so both are checked before storing.
    if (!valor || valor->empty() || valor->find('\n') != std::string::npos) {
        cofre_->apagar(itemDoBitbucket);
        throw ErroDoPortal("o Portal não devolveu o valor do segredo do Bitbucket");
    }
    std::string conta;
    // A known account is used even when empty, which leads to the default below; the stored item
    // is consulted only after a 304.
    if (contaNova) {
        conta = Texto::aparado(*contaNova);
        if (conta.find('\n') != std::string::npos) {
            cofre_->apagar(itemDoBitbucket);
            throw ErroDoPortal("a conta do segredo do Bitbucket é inválida");
        }
    } else if (const auto guardado = cofre_->obter(itemDoBitbucket)) {
        if (const auto credencial = credencialGuardada(*guardado)) conta = credencial->usuario;
    }
    // This is the user name Bitbucket expects for Git over HTTPS with an access token that belongs
    // to no user.
    if (conta.empty()) conta = "x-token-auth";
    guardarNaGeracao(itemDoBitbucket, conta + "\n" + *valor, esperada);
}

// The gate for the readers below: the file needs a readable time, a "jira" part, this instance's
// project and an age of at most validadeHoras. A file that holds only a failure reason does not
// pass.
std::optional<nlohmann::json> ProjetoPortal::projecaoValida() const noexcept {
    try {
        auto estado = lerArquivo(pasta_);
        if (!estado) return std::nullopt;
        const auto em = Json::texto(*estado, "em");
        const auto quando = em ? Iso8601::ler(*em) : std::nullopt;
        if (!quando || !Json::campo(*estado, "jira") || Json::texto(*estado, "projeto") != projeto_) return std::nullopt;
        if (relogio_->agora() - *quando > std::chrono::hours(validadeHoras)) return std::nullopt;
        return estado;
    } catch (...) {
        return std::nullopt;
    }
}

// Gives the repository as configured, with defaults for a missing remote and base but without
// checking that git can take the values; repositorio does that.
std::optional<ProjetoPortal::Repositorio> ProjetoPortal::repositorioDeclarado() const {
    const auto projecaoLida = projecaoValida();
    if (!projecaoLida) return std::nullopt;
    const json* repo = Json::objeto(*projecaoLida, "repo");
    if (!repo) return std::nullopt;
    auto clone = Json::texto(*repo, "clone");
    if (!clone || clone->empty()) return std::nullopt;
    return Repositorio{.clone = std::move(*clone),
                       .remoto = Json::texto(*repo, "remoto").value_or("origin"),
                       .base = Json::texto(*repo, "base").value_or("main")};
}

std::optional<ProjetoPortal::Repositorio> ProjetoPortal::repositorio() const {
    auto declarado = repositorioDeclarado();
    if (!declarado) return std::nullopt;
    auto r = std::move(*declarado);
    // Values from the Portal reach git's command line: refuse what git could read as an option
    // or another name. The empty remote is handed on as configured; the driver refuses it.
    const bool valido = Git::enderecoValido(r.clone) && (r.remoto.empty() || Git::nomeValido(r.remoto)) && Git::nomeValido(r.base);
    if (!valido) {
        log().aviso("repositório do Portal recusado: {}", Git::semUsuarioNosEnderecos(r.clone));
        return std::nullopt;
    }
    return r;
}

std::optional<ProjetoPortal::Integracoes> ProjetoPortal::integracoes(const std::string& maquina, const std::string& clientId,
                                                                       AjustesDoTeams ajustes) const {
    const auto projecaoLida = projecaoValida();
    if (!projecaoLida) return std::nullopt;
    auto configuracao = ConfiguracaoDoTeams::daProjecao(*projecaoLida, maquina, clientId);
    if (!configuracao) return std::nullopt;
    // SharePoint receives the same Teams object, so it has to be created before the pointer is
    // moved into the result.
    auto teams = std::make_shared<Teams>(std::move(*configuracao), cofre_, rede_, relogio_, std::move(ajustes));
    auto sharepoint = SharePoint::daProjecao(*projecaoLida, teams);
    return Integracoes{std::move(teams), std::move(sharepoint)};
}

}  // namespace zentrivo
