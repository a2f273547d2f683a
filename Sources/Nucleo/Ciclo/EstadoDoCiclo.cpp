/*
 * Keeps the cycle's state in memory under one shared mutex and mirrors it to a JSON file. Readers
 * take the lock shared and return copies; a change takes it exclusively, edits the data and ends
 * in `salvar`. There the first changer becomes the writer and later ones leave their change to its
 * loop, so writes do not overlap and a burst of changes can share one file. `gravar` encodes
 * through `partesDe` and `escreverEstado`, and the constructor reads the file back with
 * `decodificar`. An unreadable file gives an empty state and is renamed aside before the first
 * write.
 */
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/JsonDireto.hpp"
#include "Nucleo/Base/JsonEstrito.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace zentrivo {

namespace {

namespace E = Json::Estrito;
namespace fs = std::filesystem;
using nlohmann::json;

const Logger& log() { return Registro::canal<"ciclo">(); }

// The key of a role's counter in `falhasPorPapel`; the analyst and the developer have fields.
std::optional<std::string_view> chaveDoPapel(Papel papel) {
    // `falhasDe` and `contar` deal with these two roles before they dereference the result, so
    // neither meets the empty value.
    if (papel == Papel::analista || papel == Papel::dev) return std::nullopt;
    return rawValue(papel);
}

// Applied both when counts are set and when they are read from the file, so neither way in can
// exceed the limit. Callers compare the result with their input to decide whether to warn.
AgentesConfig limitado(AgentesConfig agentes) {
    for (Ferramenta f : todasAsFerramentas) {
        agentes[f] = std::min<std::int64_t>(agentes[f], AgentesConfig::maximoPorFerramenta);  // negatives become 0
    }
    return agentes;
}

// One item that makes `ler` throw ends the whole read; no partial list comes back.
template <typename Registro, typename Ler> std::vector<Registro> listaDe(const json& valor, std::string_view chave, Ler ler) {
    if (!valor.is_array()) E::falhar("estado do ciclo", chave);
    std::vector<Registro> r;
    for (const json& item : valor) r.push_back(ler(item));
    return r;
}

// The file is written straight from the records, members in byte order as the JSON writer puts
// them. A save streams it into the file in blocks (`Escrita` with a file), so it holds a block,
// not the file; `codificar` runs the same code twice: `Contagem` finds the exact size, then
// `Escrita` appends into a text reserved to it.
struct Contagem {
    std::size_t n = 0;
    void bruto(std::string_view t) { n += t.size(); }
    void texto(std::string_view t) { n += Json::tamanhoDoTexto(t, Json::Barras::escapadas); }
    void inteiro(std::int64_t v) {
        // The longest 64-bit value takes 20 characters, a minus sign and 19 digits, so `to_chars`
        // cannot run out of room.
        char buffer[24];
        n += static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, v).ptr - buffer);
    }
};

struct Escrita {
    std::string& saida;
    Arquivos::GravacaoAtomica* arquivo = nullptr;  // when set, `saida` is a block handed to it as it fills

