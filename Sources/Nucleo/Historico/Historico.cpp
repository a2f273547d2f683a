#include "Nucleo/Historico/Historico.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <nlohmann/json.hpp>

namespace zentrivo {

namespace {

// Run at every open. Creates only what is missing; there is no schema version and no migration.
constexpr const char* esquema = R"(PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS cards (chave TEXT PRIMARY KEY, titulo TEXT, tipo TEXT, status TEXT, etiquetas TEXT, componentes TEXT, area TEXT, criador TEXT, criado_em TEXT, atualizado_jira TEXT, concluido_em TEXT, aberto INTEGER DEFAULT 1, link TEXT, lido_em TEXT, enviado INTEGER DEFAULT 0, alteracao INTEGER DEFAULT 0, portal TEXT, projeto TEXT);
CREATE TABLE IF NOT EXISTS execucoes (id TEXT PRIMARY KEY, maquina TEXT, chave TEXT, etapa TEXT, papel TEXT, agente TEXT, ferramenta TEXT, modelo TEXT, inicio TEXT, termino TEXT, segundos REAL, custo_usd REAL, tokens_entrada INTEGER, tokens_saida INTEGER, tokens_cache_leitura INTEGER, tokens_cache_escrita INTEGER, turnos INTEGER, situacao TEXT, resultado TEXT, detalhe TEXT, versao TEXT, origem TEXT, enviado INTEGER DEFAULT 0, alteracao INTEGER DEFAULT 0, portal TEXT, projeto TEXT);
CREATE TABLE IF NOT EXISTS movimentos (id TEXT PRIMARY KEY, chave TEXT, de TEXT, para TEXT, em TEXT, autor TEXT, maquina TEXT, enviado INTEGER DEFAULT 0, alteracao INTEGER DEFAULT 0, portal TEXT, projeto TEXT);
CREATE TABLE IF NOT EXISTS meta (nome TEXT PRIMARY KEY, valor TEXT);
CREATE TABLE IF NOT EXISTS saida (id TEXT PRIMARY KEY, rota TEXT, corpo TEXT, criado_em TEXT, enviado_em TEXT, separado TEXT, portal TEXT);
CREATE INDEX IF NOT EXISTS ix_exec_inicio ON execucoes (inicio);
CREATE INDEX IF NOT EXISTS ix_exec_chave ON execucoes (chave);
CREATE INDEX IF NOT EXISTS ix_mov_chave ON movimentos (chave, em);
)";

std::string juntar(const std::vector<std::string>& partes, std::string_view separador) {
    std::string texto;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        if (i) texto += separador;
        texto += partes[i];
    }
    return texto;
}

// A list of names as stored: joined with ", "; an empty list is NULL, so it never clears a value.
Valor lista(const std::vector<std::string>& nomes) { return nomes.empty() ? Valor::nulo() : Valor::texto(juntar(nomes, ", ")); }

std::string textoOuVazio(const Linha& linha, const std::string& nome) { return coluna(linha, nome).comoTexto().value_or(""); }

std::optional<Instante> dataDe(const Valor& valor) {
    const auto texto = valor.comoTexto();
    return texto ? Banco::data(*texto) : std::nullopt;
}

}  // namespace

Historico::Historico(const std::filesystem::path& caminho, Fuso fuso) : banco_(caminho), fuso_(std::move(fuso)) {
    banco_.executar(esquema);
}

std::string Historico::dataTexto(Instante instante) const { return Iso8601::textoLocal(instante, fuso_); }

void Historico::inserir(const std::string& cabeca, const std::vector<std::pair<std::string, Valor>>& pares, const std::string& depois) {
    std::vector<std::string> nomes;
    std::vector<std::string> marcas;
    std::vector<Valor> valores;
    for (const auto& [nome, valor] : pares) {
        nomes.push_back(nome);
        marcas.emplace_back("?");
        valores.push_back(valor);
    }
    banco_.consultar(cabeca + " (" + juntar(nomes, ", ") + ") VALUES (" + juntar(marcas, ", ") + ")" + depois, valores);
}

// --- Runs, cards, moves ---

