/*
 * Unpacks an xz-compressed ustar archive into a folder in a single pass, without holding it whole
 * in memory. The reader hands out decompressed bytes in exact amounts, and the unpacking loop
 * consumes them in the archive's order: header, data, padding. Each header is checked before
 * anything is created from it. Failures and stop requests throw, leaving what was already written
 * in place, so the caller has to discard the destination.
 */
#include "Nucleo/Atualizacao/Pacote.hpp"

#include "Nucleo/Plataforma/Descritor.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zentrivo::Pacote {

namespace fs = std::filesystem;

namespace {

// The tar unit: headers take one block, and data is filled up to a multiple of it.
constexpr std::size_t bloco = 512;

// The decompressed bytes of an xz file, read in exact amounts.
class LeitorXz {
public:
    explicit LeitorXz(const fs::path& arquivo) : fd_(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (!fd_.aberto()) throw Erro("o pacote não pôde ser aberto");
        // A bounded memory use for the dictionary; LZMA_CONCATENATED reads every stream.
        if (lzma_stream_decoder(&z_, std::uint64_t{256} << 20, LZMA_CONCATENATED) != LZMA_OK)
            throw Erro("o descompressor do pacote não iniciou");
    }
    ~LeitorXz() { lzma_end(&z_); }
    LeitorXz(const LeitorXz&) = delete;
    LeitorXz& operator=(const LeitorXz&) = delete;

    // Fills `saida` whole; false at a clean end before any byte of it. Throws on damage or a
    // truncated archive.
    bool ler(char* saida, std::size_t n) {
        // Only the output side is set anew on each call. Input that was not consumed stays in
        // `z_`, so the next call continues where this one stopped.
        z_.next_out = reinterpret_cast<std::uint8_t*>(saida);
        z_.avail_out = n;
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0 && !fim_) {
                const ssize_t lidos = ::read(fd_.fd(), entrada_.data(), entrada_.size());
                if (lidos < 0) {
                    if (errno == EINTR) continue;
                    throw Erro("o pacote não pôde ser lido");
                }
                z_.next_in = entrada_.data();
                z_.avail_in = static_cast<std::size_t>(lidos);
                // With concatenated streams the decoder reports the end only once it is told,
                // through LZMA_FINISH, that no more input will come. Hence the end of the file is
                // remembered across calls.
                fim_ = lidos == 0;
            }
            const lzma_ret r = lzma_code(&z_, fim_ ? LZMA_FINISH : LZMA_RUN);
            if (r == LZMA_STREAM_END) {
                if (z_.avail_out == n) return false;
                throw Erro("o pacote termina no meio de um membro");
            }
            // Also reached when the archive needs more memory than the limit set in the
            // constructor, or when the input runs out inside a stream.
            if (r != LZMA_OK) throw Erro("o pacote não é um arquivo xz válido");
        }
        return true;
    }

private:
    Descritor fd_;
    lzma_stream z_ = LZMA_STREAM_INIT;
    std::array<std::uint8_t, 65536> entrada_{};
    bool fim_ = false;
};

std::string campo(const char* cabecalho, std::size_t inicio, std::size_t tamanho) {
    const char* p = cabecalho + inicio;
    // A tar text field that fills its whole width has no closing NUL, so the length is bounded by
    // the field.
    return std::string(p, strnlen(p, tamanho));
}

// An octal field (blanks and NULs around the digits allowed); nothing for anything else,
// the base-256 form of huge sizes included.
std::optional<std::uint64_t> octal(const char* cabecalho, std::size_t inicio, std::size_t tamanho) {
    std::string_view s(cabecalho + inicio, tamanho);
    while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    // Eleven octal digits stay below 2^33, so the sum cannot overflow. As an example, "0000644"
    // followed by a NUL gives 420, which is 0644.
    if (s.empty() || s.size() > 11) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '7') return std::nullopt;
        v = v * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

bool somaConfere(const char* h) {
    const auto declarada = octal(h, 148, 8);
    if (!declarada) return false;
    std::uint64_t soma = 0;
    // The checksum is defined with its own eight bytes counted as blanks, which add 8 * 32 = 256.
    // The bytes are summed as unsigned; where char is signed, those above 127 would otherwise
    // lower the sum.
    for (std::size_t i = 0; i < bloco; ++i)
        soma += (i >= 148 && i < 156) ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(h[i]);
    return soma == *declarada;
}

// The member's parts below the destination; refuses absolute names, "..", and empty names.
std::vector<std::string> partes(const std::string& nome) {
    if (nome.empty() || nome.front() == '/') throw Erro("o pacote tem um membro com nome absoluto ou vazio");
    std::vector<std::string> saida;
    std::size_t i = 0;
    // "./a//b/" gives "a" and "b": the dot and the empty pieces are dropped. "./" gives an empty
    // list, meaning the destination itself. The loop ends because the last piece sets `i` one past
    // the length.
    while (i <= nome.size()) {
        const auto barra = std::min(nome.find('/', i), nome.size());
        const std::string parte = nome.substr(i, barra - i);
        if (parte == "..") throw Erro("o pacote tem um membro com \"..\" no nome");
        if (!parte.empty() && parte != ".") saida.push_back(parte);
        i = barra + 1;
    }
    return saida;
}

