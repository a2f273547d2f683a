/*
 * Loads the program's font files into Qt and builds the fonts the interface uses. `registrar`
 * scans a folder, adds each new file to Qt's font database and returns the PostScript names read
 * from the files. Those names come from the raw "name" table when the file is uncompressed and
 * from Qt's font engine otherwise. `sans` and `mono` ask for families by name, so the folder has
 * to be registered before the bundled faces can be found.
 */
#include "Visual/Desenho/Fonte.hpp"

#include "Nucleo/Base/Erro.hpp"

#include <fontconfig/fontconfig.h>

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <mutex>
#include <set>

namespace zentrivo::visual::Fonte {

namespace fs = std::filesystem;

namespace {

// Font tables are big-endian: bytes 0x01 0x02 give 258. The casts to unsigned keep a byte of 0x80
// or more from sign-extending over the other one. The caller must make sure that `i + 1` is inside
// the array.
std::uint16_t u16(const QByteArray& b, qsizetype i) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]));
}

std::uint32_t u32(const QByteArray& b, qsizetype i) { return (std::uint32_t(u16(b, i)) << 16) | u16(b, i + 2); }

// Name id 6 of a font's "name" table (Windows UTF-16BE or Macintosh Roman record).
std::string nomePostScript(const QByteArray& t) {
    // The header is 6 bytes: the record count is at offset 2 and the start of the text storage at
    // offset 4.
    if (t.size() < 6) return {};
    int quantos = u16(t, 2);
    int textos = u16(t, 4);
    for (int i = 0; i < quantos; ++i) {
        qsizetype r = 6 + qsizetype(i) * 12;
        // A count larger than the table holds ends the search instead of reading past the end.
        if (r + 12 > t.size()) break;
        int plataforma = u16(t, r);
        int id = u16(t, r + 6);
        qsizetype tamanho = u16(t, r + 8);
        // Text offsets in the records are relative to the storage area, so its start is added
        // first.
        qsizetype inicio = textos + qsizetype(u16(t, r + 10));
        if (id != 6 || inicio + tamanho > t.size()) continue;
        QByteArray bytes = t.mid(inicio, tamanho);
        if (plataforma == 3) {
            QString s;
            // Stopping at `k + 1` drops an odd trailing byte rather than reading beyond the text.
            for (qsizetype k = 0; k + 1 < bytes.size(); k += 2) s.append(QChar(u16(bytes, k)));
            return s.toStdString();
        }
        if (plataforma == 1) return QString::fromLatin1(bytes).toStdString();
    }
    return {};
}

// The "name" table of an uncompressed TrueType or OpenType file, read from its table directory:
// far cheaper than building a font engine for it. Empty when the file is not one.
QByteArray tabelaDeNomes(const QString& caminho) {
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) return {};
    const QByteArray cabeca = arquivo.read(12);
    if (cabeca.size() < 12) return {};
    const std::uint32_t versao = u32(cabeca, 0);
    if (versao != 0x00010000 && versao != 0x4F54544F /* OTTO */ && versao != 0x74727565 /* true */) return {};
    const QByteArray registros = arquivo.read(qsizetype(u16(cabeca, 4)) * 16);
    // Each directory entry is 16 bytes: the tag at 0, the file offset at 8 and the length at 12. A
    // short read only leaves fewer entries to search.
    for (qsizetype r = 0; r + 16 <= registros.size(); r += 16) {
        if (registros.mid(r, 4) != "name") continue;
        if (!arquivo.seek(u32(registros, r + 8))) return {};
        return arquivo.read(u32(registros, r + 12));
    }
    return {};
}

std::string nomePostScript(const QString& caminho) {
    if (const QByteArray tabela = tabelaDeNomes(caminho); !tabela.isEmpty()) return nomePostScript(tabela);
    // Compressed formats (WOFF2) go through Qt's font engine.
    const QRawFont face(caminho, 12);
    return face.isValid() ? nomePostScript(face.fontTable("name")) : std::string();
}

// Sizes come in design points: 12 becomes 9 typographic points and 13.5 becomes 10.125.
QFont fonte(const char* familia, double tamanho, QFont::Weight peso) {
    QFont f(QString::fromLatin1(familia));
    // Qt takes whole pixel sizes only; 13.5 and 12.5 point texts need the point size. At the
    // logical 96 dpi of Qt 6 one point of the design is 72/96 of a typographic point.
    f.setPointSizeF(tamanho * 72.0 / 96.0);
    f.setWeight(peso);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

}  // namespace

fs::path pastaDaInstalacao() {
    std::error_code erro;
    fs::path programa = fs::read_symlink("/proc/self/exe", erro);
    // Goes up from the executable's folder to its sibling `share`: a program in /usr/bin looks
    // under /usr/share.
    return programa.parent_path().parent_path() / "share" / "velquora-zentrivo" / "Recursos" / "Fontes";
}

std::vector<std::string> registrar(const fs::path& pasta) {
    static std::mutex trava;
    static std::set<fs::path> registrados;

    std::error_code erro;
    if (!fs::is_directory(pasta, erro)) throw Erro(semRecursos);
    std::vector<fs::path> arquivos;
    // The error-code overloads end the loop on a failed read instead of throwing, keeping the
    // files found so far.
    for (fs::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
        fs::path ext = it->path().extension();
        if (ext == ".ttf" || ext == ".woff2") arquivos.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the registration order and the returned names
    // repeatable.
    std::sort(arquivos.begin(), arquivos.end());

    std::vector<std::string> nomes;
    // Guards the shared set and holds through the loading, so two threads cannot add the same file
    // twice.
    std::lock_guard lock(trava);
    for (const fs::path& arquivo : arquivos) {
        QString caminho = QString::fromStdString(arquivo.string());
        // The canonical path makes a symlink or a path with `..` count as the same file; if it
        // cannot be worked out, the path as found is the key.
        fs::path canonico = fs::weakly_canonical(arquivo, erro);
        // A file already in the set is not loaded again, but its name is still read below, so a
        // repeated call also returns names.
        if (registrados.insert(erro ? arquivo : canonico).second && QFontDatabase::addApplicationFont(caminho) < 0)
            continue;
        if (std::string nome = nomePostScript(caminho); !nome.empty()) nomes.push_back(std::move(nome));
    }
    return nomes;
}

void prepararConfiguracao() noexcept { (void)FcInit(); }

std::string nomeSans(int peso) {
    // Exact matches only: 700 gives the regular face. `sans` picks its weight by the same rule,
    // and the two have to change together.
    if (peso == 500) return "Geist-Medium";
    if (peso == 600) return "Geist-SemiBold";
    return "Geist-Regular";
}

// A threshold instead of exact matches: 600 gives Medium here, as it does in `mono`.
std::string nomeMono(int peso) { return peso >= 500 ? "GeistMono-Medium" : "GeistMono-Regular"; }

QFont sans(double tamanho, int peso) {
    QFont::Weight w = peso == 500 ? QFont::Medium : peso == 600 ? QFont::DemiBold : QFont::Normal;
    return fonte("Geist", tamanho, w);
}

QFont mono(double tamanho, int peso) { return fonte("Geist Mono", tamanho, peso >= 500 ? QFont::Medium : QFont::Normal); }

}  // namespace zentrivo::visual::Fonte