    void bruto(std::string_view t) {
        saida.append(t);
        passar(false);
    }
    void texto(std::string_view t) {
        Json::escreverTexto(saida, t, Json::Barras::escapadas);
        passar(false);
    }
    // No hand-over to the file here: a number adds at most 20 bytes, and the comma or brace
    // written after it goes through `bruto`, which checks the block.
    void inteiro(std::int64_t v) {
        char buffer[24];
        saida.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
    void passar(bool fim) {
        // The check comes after the append, so a long text can push a block past 65,536 bytes
        // before it leaves. With `fim` the rest goes out whatever its size. Without a file
        // everything stays in `saida`, which is the result `codificar` returns.
        if (!arquivo || (!fim && saida.size() < 64 * 1024)) return;
        arquivo->escrever(saida);
        saida.clear();
    }
};

// A map as an object, its keys in the map's (byte) order.
template <typename Saida, typename Mapa, typename Valor> void escreverMapa(Saida& s, const Mapa& mapa, Valor valor) {
    s.bruto("{");
    bool primeiro = true;
    for (const auto& [chave, v] : mapa) {
        if (!primeiro) s.bruto(",");
        primeiro = false;
        s.texto(chave);
        s.bruto(":");
        valor(v);
    }
    s.bruto("}");
}

// One record as its object: {"analise":..,"falhas":..,"falhasDev":..,"falhasPorPapel":{..},"marca":..,"publicada":..}.
template <typename Saida> void escreverCard(Saida& s, const EstadoDoCiclo::DoCard& c) {
    s.bruto("{");
    // `falhas` is written for every record, so the optional member sorting before it carries its
    // comma behind, and those sorting after carry theirs in front. A blank record with zero counts
    // gives {"falhas":0,"falhasDev":0,"publicada":false}.
    if (c.analise) {
        s.bruto("\"analise\":");
        s.texto(*c.analise);
        s.bruto(",");
    }
    s.bruto("\"falhas\":");
    s.inteiro(c.falhas);
    s.bruto(",\"falhasDev\":");
    s.inteiro(c.falhasDev);
    if (c.falhasPorPapel) {
        s.bruto(",\"falhasPorPapel\":");
        escreverMapa(s, *c.falhasPorPapel, [&](std::int64_t n) { s.inteiro(n); });
    }
    if (c.marca) {
        s.bruto(",\"marca\":");
        s.texto(*c.marca);
    }
    s.bruto(c.publicada ? ",\"publicada\":true}" : ",\"publicada\":false}");
}

// The small members, each as its written value (bounded lists and a few dates), beside the card map.
struct Partes {
    // A member left empty here is left out of the file. The values are already encoded, so
    // `escreverEstado` pastes them in without escaping them again.
    std::optional<std::string> agentes, decisoes, janelas, leitura, pausada, pausas, respostasDaPausa;
};

// `cards` is present in every file and anchors the commas: `agentes` brings its own behind, the
// members after it bring theirs in front. A new member has to be placed by byte order, as
// "pausada" stands before "pausas" because "d" sorts before "s".
template <typename Saida> void escreverEstado(Saida& s, const EstadoDoCiclo::Dados& d, const Partes& p) {
    s.bruto("{");
    if (p.agentes) {
        s.bruto("\"agentes\":");
        s.bruto(*p.agentes);
        s.bruto(",");
    }
    s.bruto("\"cards\":");
    escreverMapa(s, d.cards, [&](const EstadoDoCiclo::DoCard& card) { escreverCard(s, card); });
    const auto membro = [&](std::string_view nome, const std::optional<std::string>& valor) {
        if (!valor) return;
        s.bruto(",\"");
        s.bruto(nome);
        s.bruto("\":");
        s.bruto(*valor);
    };
    membro("decisoes", p.decisoes);
    membro("janelas", p.janelas);
    membro("leitura", p.leitura);
    membro("pausada", p.pausada);
    membro("pausas", p.pausas);
    membro("respostasDaPausa", p.respostasDaPausa);
    s.bruto("}");
}

EstadoDoCiclo::DoCard cardDeJson(const json& j) {
    constexpr std::string_view r = "card do estado do ciclo";
    E::exigirObjeto(j, r);
    EstadoDoCiclo::DoCard c{
        .marca = E::textoOpcional(j, r, "marca"),
        .analise = E::textoOpcional(j, r, "analise"),
        .publicada = E::booleano(j, r, "publicada"),
        .falhas = E::inteiro(j, r, "falhas"),
        .falhasDev = E::inteiro(j, r, "falhasDev"),
    };
    if (const json* f = E::opcional(j, r, "falhasPorPapel")) {
        if (!f->is_object()) E::falhar(r, "falhasPorPapel");
        // An empty object gives an empty map, not an absent one, so the member is written again at
        // the next save.
        c.falhasPorPapel.emplace();
        for (const auto& [papel, n] : f->items()) (*c.falhasPorPapel)[papel] = E::comoInteiro(n, r, "falhasPorPapel");
    }
    return c;
}

}  // namespace

