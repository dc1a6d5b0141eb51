#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Decoded text: a sequence of Unicode scalar values.
using ReactionScalars = std::vector<std::uint32_t>;

struct ReactionMember;

// One JSON value of a reaction text. Strings and keys are scalar sequences
// with escapes resolved; numbers keep their literal text as written.
struct ReactionValue {
    enum class Kind { object, array, string, number, literal };

    Kind kind = Kind::literal;
    std::vector<ReactionMember> members;  // object: in document order
    std::vector<ReactionValue> items;     // array: in document order
    ReactionScalars scalars;              // string: its content; number: its lexeme
    std::string literal;                  // literal: "true", "false" or "null"

    static ReactionValue object(std::vector<ReactionMember> members);
    static ReactionValue array(std::vector<ReactionValue> items);
    static ReactionValue string(ReactionScalars scalars);
    static ReactionValue number(ReactionScalars lexeme);
    static ReactionValue named(std::string literal);

    friend bool operator==(const ReactionValue& a, const ReactionValue& b);
};

// One member of an object; keys of one object are pairwise different.
struct ReactionMember {
    ReactionScalars key;
    ReactionValue value;
    friend bool operator==(const ReactionMember& a, const ReactionMember& b) = default;
};

// Why a reaction text was refused: one fixed English reason.
class ReactionRefusal : public std::exception {
public:
    explicit ReactionRefusal(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }
    friend bool operator==(const ReactionRefusal& a, const ReactionRefusal& b) { return a.reason_ == b.reason_; }

private:
    std::string reason_;
};

// The strict reader every reaction text goes through, and nothing else. It
// keeps an explicit stack of open containers, so nesting costs heap bounded
// by the caller's depth, never call stack. It sets no size limit of its own:
// its inputs are capped before they reach it. Stateless and pure.
namespace ReactionReader {

// The depth for direct letters, group reactions and sent copies.
inline constexpr std::size_t letterDepth = 3;

// Reads one document that must be a JSON object and answers its members in
// document order. `depth` is the most containers open at once, the top
// object counting as one. Throws ReactionRefusal.
std::vector<ReactionMember> document(ByteView bytes, std::size_t depth);

// Strict UTF-8 (RFC 3629) decoding of the whole input. Throws ReactionRefusal.
ReactionScalars scalars(ByteView bytes);

// The scalars of a text known to be well-formed UTF-8 (the forms' own key
// names and fixed values); an ill-formed byte gives U+FFFD.
ReactionScalars scalarsOf(std::string_view text);

}  // namespace ReactionReader

}  // namespace qel
