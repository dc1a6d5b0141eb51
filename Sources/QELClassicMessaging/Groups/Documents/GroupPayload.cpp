/*
 * Measures the payload text with an empty "pad" member, works out how many bytes are missing to
 * the next step and asks the caller's pad function for that many characters. randomPad can serve
 * as that function: it takes bytes from a fill function, by default systemFill, and maps them onto
 * padCharacters. Measuring and writing use the same JSON form; otherwise the sum would miss the
 * step.
 */
#include "QELClassicMessaging/Groups/Documents/GroupPayload.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace qel {

namespace {

constexpr std::string_view padKey = "pad";
// The largest multiple of 36 in a byte: draws at or above it are rejected.
constexpr unsigned acceptBelow = 256 - 256 % GroupPayload::padCharacters.size();

void systemFill(std::span<std::uint8_t> out) {
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(),
                                                                        &qel_crypto_destroy);
    if (!ctx) throw WireError::backend;
    while (!out.empty()) {
        // A request of 2,500 bytes is filled in calls of 1,024, 1,024 and 452.
        const std::size_t n = std::min<std::size_t>(out.size(), 1024);
        if (qel_crypto_random(ctx.get(), out.data(), n) != 1) throw WireError::backend;
        out = out.subspan(n);
    }
}

}  // namespace

// A payload may hold a file key: its text is written, measured and handed
// on only in storage that wipes what it releases.
PlainBytes GroupPayload::padded(const GroupJSON& value, std::string_view login, const Pad& pad) {
    const auto bytesOf = [](const PlainString& text) { return PlainBytes(text.begin(), text.end()); };
    const std::size_t plainLength = value.length(GroupJSON::payloadForm);
    const std::size_t loginLength = login.size();
    if (!value.isObject() || (loginLength + plainLength) % step == 0) {
        return bytesOf(value.plainText(GroupJSON::payloadForm));
    }

    GroupJSON withPad = value.setting(padKey, GroupJSON::string(std::string()));
    const std::size_t emptyPadLength = withPad.length(GroupJSON::payloadForm);
    if (emptyPadLength > room) return bytesOf(value.plainText(GroupJSON::payloadForm));
    // The outer remainder turns a gap of a whole step into 0. With a 5-byte login and 111 bytes of
    // text including the empty pad, 116 bytes are taken, so 908 characters bring the sum to 1,024.
    const std::size_t toStep = (step - (loginLength + emptyPadLength) % step) % step;
    // Near the room the cap wins and the sum may end short of a step. The count holds only if pad
    // gives characters that take one byte each in JSON, as padCharacters do.
    const std::size_t count = std::min(room - emptyPadLength, toStep);
    return bytesOf(std::move(withPad)
                       .setting(padKey, GroupJSON::string(pad(static_cast<std::int64_t>(count))))
                       .plainText(GroupJSON::payloadForm));
}

std::string GroupPayload::randomPad(std::int64_t count) { return randomPad(count, systemFill); }

std::string GroupPayload::randomPad(std::int64_t count, const RandomFill& fill) {
    std::string out;
    if (count <= 0) return out;
    const auto wanted = static_cast<std::size_t>(count);
    out.reserve(wanted);
    std::array<std::uint8_t, 256> draws{};
    while (out.size() < wanted) {
        // Eight spare draws allow for rejected bytes: 10 characters ask for 18 bytes. If too many
        // are rejected, the outer loop draws again.
        const std::size_t n = std::min(draws.size(), wanted - out.size() + 8);
        fill(std::span<std::uint8_t>(draws.data(), n));
        for (std::size_t i = 0; i < n && out.size() < wanted; ++i) {
            // 252 is 7 times 36, so each character has exactly seven draws: 251 gives index 35,
            // '9', and 252 is dropped. Taking 252 to 255 as well would favour a, b, c and d.
            if (draws[i] < acceptBelow) out.push_back(padCharacters[draws[i] % padCharacters.size()]);
        }
    }
    return out;
}

}  // namespace qel