// ---- DoCard ---------------------------------------------------------------------------------

std::int64_t EstadoDoCiclo::DoCard::falhasDe(Papel papel) const {
    if (papel == Papel::analista) return falhas;
    if (papel == Papel::dev) return falhasDev;
    // A missing map and a missing role both mean that no count was stored for the role, which
    // reads as 0.
    if (!falhasPorPapel) return 0;
    const auto it = falhasPorPapel->find(std::string(*chaveDoPapel(papel)));
    return it == falhasPorPapel->end() ? 0 : it->second;
}

// Replaces the stored count and adds nothing up: to count one more failure after 2, the caller
// passes 3. The map comes into being with the first role that needs it.
void EstadoDoCiclo::DoCard::contar(Papel papel, std::int64_t n) {
    if (papel == Papel::analista) {
        falhas = n;
    } else if (papel == Papel::dev) {
        falhasDev = n;
    } else {
        if (!falhasPorPapel) falhasPorPapel.emplace();
        (*falhasPorPapel)[std::string(*chaveDoPapel(papel))] = n;
    }
}

// ---- the file -------------------------------------------------------------------------------

namespace {

// Reads many members of `d`, so `gravar` calls it under the same lock as the card encoding;
// otherwise the small members and the cards could come from different changes.
Partes partesDe(const EstadoDoCiclo::Dados& d) {
    const auto escrito = [](const json& valor) { return Json::escrever(valor, Json::Barras::escapadas); };
    Partes p;
    if (d.agentes) p.agentes = escrito(paraJson(*d.agentes));
    if (d.janelas) {
        json lista = json::array();
        for (const auto& j : *d.janelas) lista.push_back(paraJson(j));
        p.janelas = escrito(lista);
    }
    if (d.leitura) p.leitura = escrito(paraJson(*d.leitura));
    if (d.pausada) {
        p.pausada =
            escrito(json{{"em", Iso8601::textoUtc(d.pausada->em)}, {"motivo", d.pausada->motivo}, {"por", d.pausada->por}});
    }
    // Starts as an object because a default json value is null. `decodificar` demands this member
    // and rejects anything but an object, so with no tool paused {} must still be written.
    json pausas = json::object();
    for (const auto& [ferramenta, ate] : d.pausas) pausas[ferramenta] = Iso8601::textoUtc(ate);
    if (d.decisoes) {
        json lista = json::array();
        for (const auto& x : *d.decisoes) lista.push_back(json{{"etapa", x.etapa}, {"id", x.id}});
        p.decisoes = escrito(lista);
    }
    p.pausas = escrito(pausas);
    if (d.respostasDaPausa) {
        json lista = json::array();
        for (const auto& r : *d.respostasDaPausa) lista.push_back(paraJson(r));
        p.respostasDaPausa = escrito(lista);
    }
    return p;
}

}  // namespace

std::string EstadoDoCiclo::codificar(const Dados& d) {
    const Partes p = partesDe(d);
    Contagem contagem;
    escreverEstado(contagem, d, p);
    std::string texto;
    // Both passes run over the same `d` and `p` and so take the same branches; the size counted by
    // the first is the length the second appends.
    texto.reserve(contagem.n);
    Escrita escrita{texto};
    escreverEstado(escrita, d, p);
    return texto;
}