void Historico::gravar(const Execucao& e) {
    std::lock_guard trava(mutex_);
    const auto detalhe = e.detalhe ? std::optional<std::string>(Texto::primeiros(*e.detalhe, 500)) : std::nullopt;
    inserir("INSERT INTO execucoes",
            {
                {"id", Valor::texto(e.id)},
                {"maquina", Valor::texto(e.maquina)},
                {"chave", Valor::opcional(e.chave)},
                {"etapa", Valor::texto(e.etapa)},
                {"papel", Valor::texto(e.papel)},
                {"agente", Valor::texto(e.agente)},
                {"ferramenta", Valor::texto(e.ferramenta)},
                {"modelo", Valor::opcional(e.modelo)},
                {"inicio", Valor::texto(dataTexto(e.inicio))},
                {"termino", Valor::texto(dataTexto(e.termino))},
                {"segundos", Valor::real(e.segundos)},
                {"custo_usd", Valor::opcional(e.custoUSD)},
                {"tokens_entrada", Valor::inteiro(e.tokensEntrada)},
                {"tokens_saida", Valor::inteiro(e.tokensSaida)},
                {"tokens_cache_leitura", Valor::opcional(e.tokensCacheLeitura)},
                {"tokens_cache_escrita", Valor::opcional(e.tokensCacheEscrita)},
                {"turnos", Valor::inteiro(e.turnos)},
                {"situacao", Valor::texto(e.situacao)},
                {"resultado", Valor::opcional(e.resultado)},
                {"detalhe", Valor::opcional(detalhe)},
                {"versao", Valor::opcional(e.versao)},
                {"origem", Valor::texto(e.origem)},
                {"projeto", Valor::opcional(e.projeto)},
                {"portal", Valor::opcional(e.portal)},
            },
            "");
}

void Historico::resultado(const std::string& resultado, const std::string& execucao) {
    std::lock_guard trava(mutex_);
    banco_.consultar("UPDATE execucoes SET resultado = ?, enviado = 0, alteracao = alteracao + 1 WHERE id = ?",
                     {Valor::texto(Texto::primeiros(resultado, 300)), Valor::texto(execucao)});
}

void Historico::gravar(const Card& c) {
    std::lock_guard trava(mutex_);
    const auto aberto = c.aberto();
    const std::vector<std::pair<std::string, Valor>> candidatos{
        {"chave", Valor::texto(c.chave)},
        {"titulo", Valor::opcional(c.titulo)},
        {"tipo", Valor::opcional(c.tipo)},
        {"status", Valor::opcional(c.status)},
        {"etiquetas", lista(c.etiquetas)},
        {"componentes", lista(c.componentes)},
        {"area", Valor::opcional(c.area)},
        {"criador", Valor::opcional(c.criador)},
        {"criado_em", Valor::opcional(c.criadoEm)},
        {"atualizado_jira", Valor::opcional(c.atualizadoJira)},
        {"concluido_em", Valor::opcional(c.concluidoEm)},
        {"aberto", aberto ? Valor::inteiro(*aberto ? 1 : 0) : Valor::nulo()},
        {"link", Valor::opcional(c.link)},
        {"lido_em", c.lidoEm ? Valor::texto(dataTexto(*c.lidoEm)) : Valor::nulo()},
        {"projeto", Valor::opcional(c.projeto)},
        {"portal", Valor::opcional(c.portal)},
    };
    std::vector<std::pair<std::string, Valor>> pares;
    std::vector<std::string> atualizacao;
    for (const auto& par : candidatos) {
        if (par.second.ehNulo()) continue;
        pares.push_back(par);
        // The key and the Portal a row was stamped with never change.
        if (par.first != "chave" && par.first != "portal") atualizacao.push_back(par.first + " = excluded." + par.first);
    }
    atualizacao.emplace_back("enviado = 0");
    atualizacao.emplace_back("alteracao = cards.alteracao + 1");
    inserir("INSERT INTO cards", pares, " ON CONFLICT(chave) DO UPDATE SET " + juntar(atualizacao, ", "));
}