void escreverTudo(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw Erro("um arquivo do pacote não pôde ser gravado");
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void criarPasta(const fs::path& pasta) {
    // Archives may name a folder again or leave it implied by its files, so an existing one is
    // accepted. lstat does not follow links, so a link to a folder is refused.
    if (::mkdir(pasta.c_str(), 0755) == 0) return;
    struct stat st {};
    if (errno == EEXIST && ::lstat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw Erro("uma pasta do pacote não pôde ser criada");
}

// Creates the folders of `relativas` under `destino` one by one. Nothing but folders is ever
// created by us there, so no step can be a link.
fs::path pastas(const fs::path& destino, const std::vector<std::string>& relativas, std::size_t quantas) {
    fs::path caminho = destino;
    for (std::size_t i = 0; i < quantas; ++i) {
        caminho /= relativas[i];
        criarPasta(caminho);
    }
    return caminho;
}

}  // namespace

// `destino` must exist already: folders are created below it, not the destination itself.
void desempacotar(const fs::path& arquivo, const fs::path& destino, std::stop_token parar) {
    LeitorXz leitor(arquivo);
    std::array<char, bloco> h{};
    std::vector<char> dados(std::size_t{1} << 16);
    std::uint64_t total = 0;
    std::size_t membros = 0;
    for (;;) {
        if (parar.stop_requested()) throw Erro("o desempacotamento foi interrompido");
        if (!leitor.ler(h.data(), bloco)) throw Erro("o pacote termina sem o fim do arquivo tar");
        // Has to come before the checksum test, which a block of zeros fails because its checksum
        // field is empty. The first such block ends the work, and nothing after it is read.
        if (std::all_of(h.begin(), h.end(), [](char c) { return c == '\0'; })) return;  // end marker
        if (!somaConfere(h.data())) throw Erro("o pacote tem um cabeçalho tar danificado");
        if (std::memcmp(h.data() + 257, "ustar", 5) != 0) throw Erro("o pacote não está no formato ustar");
        // Folders count too, and exactly `membrosMaximos` members are still accepted.
        if (++membros > membrosMaximos) throw Erro("o pacote tem membros demais");

        std::string nome = campo(h.data(), 0, 100);
        // ustar splits a long path in two: prefix "a/b" and name "c" stand for "a/b/c".
        if (const std::string prefixo = campo(h.data(), 345, 155); !prefixo.empty()) nome = prefixo + "/" + nome;
        const auto tamanho = octal(h.data(), 124, 12);
        const auto modo = octal(h.data(), 100, 8);
        const char tipo = h[156];
        if (!tamanho || !modo) throw Erro("o pacote tem um cabeçalho tar danificado");
        const auto caminho = partes(nome);

        if (tipo == '5') {
            // A folder has no data to skip, so a size here would make the next read take data for
            // a header.
            if (*tamanho != 0) throw Erro("o pacote tem um cabeçalho tar danificado");
            pastas(destino, caminho, caminho.size());
            continue;
        }
        // Links, devices and extension headers end here, which keeps links out of the tree that
        // later members are written through.
        if (tipo != '0' && tipo != '\0') throw Erro("o pacote tem um membro que não é arquivo nem pasta: " + nome);
        // A file named "." comes out of partes() empty, and back() below needs at least one part.
        if (caminho.empty()) throw Erro("o pacote tem um membro com nome absoluto ou vazio");
        // Adds the declared size before anything is written, so the limit stops a member before
        // its file exists.
        total += *tamanho;
        if (total > bytesMaximos) throw Erro("o pacote expande além do limite");

        const fs::path pasta = pastas(destino, caminho, caminho.size() - 1);
        const fs::path alvo = pasta / caminho.back();
        // Only the owner's execute bit is taken from the archive: 0775 becomes 0755 and 0600
        // becomes 0644. Special bits are dropped.
        const mode_t permissoes = (*modo & 0100) ? 0755 : 0644;
        // O_EXCL: a member given twice is refused rather than written over.
        Descritor fd(::open(alvo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissoes));
        if (!fd.aberto()) {
            throw Erro(errno == EEXIST ? "o pacote repete o membro " + nome
                                       : std::string("um arquivo do pacote não pôde ser criado"));
        }
        std::uint64_t faltam = *tamanho;
        while (faltam > 0) {
            if (parar.stop_requested()) throw Erro("o desempacotamento foi interrompido");
            // A member of 150000 bytes is copied as 65536, 65536 and 18928. Asking for no more
            // than what is left keeps the reader from running into the padding.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(faltam, dados.size()));
            if (!leitor.ler(dados.data(), n)) throw Erro("o pacote termina no meio de um membro");
            escreverTudo(fd.fd(), dados.data(), n);
            faltam -= n;
        }
        // The mode given to open is reduced by the umask, for example 0755 to 0700 under 077, so
        // it is set again here. Sync and close are checked so that a late write error does not
        // pass for success.
        if (::fchmod(fd.fd(), permissoes) != 0 || ::fsync(fd.fd()) != 0 || ::close(fd.soltar()) != 0)
            throw Erro("um arquivo do pacote não pôde ser gravado");
        // Members are padded to whole blocks.
        if (const std::size_t resto = static_cast<std::size_t>(*tamanho % bloco); resto != 0) {
            // A size of 1000 leaves 488 in its last block, so 24 bytes are read and thrown away to
            // put the next read on a header. `dados` is free to reuse, as its contents are already
            // written.
            if (!leitor.ler(dados.data(), bloco - resto)) throw Erro("o pacote termina no meio de um membro");
        }
    }
}

}  // namespace zentrivo::Pacote