// Fills a local `Dados` and returns it only when complete. A failure at any member throws, so the
// constructor starts from the empty state and not from half a file. `cards` and `pausas` must be
// there; the other members may be absent and then stay empty optionals.
EstadoDoCiclo::Dados EstadoDoCiclo::decodificar(std::string_view texto) {
    constexpr std::string_view r = "estado do ciclo";
    const json raiz = Json::lerEstrito(texto);
    E::exigirObjeto(raiz, r);
    Dados d;

    const json& cards = E::exigido(raiz, r, "cards");
    if (!cards.is_object()) E::falhar(r, "cards");
    for (const auto& [chave, card] : cards.items()) d.cards[chave] = cardDeJson(card);

    const json& pausas = E::exigido(raiz, r, "pausas");
    if (!pausas.is_object()) E::falhar(r, "pausas");
    // The keys are not matched against the known tools here: an unfamiliar one is kept and goes
    // back into the file at the next save.
    for (const auto& [ferramenta, ate] : pausas.items()) d.pausas[ferramenta] = E::comoData(ate, r, "pausas");

    if (const json* p = E::opcional(raiz, r, "pausada")) {
        constexpr std::string_view rp = "pausa da máquina";
        E::exigirObjeto(*p, rp);
        d.pausada = Pausa{E::texto(*p, rp, "por"), E::texto(*p, rp, "motivo"), E::data(*p, rp, "em")};
    }
    if (const json* a = E::opcional(raiz, r, "agentes")) {
        E::exigirObjeto(*a, r);
        const AgentesConfig lidos = agentesConfigDeJson(*a);
        d.agentes = limitado(lidos);
        // Only memory holds the limited counts at this point; the file keeps its own numbers until
        // a change is saved.
        if (*d.agentes != lidos) {
            log().aviso("contagem de agentes acima do limite no estado do ciclo: {} {} {}; usando no máximo {}", lidos.claude,
                        lidos.codex, lidos.grok, AgentesConfig::maximoPorFerramenta);
        }
    }
    if (const json* l = E::opcional(raiz, r, "leitura")) d.leitura = leituraDoChatDeJson(*l);
    if (const json* lista = E::opcional(raiz, r, "respostasDaPausa")) {
        d.respostasDaPausa = listaDe<RespostaDaPausa>(*lista, "respostasDaPausa", respostaDaPausaDeJson);
    }
    if (const json* lista = E::opcional(raiz, r, "janelas")) {
        d.janelas = listaDe<JanelaDePausa>(*lista, "janelas", janelaDePausaDeJson);
    }
    if (const json* lista = E::opcional(raiz, r, "decisoes")) {
        d.decisoes = listaDe<DecisaoEmCurso>(*lista, "decisoes", [](const json& item) {
            constexpr std::string_view rd = "decisão em curso";
            E::exigirObjeto(item, rd);
            return DecisaoEmCurso{.id = E::texto(item, rd, "id"), .etapa = E::texto(item, rd, "etapa")};
        });
    }
    return d;
}

EstadoDoCiclo::EstadoDoCiclo(const fs::path& pasta) : caminho_(pasta / arquivo) {
    std::optional<std::string> conteudo;
    try {
        conteudo = Arquivos::ler(caminho_);
    } catch (const std::exception& e) {
        log().erro("estado do ciclo ilegível, começando vazio: {}", e.what());
        // Only marks the file. The rename waits for `gravar`, so a process that starts and changes
        // nothing leaves the file where it was.
        afastar_ = true;
        return;
    }
    // No file is the normal first start: the state is empty and there is nothing to set aside.
    if (!conteudo) return;
    try {
        dados_ = decodificar(*conteudo);
    } catch (const std::exception& e) {
        // The empty state, as if there were no file; the file is kept for a person to look at.
        log().erro("estado do ciclo ilegível em {}, começando vazio: {}", caminho_.string(), e.what());
        dados_ = Dados{};
        afastar_ = true;
    }
}

// Call it with `trava` held, after the change is made. It returns with the lock held too, but the
// writer releases it in between, so references into `dados_` taken before the call must not be
// used after it. Each change gets a number from `mudancas_`, and `gravadas_` is the highest number
// dealt with.
void EstadoDoCiclo::salvar(std::unique_lock<std::shared_mutex>& trava, bool esperar) {
    const std::uint64_t minha = ++mudancas_;
    if (gravando_) {
        // The running writer may have taken its snapshot before this change, so the wait is for
        // the change's own number and not just for the next write to end.
        if (esperar) gravou_.wait(trava, [&] { return gravadas_ >= minha; });
        return;
    }
    gravando_ = true;
    // Say change 4 starts the writer, and 5 and 6 arrive during its flush and return at once.
    // `gravar` gives 4, and 4 < 6 runs the loop again; the next snapshot holds both changes and
    // gives 6, which ends it.
    while (gravadas_ < mudancas_) {
        // `gravar` locks the same mutex in shared mode and would deadlock against this exclusive
        // hold.
        trava.unlock();
        const std::optional<std::uint64_t> ate = gravar();
        trava.lock();
        // A failed save counts its changes as done: the next change writes everything again.
        gravadas_ = ate.value_or(mudancas_);
        // Waiters recheck their own number. A failed write releases them as well, instead of
        // leaving them to wait for a further change that may not come.
        gravou_.notify_all();
    }
    // Cleared in the same hold of the lock as the last loop test, so no change can slip in between
    // and find a writer that is about to leave.
    gravando_ = false;
}