void Historico::gravar(const Movimento& m) {
    std::lock_guard trava(mutex_);
    inserir("INSERT OR IGNORE INTO movimentos",
            {
                {"id", Valor::texto(m.id)},
                {"chave", Valor::texto(m.chave)},
                {"de", Valor::opcional(m.de)},
                {"para", Valor::opcional(m.para)},
                {"em", Valor::texto(dataTexto(m.em))},
                {"autor", Valor::opcional(m.autor)},
                {"maquina", Valor::opcional(m.maquina)},
                {"projeto", Valor::opcional(m.projeto)},
                {"portal", Valor::opcional(m.portal)},
            },
            "");
}

std::vector<Execucao> Historico::execucoes(std::optional<Instante> desde) {
    std::lock_guard trava(mutex_);
    std::string comando = "SELECT * FROM execucoes";
    std::vector<Valor> valores;
    if (desde) {
        // Compared as text: rows written in another offset sort by their own text.
        comando += " WHERE inicio >= ?";
        valores.push_back(Valor::texto(dataTexto(*desde)));
    }
    comando += " ORDER BY inicio";
    std::vector<Execucao> lidas;
    for (const auto& linha : banco_.consultar(comando, valores)) {
        if (auto e = execucao(linha)) lidas.push_back(std::move(*e));
    }
    return lidas;
}

std::vector<Card> Historico::cards() {
    std::lock_guard trava(mutex_);
    std::vector<Card> lidos;
    for (const auto& linha : banco_.consultar("SELECT * FROM cards ORDER BY chave")) lidos.push_back(card(linha));
    return lidos;
}

std::vector<Movimento> Historico::movimentos(const std::string& chave) {
    std::lock_guard trava(mutex_);
    std::vector<Movimento> lidos;
    for (const auto& linha : banco_.consultar("SELECT * FROM movimentos WHERE chave = ? ORDER BY em", {Valor::texto(chave)})) {
        if (auto m = movimento(linha)) lidos.push_back(std::move(*m));
    }
    return lidos;
}

// --- Row readers ---

std::optional<Execucao> Historico::execucao(const Linha& linha) {
    const auto id = coluna(linha, "id").comoTexto();
    const auto inicio = dataDe(coluna(linha, "inicio"));
    const auto termino = dataDe(coluna(linha, "termino"));
    if (!id || !inicio || !termino) return std::nullopt;
    Execucao e;
    e.id = *id;
    e.maquina = textoOuVazio(linha, "maquina");
    e.chave = coluna(linha, "chave").comoTexto();
    e.etapa = textoOuVazio(linha, "etapa");
    e.papel = textoOuVazio(linha, "papel");
    e.agente = textoOuVazio(linha, "agente");
    e.ferramenta = textoOuVazio(linha, "ferramenta");
    e.modelo = coluna(linha, "modelo").comoTexto();
    e.inicio = *inicio;
    e.termino = *termino;
    e.segundos = coluna(linha, "segundos").comoReal().value_or(0);
    e.custoUSD = coluna(linha, "custo_usd").comoReal();
    e.tokensEntrada = coluna(linha, "tokens_entrada").comoInteiro().value_or(0);
    e.tokensSaida = coluna(linha, "tokens_saida").comoInteiro().value_or(0);
    e.tokensCacheLeitura = coluna(linha, "tokens_cache_leitura").comoInteiro();
    e.tokensCacheEscrita = coluna(linha, "tokens_cache_escrita").comoInteiro();
    e.turnos = coluna(linha, "turnos").comoInteiro().value_or(0);
    e.situacao = textoOuVazio(linha, "situacao");
    e.resultado = coluna(linha, "resultado").comoTexto();
    e.detalhe = coluna(linha, "detalhe").comoTexto();
    e.versao = coluna(linha, "versao").comoTexto();
    e.origem = textoOuVazio(linha, "origem");
    e.projeto = coluna(linha, "projeto").comoTexto();
    e.portal = coluna(linha, "portal").comoTexto();
    return e;
}

