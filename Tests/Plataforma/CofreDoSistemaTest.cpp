#include <gtest/gtest.h>

#include "Apoio/Filho.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Plataforma/CofreDoSistema.hpp"

#include <libsecret/secret.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// These tests use the real Secret Service of the throwaway keyring that scripts/com-chaveiro
// starts. Each test stores under a prefix of its own, so tests running side by side never meet.

namespace zentrivo {
namespace {

constexpr const char* marcaDoChaveiro = "ZENTRIVO_CHAVEIRO_DE_TESTE";
// Set in the child process a test starts to run itself again in a setting of its own.
constexpr const char* marcaDoFilho = "ZENTRIVO_COFRE_TESTE_FILHO";

SecretSchema esquemaChamado(const char* nome) {
    SecretSchema s{};
    s.name = nome;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
}
// The store's own schema, and one of another program that also uses a `service` attribute.
const SecretSchema nosso = esquemaChamado(CofreDoSistema::esquema.data());
const SecretSchema alheio = esquemaChamado("teste.OutroPrograma");

SecretService* servico() {
    static SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    return s;
}

std::string mensagemDe(GError* e) {
    std::string m = e ? e->message : "";
    if (e) g_error_free(e);
    return m;
}

// Why the test keyring cannot be used, or empty when its default collection is there, unlocked.
std::string problemaDoChaveiro() {
    if (!servico()) return "nenhum Secret Service respondeu";
    GError* e = nullptr;
    SecretCollection* c = secret_collection_for_alias_sync(servico(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                           nullptr, &e);
    if (!c) return "sem coleção padrão: " + mensagemDe(e);
    bool trancada = secret_collection_get_locked(c);
    g_object_unref(c);
    return trancada ? "a coleção padrão está trancada" : "";
}

GHashTable* atributos(const std::map<std::string, std::string>& pares) {
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (const auto& [k, v] : pares) g_hash_table_insert(t, g_strdup(k.c_str()), g_strdup(v.c_str()));
    return t;
}

// Stores an item directly, as another client of the same keyring would.
void semear(const SecretSchema& esquema, const std::string& servicoDoItem, const std::string& conta,
            const std::string& valor) {
    GHashTable* attrs = atributos({{"service", servicoDoItem}, {"account", conta}});
    SecretValue* v = secret_value_new(valor.data(), static_cast<gssize>(valor.size()), "text/plain");
    GError* e = nullptr;
    bool ok = secret_service_store_sync(servico(), &esquema, attrs, SECRET_COLLECTION_DEFAULT, servicoDoItem.c_str(), v,
                                        nullptr, &e);
    secret_value_unref(v);
    g_hash_table_unref(attrs);
    ASSERT_TRUE(ok) << mensagemDe(e);
}

struct ItemVisto {
    std::string rotulo;
    std::map<std::string, std::string> atributos;
};

std::vector<ItemVisto> itens(const SecretSchema& esquema, const std::string& servicoDoItem) {
    GHashTable* attrs = atributos({{"service", servicoDoItem}});
    GError* e = nullptr;
    GList* achados = secret_service_search_sync(servico(), &esquema, attrs, SECRET_SEARCH_ALL, nullptr, &e);
    g_hash_table_unref(attrs);
    EXPECT_EQ(mensagemDe(e), "");
    std::vector<ItemVisto> r;
    for (GList* l = achados; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        ItemVisto visto;
        gchar* rotulo = secret_item_get_label(item);
        visto.rotulo = rotulo ? rotulo : "";
        g_free(rotulo);
        GHashTable* a = secret_item_get_attributes(item);
        GHashTableIter it;
        gpointer k, v;
        g_hash_table_iter_init(&it, a);
        while (g_hash_table_iter_next(&it, &k, &v)) visto.atributos[static_cast<char*>(k)] = static_cast<char*>(v);
        g_hash_table_unref(a);
        r.push_back(std::move(visto));
    }
    g_list_free_full(achados, g_object_unref);
    return r;
}

std::optional<std::string> lerAlheio(const std::string& servicoDoItem) {
    GHashTable* attrs = atributos({{"service", servicoDoItem}});
    SecretValue* v = secret_service_lookup_sync(servico(), &alheio, attrs, nullptr, nullptr);
    g_hash_table_unref(attrs);
    if (!v) return std::nullopt;
    gsize n = 0;
    const gchar* dados = secret_value_get(v, &n);
    std::string texto(dados, n);
    secret_value_unref(v);
    return texto;
}

std::string nomeDeLogin() {
    passwd* p = getpwuid(getuid());
    return p ? p->pw_name : "";
}

// obter on a thread, so that a call that hangs fails the test instead of hanging it.
std::optional<std::optional<std::string>> obterComPrazo(std::shared_ptr<CofreDoSistema> cofre, const std::string& nome) {
    auto promessa = std::make_shared<std::promise<std::optional<std::string>>>();
    auto futuro = promessa->get_future();
    std::thread([cofre, nome, promessa] { promessa->set_value(cofre->obter(nome)); }).detach();
    if (futuro.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return futuro.get();
}

void esperarErroDeGravacao(CofreDoSistema& cofre, const std::string& nome, const std::string& valor) {
    try {
        cofre.guardar(nome, valor);
        ADD_FAILURE() << "guardar de " << nome << " não falhou";
    } catch (const ErroDoCofre& e) {
        const std::string inicio = "o cofre não gravou " + nome + " (";
        const std::string& frase = e.description();
        ASSERT_EQ(frase.rfind(inicio, 0), 0u) << frase;
        ASSERT_EQ(frase.back(), ')') << frase;
        std::string codigo = frase.substr(inicio.size(), frase.size() - inicio.size() - 1);
        EXPECT_FALSE(codigo.empty());
        EXPECT_EQ(codigo.find_first_not_of("-0123456789"), std::string::npos) << frase;
        EXPECT_EQ(frase.find(valor), std::string::npos);
    }
}

std::map<std::string, std::string> ambienteAtual() {
    std::map<std::string, std::string> ambiente;
    for (char** e = environ; *e; ++e) {
        std::string par = *e;
        auto igual = par.find('=');
        if (igual != std::string::npos) ambiente[par.substr(0, igual)] = par.substr(igual + 1);
    }
    return ambiente;
}

// Runs the current test again in a child process (after `antes`, a wrapper command, if any)
// and expects it to pass there.
void rodarDeNovoEmFilho(std::vector<std::string> antes, const std::map<std::string, std::string>& ambiente) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    antes.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    antes.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
    auto r = teste::rodarFilho(antes, ambiente);
    EXPECT_EQ(r.status, 0) << r.saida << r.erro;
    EXPECT_NE(r.saida.find("[  PASSED  ] 1 test."), std::string::npos) << r.saida << r.erro;
}

// Nothing fell back to a file: no file under `raiz` holds `segredo`.
void esperarNenhumArquivoCom(const std::filesystem::path& raiz, const std::string& segredo) {
    std::error_code erro;
    for (std::filesystem::recursive_directory_iterator it(raiz, erro), fim; !erro && it != fim; it.increment(erro)) {
        if (!it->is_regular_file(erro)) continue;
        std::ifstream arquivo(it->path(), std::ios::binary);
        std::stringstream conteudo;
        conteudo << arquivo.rdbuf();
        EXPECT_EQ(conteudo.str().find(segredo), std::string::npos) << it->path();
    }
    EXPECT_FALSE(erro) << erro.message();
}

class CofreDoSistemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(marcaDoChaveiro)) {
            GTEST_SKIP() << "roda só dentro de scripts/com-chaveiro, longe do chaveiro de uma pessoa";
        }
        // Inside the wrapper a keyring that does not answer is a failure, never a skip.
        ASSERT_EQ(problemaDoChaveiro(), "");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        prefixo = "teste-" + std::to_string(getpid()) + "-" + info->name() + "-";
    }

