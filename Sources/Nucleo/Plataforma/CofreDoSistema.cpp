#include "Nucleo/Plataforma/CofreDoSistema.hpp"

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/BibliotecaTardia.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <utility>

namespace zentrivo {
namespace {

const Logger& registro() { return Registro::canal<"cofre">(); }

// libsecret (and the glib calls its values need), loaded at the store's first use: the
// program's start does not wait for it and its session-bus libraries.
struct FuncoesDoSecret {
    BibliotecaTardia biblioteca{"libsecret-1.so.0"};
#define ZENTRIVO_G(f) ZENTRIVO_FUNCAO_TARDIA(f, f)
    ZENTRIVO_G(secret_service_get_sync);
    ZENTRIVO_G(secret_service_search_sync);
    ZENTRIVO_G(secret_service_store_sync);
    ZENTRIVO_G(secret_service_lookup_sync);
    ZENTRIVO_G(secret_service_clear_sync);
    ZENTRIVO_G(secret_item_set_secret_sync);
    ZENTRIVO_G(secret_value_new);
    ZENTRIVO_G(secret_value_get);
    ZENTRIVO_G(secret_value_unref);
    ZENTRIVO_G(g_error_free);
    ZENTRIVO_G(g_object_unref);
    ZENTRIVO_G(g_hash_table_new);
    ZENTRIVO_G(g_hash_table_insert);
    ZENTRIVO_G(g_hash_table_unref);
    ZENTRIVO_G(g_list_free_full);
    ZENTRIVO_G(g_str_hash);
    ZENTRIVO_G(g_str_equal);
#undef ZENTRIVO_G
};

const FuncoesDoSecret& sec() {
    static const FuncoesDoSecret funcoes;
    return funcoes;
}

// A normal schema (name matched): lookups carry "xdg:schema", so items of other programs that
// happen to have a `service` attribute are never read, replaced or removed.
const SecretSchema* esquemaDoCofre() {
    static const SecretSchema esquema = [] {
        SecretSchema s{};
        s.name = CofreDoSistema::esquema.data();
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &esquema;
}

struct LiberaErro {
    void operator()(GError* e) const { sec().g_error_free(e); }
};
struct LiberaObjeto {
    void operator()(gpointer o) const { sec().g_object_unref(o); }
};
struct LiberaValor {
    void operator()(SecretValue* v) const { sec().secret_value_unref(v); }
};
struct LiberaTabela {
    void operator()(GHashTable* t) const { sec().g_hash_table_unref(t); }
};
struct LiberaItens {
    void operator()(GList* l) const { sec().g_list_free_full(l, sec().g_object_unref); }
};

using ErroG = std::unique_ptr<GError, LiberaErro>;
using Servico = std::unique_ptr<SecretService, LiberaObjeto>;
using Valor = std::unique_ptr<SecretValue, LiberaValor>;
using Atributos = std::unique_ptr<GHashTable, LiberaTabela>;
using Itens = std::unique_ptr<GList, LiberaItens>;

// The strings must outlive the table: it only points at them.
Atributos atributos(std::initializer_list<std::pair<const char*, const std::string*>> pares) {
    Atributos t(sec().g_hash_table_new(sec().g_str_hash, sec().g_str_equal));
    for (const auto& [chave, valor] : pares) {
        sec().g_hash_table_insert(t.get(), const_cast<char*>(chave), const_cast<char*>(valor->c_str()));
    }
    return t;
}

// libsecret keeps one connection per process; each call takes a reference to it.
Servico servico(GError** erro) { return Servico(sec().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, erro)); }

std::string nomeDeLogin() {
    auto usuario = Sistema::usuario();
    return usuario ? std::move(usuario->login) : std::string();
}

ErroDoCofre naoGravou(std::string_view nome, const ErroG& erro) {
    int codigo = erro ? erro->code : -1;
    registro().erro("o cofre não gravou {}: {}", nome, erro ? erro->message : "sem detalhe");
    return ErroDoCofre("o cofre não gravou " + std::string(nome) + " (" + std::to_string(codigo) + ")");
}

}  // namespace

void CofreDoSistema::guardar(std::string_view nome, std::string_view valor) {
    const std::string servicoDoItem = prefixo_ + std::string(nome);
    GError* bruto = nullptr;
    try {
        sec();
    } catch (const Erro& e) {
        registro().erro("{}", e.what());
        throw naoGravou(nome, nullptr);
    }

    Servico s = servico(&bruto);
    ErroG erro(bruto);
    if (!s) throw naoGravou(nome, erro);

    // Copied into non-pageable memory by libsecret and sent over the encrypted session.
    Valor segredo(sec().secret_value_new(valor.empty() ? "" : valor.data(), static_cast<gssize>(valor.size()), "text/plain"));

    auto busca = atributos({{"service", &servicoDoItem}});
    Itens itens(sec().secret_service_search_sync(s.get(), esquemaDoCofre(), busca.get(),
                                                 static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                                 nullptr, &bruto));
    erro.reset(bruto);
    if (erro) throw naoGravou(nome, erro);

    if (!itens) {
        // A new item. Storing attributes equal to an existing item's replaces it, so callers
        // racing to create the same name still leave a single item.
        const std::string conta = nomeDeLogin();
        auto novos = atributos({{"service", &servicoDoItem}, {"account", &conta}});
        // The label is required; it holds the item's service text and never the value.
        if (!sec().secret_service_store_sync(s.get(), esquemaDoCofre(), novos.get(), SECRET_COLLECTION_DEFAULT,
                                             servicoDoItem.c_str(), segredo.get(), nullptr, &bruto)) {
            erro.reset(bruto);
            throw naoGravou(nome, erro);
        }
        return;
    }

    // Existing items keep their account and attributes; only the secret changes.
    for (GList* l = itens.get(); l; l = l->next) {
        if (!sec().secret_item_set_secret_sync(static_cast<SecretItem*>(l->data), segredo.get(), nullptr, &bruto)) {
            erro.reset(bruto);
            throw naoGravou(nome, erro);
        }
    }
}

std::optional<std::string> CofreDoSistema::obter(std::string_view nome) noexcept {
    try {
        const std::string servicoDoItem = prefixo_ + std::string(nome);
        GError* bruto = nullptr;
        Servico s = servico(&bruto);
        ErroG erro(bruto);
        if (!s) {
            registro().depurar("o cofre não respondeu ao ler {}: {}", nome, erro ? erro->message : "sem detalhe");
            return std::nullopt;
        }
        auto busca = atributos({{"service", &servicoDoItem}});
        Valor segredo(sec().secret_service_lookup_sync(s.get(), esquemaDoCofre(), busca.get(), nullptr, &bruto));
        erro.reset(bruto);
        if (erro) registro().depurar("o cofre não leu {}: {}", nome, erro->message);
        if (!segredo) return std::nullopt;
        gsize tamanho = 0;
        const gchar* dados = sec().secret_value_get(segredo.get(), &tamanho);
        if (!dados || tamanho == 0 || !Texto::utf8Valido(std::string_view(dados, tamanho))) return std::nullopt;
        return std::string(dados, tamanho);
    } catch (...) {
        return std::nullopt;
    }
}

void CofreDoSistema::apagar(std::string_view nome) noexcept {
    try {
        const std::string servicoDoItem = prefixo_ + std::string(nome);
        GError* bruto = nullptr;
        Servico s = servico(&bruto);
        ErroG erro(bruto);
        if (!s) return;
        auto busca = atributos({{"service", &servicoDoItem}});
        // Removes every match; "nothing to remove" and failures alike are ignored.
        sec().secret_service_clear_sync(s.get(), esquemaDoCofre(), busca.get(), nullptr, &bruto);
        erro.reset(bruto);
        if (erro) registro().depurar("o cofre não apagou {}: {}", nome, erro->message);
    } catch (...) {
    }
}

}  // namespace zentrivo
