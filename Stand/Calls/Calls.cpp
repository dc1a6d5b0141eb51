#include "Calls/Calls.h"

#include "Fields.h"
#include "Frames.h"
#include "Hub.h"
#include "QELWire/Binary.h"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace qel::stand {

namespace {

using nlohmann::json;

constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kChunk = 16 * 1024;

Answer refuse(const Call& call, std::string_view code) { return Answer::of(refusalFrame(call.id, code)); }

std::chrono::steady_clock::duration span(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::size_t slotOf(MeetingLine::Op op) { return op == MeetingLine::Op::wait ? 0 : 1; }

}  // namespace

std::string SecureCallRandom::bytes(std::size_t count) {
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return out;
}

// A paired meeting: both connections, each driven by its own coroutine on
// its own strand; an end's `passed` and `splice` are touched only there.
struct Calls::Meeting {
    struct End {
        std::shared_ptr<Link> link;
        MeetingStream* stream = nullptr;
        asio::any_io_executor strand;
        std::string early;
        std::int64_t passed = 0;
        std::unique_ptr<TunnelSplice> splice;
    };
    std::array<End, 2> ends;
    std::shared_ptr<UdpRelay> relay;
    UdpRelay::Tokens tokens;
    // The test mode's run-time freeze: both pipes swallow what comes.
    std::atomic<bool> frozen{false};

    Meeting() = default;
    Meeting(const Meeting&) = delete;
    Meeting& operator=(const Meeting&) = delete;
    ~Meeting() { release(); }

