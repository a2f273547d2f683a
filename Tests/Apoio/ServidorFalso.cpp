// g++ 12 reports a false "maybe uninitialized" inside <regex> at -O2 with sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Apoio/ServidorFalso.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <regex>
#include <stdexcept>

namespace zentrivo::teste {

namespace {

void exigir(bool ok, const char* oque) {
    if (!ok) throw std::runtime_error(std::string("certificado de teste: ") + oque);
}

// Headers cpp-httplib adds to the request for its own use; they were not received.
bool cabecalhoInterno(const std::string& nome) {
    return nome == "REMOTE_ADDR" || nome == "REMOTE_PORT" || nome == "LOCAL_ADDR" || nome == "LOCAL_PORT";
}

}  // namespace

// ---- certificate --------------------------------------------------------------------------

std::shared_ptr<const CertificadoDeTeste> CertificadoDeTeste::gerar() {
    std::shared_ptr<CertificadoDeTeste> c(new CertificadoDeTeste());
    c->chave_ = EVP_EC_gen("P-256");
    exigir(c->chave_ != nullptr, "chave");
    c->x509_ = X509_new();
    X509* x = c->x509_;
    exigir(x != nullptr, "X509_new");

    unsigned char serie[8];
    exigir(RAND_bytes(serie, sizeof serie) == 1, "série");
    serie[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
    exigir(bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr, "série");
    BN_free(bn);

    exigir(X509_set_version(x, X509_VERSION_3) == 1, "versão");
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
    exigir(X509_set_pubkey(x, c->chave_) == 1, "chave pública");
    X509_NAME* nome = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zentrivo teste"),
                               -1, -1, 0);
    exigir(X509_set_issuer_name(x, nome) == 1, "emissor");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensoes[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,digitalSignature,keyCertSign"},
        {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
        {NID_subject_key_identifier, "hash"},
    };
    for (const auto& [nid, valor] : extensoes) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
        exigir(e != nullptr, "extensão");
        X509_add_ext(x, e, -1);
        X509_EXTENSION_free(e);
    }
    exigir(X509_sign(x, c->chave_, EVP_sha256()) > 0, "assinatura");

    BIO* bio = BIO_new(BIO_s_mem());
    exigir(bio && PEM_write_bio_X509(bio, x) == 1, "PEM");
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio, &dados);
    c->pem_.assign(dados, static_cast<std::size_t>(n));
    BIO_free(bio);
    return c;
}

std::shared_ptr<const CertificadoDeTeste> CertificadoDeTeste::padrao() {
    static const std::shared_ptr<const CertificadoDeTeste> unico = gerar();
    return unico;
}

CertificadoDeTeste::~CertificadoDeTeste() {
    X509_free(x509_);
    EVP_PKEY_free(chave_);
}

// ---- requests and answers -----------------------------------------------------------------

