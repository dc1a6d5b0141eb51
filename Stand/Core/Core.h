#pragma once

#include "Party.h"

namespace qel::stand {

// What every stand answers: "ping". It keeps no tables.
class Core final : public Party {
public:
    std::string name() const override { return "core"; }
    void attach(Dispatch& table, Tables tables) override;

    Answer ping(const Call& call);
};

}  // namespace qel::stand
