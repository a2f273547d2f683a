/*
 * Turns the Portal's project document into the projection the machine works from, and handles the
 * JSON object stored in a folder. The selection helpers return pointers into the document, so it
 * must stay alive and unchanged while projecao runs. Reading the stored file answers nothing on
 * failure, while projecao throws ErroDoPortal for an unsupported format. esquecer removes the
 * stored file and two vault items and raises a counter per folder, which geracao reads under the
 * same lock.
 */
#include "Nucleo/Maquina/ProjetoPortal.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Maquina/ErroDoPortal.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace zentrivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Guards the map behind geracoes(); hold it for as long as the reference or an iterator into the
// map is in use.
std::mutex travaDaGeracao;
std::map<std::string, std::uint64_t>& geracoes() {
    static auto* mapa = new std::map<std::string, std::uint64_t>();  // outlives every caller
    return *mapa;
}

// Absent gives none; any JSON number gives its whole part (booleans and texts give none).
std::optional<std::int64_t> inteiro(const json* valor) {
    if (!valor) return std::nullopt;
    if (valor->is_number_integer()) return valor->get<std::int64_t>();
    if (valor->is_number_unsigned()) {
        const auto n = valor->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (valor->is_number_float()) {
        // The fraction is cut towards zero, so 1.9 gives 1 and -1.9 gives -1. The limits lie just
        // inside the 64-bit range, because casting a double beyond it is undefined; NaN and
        // infinity are refused as well.
        const double parte = std::trunc(valor->get<double>());
        if (!std::isfinite(parte) || parte < -9.2e18 || parte > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(parte);
    }
    return std::nullopt;
}

// The elements that are objects, in order; nothing for an absent value or one of another kind.
std::vector<const json*> lista(const json* valor) {
    // The pointers refer to elements of the array itself, so they dangle once the document is
    // changed or destroyed. Never pass a temporary.
    std::vector<const json*> saida;
    if (!valor || !valor->is_array()) return saida;
    for (const auto& elemento : *valor)
        if (elemento.is_object()) saida.push_back(&elemento);
    return saida;
}

// Keeps the text elements in order and drops the others; an absent value or one that is not an
// array gives an empty array, never null.
json textos(const json* valor) {
    json saida = json::array();
    if (!valor || !valor->is_array()) return saida;
    for (const auto& elemento : *valor)
        if (elemento.is_string()) saida.push_back(elemento);
    return saida;
}

// An identifier the Portal may send as a number or a text, compared as text.
std::optional<std::string> id(const json* objeto, std::string_view chave) {
    if (!objeto) return std::nullopt;
    const json* valor = Json::campo(*objeto, chave);
    if (!valor) return std::nullopt;
    if (valor->is_string()) return valor->get<std::string>();
    // Numbers are written out as JSON, so an id sent as 7 in one place matches "7" in another.
    if (valor->is_number()) return Json::escrever(*valor, Json::Barras::simples);
    return std::nullopt;
}

// Gives an explicit null for a missing object or key, so the projection keeps the key whatever the
// Portal left out.
json copiaOuNulo(const json* objeto, std::string_view chave) {
    if (!objeto) return nullptr;
    const json* valor = Json::campo(*objeto, chave);
    return valor ? *valor : json(nullptr);
}

// A missing key never matches, not even against an empty expected text.
bool textoIgual(const json& objeto, std::string_view chave, std::string_view esperado) {
    const auto valor = Json::texto(objeto, chave);
    return valor && *valor == esperado;
}

// Machine match first, then the API-token kind; equal ranks keep the Portal's order.
const json* melhorSegredo(std::vector<const json*> candidatos, const std::optional<std::string>& maquina) {
    auto posto = [&](const json* s) {
        // The pair compares machine first. For machine 7, a secret of that machine with another
        // purpose ranks (0,1) and beats an API token of a different machine at (1,0). With no
        // machine id in the document, the first number is 1 for all and only the kind decides.
        const int a = (maquina && id(s, "maquinaid") == maquina) ? 0 : 1;
        const int b = textoIgual(*s, "finalidade", "tokenapi") ? 0 : 1;
        return std::pair{a, b};
    };
    // The sort must be stable, since equal ranks are settled by the order in the document.
    std::stable_sort(candidatos.begin(), candidatos.end(), [&](const json* x, const json* y) { return posto(x) < posto(y); });
    return candidatos.empty() ? nullptr : candidatos.front();
}

// Finds the secret for the tracker connection, or null when none fits. Both the provider and the
// connection purpose must match exactly, unlike segredoDoBitbucket, which tolerates a missing
// purpose.
const json* segredoDoJira(const json& documento) {
    const json* rastreador = Json::objeto(documento, "rastreador");
    const json* conexao = rastreador ? Json::objeto(*rastreador, "conexao") : nullptr;
    const auto conexaoId = id(conexao, "id");
    const auto maquina = id(Json::objeto(documento, "maquina"), "id");
    std::vector<const json*> candidatos;
    for (const json* s : lista(Json::campo(documento, "segredos"))) {
        if (!textoIgual(*s, "provedor", "jira") || !textoIgual(*s, "finalidadeconexao", "rastreador")) continue;
        // Filters by connection only when the document gives that connection an id. Once it does,
        // a secret without a "conexaoid" is left out too, because an empty optional differs from
        // any id.
        if (conexaoId && id(s, "conexaoid") != conexaoId) continue;
        candidatos.push_back(s);
    }
    return melhorSegredo(std::move(candidatos), maquina);
}

const json* segredoDoBitbucket(const json& documento) {
    const auto maquina = id(Json::objeto(documento, "maquina"), "id");
    std::vector<const json*> candidatos;
    for (const json* s : lista(Json::campo(documento, "segredos"))) {
        if (!textoIgual(*s, "provedor", "bitbucket")) continue;
        const auto finalidade = Json::texto(*s, "finalidadeconexao");
        // A missing or empty purpose still counts as a repository secret; only a different, stated
        // purpose excludes it.
        if (finalidade && !finalidade->empty() && *finalidade != "repositorio") continue;
        candidatos.push_back(s);
    }
    return melhorSegredo(std::move(candidatos), maquina);
}

// Pairs each stage code in the document with the key it gets in the "jira" section. A stage not
// listed here is read but never reaches the projection. The array size must grow with the list.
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

// The allow-list for the "parametros" section: projecao drops a code that is not here, so a new
// parameter has to be added before the machine can see it.
constexpr std::array<std::string_view, 11> parametrosConhecidos{
    "fuso",          "ciclomaxanalises",   "ciclointervalomin",  "ciclomaxrevisoes",   "executorespausapadraomin",
    "consumointervalomin", "consumoclaudeconsulta", "consumogrokcobranca", "reservavalidademin", "logsmanterdias",
    "manutencaohora",
};

// Binary mode keeps the bytes as stored. A file that cannot be opened gives nothing, while an
// empty one gives empty text.
std::optional<std::string> lerTexto(const fs::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) return std::nullopt;
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    if (entrada.bad()) return std::nullopt;
    return conteudo.str();
}

}  // namespace

