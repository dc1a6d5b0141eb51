#pragma once

#include "Party.h"

#include <cstdint>

namespace qel::stand {

// The scripted operations of --test-mode: an echo, pushed events and server
// faults for the client's tests. It keeps no tables.
class TestRoom final : public Party {
public:
    // The largest scripted push: enough for every bound a client checks,
    // small enough that no request makes the stand allocate without limit.
    static constexpr std::int64_t maxPushCount = 4096;
    static constexpr std::int64_t maxPushSize = 327680;
    static constexpr std::int64_t maxPushBytes = 8 * 1024 * 1024;

    std::string name() const override { return "test"; }
    void attach(Dispatch& table, Tables tables) override;

    // Replies with the request's body.
    Answer echo(const Call& call);
    // `count` events named `name`, each with a body of `size` bytes, then
    // the reply; the events are made as the connection's writer takes them.
    Answer push(const Call& call);
    // The fault named by `fault`.
    Answer fault(const Call& call);
};

}  // namespace qel::stand