    std::string prefixo;
};

TEST_F(CofreDoSistemaTest, CreatesWithTheLoginAccountAndReplacesKeepingOneItemAndItsAccount) {
    CofreDoSistema cofre(prefixo);
    cofre.guardar("novo", "primeiro");
    cofre.guardar("novo", "segundo");
    auto vistos = itens(nosso, prefixo + "novo");
    ASSERT_EQ(vistos.size(), 1u);
    const std::map<std::string, std::string> esperados = {
        {"service", prefixo + "novo"}, {"account", nomeDeLogin()}, {"xdg:schema", std::string(CofreDoSistema::esquema)}};
    EXPECT_EQ(vistos[0].atributos, esperados);
    EXPECT_EQ(vistos[0].rotulo, prefixo + "novo");
    EXPECT_EQ(cofre.obter("novo"), "segundo");

    // An item made elsewhere under another account is matched by its service alone.
    semear(nosso, prefixo + "antigo", "outra-conta", "de antes");
    EXPECT_EQ(cofre.obter("antigo"), "de antes");
    cofre.guardar("antigo", "de agora");
    vistos = itens(nosso, prefixo + "antigo");
    ASSERT_EQ(vistos.size(), 1u);
    EXPECT_EQ(vistos[0].atributos["account"], "outra-conta");
    EXPECT_EQ(cofre.obter("antigo"), "de agora");
}

