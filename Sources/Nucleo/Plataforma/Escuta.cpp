#include "Nucleo/Plataforma/Escuta.hpp"

#include "Nucleo/Base/Registro.hpp"

#include <asio.hpp>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zentrivo {

namespace {

const Logger& registro() {
    static const Logger log = Registro::logger("escuta");
    return log;
}

// Every descriptor of the program is close-on-exec; asio opens and accepts without it.
void semHeranca(int fd) noexcept {
    if (fd < 0) return;
    const int marcas = ::fcntl(fd, F_GETFD);
    if (marcas >= 0) ::fcntl(fd, F_SETFD, marcas | FD_CLOEXEC);
}

// An address as peers read: cut at "%", an IPv4 address mapped into IPv6 as its plain text.
std::string textoDoEndereco(const asio::ip::address& endereco) {
    std::string texto;
    try {
        texto = endereco.to_string();
    } catch (const std::exception&) {
        return {};
    }
    if (const auto zona = texto.find('%'); zona != std::string::npos) texto.resize(zona);
    constexpr std::string_view mapeado = "::ffff:";
    if (texto.starts_with(mapeado)) texto.erase(0, mapeado.size());
    return texto;
}

std::string textoDoPar(const asio::ip::tcp::socket& socket) {
    asio::error_code erro;
    const auto ponta = socket.remote_endpoint(erro);
    if (erro) return {};
    return textoDoEndereco(ponta.address());
}

// The configured peer in the form peers are read in; a text that is no address stays as it is
// (and then matches no peer).
std::string parConfigurado(const std::string& texto) {
    if (texto.empty()) return texto;
    asio::error_code erro;
    const auto endereco = asio::ip::make_address(texto, erro);
    if (erro) return texto;
    const std::string r = textoDoEndereco(endereco);
    return r.empty() ? texto : r;
}

// Out of descriptors or memory: the listener itself is fine, accepting again later may work.
bool faltaPassageira(const asio::error_code& erro) {
    const int e = erro.value();
    return erro.category() == asio::system_category() && (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM);
}

// A failure of one pending connection, not of the listener.
bool falhaDaConexao(const asio::error_code& erro) {
    const int e = erro.value();
    return erro.category() == asio::system_category() &&
           (e == ECONNABORTED || e == EINTR || e == EAGAIN || e == EPROTO || e == ECONNRESET || e == EPERM || e == ETIMEDOUT ||
            e == ENETDOWN || e == ENETUNREACH || e == EHOSTDOWN || e == EHOSTUNREACH || e == ENOPROTOOPT || e == EOPNOTSUPP ||
            e == ENONET);
}

}  // namespace

struct Escuta::Estado {
    explicit Estado(Opcoes o, Fabrica f, AoMorrer m)
        : opcoes(std::move(o)), fabrica(std::move(f)), aoMorrer(std::move(m)), somenteDe(parConfigurado(opcoes.somenteDe)) {}

    Opcoes opcoes;
    Fabrica fabrica;
    AoMorrer aoMorrer;
    const std::string somenteDe;
    std::uint64_t chegadas = 0;  // I/O thread only: the age order of connections

    asio::io_context contexto{1};
    asio::ip::tcp::acceptor aceitador{contexto};
    asio::steady_timer pausa{contexto};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guarda{contexto.get_executor()};
    std::thread fio;
    std::uint16_t porta = 0;

    std::atomic<bool> viva{true};
    std::atomic<std::size_t> abertas{0};

    // Guards `parado` and `conexoes`; never held while calling out.
    std::mutex trava;
    bool parado = false;
    std::map<const Atendimento*, std::weak_ptr<Atendimento>> conexoes;

    // Runs `tarefa` on the I/O thread, unless the listener is closing (then nothing may be queued,
    // or a queued task would keep its connection, and with it this state, alive for ever).
    template <typename F> bool noFio(F&& tarefa) {
        std::lock_guard lock(trava);
        if (parado) return false;
        asio::post(contexto, std::forward<F>(tarefa));
        return true;
    }

    void aceitar(const std::shared_ptr<Estado>& eu);
    // On the I/O thread: takes an accepted socket in, or closes it unread (see the class).
    void receber(const std::shared_ptr<Estado>& eu, asio::ip::tcp::socket socket);
};