// Runs only from the loop in `salvar`, one call at a time, which is why it may use `afastar_`
// without the lock. Gives the number of the last change in its snapshot, or none when it failed
// before taking one.
std::optional<std::uint64_t> EstadoDoCiclo::gravar() noexcept {
    std::optional<std::uint64_t> ate;
    try {
        Arquivos::garantirPastaPrivada(caminho_.parent_path());
        if (afastar_) {
            // The first free name: an earlier unreadable copy is never replaced.
            for (int n = 1;; ++n) {
                const fs::path destino = caminho_.string() + ".ilegivel-" + std::to_string(n);
                // `symlink_status` does not follow links, so even a dangling link counts as a
                // taken name. With "-1" taken, the copy becomes "-2".
                if (fs::exists(fs::symlink_status(destino))) continue;
                std::error_code erro;
                fs::rename(caminho_, destino, erro);
                // A file that has vanished leaves nothing to keep, so the save goes on. Any other
                // error abandons the save, since finishing it would replace the unreadable file.
                if (erro && erro != std::errc::no_such_file_or_directory)
                    throw fs::filesystem_error("rename", caminho_, destino, erro);
                if (!erro) log().aviso("estado do ciclo ilegível guardado em {}", destino.string());
                break;
            }
            // Reached only once the move is settled; after a failed move the mark stays and the
            // next save tries again.
            afastar_ = false;
        }
        Arquivos::GravacaoAtomica novo(caminho_);
        {
            // Changes wait for the encoding into the page cache; reads go on beside it. The
            // flush to disk comes after, under no lock.
            std::shared_lock leitura(mutex_);
            const Partes p = partesDe(dados_);
            std::string bloco;
            // Blocks leave at 64 KiB, so the spare 16 KiB lets the append that crosses the mark
            // usually fit without reallocating.
            bloco.reserve(80 * 1024);
            Escrita escrita{bloco, &novo};
            escreverEstado(escrita, dados_, p);
            // Hands over the last, partly filled block, which has to reach the file before
            // `concluir`.
            escrita.passar(true);
            // Read under the same lock as the data, so the snapshot holds every change up to this
            // number. Read after the unlock, it could include a change the file lacks.
            ate = mudancas_;
        }
        novo.concluir();
    } catch (const std::exception& e) {
        // Memory stays the authority; the next change writes everything again.
        log().erro("estado do ciclo não gravado: {}", e.what());
    } catch (...) {
        log().erro("estado do ciclo não gravado");
    }
    return ate;
}

// ---- operations -----------------------------------------------------------------------------

EstadoDoCiclo::DoCard EstadoDoCiclo::card(const std::string& chave) const {
    // An unknown key gives a blank record and adds nothing to the map.
    std::shared_lock trava(mutex_);
    const auto it = dados_.cards.find(chave);
    return it == dados_.cards.end() ? DoCard{} : it->second;
}

void EstadoDoCiclo::atualizar(const std::string& chave, const std::function<void(DoCard&)>& mudanca) {
    std::unique_lock trava(mutex_);
    // Runs under the exclusive lock, so `mudanca` must not call back into this object. A card seen
    // for the first time starts from a blank record.
    mudanca(dados_.cards[chave]);
    salvar(trava);
}

