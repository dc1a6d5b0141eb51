// Feeds bytes from the relay into the meeting's line reader in chunks, and
// every line it hands out into the UDP grant. Lines keep the limits (at most
// 4,095 bytes, "v" exactly 1, never "error"); a grant names an IP address,
// a non-zero port and a largest payload of 1,000 or 576...1,400, and wraps
// exactly the payloads up to that size until it is closed.

#include "QELAccountHello/GreetingError.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceRelayRoute.h"
#include "QELClassicAccount/Calls/Meeting/VoiceMeetingLines.h"
#include "QELClassicAccount/ClassicAccountError.h"

#include "../QELWire/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

void checkGrant(const qel::StrictJSONObject& line, const std::optional<std::string>& host) {
    auto route = qel::ClassicVoiceRelayRoute::make(host, line);
    if (!route) return;
    QEL_FUZZ_CHECK(host.has_value() && route->host() == *host);
    QEL_FUZZ_CHECK(route->port() != 0);
    const std::int64_t max = route->maxPacket();
    QEL_FUZZ_CHECK(max == 1000 || (max >= 576 && max <= 1400));
    const qel::Bytes payload(static_cast<std::size_t>(max), 0x5A);
    const auto datagram = route->datagram(payload);
    QEL_FUZZ_CHECK(datagram && datagram->size() == payload.size() + 16);
    QEL_FUZZ_CHECK(!route->datagram(qel::Bytes(payload.size() + 1, 0)));
    route->close();
    QEL_FUZZ_CHECK(!route->datagram(qel::Bytes{}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::optional<std::string> host =
        (data[1] & 1) ? std::optional<std::string>("203.0.113.7") : std::optional<std::string>("relay.example");
    qel::Bytes pending;
    std::size_t at = 2;
    try {
        while (at < size) {
            const std::size_t n = std::min(chunk, size - at);
            qel::VoiceMeetingLines::admit(pending.size(), n);
            pending.insert(pending.end(), data + at, data + at + n);
            at += n;
            while (auto line = qel::VoiceMeetingLines::take(pending)) {
                QEL_FUZZ_CHECK(*line->find("v")->numberText() == "1");
                const auto* status = line->find("status");
                QEL_FUZZ_CHECK(!status || !status->stringValue() || *status->stringValue() != "error");
                checkGrant(*line, host);
            }
            QEL_FUZZ_CHECK(pending.size() <= qel::VoiceMeetingLines::maxLine);
        }
    } catch (const qel::ClassicAccountError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicAccountError::Code::invalidReply);
    } catch (const qel::GreetingError&) {
    }
    return 0;
}
