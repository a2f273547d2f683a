#pragma once

#include <stop_token>

namespace zentrivo {

// One stop token that is requested as soon as either of two others is: a caller's own stop
// joined with its owner's (the application quitting). Keep it alive while the token is used;
// the token itself may outlive it (it is then never requested again).
class ParadaConjunta {
public:
    ParadaConjunta(const std::stop_token& a, const std::stop_token& b) : aoA_(a, Pedir{&fonte_}), aoB_(b, Pedir{&fonte_}) {}
    ParadaConjunta(const ParadaConjunta&) = delete;
    ParadaConjunta& operator=(const ParadaConjunta&) = delete;

    std::stop_token token() const noexcept { return fonte_.get_token(); }

private:
    struct Pedir {
        std::stop_source* fonte;
        void operator()() const noexcept { fonte->request_stop(); }
    };

    std::stop_source fonte_;
    std::stop_callback<Pedir> aoA_;
    std::stop_callback<Pedir> aoB_;
};

}  // namespace zentrivo
