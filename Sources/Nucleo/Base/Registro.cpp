#include "Nucleo/Base/Registro.hpp"

#include <syslog.h>

#include <mutex>

namespace zentrivo {

namespace {

struct Destino {
    std::mutex trava;
    bool aberto = false;
    std::function<void(const LinhaDoRegistro&)> captura;
};

Destino& destino() {
    static Destino d;
    return d;
}

int prioridade(Nivel n) {
    switch (n) {
        case Nivel::depurar: return LOG_DEBUG;
        case Nivel::info: return LOG_INFO;
        case Nivel::aviso: return LOG_WARNING;
        case Nivel::erro: return LOG_ERR;
    }
    return LOG_INFO;
}

}  // namespace

std::string Logger::preencher(std::string_view formato, const std::vector<std::string>& partes) {
    std::string saida;
    saida.reserve(formato.size() + 32);
    std::size_t usada = 0;
    for (std::size_t i = 0; i < formato.size(); ++i) {
        if (formato[i] == '{' && i + 1 < formato.size() && formato[i + 1] == '}' && usada < partes.size()) {
            saida += partes[usada++];
            ++i;
        } else {
            saida += formato[i];
        }
    }
    return saida;
}

void Logger::escrever(Nivel nivel, const std::string& texto) const noexcept {
    try {
        auto& d = destino();
        std::function<void(const LinhaDoRegistro&)> captura;
        {
            std::lock_guard trava(d.trava);
            captura = d.captura;
            if (!captura && !d.aberto) {
                // The identifier must outlive every syslog call: a static string literal.
                static const std::string identificador(Registro::subsistema);
                openlog(identificador.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
                d.aberto = true;
            }
        }
        if (captura) {
            captura(LinhaDoRegistro{nivel, categoria_, texto});
            return;
        }
        syslog(prioridade(nivel), "[%s] %s", categoria_.c_str(), texto.c_str());
    } catch (...) {
    }
}

namespace Registro {

Logger logger(std::string_view categoria) { return Logger(std::string(categoria)); }

struct Captura::Estado {
    mutable std::mutex trava;
    std::vector<LinhaDoRegistro> linhas;
};

Captura::Captura() : estado_(std::make_shared<Estado>()) {
    auto& d = destino();
    std::lock_guard trava(d.trava);
    d.captura = [e = estado_](const LinhaDoRegistro& l) {
        std::lock_guard t(e->trava);
        e->linhas.push_back(l);
    };
}

Captura::~Captura() {
    auto& d = destino();
    std::lock_guard trava(d.trava);
    d.captura = nullptr;
}

std::vector<LinhaDoRegistro> Captura::linhas() const {
    std::lock_guard t(estado_->trava);
    return estado_->linhas;
}

bool Captura::contem(std::string_view trecho) const {
    std::lock_guard t(estado_->trava);
    for (const auto& l : estado_->linhas) {
        if (l.texto.find(trecho) != std::string::npos) return true;
    }
    return false;
}

}  // namespace Registro
}  // namespace zentrivo
