/*
 * Runs the whole updater against a fake server and a temporary version tree: it fetches the signed
 * feed, checks signature and manifest, downloads and unpacks the package, offers it and, when told
 * to, switches the link to the new version. A bench prepares the running version 1.4.0 and records
 * offers and restarts, so tests can look at the result, the requests and the disk together. The
 * tests cover the good path, refusals and failures, the conditions for creating an updater, two
 * checks at once and the timing of the background loop.
 */
#include <gtest/gtest.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/RelogioParado.hpp"
#include "Apoio/ServidorFalso.hpp"
#include "ApoioDaAtualizacao.hpp"
#include "Nucleo/Atualizacao/Atualizacao.hpp"
#include "Nucleo/Atualizacao/Atualizador.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <thread>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste::PastaTemporaria;
using teste::RespostaFalsa;
using teste::ServidorFalso;
using Resultado = AtualizadorDoFeed::Resultado;

// Keeps the install action beside the item, so a test decides when, or whether, the switch
// happens.
struct Oferta {
    ItemDeAtualizacao item;
    std::function<void()> instalar;
};

// A tree at 1.4.0, a feed on the loopback server signed by the fixture's key, and an updater
// whose callback records what it was offered.
struct Bancada {
    teste::ChaveDeTeste chave;
    // Guards the offers, since a check may run on another thread. Tests read the list after that
    // check has ended.
    std::mutex mutex;
    std::vector<Oferta> ofertas;
    std::vector<fs::path> reinicios;
    std::string pacote = teste::pacoteValido("1.5.0");  // served by a route: outlives the server
    ServidorFalso servidor;
    PastaTemporaria tmp;
    ArvoreDeVersoes arvore{tmp.caminho()};
    // Declared last and so released first, before the server, the tree and the lists that its
    // callbacks reach through this.
    std::shared_ptr<AtualizadorDoFeed> atualizador;

    explicit Bancada(std::shared_ptr<Relogio> relogio = std::make_shared<teste::RelogioDeTeste>()) {
        fs::create_directories(arvore.versoes() / "1.4.0/bin");
        tmp.escrever("versoes/1.4.0/bin/ZentrivoNativo", "old");
        // The target is relative, so it resolves from the folder that holds the link and not from
        // the working directory.
        fs::create_symlink("versoes/1.4.0", arvore.atual());
        // Reads the package at request time, so a case may replace it after the bench is built and
        // the server delivers the new bytes.
        servidor.rota("GET", "/pacotes/z.tar.xz",
                      [this](const teste::PedidoRecebido&) { return RespostaFalsa::texto(200, pacote); });
        atualizador = std::make_shared<AtualizadorDoFeed>(AtualizadorDoFeed::Ajustes{
            .rede = servidor.rede(),
            .relogio = std::move(relogio),
            .feed = servidor.endereco(Atualizacao::caminhoDoFeed),
            .chave = chave.publica(),
            .versaoAtual = "1.4.0",
            .arquitetura = "x86_64",
            .arvore = arvore,
            .aoPreparar =
                [this](const ItemDeAtualizacao& item, std::function<void()> instalar) {
                    const std::lock_guard trava(mutex);
                    ofertas.push_back({item, std::move(instalar)});
                    return true;
                },
            .reiniciar = [this](const fs::path& programa) { reinicios.push_back(programa); },
        });
    }

    // Hash and size come from the package as it is now. A case that swaps the package must do so
    // before calling this, or the mismatch would be caught before the content is looked at.
    json manifesto() const {
        return {{"app", "zentrivo"},
                {"sistema", "linux"},
                {"arquitetura", "x86_64"},
                {"versao", "1.5.0"},
                {"versaoDeExibicao", "1.5"},
                {"critica", true},
                {"pacote", servidor.endereco("/pacotes/z.tar.xz")},
                {"sha256", Cripto::hex(Cripto::sha256(pacote))},
                {"tamanho", pacote.size()}};
    }
    // The manifest travels as encoded bytes, not as nested JSON, because the signature covers
    // those exact bytes and writing the JSON out again could change them.
    static json documento(std::string_view bytes, std::string_view assinatura) {
        return {{"versaoformato", 1}, {"manifesto", Cripto::base64(bytes)}, {"assinatura", Cripto::base64(assinatura)}};
    }
    void publicar(const json& doc) { servidor.responder("GET", "/api/atualizacao", RespostaFalsa::json(200, doc.dump())); }
    // Serialises once and uses the same bytes for both document and signature. The key is a
    // parameter so that a case can sign with the wrong one.
    void publicar(const json& m, const teste::ChaveDeTeste& quem) {
        const std::string bytes = m.dump();
        publicar(documento(bytes, quem.assinar(bytes)));
    }
    std::vector<std::string> versoes() const { return teste::nomesEm(arvore.versoes()); }
};

