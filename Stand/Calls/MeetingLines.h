#pragma once

// The lines of the call relay, as plain functions: the phone's line that
// opens a meeting connection, and the relay's answers. Each is one JSON
// object on one line; the phone writes "v" 2 and takes only "v" 1 back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::stand {

// What a phone asks with its meeting line: to wait for the caller (the
// callee) or to connect to the waiting side (the caller), for the call named
// by `pair`, proven by the call's `secret` (both 64 lower-case hex digits).
struct MeetingLine {
    enum class Op { wait, connect };
    Op op = Op::wait;
    std::string pair;
    std::string secret;
    friend bool operator==(const MeetingLine&, const MeetingLine&) = default;
};

// The phone's line without its line feed: an object with "v" the integer 2,
// "op" "wait" or "connect", "id" and "token" of 64 lower-case hex digits;
// other members are ignored. None for anything else.
std::optional<MeetingLine> readMeetingLine(std::string_view line);

// The UDP grant one side gets with its pairing line.
struct RelayGrant {
    std::uint16_t port = 0;
    // The side's 16-byte token, as bytes.
    std::string token;
    // The "udp_max" member as given, or none to leave it out.
    std::optional<std::int64_t> max;
};

// The relay's lines, each with its line feed.
std::string waitingLine();
std::string errorLine();
// "paired" with the side's role ("server" for the waiting side) and the
// grant's members when there is one.
std::string pairedLine(MeetingLine::Op side, const std::optional<RelayGrant>& grant);

// The phone's line for these values (what a phone writes), with its line feed.
std::string meetingLineText(const MeetingLine& line);

// The largest payload the relay passes for a grant of `max`: the value when
// it is a usable one (576...1400), else the 1000 a phone then assumes.
std::size_t relayPayloadLimit(const std::optional<std::int64_t>& max);

}  // namespace qel::stand
