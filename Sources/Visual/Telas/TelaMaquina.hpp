#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"
#include "Nucleo/Teams/SharePoint.hpp"
#include "Visual/Componentes/Selo.hpp"
#include "Visual/Modelos/AcoesDaMaquina.hpp"
#include "Visual/Telas/Pagina.hpp"

#include <QString>

#include <memory>
#include <vector>

namespace zentrivo::visual {

class Botao;

// The machine page: the person's controls over this machine. The state, version, runs and
// Portal outbox; pause and resume, one cycle now, the Teams and SharePoint check, the agents
// per tool, and confirming or discarding the chat replies that arrived during a pause. Every
// control calls one of `Acoes`; the cycle's controls are disabled while `ocupado`. Updates in
// place from each new snapshot, check result or `ocupado`; equal ones change nothing.
class TelaMaquina : public Pagina {
    Q_OBJECT

public:
    using Acoes = AcoesDaMaquina;

    struct Situacao {
        QString texto;
        Selo::Tom tom;
        bool operator==(const Situacao&) const = default;
    };
    // "Pausada" (neutral) while paused, else "Trabalhando" with a run in progress, else
    // "Funcionando" (both success).
    static Situacao situacao(const RetratoDaMaquina& retrato);

    TelaMaquina(RetratoDaMaquina retrato, std::vector<ItemDaVerificacao> verificacao, bool ocupado, Acoes acoes,
                const Fuso& fuso = Fuso::local(), QWidget* pai = nullptr);
    ~TelaMaquina() override;

    // False (and nothing touched) when all three equal what is shown.
    bool definir(RetratoDaMaquina retrato, std::vector<ItemDaVerificacao> verificacao, bool ocupado);

    Botao* botaoVerificar() const;
    Botao* botaoRodarCiclo() const;
    Botao* botaoPausar() const;
    Botao* botaoRetomar() const;

private:
    struct Partes;
    void mostrar();

    RetratoDaMaquina retrato_;
    std::vector<ItemDaVerificacao> verificacao_;
    bool ocupado_;
    Acoes acoes_;
    Fuso fuso_;
    std::unique_ptr<Partes> partes_;
};

}  // namespace zentrivo::visual
