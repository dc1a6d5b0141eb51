// Reads outside bytes as one strict JSON object. Whatever is accepted must
// also pass the byte-keyed reader, write back to text that reads as an equal
// value, and need exactly its own nesting depth.
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/GreetingJSON.h"
#include "QELAccountHello/StrictJSON.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using qel::StrictJSONObject;
using qel::StrictJSONValue;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

void writeString(const std::string& text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the test for control
        // characters and index `hex` out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            out += "\\u00";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Declared ahead because writeValue and writeObject call each other for nested values.
void writeObject(const StrictJSONObject& members, std::string& out);

void writeValue(const StrictJSONValue& value, std::string& out) {
    switch (value.kind()) {
    case StrictJSONValue::Kind::object: writeObject(*value.objectValue(), out); break;
    case StrictJSONValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const StrictJSONValue& element : *value.arrayValue()) {
            if (!first) out.push_back(',');
            first = false;
            writeValue(element, out);
        }
        out.push_back(']');
        break;
    }
    case StrictJSONValue::Kind::string: writeString(*value.stringValue(), out); break;
    // The number goes out as text, never through a floating type, so the round trip cannot round
    // it.
    case StrictJSONValue::Kind::number: out += *value.numberText(); break;
    case StrictJSONValue::Kind::boolean: out += *value.boolValue() ? "true" : "false"; break;
    case StrictJSONValue::Kind::null: out += "null"; break;
    }
}

void writeObject(const StrictJSONObject& members, std::string& out) {
    out.push_back('{');
    // Keys and values are parallel lists, matched by index and written in stored order, which
    // makes the output repeatable.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out.push_back(',');
        writeString(members.keys()[i], out);
        out.push_back(':');
        writeValue(members.values()[i], out);
    }
    out.push_back('}');
}

// A scalar counts 0 and a container one more than its deepest child, so an empty object or array
// is 1. In {"a":[1]} the number gives 0, the array 1 and the object 2.
int depthOf(const StrictJSONValue& value) {
    int deepest = 0;
    if (const auto* list = value.arrayValue()) {
        for (const StrictJSONValue& element : *list) deepest = std::max(deepest, depthOf(element));
        return deepest + 1;
    }
    if (const auto* members = value.objectValue()) {
        for (const StrictJSONValue& member : members->values()) deepest = std::max(deepest, depthOf(member));
        return deepest + 1;
    }
    return 0;
}

// Turns a refusal into nullopt so callers can compare outcomes. A GreetingError with any other
// code ends the run, and other exception types pass through uncaught.
std::optional<StrictJSONObject> strictRead(qel::ByteView data, int depth) {
    try {
        return qel::StrictJSON::object(data, depth);
    } catch (const qel::GreetingError& error) {
        if (error.code() != qel::GreetingError::Code::invalidJSON) broken("refusal other than invalidJSON");
        return std::nullopt;
    }
}

bool byteKeyedAccepts(qel::ByteView data) {
    try {
        // Acceptance here means that `objectDocument` returned without throwing and that nothing
        // remains in the reader's input.
        qel::GreetingJSON reader(data, qel::StrictJSON::greetingDepth);
        reader.objectDocument();
        if (!reader.input().empty()) broken("byte-keyed reader left input unread");
        return true;
    } catch (const qel::GreetingError& error) {
        if (error.code() != qel::GreetingError::Code::invalidJSON) broken("refusal other than invalidJSON");
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    const std::optional<StrictJSONObject> members = strictRead(input, qel::StrictJSON::greetingDepth);
    // Run before the early return below, so that the byte-keyed reader's own checks also see input
    // the strict reader refuses.
    const bool byteKeyed = byteKeyedAccepts(input);
    if (!members) {
        return 0;
    }
    // The implication goes one way: input accepted by the byte-keyed reader alone has already
    // returned above and is no failure.
    if (!byteKeyed) broken("strict reader accepted what the byte-keyed reader refused");

    const StrictJSONValue whole = StrictJSONValue::makeObject(*members);
    std::string text;
    writeObject(*members, text);
    const std::optional<StrictJSONObject> again = strictRead(qel::bytesOf(text), qel::StrictJSON::greetingDepth);
    if (!again) broken("written text was refused");
    if (!(*again == *members)) broken("written text reads as another value");
    std::string textAgain;
    writeObject(*again, textAgain);
    // Compares bytes as well as values, so a change in member order or number text between the two
    // passes shows up here.
    if (textAgain != text) broken("writing is not stable");

    const int depth = depthOf(whole);
    if (!strictRead(input, depth)) broken("refused at its own depth");
    // `whole` is an object, so its depth is at least 1; at exactly 1 the lower limit would be 0,
    // which is not tried. For {"a":[1]}, limit 2 must accept and limit 1 must refuse.
    if (depth > 1 && strictRead(input, depth - 1)) broken("accepted below its own depth");
    return 0;
}
