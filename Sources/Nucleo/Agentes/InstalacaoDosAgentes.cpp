#include "Nucleo/Agentes/InstalacaoDosAgentes.hpp"

#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

#include <stdexcept>
#include <system_error>

namespace zentrivo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlvoLinux = "-unknown-linux-musl";

RespostaHttp baixar(Rede& rede, const std::string& endereco) {
    PedidoHttp pedido;
    pedido.url = endereco;
    pedido.tempoLimite = InstalacaoDosAgentes::tempoDoDownload;
    pedido.limiteDoCorpo = InstalacaoDosAgentes::limiteDoDownload;
    return rede.enviar(pedido);
}

}  // namespace

std::string VersaoDoCodex::endereco(std::string_view arquitetura) const {
    return base + versao + "/" + programa(arquitetura) + ".tar.gz";
}

std::string VersaoDoCodex::programa(std::string_view arquitetura) {
    return "codex-" + std::string(arquitetura) + std::string(kAlvoLinux);
}

VersaoDoCodex VersaoDoCodex::oficial() {
    // Digests are added only as copied from the publisher's release; an architecture without
    // one is refused before any download.
    return VersaoDoCodex{.versao = "rust-v0.173.0", .sha256 = {}};
}

std::int32_t rodarProcesso(const fs::path& programa, const std::vector<std::string>& argumentos,
                           const std::map<std::string, std::string>& ambiente) {
    auto fim = Processo::rodar(Processo::Pedido{
        .programa = programa, .argumentos = argumentos, .ambiente = ambiente, .capturar = false});
    return fim.codigo;
}

InstalacaoDosAgentes::InstalacaoDosAgentes(AmbienteDosAgentes ambiente, std::shared_ptr<Rede> rede, Ajustes ajustes)
    : ambiente_(std::move(ambiente)), rede_(std::move(rede)), ajustes_(std::move(ajustes)) {
    if (!rede_) throw std::invalid_argument("instalação sem transporte");
    if (!ajustes_.pastaTemporaria) ajustes_.pastaTemporaria = Arquivos::pastaTemporaria;
}

InstalacaoDosAgentes::InstalacaoDosAgentes(AmbienteDosAgentes ambiente, std::shared_ptr<Rede> rede)
    : InstalacaoDosAgentes(std::move(ambiente), std::move(rede), Ajustes{}) {}

std::map<Ferramenta, std::string> InstalacaoDosAgentes::scriptsOficiais() {
    return {{Ferramenta::claude, "https://claude.ai/install.sh"}, {Ferramenta::grok, "https://x.ai/cli/install.sh"}};
}

void InstalacaoDosAgentes::instalar(Ferramenta ferramenta) const {
    if (auto script = ajustes_.scripts.find(ferramenta); script != ajustes_.scripts.end()) {
        instalarScript(ferramenta, script->second);
    } else {
        instalarCodex();
    }
}

void InstalacaoDosAgentes::instalarScript(Ferramenta ferramenta, const std::string& endereco) const {
    std::string nomeDaFerramenta(nome(ferramenta));
    auto resposta = baixar(*rede_, endereco);
    if (resposta.status != 200 || resposta.corpo.empty())
        throw ErroDaInstalacao("o download do script do " + nomeDaFerramenta + " falhou");

    fs::path arquivo = ajustes_.pastaTemporaria() / ("ztv-instalador-" + Uuid::novo().texto() + ".sh");
    Arquivos::RemoverAoSair remover{arquivo};
    Arquivos::gravarAtomico(arquivo, resposta.corpo);
    std::int32_t status = ajustes_.rodar("/bin/bash", {arquivo.string()},
                                {{"PATH", std::string(AmbienteDosAgentes::pathDoSistema)}, {"HOME", ambiente_.home.string()}});
    if (status != 0)
        throw ErroDaInstalacao("o script do " + nomeDaFerramenta + " saiu com " + std::to_string(status));
}

void InstalacaoDosAgentes::instalarCodex() const {
    const auto& arquitetura = ajustes_.arquitetura;
    auto esperado = ajustes_.codex.sha256.find(arquitetura);
    if (esperado == ajustes_.codex.sha256.end()) throw ErroDaInstalacao("o Codex não tem binário para " + arquitetura);

    auto resposta = baixar(*rede_, ajustes_.codex.endereco(arquitetura));
    if (resposta.status != 200) throw ErroDaInstalacao("o download do Codex falhou");
    if (Cripto::hex(Cripto::sha256(resposta.corpo)) != esperado->second)
        throw ErroDaInstalacao("o SHA-256 do Codex não confere; nada foi instalado");

    fs::path trabalho = ajustes_.pastaTemporaria() / ("codex-" + Uuid::novo().texto());
    fs::create_directories(trabalho);
    Arquivos::RemoverAoSair remover{trabalho};
    fs::permissions(trabalho, fs::perms::owner_all);
    fs::path pacote = trabalho / "codex.tar.gz";
    Arquivos::gravarAtomico(pacote, resposta.corpo);

    std::int32_t status = ajustes_.rodar("/usr/bin/tar", {"-xzf", pacote.string(), "-C", trabalho.string()}, {});
    fs::path extraido = trabalho / VersaoDoCodex::programa(arquitetura);
    std::error_code erro;
    if (status != 0 || !fs::is_regular_file(fs::symlink_status(extraido, erro)))
        throw ErroDaInstalacao("o pacote do Codex não abriu");

    // Copied next to the target and renamed over it: the old program stays whole until the
    // new one is complete, also when the temporary folder is another file system.
    fs::path pasta = ambiente_.pastaDosAgentes();
    fs::create_directories(pasta);
    fs::path provisorio = pasta / (".codex-" + Uuid::novo().texto() + ".tmp");
    Arquivos::RemoverAoSair removerProvisorio{provisorio};
    fs::copy_file(extraido, provisorio);
    fs::permissions(provisorio, fs::perms(0755));
    fs::rename(provisorio, pasta / "codex");
}

std::map<Ferramenta, std::string> InstalacaoDosAgentes::instalarOQueFalta() const {
    std::map<Ferramenta, std::string> faltas;
    for (Ferramenta ferramenta : todasAsFerramentas) {
        if (ambiente_.caminho(ferramenta)) continue;
        try {
            instalar(ferramenta);
            if (!ambiente_.caminho(ferramenta)) faltas[ferramenta] = std::string(nome(ferramenta)) + " não ficou instalado";
        } catch (const std::exception& e) {
            faltas[ferramenta] = e.what();
        }
    }
    return faltas;
}

}  // namespace zentrivo
