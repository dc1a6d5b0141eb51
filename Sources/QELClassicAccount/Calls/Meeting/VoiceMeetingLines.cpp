/*
 * Builds the phone's single line and takes the relay's replies out of a buffer that the caller
 * fills. The caller repeats take() and, while it gives nothing, passes each new chunk through
 * admit() before appending it. The returned object then goes to expectWaiting() or expectPaired().
 */
#include "QELClassicAccount/Calls/Meeting/VoiceMeetingLines.h"

#include "QELClassicAccount/ClassicAccountError.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/Secret.h"

#include <algorithm>

namespace qel::VoiceMeetingLines {

namespace {

[[noreturn]] void invalidReply() { throw ClassicAccountError(ClassicAccountError::Code::invalidReply); }

// A missing member or one that is not a string counts as a mismatch, not as an error of its own.
bool isString(const StrictJSONObject& line, std::string_view key, std::string_view expected) {
    const StrictJSONValue* value = line.find(key);
    return value && value->stringValue() && *value->stringValue() == expected;
}

}  // namespace

Bytes phoneLine(const std::string& pair, std::string_view secret, bool server) {
    (void)Hex::decode(pair, 32);
    {
        // Decoded only to check the format; the raw secret is wiped at once.
        Bytes raw = Hex::decode(secret, 32);
        Secret::wipe(raw);
    }
    // Written in place (both hex, nothing to escape; the members in their
    // canonical order) into room reserved once, so that the secret leaves
    // no copy behind in a value tree or in a buffer the line outgrew.
    const std::string_view op = server ? "wait" : "connect";
    const std::string_view parts[] = {R"({"id":")", pair, R"(","op":")", op, R"(","token":")", secret, "\",\"v\":2}\n"};
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    Bytes line;
    line.reserve(size);
    for (const std::string_view part : parts) line.insert(line.end(), part.begin(), part.end());
    return line;
}

std::optional<StrictJSONObject> take(Bytes& pending) {
    const auto lf = std::find(pending.begin(), pending.end(), std::uint8_t{'\n'});
    if (lf == pending.end()) {
        // 4095 bytes without an LF may still become a full line, but 4096 cannot.
        if (pending.size() > maxLine) invalidReply();
        return std::nullopt;
    }
    const auto n = static_cast<std::size_t>(lf - pending.begin());
    if (n > maxLine) invalidReply();
    // Parsed before the erase below, because the view points into `pending`.
    StrictJSONObject line = StrictJSON::object(ByteView(pending.data(), n), depth);
    // Removes the LF as well; bytes after it stay for the next line or the peer data.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n + 1));
    const StrictJSONValue* version = line.find("v");
    // Compares the number's text, so "1.0" is refused. Replies carry version 1 although the
    // phone's line says 2.
    if (!version || !version->numberText() || *version->numberText() != "1") invalidReply();
    if (isString(line, "status", "error")) invalidReply();
    return line;
}

void admit(std::size_t pending, std::size_t chunk) {
    if (chunk == 0 || pending + chunk > maxPending) invalidReply();
}

void expectWaiting(const StrictJSONObject& line) {
    if (!isString(line, "status", "waiting")) invalidReply();
}

void expectPaired(const StrictJSONObject& line, bool server) {
    // The role must match this side's own, so both ends cannot take the same TLS role.
    if (!isString(line, "status", "paired") || !isString(line, "role", server ? "server" : "client")) invalidReply();
}

}  // namespace qel::VoiceMeetingLines