TEST(AtualizadorDoFeed, AValidOfferIsStagedOfferedAndInstalledBySwitchingTheLink) {
    Bancada b;
    b.publicar(b.manifesto(), b.chave);
    Registro::Captura log;
    EXPECT_EQ(b.atualizador->verificar(), Resultado::oferecida) << (log.linhas().empty() ? "" : log.linhas()[0].texto);
    ASSERT_EQ(b.ofertas.size(), 1u);
    EXPECT_EQ(b.ofertas[0].item, (ItemDeAtualizacao{.critico = true, .versaoDeExibicao = "1.5"}));
    // The new tree is already complete beside the old one before anybody installs; installing only
    // moves the link.
    EXPECT_EQ(b.versoes(), (std::vector<std::string>{"1.4.0", "1.5.0"}));
    EXPECT_EQ(b.arvore.versaoAtual(), "1.4.0") << "nothing switches before the install action";

    const auto pedido = b.servidor.pedidos().front();
    EXPECT_EQ(pedido.alvo, "/api/atualizacao?app=zentrivo&sistema=linux&formato=json");

    // The same version again in this run: no second download, no second offer.
    EXPECT_EQ(b.atualizador->verificar(), Resultado::nada);
    EXPECT_EQ(b.servidor.contagem("GET", "/pacotes/z.tar.xz"), 1u);
    EXPECT_EQ(b.ofertas.size(), 1u);

    b.ofertas[0].instalar();
    EXPECT_EQ(b.arvore.versaoAtual(), "1.5.0");
    ASSERT_EQ(b.reinicios.size(), 1u);
    // The restart goes through the link and not through versoes/1.5.0. Reading the script by that
    // path therefore also proves that the link now leads to the new tree.
    EXPECT_EQ(b.reinicios[0], b.tmp / "atual/bin/ZentrivoNativo");
    EXPECT_EQ(PastaTemporaria::ler(b.reinicios[0]), "#!/bin/sh\necho 1.5.0\n");
    EXPECT_TRUE(fs::exists(b.arvore.versoes() / "1.4.0")) << "the previous tree stays for a rollback";
}

TEST(AtualizadorDoFeed, NothingNewIsNoContentOrAnEmptyObject) {
    Bancada b;
    // An empty object has no manifest and no signature, yet it means there is nothing new and is
    // not a refusal.
    b.servidor.responderEmSequencia("GET", "/api/atualizacao", {RespostaFalsa::texto(204, ""), RespostaFalsa::json(200, "{}")});
    EXPECT_EQ(b.atualizador->verificar(), Resultado::nada);
    EXPECT_EQ(b.atualizador->verificar(), Resultado::nada);
    EXPECT_TRUE(b.ofertas.empty());
}

