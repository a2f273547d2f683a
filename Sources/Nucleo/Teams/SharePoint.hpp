#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrivo {

// Files in one folder of a SharePoint document library, through Graph drive items. Holds no
// connection or token of its own: it borrows the Teams client's token and call core (transport,
// clock and stop token).
// A plain value; every failure is an ErroDoTeams (or the client's token/transport failure).
struct SharePoint {
    std::string driveId;
    std::string pasta;  // inside the drive's root; segments separated by "/"
    std::shared_ptr<Teams> teams;

    SharePoint(std::string driveId_, std::string pasta_, std::shared_ptr<Teams> teams_)
        : driveId(std::move(driveId_)), pasta(std::move(pasta_)), teams(std::move(teams_)) {}

    // The writer of the project projection: "sharepoint"."ativo" true and a non-empty
    // "sharepoint"."drive_id"; "pasta" defaults to "agentes". Otherwise nothing.
    static std::optional<SharePoint> daProjecao(const nlohmann::json& projecao, std::shared_ptr<Teams> teams);

    // Writes the file, replacing any earlier one.
    void gravar(std::string_view caminho, std::string_view bytes) const;
    // The file's content (invalid UTF-8 replaced), or nothing when it does not exist. The
    // download address is pre-authenticated: it never gets the bearer token.
    std::optional<std::string> ler(std::string_view caminho) const;
    // Deletes the file; a missing file is no failure.
    void apagar(std::string_view caminho) const;
    // Writes "zentrivo/conferencia/<maquina>.txt" with the date of `agora` in the local zone.
    void testar(std::string_view maquina, Instante agora) const;

    // The drive-item address: Graph base + "/drives/" + driveId (as is) + "/root:/" + the
    // segments of `pasta` and `caminho` (empty pieces dropped, each percent-encoded, "." and
    // ".." as %2E and %2E%2E so they name files rather than move up) + `sufixo`.
    std::string endereco(std::string_view caminho, std::string_view sufixo) const;

    // The retries of its requests: 429 and 502-504, at most 3 requests, 2^attempt seconds
    // between them (Retry-After is not read).
    static PoliticaHttp politica();

    // The failure for a refused answer (permission sentence for 401/403), cut to 400 characters.
    static ErroDoTeams falha(long status, std::string_view corpo);

private:
    std::pair<long, std::string> pedir(std::string_view metodo, std::string_view endereco,
                                       std::optional<std::string> corpo, std::optional<std::string> tipo,
                                       bool autenticar) const;
    std::pair<long, std::string> comRetentativas(const PedidoHttp& pedido) const;
};

// One line of a readiness check.
struct ItemDaVerificacao {
    std::string nome = {};
    bool ok = false;
    std::string texto = {};

    bool operator==(const ItemDaVerificacao&) const = default;
};

struct Verificacao {
    // The "Teams" line (account and both chats) and, with a writer, the "SharePoint" line (a
    // check file written). No client: no lines at all. Never fails.
    static std::vector<ItemDaVerificacao> teamsESharePoint(const std::shared_ptr<Teams>& teams,
                                                           const std::optional<SharePoint>& sharepoint,
                                                           std::string_view maquina) noexcept;
};

}  // namespace zentrivo
