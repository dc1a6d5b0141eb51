// A kept or held frame's line through its reader, the input being the line,
// a line feed and the body. Properties: only the reader's refusals are
// thrown; the rebuilt event holds the line as kept and a body exactly when
// the line announces one; a line of the writer's members writes a line that
// reads back to the same members and the same envelope.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"
#include "QELClassicMessaging/Receiving/ClassicFrameLine.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using qel::ClassicFrameLine;

namespace {

std::optional<std::string> text(const qel::StrictJSONObject& fields, std::string_view key) {
    const qel::StrictJSONValue* value = fields.find(key);
    if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
    return *value->stringValue();
}

std::optional<std::int64_t> number(const qel::StrictJSONObject& fields, std::string_view key) {
    const qel::StrictJSONValue* value = fields.find(key);
    return value == nullptr ? std::nullopt : qel::wireInteger(*value);
}

// The writer's members of a line, when it holds nothing else and each has
// the writer's type.
std::optional<ClassicFrameLine::Letter> letterOf(const qel::StrictJSONObject& fields) {
    for (const std::string& key : fields.keys()) {
        if (key != "e" && key != "seq" && key != "kind" && key != "from" && key != "group" && key != "at" &&
            key != "blob") {
            return std::nullopt;
        }
    }
    ClassicFrameLine::Letter letter;
    const std::optional<std::int64_t> seq = number(fields, "seq");
    const std::optional<std::string> kind = text(fields, "kind");
    if (!seq || !kind) return std::nullopt;
    letter.seq = *seq;
    letter.kind = *kind;
    letter.from = text(fields, "from");
    letter.group = text(fields, "group");
    letter.at = number(fields, "at");
    letter.blob = number(fields, "blob");
    if (fields.contains("from") != letter.from.has_value() || fields.contains("group") != letter.group.has_value() ||
        fields.contains("at") != letter.at.has_value() || fields.contains("blob") != letter.blob.has_value()) {
        return std::nullopt;
    }
    return letter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* const end = data + size;
    const std::uint8_t* const feed = std::find(data, end, '\n');
    const qel::ByteView line(data, feed);
    const qel::ByteView body = feed == end ? qel::ByteView() : qel::ByteView(feed + 1, end);
    std::optional<ClassicFrameLine> read;
    try {
        read = ClassicFrameLine::read(line);
    } catch (const qel::GreetingError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::GreetingError::Code::invalidJSON);
        return 0;
    } catch (const qel::ClassicMailboxError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicMailboxError::Code::invalid);
        return 0;
    }
    const qel::ServerEvent event = read->event(line, body);
    QEL_FUZZ_CHECK(event.name == "letter");
    QEL_FUZZ_CHECK(event.line == qel::Bytes(line.begin(), line.end()));
    QEL_FUZZ_CHECK(event.body.has_value() == (read->fields().contains("blob") || !body.empty()));
    QEL_FUZZ_CHECK(read->sender() == text(read->fields(), "from").value_or(""));

    const std::optional<ClassicFrameLine::Letter> letter = letterOf(read->fields());
    if (!letter) return 0;
    qel::Bytes written;
    try {
        written = ClassicFrameLine::write(*letter);
    } catch (const qel::WireError&) {
        return 0;  // a member the canonical form cannot hold
    }
    const ClassicFrameLine again = ClassicFrameLine::read(written);
    QEL_FUZZ_CHECK(letterOf(again.fields()) == letter);
    // Both lines give the same envelope, or both refuse.
    const auto envelope = [&](const qel::ServerEvent& e) -> std::optional<qel::ClassicEnvelope::Case> {
        try {
            return qel::ClassicEnvelope(e).value();
        } catch (...) {
            return std::nullopt;
        }
    };
    QEL_FUZZ_CHECK(envelope(event) == envelope(again.event(written, body)));
    return 0;
}