class Escuta::Atendimento final : public Escuta::Conexao, public std::enable_shared_from_this<Escuta::Atendimento> {
public:
    Atendimento(std::shared_ptr<Estado> estado, asio::ip::tcp::socket socket, std::string par, std::uint64_t ordem)
        : estado_(std::move(estado)),
          socket_(std::move(socket)),
          total_(estado_->contexto),
          ocioso_(estado_->contexto),
          par_(std::move(par)),
          ordem_(ordem) {}

    ~Atendimento() override { encerrar(); }

    const std::string& par() const override { return par_; }

    // On the I/O thread. Which connections may give their place to a newcomer: those still
    // reading a request first, then those only draining after their answer; never one whose
    // request is in the caller's hands or whose answer is still being written.
    enum class Situacao { lendo, drenando, ocupada };
    Situacao situacao() const {
        if (respondida_) return escrita_ ? Situacao::drenando : Situacao::ocupada;
        return lido_ ? Situacao::ocupada : Situacao::lendo;
    }
    std::uint64_t ordem() const { return ordem_; }

    void lido() override {
        lido_ = true;
        total_.cancel();
        ocioso_.cancel();
    }

    void responder(std::string bytes) override {
        if (estado_->contexto.get_executor().running_in_this_thread()) {
            escrever(std::move(bytes));
            return;
        }
        estado_->noFio([eu = shared_from_this(), bytes = std::move(bytes)]() mutable { eu->escrever(std::move(bytes)); });
    }

    void fechar() override {
        if (estado_->contexto.get_executor().running_in_this_thread()) {
            encerrar();
            return;
        }
        estado_->noFio([eu = shared_from_this()] { eu->encerrar(); });
    }

    void comecar(std::unique_ptr<Leitor> leitor) {
        leitor_ = std::move(leitor);
        armar(total_, estado_->opcoes.prazoTotal);
        armar(ocioso_, estado_->opcoes.prazoOcioso);
        ler();
    }

    // Closes the socket once; safe to call again.
    void encerrar() noexcept {
        if (fechado_) return;
        fechado_ = true;
        asio::error_code ignorado;
        total_.cancel();
        ocioso_.cancel();
        socket_.close(ignorado);
        estado_->abertas.fetch_sub(1);
        std::lock_guard lock(estado_->trava);
        estado_->conexoes.erase(this);
    }

private:
    void armar(asio::steady_timer& relogio, std::chrono::milliseconds prazo) {
        if (prazo <= std::chrono::milliseconds::zero()) return;
        relogio.expires_after(prazo);
        relogio.async_wait([eu = shared_from_this()](const asio::error_code& erro) {
            if (erro || eu->lido_ || eu->respondida_) return;
            eu->encerrar();
        });
    }

    void ler() {
        buffer_.resize(estado_->opcoes.leituraMaxima);
        lendo_ = true;
        socket_.async_read_some(asio::buffer(buffer_), [eu = shared_from_this()](const asio::error_code& erro, std::size_t n) {
            eu->lendo_ = false;
            eu->recebido(erro, n);
        });
    }

    void recebido(const asio::error_code& erro, std::size_t n) {
        if (fechado_ || lido_) return;
        if (respondida_) {
            // Answered from another thread while this read was pending: it becomes the drain once
            // the answer is out.
            if (escrita_) drenado(erro, n);
            return;
        }
        if (erro || n == 0) {
            // The peer stopped, or the read failed, before a complete request: no answer.
            encerrar();
            return;
        }
        armar(ocioso_, estado_->opcoes.prazoOcioso);
        const auto eu = shared_from_this();
        try {
            leitor_->receber(std::string_view(buffer_.data(), n), eu);
        } catch (const std::exception& e) {
            registro().erro("leitor falhou: {}", e.what());
            encerrar();
            return;
        }
        if (fechado_ || respondida_ || lido_) {
            if (lido_ && !respondida_) std::vector<char>().swap(buffer_);
            return;
        }
        ler();
    }

    void escrever(std::string bytes) {
        if (fechado_ || respondida_) return;
        respondida_ = true;
        total_.cancel();
        ocioso_.cancel();
        resposta_ = std::move(bytes);
        asio::async_write(socket_, asio::buffer(resposta_),
                          [eu = shared_from_this()](const asio::error_code& erro, std::size_t) { eu->escrito(erro); });
    }