// A missing file, broken JSON and a value that is not an object all end as nothing, so callers
// cannot tell them apart. The catch keeps exceptions, such as a failed allocation, from crossing
// noexcept and ending the program.
std::optional<nlohmann::json> ProjetoPortal::lerArquivo(const fs::path& pasta) noexcept {
    try {
        const auto texto = lerTexto(pasta / arquivo);
        if (!texto) return std::nullopt;
        auto documento = Json::ler(*texto);
        if (!documento || !documento->is_object()) return std::nullopt;
        return documento;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> ProjetoPortal::projetoAtual(const fs::path& pasta) noexcept {
    try {
        const auto documento = lerArquivo(pasta);
        if (!documento) return std::nullopt;
        auto projeto = Json::texto(*documento, "projeto");
        // An empty project text counts as no project.
        if (!projeto || projeto->empty()) return std::nullopt;
        return projeto;
    } catch (...) {
        return std::nullopt;
    }
}

void ProjetoPortal::esquecer(const fs::path& pasta, Cofre& cofre) noexcept {
    try {
        std::lock_guard trava(travaDaGeracao);
        // The count rises before anything is deleted, so whoever compares geracao values sees the
        // change even while the removal is still under way. The key is the path text as given, so
        // one folder must be spelled the same way everywhere. A failure here is swallowed so that
        // the deletions below still run.
        ++geracoes()[pasta.string()];
    } catch (...) {
    }
    cofre.apagar(itemDoJira);
    cofre.apagar(itemDoBitbucket);
    std::error_code erro;
    // The error code form does not throw for filesystem errors, and a file that is already gone is
    // not an error.
    fs::remove(pasta / arquivo, erro);
}

// Starts at 0 for a folder never forgotten in this process and rises by one with each esquecer.
// The counts live in memory only, so compare values taken within the same run.
std::uint64_t ProjetoPortal::geracao(const fs::path& pasta) {
    std::lock_guard trava(travaDaGeracao);
    const auto achado = geracoes().find(pasta.string());
    return achado == geracoes().end() ? 0 : achado->second;
}

void ProjetoPortal::gravar(const fs::path& destino, const nlohmann::json& objeto) {
    fs::path pasta = destino.parent_path();
    // The folder is made private before the file is written into it; a destination without a
    // parent part uses the current folder as it is.
    if (!pasta.empty()) Arquivos::garantirPastaPrivada(pasta);
    Arquivos::gravarAtomico(destino, Json::escreverIndentado(objeto, Json::Barras::simples));
}

nlohmann::json ProjetoPortal::projecao(const nlohmann::json& documento) {
    // A missing version is refused as well, since an empty optional differs from 1. The check
    // comes first so that nothing is read from a layout this code does not know.
    if (inteiro(Json::campo(documento, "versaoformato")) != 1)
        throw ErroDoPortal("formato da configuração do Portal não suportado (versaoformato diferente de 1)");

    // Stands in for a missing tracker, so the lookups below find nothing and the other sections
    // are still built. It is static because rastreador keeps a reference to it.
    static const json vazio = json::object();
    const json* rastreadorLido = Json::objeto(documento, "rastreador");
    const json& rastreador = rastreadorLido ? *rastreadorLido : vazio;

    std::map<std::string, std::string> status;
    for (const json* s : lista(Json::campo(rastreador, "status"))) {
        auto etapa = Json::texto(*s, "etapa");
        auto nome = Json::texto(*s, "nomestatus");
        // When a stage appears twice the later entry wins; labels below follow the same rule.
        if (etapa && nome) status[*etapa] = *nome;
    }
    std::map<std::string, std::string> etiquetas;
    for (const json* e : lista(Json::campo(rastreador, "etiquetas"))) {
        auto finalidade = Json::texto(*e, "finalidade");
        auto etiqueta = Json::texto(*e, "etiqueta");
        if (finalidade && etiqueta) etiquetas[*finalidade] = *etiqueta;
    }
    const json* segredoJira = segredoDoJira(documento);

    json jira = json::object();
    jira["tipos_fora_da_fila"] = textos(Json::campo(rastreador, "tiposignorados"));
    json areas = json::array();
    for (const json* a : lista(Json::campo(documento, "areas")))
        if (auto nome = Json::texto(*a, "nome")) areas.push_back(*nome);
    jira["areas_com_dono"] = std::move(areas);
    if (const json* conexao = Json::objeto(rastreador, "conexao"))
        if (auto site = Json::texto(*conexao, "urlbase")) jira["site"] = *site;
    // In this section an absent value leaves its key out, whereas repo, sharepoint and teams carry
    // null. Readers must handle both forms.
    if (auto chave = Json::texto(rastreador, "chaveexterna")) jira["projeto"] = *chave;
    if (segredoJira)
        if (auto conta = Json::texto(*segredoJira, "conta")) jira["usuario"] = *conta;
    if (auto ux = etiquetas.find("ux"); ux != etiquetas.end()) jira["etiqueta_ux"] = ux->second;
    for (const auto& [etapa, chave] : etapas)
        if (auto achado = status.find(std::string(etapa)); achado != status.end()) jira[std::string(chave)] = achado->second;

    json repo = json::object();
    // Only the first repository is used. With none, "repo" stays an empty object, without even
    // null keys.
    if (const auto repositorios = lista(Json::campo(documento, "repositorios")); !repositorios.empty()) {
        const json* primeiro = repositorios.front();
        repo = {{"remoto", copiaOuNulo(primeiro, "remoto")},
                {"base", copiaOuNulo(primeiro, "branchbase")},
                {"clone", copiaOuNulo(primeiro, "urlclone")}};
    }

    const auto armazenamento = lista(Json::campo(documento, "armazenamento"));
    const json* area = armazenamento.empty() ? nullptr : armazenamento.front();
    // The folder used when the storage area is missing or names no folder, or an empty one.
    std::string pastaDoSharePoint = "agentes";
    if (area)
        if (auto p = Json::texto(*area, "pasta"); p && !p->empty()) pastaDoSharePoint = *p;
    json sharepoint = {{"ativo", area != nullptr}, {"drive_id", copiaOuNulo(area, "driveid")}, {"pasta", pastaDoSharePoint}};

    const auto canais = lista(Json::campo(documento, "canais"));
    std::map<std::string, const json*> porFinalidade;
    // The last channel of a purpose wins. The map holds pointers into documento, not copies.
    for (const json* c : canais)
        if (auto finalidade = Json::texto(*c, "finalidade")) porFinalidade[*finalidade] = c;
    // The tenant comes from the first channel's connection alone, even if that channel has no
    // purpose; later channels are not consulted.
    const json* organizacao = canais.empty() ? nullptr : Json::objeto(*canais.front(), "conexao");
    auto entradaDoCanal = [&](const std::string& finalidade) {
        const auto achado = porFinalidade.find(finalidade);
        const json* canal = achado == porFinalidade.end() ? nullptr : achado->second;
        return json{{"nome", copiaOuNulo(canal, "nome")}, {"id", copiaOuNulo(canal, "idexterno")}};
    };
    // Any channel with a purpose makes this active, even one that is neither "agentes" nor "fila";
    // those two entries then exist with null name and id.
    json teams = {{"ativo", !porFinalidade.empty()},
                  {"tenant_id", copiaOuNulo(organizacao, "organizacao")},
                  {"canais", {{"agentes", entradaDoCanal("agentes")}, {"fila", entradaDoCanal("fila")}}}};

    json aprovadores = json::array();
    json validadores = json::array();
    for (const json* p : lista(Json::campo(documento, "pessoas"))) {
        const std::string papel = Json::texto(*p, "papel").value_or("");
        // Roles other than these two yield null and the person is skipped. One person listed under
        // both roles in two entries lands in both lists.
        json* destino = papel == "aprovador" ? &aprovadores : papel == "validadortela" ? &validadores : nullptr;
        if (!destino) continue;
        std::string email;
        if (auto lido = Json::texto(*p, "email")) email = Texto::minusculas(Texto::aparado(*lido));
        // A person without an email keeps an entry with null there, since the Microsoft id may
        // still identify them.
        destino->push_back({{"email", email.empty() ? json(nullptr) : json(email)}, {"id", copiaOuNulo(p, "microsoftoid")}});
    }

    json parametros = json::object();
    for (const json* p : lista(Json::campo(documento, "parametros"))) {
        auto codigo = Json::texto(*p, "codigo");
        if (!codigo || std::find(parametrosConhecidos.begin(), parametrosConhecidos.end(), *codigo) == parametrosConhecidos.end())
            continue;
        const json* valor = Json::campo(*p, "valor");
        // A null value is treated as not set, so the key is left out. A repeated code takes its
        // last value that is not null, and the value keeps its JSON type.
        if (valor && !valor->is_null()) parametros[*codigo] = *valor;
    }

    json resultado = {{"jira", std::move(jira)},       {"repo", std::move(repo)},
                      {"teams", std::move(teams)},     {"parametros", std::move(parametros)},
                      {"sharepoint", std::move(sharepoint)}, {"aprovadores", std::move(aprovadores)},
                      {"validadores", std::move(validadores)}};
    // Only the secret's id enters the projection. Without a matching secret the key is absent, not
    // null.
    if (segredoJira)
        if (auto idJira = Json::texto(*segredoJira, "id")) resultado["segredo_jira"] = *idJira;
    if (const json* bitbucket = segredoDoBitbucket(documento))
        if (auto idBitbucket = Json::texto(*bitbucket, "id")) resultado["segredo_bitbucket"] = *idBitbucket;
    return resultado;
}

}  // namespace zentrivo
