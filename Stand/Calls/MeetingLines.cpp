#include "Calls/MeetingLines.h"

#include "Fields.h"

#include <nlohmann/json.hpp>

namespace qel::stand {

namespace {

using nlohmann::json;

constexpr std::size_t kHexSecret = 32;

std::string lineOf(const json& object) { return object.dump() + "\n"; }

}  // namespace

std::optional<MeetingLine> readMeetingLine(std::string_view line) {
    const auto object = json::parse(line, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto version = wireIntegerMember(object, "v");
    if (!version || *version != 2) return std::nullopt;
    const auto op = stringMember(object, "op");
    if (!op || (*op != "wait" && *op != "connect")) return std::nullopt;
    // The decoded bytes only prove the form; the texts are what the stand
    // handed out and compares.
    if (!hexMember(object, "id", kHexSecret) || !hexMember(object, "token", kHexSecret)) return std::nullopt;
    MeetingLine out;
    out.op = *op == "wait" ? MeetingLine::Op::wait : MeetingLine::Op::connect;
    out.pair = *stringMember(object, "id");
    out.secret = *stringMember(object, "token");
    return out;
}

std::string waitingLine() { return lineOf(json{{"status", "waiting"}, {"v", 1}}); }

std::string errorLine() { return lineOf(json{{"status", "error"}, {"v", 1}}); }

std::string pairedLine(MeetingLine::Op side, const std::optional<RelayGrant>& grant) {
    json out{{"role", side == MeetingLine::Op::wait ? "server" : "client"}, {"status", "paired"}, {"v", 1}};
    if (grant) {
        out["udp_port"] = grant->port;
        out["udp_token"] = hexOf(grant->token);
        if (grant->max) out["udp_max"] = *grant->max;
    }
    return lineOf(out);
}

std::string meetingLineText(const MeetingLine& line) {
    return lineOf(json{{"id", line.pair},
                       {"op", line.op == MeetingLine::Op::wait ? "wait" : "connect"},
                       {"token", line.secret},
                       {"v", 2}});
}

std::size_t relayPayloadLimit(const std::optional<std::int64_t>& max) {
    if (max && *max >= 576 && *max <= 1400) return static_cast<std::size_t>(*max);
    return 1000;
}

}  // namespace qel::stand
