/*
 * Answers three scripted operations that let a client's tests provoke echoes, bursts of events and
 * broken replies. attach registers them in the dispatch table, and each handler turns a Call into
 * an Answer. Most answers are finished frames; push instead returns a generator that makes one
 * frame per call, and some faults also tell the connection to close or stay silent.
 */
#include "TestRoom.h"

#include <memory>

namespace qel::stand {

namespace {

using nlohmann::json;

// A member that must be an integer in [low, high] when present.
std::optional<std::int64_t> boundedMember(const json& header, const char* key, std::int64_t fallback, std::int64_t low,
                                          std::int64_t high) {
    const auto found = header.find(key);
    if (found == header.end()) return fallback;
    // The upper bound is compared as unsigned before the cast: 18446744073709551615 would turn
    // into -1 as a signed number.
    if (found->is_number_unsigned()) {
        const auto n = found->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(n) < low) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    // Fractions, strings and even 1.0 are refused, not rounded or converted.
    if (!found->is_number_integer()) return std::nullopt;
    const auto n = found->get<std::int64_t>();
    if (n < low || n > high) return std::nullopt;
    return n;
}

}  // namespace

void TestRoom::attach(Dispatch& table, Tables) {
    table.add(*this, {
                         {"test_echo", &TestRoom::echo},
                         {"test_push", &TestRoom::push},
                         {"test_fault", &TestRoom::fault},
                     });
    for (const char* op : {"test_echo", "test_push", "test_fault"}) table.allowBeforeSignIn(op);
}

Answer TestRoom::echo(const Call& call) { return Answer::of(bodyReplyFrame(call.id, call.body.value_or(std::string()))); }

Answer TestRoom::push(const Call& call) {
    const auto count = boundedMember(call.header, "count", 1, 0, maxPushCount);
    const auto size = boundedMember(call.header, "size", 0, 0, maxPushSize);
    const auto name = call.header.find("name");
    const bool named = name == call.header.end() || name->is_string();
    // The product cannot overflow, as both factors are already bounded. 25 events of 327680 bytes
    // make 8192000 and pass; 26 make 8519680, over 8388608, and are refused.
    if (!count || !size || !named || *count * *size > maxPushBytes) return Answer::of(refusalFrame(call.id, "invalid_request"));

    struct Stream {
        std::string name;
        std::int64_t count;
        std::int64_t size;
        std::uint64_t id;
        std::int64_t next = 0;
    };
    // The generator runs after push has returned, so its state is shared and holds its own copies
    // of the name and id.
    auto stream = std::make_shared<Stream>(Stream{name == call.header.end() ? "note" : name->get<std::string>(), *count,
                                                  *size, call.id});
    Answer answer;
    answer.more = [stream]() -> std::optional<std::string> {
        Stream& s = *stream;
        // With count 2 the calls give event 0, event 1, the reply, then nothing; next ends at 3.
        // Count 0 gives the reply at once.
        if (s.next > s.count) return std::nullopt;
        if (s.next == s.count) {
            ++s.next;
            return replyFrame(s.id);
        }
        const json fields = {{"n", s.next++}};
        if (s.size == 0) return eventFrame(s.name, fields);
        return eventFrame(s.name, fields, std::string(static_cast<std::size_t>(s.size), 'x'));
    };
    return answer;
}

Answer TestRoom::fault(const Call& call) {
    const auto found = call.header.find("fault");
    // A missing or non-string fault becomes an empty name, which matches no case and ends in the
    // unknown_fault refusal.
    const std::string name = found != call.header.end() && found->is_string() ? found->get<std::string>() : std::string();
    if (name == "wrong_id") return Answer::of(replyFrame(call.id + 1));
    if (name == "blob_over") return Answer::of(bodyReplyFrame(call.id, std::string(65537, 'x')));
    if (name == "body_short") {
        // A reply that promises 100 bytes and ends after 50.
        return Answer{replyFrame(call.id, {{"blob", 100}}) + std::string(50, 'x'), nullptr, Answer::After::close};
    }
    if (name == "silent") return Answer{std::string(), nullptr, Answer::After::silence};
    if (name == "close_mid_frame") return Answer{"{\"i\":", nullptr, Answer::After::close};
    // The braces and line feed are intact, so the line can be read whole and only parsing its JSON
    // fails.
    if (name == "broken_header") return Answer::of("{\"i\":" + std::to_string(call.id) + ",\"ok\":tru}\n");
    return Answer::of(refusalFrame(call.id, "unknown_fault"));
}

}  // namespace qel::stand
