/*
 * Steps queued by the test operations are played back by a filter that sees each request before
 * its handler. Every operation has its own queue: the front step answers as many requests as its
 * count says, then the next one takes over, and an operation without steps goes to its handler as
 * usual. The queues are shared by all connections, so a script set on one applies to requests from
 * any other.
 */
#include "Scripts/Scripts.h"

#include "Fields.h"
#include "Frames.h"

namespace qel::stand {

namespace {

// Without this a script could catch test_refuse itself and get in the way of further scripting.
bool scriptable(std::string_view op) { return op.substr(0, 5) != "test_"; }

}  // namespace

void Scripts::attach(Dispatch& table, Tables) {
    table.add(*this, {
                         {"test_refuse", &Scripts::refuse},
                         {"test_stall", &Scripts::stall},
                         {"test_drop", &Scripts::drop},
                     });
    for (const char* op : {"test_refuse", "test_stall", "test_drop"}) table.allowBeforeSignIn(op);
    // The table holds a single filter, so a later call to filter would replace this one.
    table.filter([this](const Call& call, const Handler& handler) { return apply(call, handler); });
}

Answer Scripts::refuse(const Call& call) { return script(call, Step::Kind::refuse); }
Answer Scripts::stall(const Call& call) { return script(call, Step::Kind::stall); }
Answer Scripts::drop(const Call& call) { return script(call, Step::Kind::drop); }

Answer Scripts::script(const Call& call, Step::Kind kind) {
    const auto op = stringMember(call.header, "op");
    const auto count = call.header.contains("count") ? wireIntegerMember(call.header, "count") : std::optional<std::int64_t>(1);
    // A missing count means 1. One that is not an integer becomes 0 here, but the check below
    // refuses the request before the step is stored.
    Step step{kind, count.value_or(0), std::string(), std::nullopt};
    bool valid = op && !op->empty() && scriptable(*op) && count && *count >= 1 && *count <= maxCount;
    if (kind == Step::Kind::refuse) {
        const auto code = stringMember(call.header, "code");
        valid = valid && code && !code->empty();
        if (code) step.code = *code;
        if (call.header.contains("retry_after")) {
            step.retryAfter = wireIntegerMember(call.header, "retry_after");
            // A retry_after that is present but not an integer refuses the whole script instead of
            // being ignored.
            valid = valid && step.retryAfter;
        }
    }
    if (!valid) return Answer::of(refusalFrame(call.id, "invalid_request"));
    steps_[*op].push_back(std::move(step));
    return Answer::of(replyFrame(call.id));
}

std::optional<Answer> Scripts::apply(const Call& call, const Handler& handler) {
    const auto found = steps_.find(call.op);
    if (found == steps_.end()) return std::nullopt;
    // A queue in the map is never empty, since the last step takes its entry with it, so front is
    // valid. The step is copied because pop_front destroys it. With refuse for 2 and then drop for
    // 1, two requests are refused, the third is dropped and the fourth reaches its handler.
    Step& step = found->second.front();
    const Step now = step;
    if (--step.left == 0) found->second.pop_front();
    if (found->second.empty()) steps_.erase(found);
    switch (now.kind) {
    case Step::Kind::refuse: {
        nlohmann::json refusal = {{"code", now.code}, {"i", call.id}, {"ok", false}};
        if (now.retryAfter) refusal["retry_after"] = *now.retryAfter;
        return Answer::of(refusal.dump() + "\n");
    }
    case Step::Kind::stall: return Answer{std::string(), nullptr, Answer::After::silence};
    case Step::Kind::drop: {
        // Carried out and committed, but the client never hears of it.
        static_cast<void>(handler(call));
        return Answer{std::string(), nullptr, Answer::After::close};
    }
    }
    return std::nullopt;
}

}  // namespace qel::stand
