/*
 * Converts the header line of a letter between JSON text and usable members. read() parses a line
 * and keeps its members and sender, and event() joins them with a line and body from the caller to
 * rebuild the server event. write() goes the other way, from a Letter to canonical JSON.
 */
#include "QELClassicMessaging/Receiving/ClassicFrameLine.h"

#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELWire/Canonical.h"
#include "QELWire/WireError.h"

namespace qel {

ClassicFrameLine ClassicFrameLine::read(ByteView line) {
    // Checked ahead of parsing, so the JSON reader never has to walk an overlong line.
    if (line.size() > FrameLimits::maxLine) throw GreetingError(GreetingError::Code::invalidJSON);
    StrictJSONObject fields = StrictJSON::object(line, depth);
    const StrictJSONValue* name = fields.find("e");
    if (name == nullptr || name->stringValue() == nullptr || *name->stringValue() != "letter") {
        throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    }
    const StrictJSONValue* from = fields.find("from");
    std::string sender = from != nullptr && from->stringValue() != nullptr ? *from->stringValue() : std::string();
    return ClassicFrameLine(std::move(fields), std::move(sender));
}

Bytes ClassicFrameLine::write(const Letter& letter) {
    const auto canonicalInteger = [](std::int64_t n) {
        // Zero passes here, as "at" and "blob" allow it; "seq" has its own lower bound of 1 below.
        if (n < 0 || n > Canonical::maxInteger) throw WireError::format;
        return CanonicalValue(n);
    };
    if (letter.seq < 1 || letter.kind.empty()) throw WireError::format;
    CanonicalValue::Object object;
    object["e"] = "letter";
    object["seq"] = canonicalInteger(letter.seq);
    object["kind"] = letter.kind;
    if (letter.from) object["from"] = *letter.from;
    if (letter.group) object["group"] = *letter.group;
    if (letter.at) object["at"] = canonicalInteger(*letter.at);
    if (letter.blob) object["blob"] = canonicalInteger(*letter.blob);
    return Canonical::encode(CanonicalValue(std::move(object)));
}

// The line is not parsed again, so the caller must pass the one this object was read from.
ServerEvent ClassicFrameLine::event(ByteView line, ByteView body) const {
    ServerEvent event;
    event.name = "letter";
    event.line.assign(line.begin(), line.end());
    event.fields = fields_;
    // A "blob" member yields a body even when that is empty, which keeps an empty body distinct
    // from none.
    if (fields_.contains("blob") || !body.empty()) event.body = Bytes(body.begin(), body.end());
    return event;
}

}  // namespace qel