// A new end time replaces the old one, even with an earlier time. Entries are not removed when
// they run out; `emPausa` compares the times instead.
void EstadoDoCiclo::pausar(Ferramenta ferramenta, Instante ate) {
    std::unique_lock trava(mutex_);
    dados_.pausas[std::string(rawValue(ferramenta))] = ate;
    salvar(trava);
}

std::optional<Instante> EstadoDoCiclo::emPausa(Ferramenta ferramenta, Instante agora) const {
    std::shared_lock trava(mutex_);
    const auto it = dados_.pausas.find(std::string(rawValue(ferramenta)));
    // The end is exclusive: a pause until 10:00 no longer holds at 10:00.
    if (it == dados_.pausas.end() || it->second <= agora) return std::nullopt;
    return it->second;
}

std::optional<EstadoDoCiclo::Pausa> EstadoDoCiclo::pausada() const {
    std::shared_lock trava(mutex_);
    return dados_.pausada;
}

void EstadoDoCiclo::pausarMaquina(std::optional<Pausa> pausa, Instante agora) {
    std::unique_lock trava(mutex_);
    // Lifting a pause turns it into a closed window, so `naPausa` can still answer for instants
    // inside it. Lifting when nothing is paused adds no window.
    if (!pausa && dados_.pausada) {
        // `value_or` copies the list before `emplace` destroys the old one; the result is a
        // reference to the list, newly created if there was none.
        auto& janelas = dados_.janelas.emplace(dados_.janelas.value_or(std::vector<JanelaDePausa>{}));
        janelas.push_back(JanelaDePausa{.de = dados_.pausada->em, .ate = agora});
        // Drops from the front, so the oldest windows are the ones forgotten.
        if (janelas.size() > maximoDeJanelas) janelas.erase(janelas.begin(), janelas.end() - maximoDeJanelas);
    }
    dados_.pausada = std::move(pausa);
    salvar(trava);
}

bool EstadoDoCiclo::naPausa(Instante instante) const {
    std::shared_lock trava(mutex_);
    // A pause still in force has no end, so it covers every instant from its start on. Closed
    // windows include both ends: one from 9:00 to 10:00 covers 10:00 itself.
    if (dados_.pausada && dados_.pausada->em <= instante) return true;
    if (!dados_.janelas) return false;
    return std::any_of(dados_.janelas->begin(), dados_.janelas->end(),
                       [&](const JanelaDePausa& j) { return j.de <= instante && instante <= j.ate; });
}

std::optional<LeituraDoChat> EstadoDoCiclo::leitura() const {
    std::shared_lock trava(mutex_);
    return dados_.leitura;
}

void EstadoDoCiclo::guardarLeitura(LeituraDoChat leitura) {
    std::unique_lock trava(mutex_);
    dados_.leitura = std::move(leitura);
    salvar(trava);
}

std::vector<MensagemDoChat> EstadoDoCiclo::respostasDaPausa() const {
    std::shared_lock trava(mutex_);
    std::vector<MensagemDoChat> r;
    if (!dados_.respostasDaPausa) return r;
    for (const auto& resposta : *dados_.respostasDaPausa) {
        // Confirmed replies stay in the stored list until `tirarConfirmadas` takes them, but are
        // no longer offered for a decision.
        if (resposta.situacao == "pendente") r.push_back(resposta.mensagem);
    }
    return r;
}

// A confirmed reply only changes its state; a refused one is erased. Either way it stops being
// "pendente", so a second decision on the same id gives false. Replies without an id cannot be
// decided here.
bool EstadoDoCiclo::decidirResposta(const std::string& id, bool confirmar) {
    std::unique_lock trava(mutex_);
    if (!dados_.respostasDaPausa) return false;
    auto& lista = *dados_.respostasDaPausa;
    const auto it = std::find_if(lista.begin(), lista.end(), [&](const RespostaDaPausa& r) {
        return r.mensagem.id && *r.mensagem.id == id && r.situacao == "pendente";
    });
    if (it == lista.end()) return false;
    if (confirmar) {
        it->situacao = "confirmada";
    } else {
        lista.erase(it);
    }
    salvar(trava);
    return true;
}

