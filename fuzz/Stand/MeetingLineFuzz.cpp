// A meeting connection's first line through the relay's reader: what it
// accepts names a call by 64 lower-case hex digits each, and the line a
// phone would write for it reads back to the same values. The relay's own
// lines always read as relay lines.

#include "Calls/MeetingLines.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool lowerHex(const std::string& text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qel::stand;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto read = readMeetingLine(line);
    if (!read) return 0;
    require(lowerHex(read->pair, 64) && lowerHex(read->secret, 64));
    std::string again = meetingLineText(*read);
    require(!again.empty() && again.back() == '\n');
    again.pop_back();
    const auto back = readMeetingLine(again);
    require(back && *back == *read);
    // The answers to it: one JSON object a line, version 1, its role.
    const RelayGrant grant{7443, read->secret.substr(0, 16), static_cast<std::int64_t>(size)};
    for (const auto& answer : {waitingLine(), errorLine(), pairedLine(read->op, grant), pairedLine(read->op, std::nullopt)}) {
        require(answer.back() == '\n' && answer.find('\n') == answer.size() - 1);
        const auto object = nlohmann::json::parse(answer, nullptr, false);
        require(object.is_object() && object.at("v") == 1);
    }
    const auto paired = nlohmann::json::parse(pairedLine(read->op, grant));
    require(paired.at("role") == (read->op == MeetingLine::Op::wait ? "server" : "client"));
    require(paired.at("udp_token").get<std::string>().size() == 32);
    return 0;
}