    void escrito(const asio::error_code& erro) {
        if (fechado_) return;
        escrita_ = true;
        std::string().swap(resposta_);
        if (erro) {
            encerrar();
            return;
        }
        // Closing with unread bytes makes the kernel send a reset, which can throw away the answer
        // before the peer reads it; so shut the send side and read until the peer closes, briefly.
        asio::error_code ignorado;
        socket_.shutdown(asio::socket_base::shutdown_send, ignorado);
        total_.expires_after(estado_->opcoes.drenagem);
        total_.async_wait([eu = shared_from_this()](const asio::error_code& e) {
            if (!e) eu->encerrar();
        });
        if (!lendo_) drenar();
    }

    void drenar() {
        if (buffer_.size() < 4096) buffer_.resize(4096);
        lendo_ = true;
        socket_.async_read_some(asio::buffer(buffer_), [eu = shared_from_this()](const asio::error_code& erro, std::size_t n) {
            eu->lendo_ = false;
            eu->drenado(erro, n);
        });
    }

    void drenado(const asio::error_code& erro, std::size_t n) {
        if (fechado_) return;
        if (erro || n == 0) {
            encerrar();
            return;
        }
        drenar();
    }

    std::shared_ptr<Estado> estado_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer total_;
    asio::steady_timer ocioso_;
    const std::string par_;
    const std::uint64_t ordem_;
    std::unique_ptr<Leitor> leitor_;
    std::vector<char> buffer_;
    std::string resposta_;
    // Touched on the I/O thread only (and by the destructor, when nothing else holds this).
    bool lido_ = false;
    bool respondida_ = false;
    bool escrita_ = false;  // the answer is out; reads now only drain
    bool lendo_ = false;    // a read is pending
    bool fechado_ = false;
};

void Escuta::Estado::aceitar(const std::shared_ptr<Estado>& eu) {
    aceitador.async_accept([eu](const asio::error_code& erro, asio::ip::tcp::socket socket) {
        {
            std::lock_guard lock(eu->trava);
            if (eu->parado) return;
        }
        if (!erro) {
            semHeranca(socket.native_handle());
            eu->receber(eu, std::move(socket));
            eu->aceitar(eu);
            return;
        }
        if (faltaPassageira(erro)) {
            registro().aviso("aceitar falhou ({}); nova tentativa em instantes", erro.message());
            eu->pausa.expires_after(eu->opcoes.pausaSemDescritores);
            eu->pausa.async_wait([eu](const asio::error_code& e) {
                if (!e) eu->aceitar(eu);
            });
            return;
        }
        if (falhaDaConexao(erro)) {
            eu->aceitar(eu);
            return;
        }
        eu->viva = false;
        const std::string motivo = "a escuta parou: " + erro.message();
        registro().erro("{}", motivo);
        if (eu->aoMorrer) {
            try {
                eu->aoMorrer(motivo);
            } catch (const std::exception& e) {
                registro().erro("aviso de escuta parada falhou: {}", e.what());
            }
        }
    });
}

