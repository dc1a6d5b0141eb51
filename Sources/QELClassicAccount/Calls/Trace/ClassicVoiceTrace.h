#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// The record of one call on the way to audio and while audio flows: the
// first time of each milestone, why the UDP path opened or failed, which
// path outgoing audio took and when it moved, counters per call and per
// 10-second window. Bounded whatever the call's length; thread-safe (one
// lock, never held while calling out, except to the clock). summary() is the
// call-check report the user reads, in Russian. Once `ended` is marked the
// trace records nothing more.
class ClassicVoiceTrace {
public:
    // Monotonic nanoseconds; called with the trace's lock held.
    using Clock = std::function<std::uint64_t()>;

    enum class Event {
        ready, paired, registered, secure, offer, answer, retry, legacy, tcpOnly,
        proofOut, proofIn, tcpOut, tcpIn, udpOut, udpIn, outputTCP, outputUDP, ended,
    };
    static constexpr int eventCount = 18;
    // The text the report shows for the event.
    static const char* text(Event event);

    enum class Counter {
        udpOut, udpIn, udpBad, probeOut, proofOut, proofIn, proofConfirmed,
        proofDropped, proofUnready, videoOut, videoRefused, tcpOut, tcpIn,
    };
    static constexpr int counterCount = 13;
    // The counter of a raw value 0…12; none for any other.
    static std::optional<Counter> counter(int raw);
    static const char* label(Counter counter);

    enum class Link { wifi, cellular, other, none };
    enum class Loss { waiting, failed, receive, send, viability, watchdog };
    enum class Scene { active, inactive, background };
    enum class Code { noudp, peer, nogrant, nosock, rtx, rtok, loss, other };
    static const char* text(Link link);
    static const char* text(Loss loss);
    static const char* text(Scene scene);
    static const char* text(Code code);

    // Why something happened on the way; equal when case and payload are.
    struct Reason {
        enum class Kind {
            ready, lost, scene, noRoute, smallRoute, openTimeout,
            noProofYet, proofExpired, legacySilence, peerPath, peerMedia,
        };
        Kind kind = Kind::noRoute;
        Link link = Link::none;
        Loss loss = Loss::failed;
        std::optional<std::int32_t> code;
        Scene scene = Scene::active;

        static Reason ready(Link link) {
            Reason r = of(Kind::ready);
            r.link = link;
            return r;
        }
        static Reason lost(Loss loss, std::optional<std::int32_t> code, Link link) {
            Reason r = of(Kind::lost);
            r.loss = loss;
            r.code = code;
            r.link = link;
            return r;
        }
        static Reason scened(Scene scene) {
            Reason r = of(Kind::scene);
            r.scene = scene;
            return r;
        }
        static Reason of(Kind kind) {
            Reason r;
            r.kind = kind;
            return r;
        }

        std::string text() const;
        friend bool operator==(const Reason& a, const Reason& b);
    };

    // The trace of one call; `incoming` for a call that arrived. The clock
    // defaults to the system's monotonic clock.
    explicit ClassicVoiceTrace(bool incoming, Clock clock = {});
    ClassicVoiceTrace(const ClassicVoiceTrace&) = delete;
    ClassicVoiceTrace& operator=(const ClassicVoiceTrace&) = delete;

    void mark(Event event);
    void note(const Reason& reason);
    void count(Counter counter);
    void gap();
    void path(bool udp, Code code);
    std::string summary() const;

private:
    struct Move {
        bool udp;
        Code code;
        std::uint64_t at;
    };
    struct Noted {
        std::uint64_t at;
        Reason reason;
        int times;
    };
    struct Window {
        std::uint64_t index;
        std::array<int, counterCount> counts{};
    };
    struct PathRecord {
        std::uint64_t at;
        bool udp;
    };

    // With lock_ held.
    std::uint64_t nowNanos() const;
    std::uint64_t millis() const;
    bool endedLocked() const { return first_.count(Event::ended) != 0; }
    void countLocked(Counter counter);
    void moveLocked(bool udp, Code code);
    std::string compactLocked() const;

    mutable std::mutex lock_;
    // Everything below is guarded by lock_.
    std::vector<Move> moves_;
    int movesDropped_ = 0;
    std::array<int, counterCount> totals_{};
    std::optional<std::uint64_t> began_;
    bool startedUDP_ = false;
    std::optional<std::uint64_t> switched_;
    std::optional<std::uint64_t> firstUDP_;
    std::string socket_ = "none";
    bool socketReady_ = false;
    std::optional<Code> startCode_;
    std::vector<Noted> reasons_;
    int reasonsDropped_ = 0;
    std::vector<Window> windows_;
    int windowsDropped_ = 0;
    Clock clock_;
    std::uint64_t start_ = 0;
    bool incoming_ = false;
    std::map<Event, std::uint64_t> first_;
    int receivedTCP_ = 0;
    int receivedUDP_ = 0;
    int gaps_ = 0;
    std::vector<PathRecord> paths_;
    int routeChanges_ = 0;
};

}  // namespace qel