TEST(AtualizadorDoFeed, EveryRefusalIsLoggedOffersNothingAndLeavesNothing) {
    struct Caso {
        const char* nome;
        std::function<void(Bancada&)> montar;
        // Refused covers a bad signature, document, manifest, or a package whose size or hash
        // differs. The rows marked falhou have an acceptable manifest and break later, while
        // fetching or unpacking.
        Resultado esperado = Resultado::recusada;
    };
    // Edits the manifest before signing it, so the signature is valid and only the changed field
    // can cause the refusal.
    const auto comManifesto = [](auto mudar) {
        return [mudar](Bancada& b) {
            json m = b.manifesto();
            mudar(b, m);
            b.publicar(m, b.chave);
        };
    };
    const Caso casos[] = {
        {"assinatura de outra chave",
         [](Bancada& b) {
             teste::ChaveDeTeste outra;
             b.publicar(b.manifesto(), outra);
         }},
        {"manifesto editado depois de assinado",
         [](Bancada& b) {
             const std::string bytes = b.manifesto().dump();
             std::string editado = bytes;
             // The search relies on dump() writing no space after the colon. The signature below
             // is still that of the unedited bytes.
             editado.replace(editado.find("\"critica\":true"), 14, "\"critica\":fals");
             b.publicar(Bancada::documento(editado, b.chave.assinar(bytes)));
         }},
        {"sem assinatura",
         [](Bancada& b) {
             b.publicar(json{{"versaoformato", 1}, {"manifesto", "e30="}});
         }},
        {"formato desconhecido",
         [](Bancada& b) {
             const std::string bytes = b.manifesto().dump();
             json d = Bancada::documento(bytes, b.chave.assinar(bytes));
             // The format number lies outside the signed bytes, so the signature still matches and
             // the number alone is what gets refused.
             d["versaoformato"] = 2;
             b.publicar(d);
         }},
        {"SHA-256 errado", comManifesto([](Bancada&, json& m) { m["sha256"] = std::string(64, '0'); })},
        {"maior que o anunciado", comManifesto([](Bancada& b, json& m) { m["tamanho"] = b.pacote.size() - 1; })},
        {"menor que o anunciado", comManifesto([](Bancada& b, json& m) { m["tamanho"] = b.pacote.size() + 1; })},
        {"mesma versão", comManifesto([](Bancada&, json& m) { m["versao"] = "1.4.0"; })},
        {"versão menor", comManifesto([](Bancada&, json& m) { m["versao"] = "1.3.9"; })},
        {"versão ilegível", comManifesto([](Bancada&, json& m) { m["versao"] = "1.5.0-rc1"; })},
        {"pacote http", comManifesto([](Bancada& b, json& m) {
             m["pacote"] = "http://127.0.0.1:" + std::to_string(b.servidor.porta()) + "/pacotes/z.tar.xz";
         })},
        {"outra arquitetura", comManifesto([](Bancada&, json& m) { m["arquitetura"] = "aarch64"; })},
        {"outro sistema", comManifesto([](Bancada&, json& m) { m["sistema"] = "macos"; })},
        {"redirecionado para http",
         [](Bancada& b) {
             // Replaces the package route only. The signed manifest still names the accepted
             // address, so the insecure step appears during the download.
             b.servidor.responder(
                 "GET", "/pacotes/z.tar.xz",
                 RespostaFalsa::redirecionar("http://127.0.0.1:" + std::to_string(b.servidor.porta()) + "/pacotes/z.tar.xz"));
             b.publicar(b.manifesto(), b.chave);
         },
         Resultado::falhou},
        {"pacote sem o programa",
         [](Bancada& b) {
             // Swapped before the manifest is made, so hash and size agree and the missing program
             // is noticed only after unpacking.
             b.pacote = teste::xz(teste::tar({{.nome = "leia.txt", .conteudo = "x"}}));
             b.publicar(b.manifesto(), b.chave);
         },
         Resultado::falhou},
        {"pacote que sai da pasta",
         [](Bancada& b) {
             // The archive is correctly hashed and signed, so the unpacking step itself has to
             // reject the climbing path.
             b.pacote = teste::xz(teste::tar({{.nome = "../../fora", .conteudo = "x"}}));
             b.publicar(b.manifesto(), b.chave);
         },
         Resultado::falhou},
    };
    for (const auto& c : casos) {
        // A new bench for each case, because an updater remembers the version it has offered and
        // the disk would keep earlier results.
        Bancada b;
        c.montar(b);
        Registro::Captura log;
        EXPECT_EQ(b.atualizador->verificar(), c.esperado) << c.nome;
        EXPECT_TRUE(b.ofertas.empty()) << c.nome;
        // Hidden names are listed too, so this also proves that no partly unpacked folder was left
        // behind.
        EXPECT_EQ(b.versoes(), (std::vector<std::string>{"1.4.0"})) << c.nome;
        EXPECT_FALSE(log.linhas().empty()) << c.nome;
        EXPECT_FALSE(fs::exists(b.tmp.caminho().parent_path() / "fora")) << c.nome;
    }
}