void Escuta::Estado::receber(const std::shared_ptr<Estado>& eu, asio::ip::tcp::socket socket) {
    const auto recusar = [&] {
        asio::error_code ignorado;
        socket.close(ignorado);
    };
    std::string par = textoDoPar(socket);
    if (!somenteDe.empty() && par != somenteDe) return recusar();

    std::vector<std::shared_ptr<Atendimento>> vivas;
    {
        std::lock_guard lock(trava);
        for (const auto& [_, fraca] : conexoes)
            if (auto forte = fraca.lock()) vivas.push_back(std::move(forte));
    }
    // The oldest connection of `vivas` (of `doPar` when given) that may give way; none when none may.
    const auto maisAntiga = [&](const std::string* doPar) {
        std::shared_ptr<Atendimento> melhor;
        for (const auto& a : vivas) {
            if (doPar && a->par() != *doPar) continue;
            const auto s = a->situacao();
            if (s == Atendimento::Situacao::ocupada) continue;
            if (!melhor || s < melhor->situacao() || (s == melhor->situacao() && a->ordem() < melhor->ordem())) melhor = a;
        }
        return melhor;
    };
    const auto ceder = [&](const std::shared_ptr<Atendimento>& a) {
        a->encerrar();
        std::erase(vivas, a);
    };

    if (opcoes.maximoPorPar > 0) {
        const auto doPar =
            static_cast<std::size_t>(std::count_if(vivas.begin(), vivas.end(), [&](const auto& a) { return a->par() == par; }));
        if (doPar >= opcoes.maximoPorPar) {
            const auto a = maisAntiga(&par);
            if (!a) return recusar();
            ceder(a);
        }
    }
    if (abertas.load() >= opcoes.maximoDeConexoes) {
        const auto a = maisAntiga(nullptr);
        if (!a) return recusar();
        ceder(a);
        if (abertas.load() >= opcoes.maximoDeConexoes) return recusar();
    }

    abertas.fetch_add(1);
    auto atendimento = std::make_shared<Atendimento>(eu, std::move(socket), std::move(par), chegadas++);
    {
        std::lock_guard lock(trava);
        conexoes.emplace(atendimento.get(), atendimento);
    }
    std::unique_ptr<Leitor> leitor;
    try {
        leitor = fabrica();
    } catch (const std::exception& e) {
        registro().erro("sem leitor para a conexão: {}", e.what());
    }
    if (leitor) atendimento->comecar(std::move(leitor));
}

Escuta::Escuta(Opcoes opcoes, Fabrica fabrica, AoMorrer aoMorrer)
    : estado_(std::make_shared<Estado>(std::move(opcoes), std::move(fabrica), std::move(aoMorrer))) {
    auto& e = *estado_;
    const std::string onde = e.opcoes.endereco + " porta " + std::to_string(e.opcoes.porta);
    asio::error_code erro;
    const auto endereco = asio::ip::make_address(e.opcoes.endereco, erro);
    if (erro) throw ErroDaEscuta("endereço de escuta inválido: " + e.opcoes.endereco);
    const asio::ip::tcp::endpoint ponta(endereco, e.opcoes.porta);
    auto verificar = [&](const char* passo) {
        if (erro) throw ErroDaEscuta("a escuta em " + onde + " falhou ao " + passo + ": " + erro.message());
    };
    e.aceitador.open(ponta.protocol(), erro);
    verificar("abrir");
    semHeranca(e.aceitador.native_handle());
    e.aceitador.set_option(asio::socket_base::reuse_address(true), erro);
    verificar("reusar o endereço");
    if (endereco.is_v6()) {
        // Both families on "::", so IPv4 peers arrive as "::ffff:" addresses.
        e.aceitador.set_option(asio::ip::v6_only(false), erro);
        verificar("aceitar IPv4");
    }
    e.aceitador.bind(ponta, erro);
    verificar("reservar a porta");
    e.aceitador.listen(asio::socket_base::max_listen_connections, erro);
    verificar("escutar");
    e.porta = e.aceitador.local_endpoint(erro).port();
    verificar("ler a porta");

    e.aceitar(estado_);
    e.fio = std::thread([estado = estado_.get()] {
        for (;;) {
            try {
                estado->contexto.run();
                return;
            } catch (const std::exception& ex) {
                registro().erro("falha no fio da escuta: {}", ex.what());
            }
        }
    });
}

Escuta::~Escuta() { fechar(); }

std::uint16_t Escuta::porta() const noexcept { return estado_->porta; }

bool Escuta::viva() const noexcept { return estado_->viva.load(); }

std::size_t Escuta::abertas() const noexcept { return estado_->abertas.load(); }

void Escuta::fechar() {
    auto& e = *estado_;
    {
        std::lock_guard lock(e.trava);
        if (!e.parado) {
            e.parado = true;
            asio::post(e.contexto, [&e] {
                asio::error_code ignorado;
                e.aceitador.close(ignorado);
                e.pausa.cancel();
                std::vector<std::shared_ptr<Atendimento>> vivas;
                {
                    std::lock_guard lock2(e.trava);
                    for (const auto& [_, fraca] : e.conexoes)
                        if (auto forte = fraca.lock()) vivas.push_back(std::move(forte));
                }
                for (const auto& a : vivas) a->encerrar();
                e.guarda.reset();
            });
        }
    }
    if (e.fio.joinable() && e.fio.get_id() != std::this_thread::get_id()) e.fio.join();
}

}  // namespace zentrivo