TEST_F(CofreDoSistemaTest, ReadsBackOnlyNonEmptyValidUtf8) {
    struct Caso {
        std::string valor;
        std::optional<std::string> lido;
    };
    const std::vector<Caso> casos = {
        {"segundo-ção ✓ 日本", "segundo-ção ✓ 日本"},
        {"conta\nsenha", "conta\nsenha"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", std::nullopt},
        {"\xff\xfe", std::nullopt},
        {"\xed\xa0\x80", std::nullopt},  // a UTF-16 surrogate
        {"ab\xc3", std::nullopt},        // cut in the middle of a character
    };
    CofreDoSistema cofre(prefixo);
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const std::string nome = "caso-" + std::to_string(i);
        cofre.guardar(nome, casos[i].valor);
        EXPECT_EQ(itens(nosso, prefixo + nome).size(), 1u) << nome;
        EXPECT_EQ(cofre.obter(nome), casos[i].lido) << nome;
    }
}

TEST_F(CofreDoSistemaTest, RemovesEveryMatchAndRemovingTwiceIsHarmless) {
    CofreDoSistema cofre(prefixo);
    cofre.apagar("nunca-guardado");
    cofre.guardar("item", "valor");
    semear(nosso, prefixo + "item", "outra-conta", "outro valor");
    ASSERT_EQ(itens(nosso, prefixo + "item").size(), 2u);
    cofre.apagar("item");
    cofre.apagar("item");
    EXPECT_EQ(itens(nosso, prefixo + "item").size(), 0u);
    EXPECT_EQ(cofre.obter("item"), std::nullopt);
}

TEST_F(CofreDoSistemaTest, PrefixSeparatesItemsAndOtherProgramsItemsAreNeverTouched) {
    const std::string nome = prefixo + "sem-prefixo";  // unique in the keyring, used bare below
    CofreDoSistema comPrefixo(prefixo + "p-");
    CofreDoSistema semPrefixo;
    comPrefixo.guardar(nome, "valor");
    EXPECT_EQ(itens(nosso, prefixo + "p-" + nome).size(), 1u);
    EXPECT_EQ(semPrefixo.obter(nome), std::nullopt);
    EXPECT_EQ(semPrefixo.obter(prefixo + "p-" + nome), "valor");
    semPrefixo.apagar(nome);
    EXPECT_EQ(comPrefixo.obter(nome), "valor");

    // Another program's item with the same service: not read, not replaced, not removed.
    CofreDoSistema cofre(prefixo);
    semear(alheio, prefixo + "dividido", "alguem", "deles");
    EXPECT_EQ(cofre.obter("dividido"), std::nullopt);
    cofre.guardar("dividido", "nosso");
    EXPECT_EQ(cofre.obter("dividido"), "nosso");
    cofre.apagar("dividido");
    EXPECT_EQ(cofre.obter("dividido"), std::nullopt);
    EXPECT_EQ(lerAlheio(prefixo + "dividido"), "deles");
    EXPECT_EQ(itens(alheio, prefixo + "dividido").size(), 1u);
}

