#include "Nucleo/Historico/Banco.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <sqlite3.h>

#include <memory>

namespace zentrivo {

namespace {

constexpr const char* semConexao = "não abriu o banco";

struct Finalizar {
    void operator()(sqlite3_stmt* comando) const noexcept { sqlite3_finalize(comando); }
};
using Comando = std::unique_ptr<sqlite3_stmt, Finalizar>;

Linha linha(sqlite3_stmt* comando) {
    Linha resultado;
    const int colunas = sqlite3_column_count(comando);
    for (int i = 0; i < colunas; ++i) {
        const char* nome = sqlite3_column_name(comando, i);
        Valor valor;
        switch (sqlite3_column_type(comando, i)) {
            case SQLITE_INTEGER: valor = Valor::inteiro(sqlite3_column_int64(comando, i)); break;
            case SQLITE_FLOAT: valor = Valor::real(sqlite3_column_double(comando, i)); break;
            case SQLITE_TEXT: {
                // Text first, then its length: the order SQLite documents as safe. Bytes written
                // from outside may not be UTF-8; they are repaired here, at the boundary.
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(comando, i));
                const int tamanho = sqlite3_column_bytes(comando, i);
                valor = Valor::texto(bytes ? Texto::reparado(std::string_view(bytes, static_cast<std::size_t>(tamanho))) : std::string());
                break;
            }
            default: break;  // NULL and BLOB
        }
        resultado.insert_or_assign(nome ? std::string(nome) : std::string(), std::move(valor));
    }
    return resultado;
}

}  // namespace

Banco::Banco(const std::filesystem::path& caminho) {
    const auto pasta = caminho.parent_path();
    if (!pasta.empty()) std::filesystem::create_directories(pasta);

    sqlite3* conexao = nullptr;
    const int resultado = sqlite3_open_v2(caminho.c_str(), &conexao, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (resultado != SQLITE_OK) {
        std::string texto = conexao ? sqlite3_errmsg(conexao) : semConexao;
        sqlite3_close_v2(conexao);  // the failed handle is closed here, once; it is never kept
        throw ErroDoBanco(std::move(texto));
    }
    conexao_ = conexao;
    sqlite3_busy_timeout(conexao_, 30000);
}

Banco::~Banco() { sqlite3_close_v2(conexao_); }

void Banco::falhar() const { throw ErroDoBanco(conexao_ ? sqlite3_errmsg(conexao_) : semConexao); }

void Banco::executar(const std::string& texto) {
    if (sqlite3_exec(conexao_, texto.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) falhar();
}

std::vector<Linha> Banco::consultar(const std::string& texto, const std::vector<Valor>& valores) {
    sqlite3_stmt* bruto = nullptr;
    const int preparo = sqlite3_prepare_v2(conexao_, texto.c_str(), -1, &bruto, nullptr);
    Comando comando(bruto);
    if (preparo != SQLITE_OK) falhar();
    if (!comando) return {};  // only blanks or comments: nothing to run

    int indice = 1;
    for (const auto& valor : valores) {
        // Bind results are not checked: a value beyond the statement's parameters is refused
        // by SQLite's range check and simply not used.
        sqlite3_stmt* c = comando.get();
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(c, indice, v);
                else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(c, indice, v);
                else if constexpr (std::is_same_v<T, std::string>) sqlite3_bind_text(c, indice, v.c_str(), -1, SQLITE_TRANSIENT);
                else sqlite3_bind_null(c, indice);
            },
            valor.conteudo);
        ++indice;
    }

    std::vector<Linha> linhas;
    for (;;) {
        const int passo = sqlite3_step(comando.get());
        if (passo == SQLITE_ROW) {
            linhas.push_back(linha(comando.get()));
        } else if (passo == SQLITE_DONE) {
            return linhas;
        } else {
            falhar();  // the message is taken before the statement is finalized
        }
    }
}

std::int64_t Banco::alterar(const std::string& texto, const std::vector<Valor>& valores) {
    consultar(texto, valores);
    return sqlite3_changes64(conexao_);
}

std::optional<Instante> Banco::data(std::string_view texto) { return Iso8601::ler(texto); }

void Banco::encerrarTransacao(AoFalhar aoFalhar) noexcept {
    // Some failures (a full disk, an I/O error) already rolled the transaction back.
    if (sqlite3_get_autocommit(conexao_)) return;
    if (aoFalhar == AoFalhar::manter && sqlite3_exec(conexao_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return;
    sqlite3_exec(conexao_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace zentrivo
