#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// Reads one JSON object into its members in order, each as the key's
// quoted text and the value's text in the house form ("{", members as
// key ": " value separated by ", ", "}"), so that a payload can be edited
// member by member and written back exactly as the payload writers write.
// A payload is plaintext: the reader's copy of its input and every member
// live in buffers that are wiped when released.
class OrderedPayloadJSON {
public:
    using Member = std::pair<PlainBytes, PlainBytes>;

    class ParseError : public std::exception {
    public:
        enum class Code { invalid };
        Code code() const noexcept { return Code::invalid; }
        const char* what() const noexcept override { return "invalid"; }
    };

    explicit OrderedPayloadJSON(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}

    // The members of the object at the reading position; throws ParseError
    // for a grammar fault or a string that is not well-formed JSON text of
    // well-formed UTF-8. Text after the object's closing brace is not looked at.
    std::vector<Member> object();
    std::size_t index() const noexcept { return index_; }

    // The quoting of every payload writer.
    static Bytes quoted(std::string_view text);
    static PlainBytes plainQuoted(std::string_view text);
    static void appendQuoted(PlainBytes& out, std::string_view text);
    static Bytes encode(const std::vector<Member>& members);
    static PlainBytes plainEncoded(const std::vector<Member>& members);

private:
    int next();
    PlainBytes string();
    PlainBytes scalar();

    PlainBytes bytes_;
    std::size_t index_ = 0;
};

}  // namespace qel