TEST(AtualizadorDoFeed, OnlyWithTheProductionFeedAThirtyTwoByteKeyAndAPerUserTree) {
    PastaTemporaria tmp;
    const std::string portal = "https://portal.exemplo.com.br";
    const json info = {{"AmbienteDoPortal", "producao"},
                       {"EnderecoDoPortal", portal},
                       {"EnderecoDoFeed", portal + std::string(Atualizacao::caminhoDoFeed)},
                       {"ChaveDeAtualizacao", Cripto::base64(std::string(32, 'k'))},
                       {"CFBundleShortVersionString", "1.4.0"}};
    const ArvoreDeVersoes arvore(tmp.caminho());
    const auto criar = [&](const json& i, std::optional<ArvoreDeVersoes> a) {
        // Network and clock can be null here because the test only creates updaters and never
        // starts a check.
        return AtualizadorDoFeed::seLigado(i, std::move(a), {.rede = nullptr, .relogio = nullptr});
    };
    EXPECT_NE(criar(info, arvore), nullptr);
    EXPECT_EQ(criar(info, std::nullopt), nullptr) << "system install or build tree";
    // With padding, 31, 32 and 33 bytes all encode to 44 characters, so the decoded length has to
    // be checked. The third key does have 32 bytes, but in the URL alphabet: three 0xfb bytes give
    // -_u7 there and +/u7 in the standard one. The number covers a value that is not text.
    for (const json& chave : {json(Cripto::base64(std::string(31, 'k'))), json(Cripto::base64(std::string(33, 'k'))),
                              json(Cripto::base64url(std::string(32, '\xfb'))), json(5)}) {
        json i = info;
        i["ChaveDeAtualizacao"] = chave;
        EXPECT_EQ(criar(i, arvore), nullptr) << chave.dump();
    }
    json laboratorio = info;
    laboratorio["AmbienteDoPortal"] = "laboratorio";
    EXPECT_EQ(criar(laboratorio, arvore), nullptr);
}

TEST(AtualizadorDoFeed, TwoChecksAtOnceDownloadOnce) {
    Bancada b;
    b.publicar(b.manifesto(), b.chave);
    b.servidor.rota("GET", "/pacotes/z.tar.xz", [&b](const teste::PedidoRecebido&) {
        auto r = RespostaFalsa::texto(200, b.pacote);
        r.tipo = "application/x-xz";
        // The server keeps this answer back until liberar, which holds the first check in the
        // middle of its download.
        r.segurar = true;
        return r;
    });
    auto primeira = std::async(std::launch::async, [&] { return b.atualizador->verificar(); });
    // Without this wait the second check could run before the first had begun, and the result
    // would depend on thread timing.
    ASSERT_TRUE(b.servidor.esperarPedidos(1, std::chrono::seconds(10), "/pacotes/z.tar.xz"));
    EXPECT_EQ(b.atualizador->verificar(), Resultado::emAndamento);
    b.atualizador->verificarEmSegundoPlano();  // dropped as well: no thread runs, none is started
    // Must come before waiting for the first check, which cannot finish while its answer is held.
    b.servidor.liberar();
    ASSERT_EQ(primeira.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(primeira.get(), Resultado::oferecida);
    EXPECT_EQ(b.servidor.contagem("GET", "/pacotes/z.tar.xz"), 1u);
    EXPECT_EQ(b.ofertas.size(), 1u);
}

TEST(AtualizadorDoFeed, ChecksAfterAMinuteThenDailyAndWhenAsked) {
    // Shared with the bench so that the test can see each wait the loop asks for without real time
    // passing.
    const auto relogio = std::make_shared<teste::RelogioParado>();
    Bancada b(relogio);
    b.servidor.responder("GET", "/api/atualizacao", RespostaFalsa::texto(204, ""));
    // Stands for an unpacking that was cut short in an earlier run.
    fs::create_directories(b.arvore.versoes() / ".1.5.0.parcial-abcdef");
    b.atualizador->iniciar();
    // Reaching the first wait marks the end of the start-up work, so the cleanup can be checked
    // and no request may have been made yet.
    ASSERT_TRUE(relogio->esperou(1));
    EXPECT_FALSE(fs::exists(b.arvore.versoes() / ".1.5.0.parcial-abcdef")) << "leftovers removed at start";
    EXPECT_EQ(b.servidor.pedidos().size(), 0u);
    b.atualizador->verificarEmSegundoPlano();
    // The request cuts the first wait short. The loop asks for its second wait only after the
    // check, so the count below is stable.
    ASSERT_TRUE(relogio->esperou(2));
    EXPECT_EQ(b.servidor.contagem("GET", "/api/atualizacao"), 1u);
    // One minute before the first check, then a day; asking for a check did not add a wait of its
    // own.
    EXPECT_EQ(relogio->esperas(), (std::vector<std::chrono::milliseconds>{std::chrono::minutes(1), std::chrono::hours(24)}));
    // The loop is still in its daily wait here, so it is ended before the bench goes away.
    b.atualizador->encerrar();
}

}  // namespace
}  // namespace zentrivo
