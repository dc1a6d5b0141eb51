#pragma once

#include "Party.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace qel::stand {

// Scripted faults of the test mode, for the requests of the other parties:
// refuse the next n requests of an operation with a code (and a retry delay),
// leave the next ones unanswered (the connection falls silent), or carry
// them out and end the connection instead of answering. Scripts live in
// memory only, oldest first per operation; test operations are never scripted.
class Scripts final : public Party {
public:
    static constexpr std::int64_t maxCount = 1000;

    std::string name() const override { return "script"; }
    void attach(Dispatch& table, Tables tables) override;

    Answer refuse(const Call& call);
    Answer stall(const Call& call);
    Answer drop(const Call& call);

private:
    struct Step {
        enum class Kind { refuse, stall, drop };
        Kind kind;
        std::int64_t left;
        std::string code;
        std::optional<std::int64_t> retryAfter;
    };
    Answer script(const Call& call, Step::Kind kind);
    std::optional<Answer> apply(const Call& call, const Handler& handler);

    std::map<std::string, std::deque<Step>, std::less<>> steps_;
};

}  // namespace qel::stand