void EstadoDoCiclo::guardarResposta(RespostaDaPausa resposta) {
    std::unique_lock trava(mutex_);
    auto& lista = dados_.respostasDaPausa.emplace(dados_.respostasDaPausa.value_or(std::vector<RespostaDaPausa>{}));
    if (resposta.mensagem.id) {
        // Storing an id again replaces its entry and moves it to the end, where the size limit
        // reaches it last. Replies without an id are not compared and simply add up.
        std::erase_if(lista, [&](const RespostaDaPausa& r) { return r.mensagem.id == resposta.mensagem.id; });
    }
    lista.push_back(std::move(resposta));
    if (lista.size() > maximoDeRespostas) lista.erase(lista.begin(), lista.end() - maximoDeRespostas);
    salvar(trava);
}

void EstadoDoCiclo::guardarDecisao(const std::string& id, const std::string& etapa) {
    std::unique_lock trava(mutex_);
    auto& lista = dados_.decisoes.emplace(dados_.decisoes.value_or(std::vector<DecisaoEmCurso>{}));
    std::erase_if(lista, [&](const DecisaoEmCurso& d) { return d.id == id; });
    lista.push_back(DecisaoEmCurso{.id = id, .etapa = etapa});
    if (lista.size() > maximoDeDecisoes) lista.erase(lista.begin(), lista.end() - maximoDeDecisoes);
    // Unlike the other changes, this one waits until a write covering it has been attempted, even
    // when another thread is the writer.
    salvar(trava, true);
}

std::optional<std::string> EstadoDoCiclo::decisao(const std::string& id) const {
    std::shared_lock trava(mutex_);
    if (!dados_.decisoes) return std::nullopt;
    for (const auto& d : *dados_.decisoes) {
        if (d.id == id) return d.etapa;
    }
    return std::nullopt;
}

void EstadoDoCiclo::esquecerDecisao(const std::string& id) {
    std::unique_lock trava(mutex_);
    // An unknown id changes nothing and so causes no write.
    if (!dados_.decisoes || std::erase_if(*dados_.decisoes, [&](const DecisaoEmCurso& d) { return d.id == id; }) == 0) return;
    // With the last entry gone the optional is emptied too, so the member disappears from the
    // file.
    if (dados_.decisoes->empty()) dados_.decisoes.reset();
    salvar(trava);
}

std::vector<RespostaDaPausa> EstadoDoCiclo::tirarConfirmadas() {
    std::unique_lock trava(mutex_);
    std::vector<RespostaDaPausa> confirmadas;
    if (!dados_.respostasDaPausa) return confirmadas;
    std::vector<RespostaDaPausa> outras;
    // Each reply is moved into one of two lists, both in stored order. The stored list is left
    // with moved-from entries, so `outras` has to be put back on either path below.
    for (auto& r : *dados_.respostasDaPausa) (r.situacao == "confirmada" ? confirmadas : outras).push_back(std::move(r));
    if (confirmadas.empty()) {
        dados_.respostasDaPausa = std::move(outras);  // nothing moved out of place
        return confirmadas;
    }
    dados_.respostasDaPausa = std::move(outras);
    // The taken replies leave the stored state here, so a second call does not return them again;
    // from now on the caller holds them.
    salvar(trava);
    return confirmadas;
}

AgentesConfig EstadoDoCiclo::agentes() const {
    std::shared_lock trava(mutex_);
    // Until counts are stored, the defaults are answered but not written to the file.
    return dados_.agentes.value_or(padrao);
}

void EstadoDoCiclo::definirAgentes(AgentesConfig agentes) {
    std::unique_lock trava(mutex_);
    // The limited counts are what gets stored, so `agentes` can answer with less than was asked
    // for.
    const AgentesConfig guardado = limitado(agentes);
    if (guardado != agentes) {
        log().aviso("contagem de agentes acima do limite: {} {} {}; usando no máximo {}", agentes.claude, agentes.codex,
                    agentes.grok, AgentesConfig::maximoPorFerramenta);
    }
    dados_.agentes = guardado;
    salvar(trava);
}

}  // namespace zentrivo
