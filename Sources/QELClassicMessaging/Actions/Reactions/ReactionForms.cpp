/*
 * Reads reaction letters, group letters, own copies, frames and kept states from JSON bytes, and
 * refuses whatever does not match the exact form. Each reader parses the document, checks the key
 * set with exact(), then checks the fields one by one and hands the emoji list to elements(). A
 * violation throws ReactionRefusal with a short reason, so a returned value has passed all the
 * checks of its form. Emoji outside the set are the exception: they are set aside as dropped and
 * do not sink the letter. The references used along the way point into the parsed document, which
 * each reader keeps alive until it returns.
 */
#include "QELClassicMessaging/Actions/Reactions/ReactionForms.h"

#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace qel::ReactionForms {

namespace {

using Kind = ReactionValue::Kind;
using Members = std::vector<ReactionMember>;

[[noreturn]] void refuse(std::string reason) { throw ReactionRefusal(std::move(reason)); }

bool isLowerHex(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isLowerAlnum(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Compares scalar by scalar, and the lengths must match too, so a key that merely starts with the
// name is not taken for it.
bool keyIs(const ReactionScalars& key, std::string_view name) {
    return std::equal(key.begin(), key.end(), name.begin(), name.end(),
                      [](std::uint32_t a, char b) { return a == static_cast<unsigned char>(b); });
}

// The first member whose key has the scalars of `name`.
const ReactionValue* member(const Members& members, std::string_view name) {
    for (const ReactionMember& m : members)
        if (keyIs(m.key, name)) return &m.value;
    return nullptr;
}

// The object check: an object holding every required key and nothing but
// the required and optional ones.
const Members& exact(const ReactionValue* value, std::initializer_list<std::string_view> required,
                     std::initializer_list<std::string_view> optional) {
    // A null value is allowed in and refused here, so callers can pass the result of member()
    // directly. The list returned belongs to the value and is valid only as long as it is.
    if (value == nullptr || value->kind != Kind::object) refuse("not an object");
    for (std::string_view key : required)
        if (member(value->members, key) == nullptr) refuse("a key is missing");
    // Extra keys are refused, not skipped: a letter with k, re, a, e, q and one more key passes
    // only if that key is pad.
    for (const ReactionMember& m : value->members) {
        const auto named = [&](std::string_view key) { return keyIs(m.key, key); };
        if (std::none_of(required.begin(), required.end(), named) &&
            std::none_of(optional.begin(), optional.end(), named))
            refuse("an extra key");
    }
    return value->members;
}

// Scalars of an ASCII rule as text (every rule below admits ASCII only).
std::string ascii(const ReactionScalars& scalars) {
    std::string out;
    for (std::uint32_t c : scalars) appendUTF8(out, static_cast<char32_t>(c));
    return out;
}

bool isString(const ReactionValue* v) { return v != nullptr && v->kind == Kind::string; }

bool stringIs(const ReactionValue* v, std::string_view text) { return isString(v) && keyIs(v->scalars, text); }

std::optional<std::string> id(const ReactionValue* v) {
    // Uppercase hex is refused, so an id has a single spelling and can be compared as text.
    if (!isString(v) || v->scalars.size() != 32) return std::nullopt;
    if (!std::all_of(v->scalars.begin(), v->scalars.end(), isLowerHex)) return std::nullopt;
    return ascii(v->scalars);
}

std::optional<std::string> uuid(const ReactionValue* v) {
    if (!isString(v) || v->scalars.size() != 36) return std::nullopt;
    for (std::size_t k = 0; k < 36; ++k) {
        // These positions give the groups 8-4-4-4-12, and every other position must be a lowercase
        // hex digit.
        const bool hyphen = k == 8 || k == 13 || k == 18 || k == 23;
        if (hyphen ? v->scalars[k] != '-' : !isLowerHex(v->scalars[k])) return std::nullopt;
    }
    return ascii(v->scalars);
}

bool loginScalars(const ReactionScalars& s) {
    // The length test also protects the look at the first scalar. "a_1" passes; "ab" is too short
    // and "1ab" starts with a digit.
    if (s.size() < 3 || s.size() > 20) return false;
    if (s[0] < 'a' || s[0] > 'z') return false;
    return std::all_of(s.begin() + 1, s.end(), [](std::uint32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::optional<std::string> login(const ReactionValue* v) {
    if (!isString(v) || !loginScalars(v->scalars)) return std::nullopt;
    return ascii(v->scalars);
}

// Compares the number's scalars rather than its value, so 1.0 does not pass, and neither does the
// string "1".
bool one(const ReactionValue* v) { return v != nullptr && v->kind == Kind::number && keyIs(v->scalars, "1"); }

bool isTrue(const ReactionValue* v) { return v != nullptr && v->kind == Kind::literal && v->literal == "true"; }

// "pad" is optional; when present it must be 0-9 and a-z only.
void pad(const Members& members) {
    const ReactionValue* v = member(members, "pad");
    if (v == nullptr) return;
    // An empty string passes, as there is no character to object to.
    if (!isString(v) || !std::all_of(v->scalars.begin(), v->scalars.end(), isLowerAlnum)) refuse("pad");
}

// The time rule: decimal digits without a leading zero ("-0" reads as 0),
// fitting in 64 bits.
std::optional<std::uint64_t> integer(const ReactionValue* v) {
    if (v == nullptr || v->kind != Kind::number) return std::nullopt;
    const ReactionScalars& s = v->scalars;
    // This case stands apart because the digit loop below would refuse the minus sign.
    if (s.size() == 2 && s[0] == '-' && s[1] == '0') return 0;
    // "0" passes, "07" and an empty number do not.
    if (s.empty() || (s[0] == '0' && s.size() > 1)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint32_t c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = c - '0';
        // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 a next digit
        // 5 still fits and gives 18446744073709551615, the largest value; a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

bool isLogin(std::string_view text) noexcept {
    if (text.size() < 3 || text.size() > 20) return false;
    ReactionScalars s;
    // Goes through unsigned char so that bytes above 127 become 128 to 255 and not huge
    // sign-extended values; the login rule then refuses them.
    for (char c : text) s.push_back(static_cast<unsigned char>(c));
    return loginScalars(s);
}

Elements elements(const ReactionValue* value) {
    if (value == nullptr || value->kind != Kind::array) refuse("e is not an array");
    // Counts all elements, including those that will be dropped, so unknown emoji use up the
    // allowance too.
    if (value->items.size() > perAuthor) refuse("e has more than three elements");
    Elements out;
    for (const ReactionValue& item : value->items) {
        if (item.kind != Kind::string) refuse("an element of e is not a string");
        // Only a single scalar can be kept. An emoji followed by U+FE0F has two scalars and is
        // dropped. [X, unknown] keeps X and drops the other, while [X, X] refuses the whole
        // letter; equal dropped elements are not compared.
        if (item.scalars.size() == 1 && ReactionSet::contains(item.scalars.front())) {
            const std::uint32_t scalar = item.scalars.front();
            if (std::find(out.kept.begin(), out.kept.end(), scalar) != out.kept.end())
                refuse("two good elements of e are equal");
            out.kept.push_back(scalar);
        } else {
            out.dropped.push_back(item.scalars);
        }
    }
    return out;
}

ReactionLetter letter(ByteView bytes, std::string_view me, std::string_view sender) {
    const ReactionValue top = ReactionValue::object(ReactionReader::document(bytes, ReactionReader::letterDepth));
    const Members& m = exact(&top, {"k", "re", "a", "e", "q"}, {"pad"});
    if (!stringIs(member(m, "k"), "react")) refuse("k");
    const std::optional<std::string> re = id(member(m, "re"));
    if (!re) refuse("re");
    const std::optional<std::string> a = login(member(m, "a"));
    // In a direct chat a message was written by one of the two, so a third login as its author is
    // refused.
    if (!a || (*a != me && *a != sender)) refuse("a");
    if (!one(member(m, "q"))) refuse("q");
    pad(m);
    Elements e = elements(member(m, "e"));
    return ReactionLetter{std::nullopt, *re, a, std::move(e.kept), std::move(e.dropped)};
}

ReactionLetter group(ByteView bytes) {
    const ReactionValue top = ReactionValue::object(ReactionReader::document(bytes, ReactionReader::letterDepth));
    const Members& m = exact(&top, {"k", "again", "react", "q"}, {"pad"});
    if (!stringIs(member(m, "k"), "meta")) refuse("k");
    if (!isTrue(member(m, "again"))) refuse("again");
    if (!one(member(m, "q"))) refuse("q");
    pad(m);
    const Members& inner = exact(member(m, "react"), {"re", "a", "e"}, {});
    const std::optional<std::string> re = id(member(inner, "re"));
    if (!re) refuse("re");
    // Only the shape of the login is checked here, as this reader is given no logins to compare
    // with; whether it is the right author is left to the caller.
    const std::optional<std::string> a = login(member(inner, "a"));
    if (!a) refuse("a");
    Elements e = elements(member(inner, "e"));
    return ReactionLetter{std::nullopt, *re, a, std::move(e.kept), std::move(e.dropped)};
}

// Reads the user's own letter as copied to another place of theirs: the outer part names the
// recipient, the inner part holds the reaction. The recipient takes the peer's role, so the author
// must be the user or that recipient, and a copy addressed to the user is refused. Padding is
// allowed only on the outside.
ReactionLetter copy(ByteView bytes, std::string_view me) {
    const ReactionValue top = ReactionValue::object(ReactionReader::document(bytes, ReactionReader::letterDepth));
    const Members& m = exact(&top, {"k", "to", "p"}, {"pad"});
    if (!stringIs(member(m, "k"), "sent")) refuse("k");
    const std::optional<std::string> to = login(member(m, "to"));
    if (!to || *to == me) refuse("to");
    pad(m);
    const Members& p = exact(member(m, "p"), {"k", "re", "a", "e", "q"}, {});
    if (!stringIs(member(p, "k"), "react")) refuse("p.k");
    const std::optional<std::string> re = id(member(p, "re"));
    if (!re) refuse("p.re");
    const std::optional<std::string> a = login(member(p, "a"));
    if (!a || (*a != me && *a != *to)) refuse("p.a");
    if (!one(member(p, "q"))) refuse("p.q");
    Elements e = elements(member(p, "e"));
    return ReactionLetter{to, *re, a, std::move(e.kept), std::move(e.dropped)};
}

ReactionLetter frame(ByteView bytes) {
    const ReactionValue top = ReactionValue::object(ReactionReader::document(bytes, 64));
    const Members& m = exact(&top, {"type", "re", "e"}, {});
    if (!stringIs(member(m, "type"), "react")) refuse("type");
    const std::optional<std::string> re = uuid(member(m, "re"));
    if (!re) refuse("re");
    // Cannot be null, because exact() has already required the key.
    const ReactionValue* e = member(m, "e");
    // After this check and the loop below, elements() can refuse only for equal kept emoji, so the
    // other faults carry the reasons given here.
    if (e->kind != Kind::array || e->items.size() > perAuthor) refuse("e");
    for (const ReactionValue& item : e->items)
        if (item.kind != Kind::string) refuse("an element is not a string");
    Elements kept = elements(e);
    return ReactionLetter{std::nullopt, *re, std::nullopt, std::move(kept.kept), std::move(kept.dropped)};
}

// The one member's key is the author's login and its value the state, which is why the key is
// checked by the login rule and not by a fixed name.
ReactionKeptState state(ByteView bytes, std::string_view me, const ReactionStateChat& chat, std::uint64_t nowMS) {
    const Members top = ReactionReader::document(bytes, 16);
    if (top.size() != 1) refuse("one state is due");
    const ReactionMember& only = top.front();
    if (!loginScalars(only.key)) refuse("the author is no login");
    const std::string author = ascii(only.key);
    // Without a peer in the chat, any well-formed login is accepted as the author.
    if (chat.peer && author != me && author != *chat.peer)
        refuse("in a direct chat the author is the own login or the login of the chat");
    const Members& m = exact(&only.value, {"e", "t", "i"}, {});
    const std::optional<std::uint64_t> t = integer(member(m, "t"));
    // The first test keeps the sum from wrapping: close to the top of the range it would come out
    // small and refuse good times. In that case only the fixed limit below applies. A time exactly
    // at the end of the allowance still passes.
    const bool ahead = nowMS <= std::numeric_limits<std::uint64_t>::max() - stateFutureMS && t &&
                       *t > nowMS + stateFutureMS;
    if (!t || *t > stateTimeMax || ahead) refuse("t");
    const std::optional<std::string> i = id(member(m, "i"));
    if (!i) refuse("i");
    Elements e = elements(member(m, "e"));
    return ReactionKeptState{author, std::move(e.kept), *t, *i, std::move(e.dropped)};
}

}  // namespace qel::ReactionForms