std::optional<std::string> PedidoRecebido::cabecalho(std::string_view nome) const {
    for (const auto& [n, v] : cabecalhos) {
        if (mesmoNomeDeCabecalho(n, nome)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> PedidoRecebido::item(const std::string& nome) const {
    auto i = consulta.find(nome);
    if (i == consulta.end()) return std::nullopt;
    return i->second;
}

RespostaFalsa RespostaFalsa::json(int status, std::string corpo) {
    return RespostaFalsa{.status = status, .cabecalhos = {}, .corpo = std::move(corpo), .tipo = "application/json"};
}

RespostaFalsa RespostaFalsa::texto(int status, std::string corpo) {
    return RespostaFalsa{.status = status, .cabecalhos = {}, .corpo = std::move(corpo), .tipo = "text/plain; charset=utf-8"};
}

RespostaFalsa RespostaFalsa::redirecionar(std::string destino, int status) {
    RespostaFalsa r;
    r.status = status;
    r.cabecalhos.emplace_back("Location", std::move(destino));
    return r;
}

RespostaFalsa&& RespostaFalsa::com(std::string nome, std::string valor) && {
    cabecalhos.emplace_back(std::move(nome), std::move(valor));
    return std::move(*this);
}

// ---- server -------------------------------------------------------------------------------

struct ServidorFalso::Rota {
    std::string metodo;
    std::regex padrao;
    RotaFalsa funcao;
};

ServidorFalso::ServidorFalso(std::shared_ptr<const CertificadoDeTeste> certificado)
    : certificado_(std::move(certificado)) {
    servidor_ = std::make_unique<httplib::SSLServer>(certificado_->x509(), certificado_->chave());
    if (!servidor_->is_valid()) throw std::runtime_error("servidor falso: TLS não iniciou");
    // One request per connection: nothing lingers in keep-alive when the server stops.
    servidor_->set_keep_alive_max_count(1);
    servidor_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"error\":\"rota falhou\"}", "application/json");
    });
    const auto atende = [this](const httplib::Request& q, httplib::Response& r) { atender(q, r); };
    servidor_->Get(".*", atende);
    servidor_->Post(".*", atende);
    servidor_->Put(".*", atende);
    servidor_->Patch(".*", atende);
    servidor_->Delete(".*", atende);
    servidor_->Options(".*", atende);

    porta_ = servidor_->bind_to_any_port("127.0.0.1");
    if (porta_ <= 0) throw std::runtime_error("servidor falso: sem porta");
    auto terminou = std::make_shared<std::atomic<bool>>(false);
    escuta_ = std::thread([this, terminou] {
        servidor_->listen_after_bind();
        *terminou = true;
    });
    // stop() does nothing until the accept loop runs, so wait until it does (or gave up).
    while (!servidor_->is_running()) {
        if (*terminou) {
            escuta_.join();
            throw std::runtime_error("servidor falso: não começou a escutar");
        }
        std::this_thread::yield();
    }
}

ServidorFalso::~ServidorFalso() {
    {
        std::lock_guard trava(mutex_);
        parando_ = true;
    }
    mudou_.notify_all();
    servidor_->stop();
    if (escuta_.joinable()) escuta_.join();
}

std::string ServidorFalso::endereco(std::string_view caminho) const {
    return "https://127.0.0.1:" + std::to_string(porta_) + std::string(caminho);
}

std::string ServidorFalso::enderecoLocalhost(std::string_view caminho) const {
    return "https://localhost:" + std::to_string(porta_) + std::string(caminho);
}

std::shared_ptr<RedeCurl> ServidorFalso::rede() const {
    return std::make_shared<RedeCurl>(RedeCurl::ParaTestes{.autoridadePem = certificado_->pem()});
}

void ServidorFalso::rota(std::string metodo, std::string padrao, RotaFalsa funcao) {
    auto r = std::make_shared<Rota>(Rota{std::move(metodo), std::regex(padrao), std::move(funcao)});
    std::lock_guard trava(mutex_);
    rotas_.push_back(std::move(r));
}

void ServidorFalso::responder(std::string metodo, std::string padrao, RespostaFalsa resposta) {
    rota(std::move(metodo), std::move(padrao), [resposta = std::move(resposta)](const PedidoRecebido&) {
        return resposta;
    });
}

void ServidorFalso::responderEmSequencia(std::string metodo, std::string padrao, std::vector<RespostaFalsa> respostas) {
    if (respostas.empty()) throw std::invalid_argument("responderEmSequencia sem respostas");
    struct Fila {
        std::mutex mutex;
        std::deque<RespostaFalsa> respostas;
    };
    auto fila = std::make_shared<Fila>();
    fila->respostas.assign(respostas.begin(), respostas.end());
    rota(std::move(metodo), std::move(padrao), [fila](const PedidoRecebido&) {
        std::lock_guard trava(fila->mutex);
        RespostaFalsa r = fila->respostas.front();
        if (fila->respostas.size() > 1) fila->respostas.pop_front();
        return r;
    });
}

std::vector<PedidoRecebido> ServidorFalso::pedidos() const {
    std::lock_guard trava(mutex_);
    return pedidos_;
}