    // Any thread, once: the tokens stop working.
    void release() {
        if (released.exchange(true)) return;
        if (relay) relay->forget(tokens);
        for (auto& token : tokens) OPENSSL_cleanse(token.data(), token.size());
    }

private:
    std::atomic<bool> released{false};
};

Calls::Calls(Hub& hub, const StandOptions& options, CallRandom& random, std::shared_ptr<UdpRelay> relay,
             const KeyedCertificate& leaf)
    : hub_(hub), options_(options), random_(random), relay_(std::move(relay)), leaf_(leaf) {}

void Calls::attach(Dispatch& table, Tables) {
    table.add(*this, {{"call", &Calls::call}, {"call_answer", &Calls::answer}});
    if (options_.testMode) {
        table.add(*this, {{"test_call_switch", &Calls::testSwitch}, {"test_call_inject", &Calls::testInject}});
        table.allowBeforeSignIn("test_call_switch");
        table.allowBeforeSignIn("test_call_inject");
    }
}

Answer Calls::testSwitch(const Call& call) {
    const auto pair = stringMember(call.header, "pair");
    const auto udp = stringMember(call.header, "udp");
    const auto pipes = stringMember(call.header, "pipes");
    if (!pair || (udp && *udp != "drop" && *udp != "pass") || (pipes && *pipes != "freeze" && *pipes != "flow") ||
        (!udp && !pipes)) {
        return refuse(call, "invalid_request");
    }
    const auto found = meetings_.find(*pair);
    const std::shared_ptr<Meeting> meeting = found == meetings_.end() ? nullptr : found->second.lock();
    if (!meeting) return refuse(call, "not_found");
    if (udp) {
        if (!meeting->relay || !meeting->relay->setDropped(meeting->tokens[0], *udp == "drop")) {
            return refuse(call, "not_found");
        }
    }
    if (pipes) meeting->frozen = *pipes == "freeze";
    return Answer::of(replyFrame(call.id));
}

Answer Calls::testInject(const Call& call) {
    const auto pair = stringMember(call.header, "pair");
    const auto side = stringMember(call.header, "side");
    const auto data = stringMember(call.header, "data");
    if (!pair || !side || (*side != "wait" && *side != "connect") || !data) return refuse(call, "invalid_request");
    Bytes payload;
    try {
        payload = Base64::decode(*data);
    } catch (const std::exception&) {
        return refuse(call, "invalid_request");
    }
    if (payload.empty()) return refuse(call, "invalid_request");
    const auto found = meetings_.find(*pair);
    const std::shared_ptr<Meeting> meeting = found == meetings_.end() ? nullptr : found->second.lock();
    if (!meeting || !meeting->relay) return refuse(call, "not_found");
    const std::string& token = meeting->tokens[*side == "wait" ? 0 : 1];
    const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (!meeting->relay->inject(token, bytes)) return refuse(call, "not_registered");
    return Answer::of(replyFrame(call.id));
}

Answer Calls::call(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const std::string& caller = call.from->session()->login;
    const auto callee = stringMember(call.header, "to");
    if (!callee || !isNormalLogin(*callee) || *callee == caller) return refuse(call, "invalid_request");
    if (hub_.signedIn(*callee).empty()) return refuse(call, "offline");
    const auto open = std::count_if(rings_.begin(), rings_.end(), [&](const auto& ring) { return ring.second.caller == caller; });
    if (static_cast<std::size_t>(open) >= maxRingsPerCaller) return refuse(call, "limit");
    const std::string pair = hexOf(random_.bytes(kSecretBytes));
    std::string secret = hexOf(random_.bytes(kSecretBytes));
    Ring ring;
    ring.caller = caller;
    ring.callee = *callee;
    ring.secret = secret;
    if (!rings_.emplace(pair, std::move(ring)).second) throw std::runtime_error("a pair drawn twice");
    arm(pair, options_.callRing);
    hub_.push(*callee, eventFrame("call", {{"from", caller}, {"pair", pair}, {"secret", secret}}));
    Answer out = Answer::of(replyFrame(call.id, {{"pair", pair}, {"secret", secret}}));
    OPENSSL_cleanse(secret.data(), secret.size());
    return out;
}

Answer Calls::answer(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto pair = stringMember(call.header, "pair");
    const auto state = stringMember(call.header, "state");
    if (!pair || !hexMember(call.header, "pair", kSecretBytes) || !state ||
        (*state != "ready" && *state != "busy" && *state != "decline")) {
        return refuse(call, "invalid_request");
    }
    const auto found = rings_.find(*pair);
    // Another login's ring is as unknown as one that never was.
    if (found == rings_.end() || found->second.answered || found->second.callee != call.from->session()->login) {
        return refuse(call, "not_found");
    }
    Ring& ring = found->second;
    ring.answered = true;
    hub_.push(ring.caller, eventFrame("call_state", {{"pair", *pair}, {"state", *state}}));
    if (*state == "ready") {
        // The callee waits in the meeting; the caller now has its time to come.
        arm(*pair, options_.meetingWait);
    } else {
        drop(*pair);
    }
    return Answer::of(replyFrame(call.id));
}

void Calls::arm(const std::string& pair, double seconds) {
    Ring& ring = rings_.at(pair);
    if (ring.timer) ring.timer->cancel();
    auto timer = std::make_shared<asio::steady_timer>(hub_.strand());
    ring.timer = timer;
    timer->expires_after(span(seconds));
    timer->async_wait([this, pair, timer](const asio::error_code& ec) {
        if (!ec) expire(pair, timer);
    });
}

void Calls::expire(const std::string& pair, const std::shared_ptr<asio::steady_timer>& timer) {
    const auto found = rings_.find(pair);
    // A ring already gone, or re-armed since.
    if (found == rings_.end() || found->second.timer != timer) return;
    if (!found->second.answered) {
        hub_.push(found->second.caller, eventFrame("call_state", {{"pair", pair}, {"state", "timeout"}}));
    }
    drop(pair);
}

void Calls::drop(const std::string& pair) {
    const auto found = rings_.find(pair);
    if (found == rings_.end()) return;
    Ring ring = std::move(found->second);
    rings_.erase(found);
    OPENSSL_cleanse(ring.secret.data(), ring.secret.size());
    if (ring.timer) ring.timer->cancel();
    for (const auto& side : ring.sides) {
        if (side) wake(side);
    }
}

void Calls::wake(const std::shared_ptr<Side>& side) {
    asio::post(side->strand, [side] {
        side->woken = true;
        side->wake.cancel();
    });
}

bool Calls::join(const std::shared_ptr<Side>& side) {
    const auto found = rings_.find(side->line.pair);
    if (found == rings_.end() || !sameSecret(found->second.secret, side->line.secret)) return false;
    Ring& ring = found->second;
    const std::size_t slot = slotOf(side->line.op);
    // A newer line of the same side takes the place (a phone that came back).
    if (auto earlier = std::exchange(ring.sides[slot], side)) wake(earlier);
    if (side->line.op == MeetingLine::Op::wait) side->link->send(waitingLine());
    if (ring.sides[0] && ring.sides[1]) {
        pair(ring);
        drop(side->line.pair);
    }
    return true;
}

void Calls::pair(Ring& ring) {
    auto meeting = std::make_shared<Meeting>();
    std::erase_if(meetings_, [](const auto& entry) { return entry.second.expired(); });
    meetings_[ring.sides[0]->line.pair] = meeting;
    std::array<std::optional<RelayGrant>, 2> grants;
    if (relay_ != nullptr && options_.callGrant) {
        for (std::size_t k = 0; k < 2; ++k) {
            meeting->tokens[k] = random_.bytes(RelayDatagram::tokenSize);
            grants[k] = RelayGrant{relay_->port(), meeting->tokens[k], options_.callUdpMax};
        }
        relay_->admit(meeting->tokens, relayPayloadLimit(options_.callUdpMax));
        meeting->relay = relay_;
    }
    for (std::size_t k = 0; k < 2; ++k) {
        Side& side = *ring.sides[k];
        auto& end = meeting->ends[k];
        end.link = side.link;
        end.stream = &side.stream;
        end.strand = side.strand;
        end.early = std::move(side.early);
        if (options_.callSplice) {
            // The waiting phone is the TLS server: the relay is its client.
            const auto role = k == 0 ? TunnelSplice::Role::client : TunnelSplice::Role::server;
            end.splice = std::make_unique<TunnelSplice>(role, leaf_.certificatePEM, leaf_.keyPEM);
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        ring.sides[k]->link->send(pairedLine(ring.sides[k]->line.op, grants[k]));
        if (grants[k]) OPENSSL_cleanse(grants[k]->token.data(), grants[k]->token.size());
        ring.sides[k]->meeting = meeting;
    }
    // drop() wakes both sides, which find their meeting set.
}

std::shared_ptr<Calls::Meeting> Calls::settle(const std::shared_ptr<Side>& side) {
    if (side->meeting) return std::exchange(side->meeting, nullptr);
    const auto found = rings_.find(side->line.pair);
    if (found != rings_.end()) {
        auto& slot = found->second.sides[slotOf(side->line.op)];
        if (slot == side) slot.reset();
    }
    return nullptr;
}

asio::awaitable<void> Calls::meet(std::shared_ptr<Link> link, asio::any_io_executor strand, MeetingStream& stream,
                                  std::string text, std::string early) {
    // The meeting bounds its own waits; once paired a call may last.
    stream.endAfter(std::nullopt);
    auto line = readMeetingLine(text);
    if (!line) {
        stream.push(errorLine());
        co_return;
    }
    const std::size_t index = slotOf(line->op);
    auto side = std::make_shared<Side>(link, stream, strand, std::move(early), std::move(*line));
    side->wake.expires_after(span(options_.meetingWait));
    auto joining = asio::co_spawn(
        hub_.strand(), [this, side]() -> asio::awaitable<bool> { co_return join(side); }, asio::use_awaitable);
    const bool joined = co_await std::move(joining);
    if (!joined) {
        stream.push(errorLine());
        co_return;
    }
    if (!side->woken) {
        asio::error_code ignored;
        co_await side->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    auto settling = asio::co_spawn(
        hub_.strand(), [this, side]() -> asio::awaitable<std::shared_ptr<Meeting>> { co_return settle(side); },
        asio::use_awaitable);
    auto meeting = co_await std::move(settling);
    side.reset();
    if (!meeting) {
        // Timed out, refused by the callee, or replaced by a newer line.
        stream.push(errorLine());
        co_return;
    }
    auto& peer = *meeting->ends[1 - index].link;
    if (meeting->ends[index].splice) {
        auto spliced = splice(meeting, index);
        co_await std::move(spliced);
    } else {
        auto piped = pipe(meeting, index);
        co_await std::move(piped);
    }
    // Either end of a pipe ends the meeting, its UDP lane first.
    meeting->release();
    peer.close();
    link->close();
}

asio::awaitable<bool> Calls::forward(const std::shared_ptr<Meeting>& meeting, std::size_t index, std::string_view bytes) {
    auto& mine = meeting->ends[index];
    if (meeting->frozen) bytes = {};
    if (options_.callFreezeAfter >= 0) {
        // A frozen pipe swallows what passes its bound, and still notices the end.
        const auto room = std::max<std::int64_t>(0, options_.callFreezeAfter - mine.passed);
        bytes = bytes.substr(0, std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(room)));
    }
    mine.passed += static_cast<std::int64_t>(bytes.size());
    if (bytes.empty()) co_return true;
    const auto& peer = meeting->ends[1 - index].link;
    auto drained = peer->drained();
    if (!co_await std::move(drained)) co_return false;
    co_return peer->send(std::string(bytes));
}

asio::awaitable<void> Calls::pipe(std::shared_ptr<Meeting> meeting, std::size_t index) {
    auto& mine = meeting->ends[index];
    std::string first = std::exchange(mine.early, std::string());
    auto sent = forward(meeting, index, first);
    if (!co_await std::move(sent)) co_return;
    std::array<char, kChunk> chunk{};
    for (;;) {
        std::size_t n = 0;
        try {
            auto reading = mine.stream->readSome(asio::buffer(chunk));
            n = co_await std::move(reading);
        } catch (const std::system_error&) {
            co_return;
        }
        auto passing = forward(meeting, index, std::string_view(chunk.data(), n));
        if (!co_await std::move(passing)) co_return;
    }
}

asio::awaitable<void> Calls::splice(std::shared_ptr<Meeting> meeting, std::size_t index) {
    auto& mine = meeting->ends[index];
    const std::size_t other = 1 - index;
    std::string bytes = std::exchange(mine.early, std::string());
    std::array<char, kChunk> chunk{};
    for (;;) {
        if (!mine.splice->feed(bytes)) co_return;
        if (auto cipher = mine.splice->takeCipher(); !cipher.empty() && !mine.stream->push(std::move(cipher))) co_return;
        if (auto plain = mine.splice->takePlain(); !plain.empty()) {
            // The other end's session is only touched on its own strand.
            auto handing = asio::co_spawn(
                meeting->ends[other].strand,
                [meeting, other, plain = std::move(plain)]() -> asio::awaitable<bool> {
                    auto& end = meeting->ends[other];
                    if (!end.splice->write(plain)) co_return false;
                    auto cipher = end.splice->takeCipher();
                    co_return cipher.empty() || end.stream->push(std::move(cipher));
                },
                asio::use_awaitable);
            if (!co_await std::move(handing)) co_return;
        }
        try {
            auto reading = mine.stream->readSome(asio::buffer(chunk));
            const std::size_t n = co_await std::move(reading);
            bytes.assign(chunk.data(), n);
        } catch (const std::system_error&) {
            co_return;
        }
    }
}

}  // namespace qel::stand