TEST_F(CofreDoSistemaTest, EightThreadsStoringTheSameNewNameLeaveOneItem) {
    CofreDoSistema cofre(prefixo);
    constexpr int total = 8;
    std::latch largada(total);
    std::vector<std::string> falhas(total);
    std::vector<std::thread> fios;
    for (int i = 0; i < total; ++i) {
        fios.emplace_back([&, i] {
            largada.arrive_and_wait();
            try {
                cofre.guardar("disputado", "valor-" + std::to_string(i));
            } catch (const std::exception& e) {
                falhas[static_cast<std::size_t>(i)] = e.what();
            }
        });
    }
    for (auto& f : fios) f.join();
    for (const auto& f : falhas) EXPECT_EQ(f, "");
    EXPECT_EQ(itens(nosso, prefixo + "disputado").size(), 1u);
    auto lido = cofre.obter("disputado");
    ASSERT_TRUE(lido.has_value());
    EXPECT_EQ(lido->rfind("valor-", 0), 0u);
}

// Locking the shared keyring would break the tests running beside this one, so it runs itself
// again inside a keyring session of its own and checks the outcome there.
TEST_F(CofreDoSistemaTest, LockedKeyringRefusesToStoreReadsNothingAndWritesNoFile) {
    if (!std::getenv(marcaDoFilho)) {
        auto ambiente = ambienteAtual();
        ambiente[marcaDoFilho] = "1";
        rodarDeNovoEmFilho({std::string(ZENTRIVO_FONTES_DIR) + "/scripts/com-chaveiro"}, ambiente);
        return;
    }

    auto cofre = std::make_shared<CofreDoSistema>(prefixo);
    cofre->guardar("existente", "de antes");

    GError* e = nullptr;
    SecretCollection* padrao =
        secret_collection_for_alias_sync(servico(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e);
    ASSERT_NE(padrao, nullptr) << mensagemDe(e);
    GList* lista = g_list_append(nullptr, padrao);
    secret_service_lock_sync(servico(), lista, nullptr, nullptr, &e);
    g_list_free(lista);
    ASSERT_EQ(mensagemDe(e), "");
    ASSERT_TRUE(secret_collection_get_locked(padrao));
    g_object_unref(padrao);

    const std::string segredo = "segredo-que-nao-pode-ficar-" + std::to_string(getpid());
    esperarErroDeGravacao(*cofre, "existente", segredo);
    esperarErroDeGravacao(*cofre, "novo", segredo);
    for (const char* nome : {"existente", "novo"}) {
        auto lido = obterComPrazo(cofre, nome);
        ASSERT_TRUE(lido.has_value()) << "obter de " << nome << " não voltou";
        EXPECT_EQ(*lido, std::nullopt) << nome;
    }
    cofre->apagar("existente");
    // HOME and the XDG folders of the session share one root.
    esperarNenhumArquivoCom(std::filesystem::path(std::getenv("HOME")).parent_path(), segredo);
}

// Needs no keyring: it runs itself again with a session bus address where nothing answers.
TEST(CofreDoSistemaSemServico, RefusesToStoreReadsNothingAndWritesNoFile) {
    if (!std::getenv(marcaDoFilho)) {
        teste::PastaTemporaria pasta;
        auto ambiente = ambienteAtual();
        for (const char* variavel : {"DISPLAY", "WAYLAND_DISPLAY", marcaDoChaveiro}) ambiente.erase(variavel);
        for (const char* variavel : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            ambiente[variavel] = pasta.caminho().string();
        }
        ambiente["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (pasta / "ninguem").string();
        ambiente[marcaDoFilho] = "1";
        rodarDeNovoEmFilho({}, ambiente);
        return;
    }

    auto cofre = std::make_shared<CofreDoSistema>("teste-");
    const std::string segredo = "segredo-sem-servico-" + std::to_string(getpid());
    esperarErroDeGravacao(*cofre, "item", segredo);
    auto lido = obterComPrazo(cofre, "item");
    ASSERT_TRUE(lido.has_value()) << "obter não voltou";
    EXPECT_EQ(*lido, std::nullopt);
    cofre->apagar("item");
    esperarNenhumArquivoCom(std::getenv("HOME"), segredo);
}

}  // namespace
}  // namespace zentrivo