std::size_t ServidorFalso::contagem(std::string_view metodo, std::string_view caminho) const {
    std::lock_guard trava(mutex_);
    return static_cast<std::size_t>(std::count_if(pedidos_.begin(), pedidos_.end(), [&](const PedidoRecebido& p) {
        return p.metodo == metodo && p.caminho == caminho;
    }));
}

void ServidorFalso::esquecerPedidos() {
    std::lock_guard trava(mutex_);
    pedidos_.clear();
}

bool ServidorFalso::esperarPedidos(std::size_t n, std::chrono::milliseconds prazo, std::string_view caminho) const {
    std::unique_lock trava(mutex_);
    return mudou_.wait_for(trava, prazo, [&] {
        if (caminho.empty()) return pedidos_.size() >= n;
        return static_cast<std::size_t>(std::count_if(pedidos_.begin(), pedidos_.end(), [&](const PedidoRecebido& p) {
                   return p.caminho == caminho;
               })) >= n;
    });
}

void ServidorFalso::liberar() {
    {
        std::lock_guard trava(mutex_);
        liberado_ = true;
    }
    mudou_.notify_all();
}

bool ServidorFalso::aguardar(std::chrono::milliseconds atraso, bool segurar) {
    std::unique_lock trava(mutex_);
    if (atraso.count() > 0) mudou_.wait_for(trava, atraso, [&] { return parando_; });
    if (segurar) mudou_.wait(trava, [&] { return parando_ || liberado_; });
    return !parando_;
}

void ServidorFalso::atender(const httplib::Request& q, httplib::Response& res) {
    PedidoRecebido p;
    p.metodo = q.method;
    p.caminho = q.path;
    p.alvo = q.target;
    for (const auto& [k, v] : q.params) p.consulta.emplace(k, v);
    for (const auto& [k, v] : q.headers) {
        if (!cabecalhoInterno(k)) p.cabecalhos.emplace_back(k, v);
    }
    p.corpo = q.body;

    std::vector<std::shared_ptr<Rota>> rotas;
    {
        std::lock_guard trava(mutex_);
        rotas = rotas_;
    }
    // HEAD is served by the GET routes (cpp-httplib drops the body).
    const std::string metodo = p.metodo == "HEAD" ? "GET" : p.metodo;
    std::shared_ptr<Rota> achada;
    for (auto i = rotas.rbegin(); i != rotas.rend() && !achada; ++i) {
        std::smatch m;
        if (((*i)->metodo == metodo || (*i)->metodo == "*") && std::regex_match(p.caminho, m, (*i)->padrao)) {
            achada = *i;
            for (std::size_t g = 1; g < m.size(); ++g) p.partes.push_back(m[g].str());
        }
    }
    {
        std::lock_guard trava(mutex_);
        pedidos_.push_back(p);
    }
    mudou_.notify_all();

    RespostaFalsa r = achada ? achada->funcao(p) : RespostaFalsa::json(404, "{\"error\":\"rota desconhecida\"}");
    if (!aguardar(r.atraso, r.segurar)) {
        res.status = 503;
        return;
    }

    res.status = r.status;
    for (const auto& [k, v] : r.cabecalhos) res.set_header(k, v);
    const std::string tipo = r.tipo.empty() ? "application/octet-stream" : r.tipo;
    if (r.derrubar) {
        // Promises more bytes than it sends, then the provider fails and the connection closes.
        res.set_content_provider(r.corpo.size() + 64, tipo,
                                 [corpo = r.corpo](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     if (!corpo.empty()) sink.write(corpo.data(), corpo.size());
                                     return false;
                                 });
    } else if (r.emPedacos) {
        res.set_chunked_content_provider(tipo, [corpo = r.corpo](std::size_t offset, httplib::DataSink& sink) {
            constexpr std::size_t pedaco = 16 * 1024;
            if (offset < corpo.size()) sink.write(corpo.data() + offset, std::min(pedaco, corpo.size() - offset));
            if (offset + pedaco >= corpo.size()) sink.done();
            return true;
        });
    } else if (!r.tipo.empty()) {
        res.set_content(r.corpo, r.tipo);
    } else {
        res.body = r.corpo;
    }
}

}  // namespace zentrivo::teste
