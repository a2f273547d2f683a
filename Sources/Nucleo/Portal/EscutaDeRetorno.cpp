/*
 * Serves the browser's return on a loopback port and hands its query to a caller waiting on
 * another thread. Each connection gets its own reader, which collects bytes in a Linha until the
 * request line is complete; consulta() then parses it, and a valid query goes into the shared
 * Estado before the answer is sent. esperar() sleeps on a stop token that a delivery, a close or
 * the caller's own stop request triggers, then reads the stored query under the mutex. Readers
 * hold the state weakly, because the state owns the listener that creates them.
 */
#include "Nucleo/Portal/EscutaDeRetorno.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Escuta.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace zentrivo {
namespace {

bool hexadecimal(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs a character that hexadecimal() accepts; anything else would reach the last line and give a
// meaningless number.
int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The characters a URI reference may hold (RFC 3986), "%" only before two hexadecimal digits.
bool referenciaValida(std::string_view alvo) {
    static constexpr std::string_view outros = "-._~:/?#[]@!$&'()*+,;=";
    bool fragmento = false;
    for (std::size_t i = 0; i < alvo.size(); ++i) {
        const char c = alvo[i];
        if (c == '%') {
            // An escape needs two more characters, so "%4" at the end is refused while "%41"
            // passes and the loop jumps over its digits.
            if (i + 2 >= alvo.size() || !hexadecimal(alvo[i + 1]) || !hexadecimal(alvo[i + 2])) return false;
            i += 2;
            continue;
        }
        if (c == '#') {
            // A reference has at most one fragment, so a second "#" makes it invalid.
            if (fragmento) return false;
            fragmento = true;
            continue;
        }
        const bool alfanumerico = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alfanumerico && outros.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Percent-decoding of a checked reference part; nothing when the bytes are not UTF-8.
std::optional<std::string> decodificado(std::string_view parte) {
    std::string saida;
    saida.reserve(parte.size());
    for (std::size_t i = 0; i < parte.size(); ++i) {
        if (parte[i] == '%' && i + 2 < parte.size()) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte of "/".
            saida += static_cast<char>(valorHex(parte[i + 1]) * 16 + valorHex(parte[i + 2]));
            i += 2;
        } else {
            saida += parte[i];
        }
    }
    // UTF-8 is checked on the finished text, not per escape, because one character can span
    // several of them: "%C3%A7" is a single letter.
    if (!Texto::utf8Valido(saida)) return std::nullopt;
    return saida;
}

// The path of a URI reference without its query and fragment.
std::string_view caminhoDaReferencia(std::string_view ref) {
    // With an authority the path starts at the first "/" after the two leading ones; without such
    // a slash the path is empty.
    if (ref.starts_with("//")) {
        const auto barra = ref.find('/', 2);
        return barra == std::string_view::npos ? std::string_view{} : ref.substr(barra);
    }
    // A colon ends a scheme only when it comes before the first slash, so "/a:b" is a plain path.
    // The test for a position above 0 also keeps ref[0] within bounds.
    const auto doisPontos = ref.find(':');
    const auto barra = ref.find('/');
    const bool temEsquema = doisPontos != std::string_view::npos && doisPontos > 0 &&
                            (barra == std::string_view::npos || doisPontos < barra) &&
                            ((ref[0] >= 'a' && ref[0] <= 'z') || (ref[0] >= 'A' && ref[0] <= 'Z')) &&
                            ref.substr(0, doisPontos).find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == std::string_view::npos;
    if (!temEsquema) return ref;
    const auto resto = ref.substr(doisPontos + 1);
    // Recurses at most once, since a rest that starts with "//" is settled by the first branch.
    return resto.starts_with("//") ? caminhoDaReferencia(resto) : resto;
}

}  // namespace

struct EscutaDeRetorno::Estado {
    std::shared_ptr<Relogio> relogio;
    std::unique_ptr<Escuta> escuta;
    // Separate from `mutex` because it is held during the join: the I/O thread may be inside
    // entregar() at that moment, and one shared mutex would leave both threads waiting for each
    // other.
    std::mutex fechamento;  // one closing at a time; Escuta::fechar joins the I/O thread
    // Guarded by `fechamento`, not by `mutex`.
    bool escutaFechada = false;

    std::mutex mutex;
    std::optional<Consulta> consulta;  // the first query delivered
    // Guarded by `mutex`; lets a later esperar() return without sleeping.
    bool fechada = false;
    std::stop_source acordar;  // stopped by a delivery or by closing

    // The first query wins; later ones are dropped. Nothing given only wakes the waiter.
    void entregar(std::optional<Consulta> nova) {
        {
            std::lock_guard trava(mutex);
            if (nova && !consulta) consulta = std::move(nova);
        }
        // Requested after the lock is released, so a woken waiter can take the mutex straight
        // away. Repeated requests have no further effect.
        acordar.request_stop();
    }
};

namespace {

// One connection: reads the request line, delivers a valid return, answers.
class LeitorDeRetorno final : public Escuta::Leitor {
public:
    explicit LeitorDeRetorno(std::weak_ptr<void> estado, std::function<void(EscutaDeRetorno::Consulta)> entregar)
        : estado_(std::move(estado)), entregar_(std::move(entregar)) {}

    void receber(std::string_view pedaco, const std::shared_ptr<Escuta::Conexao>& conexao) override {
        // The listener's state is already gone, so nobody can receive a query any more.
        if (estado_.expired()) {
            conexao->fechar();
            return;
        }
        if (auto linha = linha_.acrescentar(pedaco)) {
            conexao->lido();
            auto consulta = EscutaDeRetorno::consulta(*linha);
            const bool encontrado = consulta.has_value();
            // The move leaves `consulta` unusable, which is why `encontrado` is taken first.
            if (consulta) entregar_(std::move(*consulta));
            conexao->responder(EscutaDeRetorno::resposta(encontrado));
        } else if (linha_.esgotada()) {
            conexao->lido();
            conexao->responder(EscutaDeRetorno::resposta(false));
        }
    }

private:
    std::weak_ptr<void> estado_;
    std::function<void(EscutaDeRetorno::Consulta)> entregar_;
    EscutaDeRetorno::Linha linha_;
};

}  // namespace

std::shared_ptr<EscutaDeRetorno> EscutaDeRetorno::abrir(std::shared_ptr<Relogio> relogio) {
    auto estado = std::make_shared<Estado>();
    estado->relogio = std::move(relogio);
    // A strong pointer in these callbacks would make a cycle, state to listener to callback to
    // state, and the state would never be freed.
    std::weak_ptr<Estado> fraco = estado;
    auto entregar = [fraco](Consulta consulta) {
        if (auto vivo = fraco.lock()) vivo->entregar(std::move(consulta));
    };
    Escuta::Opcoes opcoes;
    opcoes.endereco = "127.0.0.1";
    // Port 0 lets the system choose a free port, which porta() reports afterwards.
    opcoes.porta = 0;
    opcoes.maximoDeConexoes = maximoDeConexoes;
    opcoes.prazoOcioso = prazoOcioso;
    opcoes.leituraMaxima = limiteDaLinha;
    estado->escuta = std::make_unique<Escuta>(opcoes, [fraco, entregar] {
        return std::make_unique<LeitorDeRetorno>(fraco, entregar);
    });
    // The constructor is private, so std::make_shared cannot be used here.
    return std::shared_ptr<EscutaDeRetorno>(new EscutaDeRetorno(std::move(estado)));
}

EscutaDeRetorno::EscutaDeRetorno(std::shared_ptr<Estado> estado) : estado_(std::move(estado)) {}

EscutaDeRetorno::~EscutaDeRetorno() { fechar(); }

std::uint16_t EscutaDeRetorno::porta() const noexcept { return estado_->escuta->porta(); }

std::string EscutaDeRetorno::endereco() const { return "http://127.0.0.1:" + std::to_string(porta()) + "/retorno"; }

std::optional<EscutaDeRetorno::Consulta> EscutaDeRetorno::esperar(std::chrono::seconds prazo, std::stop_token parar) {
    {
        std::lock_guard trava(estado_->mutex);
        if (estado_->consulta || estado_->fechada) return estado_->consulta;
    }
    std::stop_source& acordar = estado_->acordar;
    // Forwards the caller's stop to the one token the clock watches; if `parar` was already
    // requested, the callback runs right here.
    std::stop_callback aoParar(parar, [&acordar] { acordar.request_stop(); });
    // Sleeps without the lock, so a delivery can store its query. One that arrives between the
    // check above and this call is not lost, because the token then stays in the stopped state.
    estado_->relogio->esperar(prazo, acordar.get_token());
    std::lock_guard trava(estado_->mutex);
    return estado_->consulta;
}

void EscutaDeRetorno::fechar() {
    {
        // A second caller waits here until the first has finished closing, then skips the close.
        std::lock_guard fechamento(estado_->fechamento);
        if (!estado_->escutaFechada) {
            estado_->escutaFechada = true;
            estado_->escuta->fechar();
        }
    }
    {
        std::lock_guard trava(estado_->mutex);
        estado_->fechada = true;
    }
    // Wakes the waiter only after `fechada` is set; a query delivered earlier is kept and still
    // returned.
    estado_->entregar(std::nullopt);
}

std::optional<std::string> EscutaDeRetorno::Linha::acrescentar(std::string_view bytes) {
    buffer_.append(bytes);
    if (!invalida_) {
        // Only the new bytes and a cut sequence before them are looked at again.
        const auto prefixo = Texto::prefixoUtf8(std::string_view(buffer_).substr(validos_));
        // If a read ends after the first byte of a two-byte letter, `validos_` stops before that
        // byte and the next call checks it again with its partner. Only a sequence that more bytes
        // cannot repair sets `invalida_`.
        validos_ += prefixo.validos;
        invalida_ = validos_ < buffer_.size() && !prefixo.cortado;
    }
    if (!fim_) {
        // Steps back one byte so that a CR ending one read and an LF starting the next are found
        // together: after 10 bytes the search resumes at index 9.
        const auto achado = buffer_.find("\r\n", procurado_ > 0 ? procurado_ - 1 : 0);
        if (achado != std::string::npos) fim_ = achado;
        else procurado_ = buffer_.size();
    }
    // Bytes after the CR LF count too: if they end in a cut character, the line is held back until
    // the rest arrives.
    if (fim_ && !invalida_ && validos_ == buffer_.size()) return buffer_.substr(0, *fim_);
    return std::nullopt;
}

std::optional<EscutaDeRetorno::Consulta> EscutaDeRetorno::consulta(std::string_view linha) {
    std::vector<std::string_view> pecas;
    for (std::size_t i = 0; i < linha.size();) {
        const auto espaco = linha.find(' ', i);
        const auto fim = espaco == std::string_view::npos ? linha.size() : espaco;
        if (fim > i) pecas.push_back(linha.substr(i, fim - i));
        i = fim + 1;
    }
    // The reference is checked before any decoding, so decodificado() meets only complete escapes.
    // The third piece may be any text.
    if (pecas.size() != 3 || pecas[0] != "GET" || !referenciaValida(pecas[1])) return std::nullopt;

    std::string_view ref = pecas[1];
    // The fragment goes first, so a "?" behind "#" does not start a query.
    if (const auto cerquilha = ref.find('#'); cerquilha != std::string_view::npos) ref = ref.substr(0, cerquilha);
    std::string_view query;
    bool temQuery = false;
    if (const auto interrogacao = ref.find('?'); interrogacao != std::string_view::npos) {
        query = ref.substr(interrogacao + 1);
        ref = ref.substr(0, interrogacao);
        temQuery = true;
    }
    // Compared after decoding, so "/%72etorno" matches as well; a path that does not decode to
    // UTF-8 compares unequal.
    if (decodificado(caminhoDaReferencia(ref)) != "/retorno") return std::nullopt;

    Consulta itens;
    if (!temQuery || query.empty()) return itens;
    // Runs up to and including the end, so "a=1&" yields the item "a" and a last one with an empty
    // name and value. Splitting comes before decoding, which keeps an escaped "&" or "=" inside
    // its value.
    for (std::size_t i = 0; i <= query.size();) {
        const auto e = query.find('&', i);
        const auto fim = e == std::string_view::npos ? query.size() : e;
        const std::string_view item = query.substr(i, fim - i);
        const auto igual = item.find('=');
        auto nome = decodificado(item.substr(0, igual));
        auto valor = igual == std::string_view::npos ? std::optional<std::string>("") : decodificado(item.substr(igual + 1));
        // One item that is not UTF-8 refuses the whole line, not just that item.
        if (!nome || !valor) return std::nullopt;
        itens.emplace(std::move(*nome), std::move(*valor));  // the first of a name wins
        i = fim + 1;
    }
    return itens;
}

const std::string& EscutaDeRetorno::pagina() {
    // Built on first use; the initialisation of a static local is thread-safe.
    static const std::string texto = [] {
        const std::string nome(ApiDoPortal::nomeDoApp);
        return "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>" + nome + "</title></head>\n" +
               "<body style=\"font-family: system-ui, sans-serif; text-align: center; padding: 48px\">\n" + "<h1>" + nome +
               "</h1><p>Pode fechar esta aba e voltar ao app.</p></body></html>";
    }();
    return texto;
}

std::string EscutaDeRetorno::resposta(bool encontrado) {
    const std::string corpo = encontrado ? pagina() : std::string("Não encontrado.");
    // Content-Length counts bytes, not characters: in UTF-8 "Não encontrado." has 15 characters
    // but 16 bytes.
    return std::string("HTTP/1.1 ") + (encontrado ? "200 OK" : "404 Not Found") +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(corpo.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + corpo;
}

}  // namespace zentrivo