Card Historico::card(const Linha& linha) {
    Card c;
    c.chave = textoOuVazio(linha, "chave");
    c.titulo = coluna(linha, "titulo").comoTexto();
    c.tipo = coluna(linha, "tipo").comoTexto();
    c.status = coluna(linha, "status").comoTexto();
    c.etiquetas = itens(coluna(linha, "etiquetas"));
    c.componentes = itens(coluna(linha, "componentes"));
    c.area = coluna(linha, "area").comoTexto();
    c.criador = coluna(linha, "criador").comoTexto();
    c.criadoEm = coluna(linha, "criado_em").comoTexto();
    c.atualizadoJira = coluna(linha, "atualizado_jira").comoTexto();
    c.concluidoEm = coluna(linha, "concluido_em").comoTexto();
    c.link = coluna(linha, "link").comoTexto();
    c.lidoEm = dataDe(coluna(linha, "lido_em"));
    c.projeto = coluna(linha, "projeto").comoTexto();
    c.portal = coluna(linha, "portal").comoTexto();
    return c;
}

std::optional<Movimento> Historico::movimento(const Linha& linha) {
    const auto id = coluna(linha, "id").comoTexto();
    const auto chave = coluna(linha, "chave").comoTexto();
    const auto em = dataDe(coluna(linha, "em"));
    if (!id || !chave || !em) return std::nullopt;
    return Movimento{
        .id = *id,
        .chave = *chave,
        .de = coluna(linha, "de").comoTexto(),
        .para = coluna(linha, "para").comoTexto(),
        .em = *em,
        .autor = coluna(linha, "autor").comoTexto(),
        .maquina = coluna(linha, "maquina").comoTexto(),
        .projeto = coluna(linha, "projeto").comoTexto(),
        .portal = coluna(linha, "portal").comoTexto(),
    };
}

std::vector<std::string> Historico::itens(const Valor& valor) {
    const auto texto = valor.comoTexto();
    if (!texto) return {};
    std::vector<std::string> nomes;
    std::size_t inicio = 0;
    while (inicio <= texto->size()) {
        auto fim = texto->find(',', inicio);
        if (fim == std::string::npos) fim = texto->size();
        // Empty pieces are dropped before trimming: a piece of blanks stays, as an empty name.
        if (fim > inicio) nomes.push_back(Texto::aparado(std::string_view(*texto).substr(inicio, fim - inicio), Texto::Espacos::semQuebras));
        inicio = fim + 1;
    }
    return nomes;
}

// --- Key/value ---

std::optional<std::string> Historico::lerMeta(const std::string& nome) {
    const auto linhas = banco_.consultar("SELECT valor FROM meta WHERE nome = ?", {Valor::texto(nome)});
    if (linhas.empty()) return std::nullopt;
    return coluna(linhas.front(), "valor").comoTexto();
}

void Historico::gravarMeta(const std::string& nome, const std::string& valor) {
    banco_.consultar("INSERT OR REPLACE INTO meta (nome, valor) VALUES (?, ?)", {Valor::texto(nome), Valor::texto(valor)});
}

std::optional<std::string> Historico::meta(const std::string& nome) {
    std::lock_guard trava(mutex_);
    return lerMeta(nome);
}

void Historico::meta(const std::string& nome, const std::string& valor) {
    std::lock_guard trava(mutex_);
    gravarMeta(nome, valor);
}

std::string Historico::mesclarMeta(const std::string& nome, std::string_view dados) {
    std::lock_guard trava(mutex_);
    const auto guardado = lerMeta(nome);
    auto base = guardado ? Json::objetoOuVazio(*guardado) : nlohmann::json::object();
    // Parsed before anything is written: bad data (or a bare scalar) throws here.
    auto mudanca = Json::lerEstrito(dados);
    if (mudanca.is_object()) {
        // Shallow: a nested object replaces the stored one whole, and a null is kept as a value.
        // Moved, never copied: copying a deeply nested value recurses once per level.
        for (auto item = mudanca.begin(); item != mudanca.end(); ++item) base[item.key()] = std::move(item.value());
    }
    auto texto = Json::escrever(base, Json::Barras::escapadas);
    gravarMeta(nome, texto);
    return texto;
}

}  // namespace zentrivo
