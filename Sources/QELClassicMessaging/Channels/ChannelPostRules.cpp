/*
 * Decides what an arriving channel post does: it is shown, changes the channel entry, is ignored,
 * is refused or has to wait. `take` checks the signature first, then the channel name, then
 * whether the author may write, and only then looks at the kind of payload. The admin list is kept
 * in the entry together with the seq of the post it came from; when that seq is missing, the list
 * is sought backwards through the history. Waiting for keys travels as a thrown `Pause`, waiting
 * for a page as an empty optional, and `take` turns both into `wait`.
 */
#include "QELClassicMessaging/Channels/ChannelPostRules.h"

#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"
#include "QELWire/Binary.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <set>

namespace qel {
namespace {

// The scalars of well-formed UTF-8 (every text a GroupJSON holds).
std::u32string scalarsOf(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // The lead byte gives the length: for the bytes C3 A9 it is 2, the lead leaves 0x03, and
        // 0x03 << 6 | 0x29 gives U+00E9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t scalar = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            scalar = (scalar << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        }
        out.push_back(scalar);
        i += length;
    }
    return out;
}

std::string textOf(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (const char32_t c : scalars) appendUTF8(out, c);
    return out;
}

// Word breaks for titles: every control character up to 0x20 counts, unlike in `trimmed`, because
// titles are not cleared of controls beforehand.
bool separates(char32_t c) {
    return c <= 0x20 || c == 0x7F || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Blank scalars for the ends of a description. The line feed is among them, so line breaks survive
// inside the text but not at its ends.
bool trimmed(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Empty when the owner is missing or not a string; callers then treat no author as the owner.
std::optional<std::string> ownerOf(const GroupJSON& entry) {
    const GroupJSON* owner = entry[std::string_view("owner")];
    if (owner == nullptr || owner->stringValue() == nullptr) return std::nullopt;
    return *owner->stringValue();
}

std::optional<std::string> stringMember(const GroupJSON& object, std::string_view key) {
    const GroupJSON* value = object[key];
    if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
    return *value->stringValue();
}

GroupJSON stringArray(const std::vector<std::string>& texts) {
    GroupJSON::Items items;
    items.reserve(texts.size());
    for (const std::string& t : texts) items.push_back(GroupJSON::string(t));
    return GroupJSON::array(std::move(items));
}

// Elements that are not strings are skipped, and a value that is not an array gives an empty list.
std::vector<std::string> stringsOf(const GroupJSON& array) {
    std::vector<std::string> out;
    if (const GroupJSON::Items* items = array.arrayValue()) {
        for (const GroupJSON& item : *items) {
            if (const std::string* text = item.stringValue()) out.push_back(*text);
        }
    }
    return out;
}

GroupJSON seqNumber(std::int64_t seq) { return GroupJSON::number(std::to_string(seq)); }

}  // namespace

std::string ChannelPostRules::cleanTitle(const GroupJSON* value) {
    if (value == nullptr || value->stringValue() == nullptr) return "";
    const std::u32string scalars = scalarsOf(*value->stringValue());
    std::u32string joined;
    std::size_t at = 0;
    while (at < scalars.size()) {
        while (at < scalars.size() && separates(scalars[at])) ++at;
        const std::size_t start = at;
        while (at < scalars.size() && !separates(scalars[at])) ++at;
        // Only trailing separators were left, so no empty word is added: "  a\t b " becomes "a b".
        if (at == start) break;
        if (!joined.empty()) joined.push_back(U' ');
        joined.append(scalars, start, at - start);
    }
    // The cut comes after joining, so the single spaces count towards the 64, and it counts
    // scalars, so no UTF-8 sequence is split.
    if (joined.size() > titleMax) joined.resize(titleMax);
    return textOf(joined);
}

std::string ChannelPostRules::cleanAbout(const GroupJSON* value) {
    if (value == nullptr || value->stringValue() == nullptr) return "";
    std::u32string scalars = scalarsOf(*value->stringValue());
    // Runs before the trimming, so that controls turned into spaces at either end are trimmed as
    // well.
    for (char32_t& c : scalars) {
        if ((c <= 0x1F && c != 0x0A) || c == 0x7F) c = U' ';
    }
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && trimmed(scalars[first])) ++first;
    while (last > first && trimmed(scalars[last - 1])) --last;
    std::u32string_view kept(scalars.data() + first, last - first);
    if (kept.size() > aboutMax) kept = kept.substr(0, aboutMax);
    return textOf(kept);
}

std::vector<ChannelHistoryPost> ChannelPostRules::historyPosts(ByteView body) {
    std::vector<ChannelHistoryPost> posts;
    auto number = [&](std::size_t at, std::size_t width) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v = v << 8 | body[at + i];
        return v;
    };
    std::size_t at = 0;
    // Each record has a 16-byte head: the seq in bytes 0 to 3, eight bytes not read here, and the
    // blob length in bytes 12 to 15. `at` never passes the end, so the subtraction cannot wrap; a
    // tail shorter than a head is dropped.
    while (body.size() - at >= 16) {
        const auto seq = static_cast<std::int64_t>(number(at, 4));
        const std::uint64_t length = number(at + 12, 4);
        const std::size_t start = at + 16;
        // Compares the length with what remains before adding it, so a huge length cannot
        // overflow. In a 40-byte body, a first record claiming 30 bytes gets the 24 that are left.
        const std::size_t end = body.size() - start < length ? body.size() : start + static_cast<std::size_t>(length);
        posts.push_back(ChannelHistoryPost{seq, Bytes(body.begin() + static_cast<std::ptrdiff_t>(start),
                                                      body.begin() + static_cast<std::ptrdiff_t>(end))});
        if (end == body.size()) break;
        at = end;
    }
    return posts;
}

std::vector<std::string> ChannelPostRules::admins(const GroupJSON& entry) {
    const GroupJSON* admins = entry[std::string_view("admins")];
    return admins == nullptr ? std::vector<std::string>{} : stringsOf(*admins);
}

GroupLetterResolve ChannelPostRules::resolver(const Keys& keys) {
    // Holds its own copy of `keys`, so the resolver may outlive the caller's reference.
    return [keys](const std::string& login) -> std::optional<GroupLetterKeys> {
        GroupServerKeys answer = keys(login);
        switch (answer.kind) {
        case GroupServerKeys::Kind::keys: return std::move(answer.keys);
        case GroupServerKeys::Kind::unknown: return std::nullopt;
        case GroupServerKeys::Kind::wait: break;
        }
        // Reached for `wait`. Returning no keys instead would make the check refuse the post for
        // good, where it should only be tried again later.
        throw Pause();
    };
}

std::optional<std::pair<std::vector<std::string>, std::int64_t>> ChannelPostRules::writers(
    std::string_view name, const std::optional<std::string>& owner, std::int64_t before, const Keys& keys,
    const History& history) {
    const GroupLetterResolve resolve = resolver(keys);
    const std::pair<std::vector<std::string>, std::int64_t> none{{}, 0};
    for (int asked = 1;; ++asked) {
        const ChannelHistoryPage got = history(before, page);
        if (got.kind == ChannelHistoryPage::Kind::wait) return std::nullopt;
        if (got.kind == ChannelHistoryPage::Kind::failed || got.posts.empty()) return none;
        // Goes from the back of the page to the front, so the first match is the owner's latest
        // list, given pages in ascending seq order.
        for (auto post = got.posts.rbegin(); post != got.posts.rend(); ++post) {
            std::optional<ChannelPostOpened> opened;
            try {
                opened = ChannelPostCrypto::verify(post->blob, resolve);
            } catch (...) {
                continue;
            }
            const GroupJSON payload = GroupRecordBody::payload(opened->payload);
            const GroupJSON* listed = payload[std::string_view("admins")];
            // The name is compared because a validly signed post may belong to another channel,
            // and the author because only the owner's word sets the admins.
            if (opened->name == name && owner && opened->author == *owner &&
                stringMember(payload, "k") == std::optional<std::string>("admins") && listed != nullptr &&
                listed->arrayValue() != nullptr) {
                return std::pair{stringsOf(*listed), post->seq};
            }
        }
        // A page with fewer than 100 posts is taken as the start of the history. `asked` starts at
        // 1, so the walk ends after the 11th page, at most 1100 posts back when pages keep to the
        // limit.
        if (got.posts.size() < static_cast<std::size_t>(page) || asked >= pages) return none;
        // The next page is asked for from the oldest post of this one.
        before = got.posts.front().seq;
    }
}

ChannelPostOutcome ChannelPostRules::ownerWord(std::int64_t seq, const ChannelPostOpened& post, GroupJSON& entry,
                                               std::string_view kind, const GroupJSON& payload) {
    using Kind = ChannelPostOutcome::Kind;
    const std::optional<std::string> owner = ownerOf(entry);
    if (kind == "admins") {
        // `take` also lets admins through, so the owner is checked again here: an admin can write
        // posts but cannot change the list.
        if (!owner || post.author != *owner || !payload.isObject()) return ChannelPostOutcome::of(Kind::ignored);
        const GroupJSON* listed = payload[std::string_view("admins")];
        if (listed == nullptr || listed->arrayValue() == nullptr) return ChannelPostOutcome::of(Kind::ignored);
        std::optional<std::int64_t> known;
        if (const GroupJSON* held = entry[std::string_view("admins_seq")]) known = held->integerValue();
        // Keeps an older post from undoing a newer list: with 7 held, seq 5 or 7 changes nothing
        // and seq 9 replaces it. With no seq held, any positive one is newer.
        const bool newer = known ? *known < seq : seq > 0;
        if (!newer) return ChannelPostOutcome::of(Kind::taken);
        std::vector<std::string> logins;
        std::set<std::string> seen;
        for (std::string& login : stringsOf(*listed)) {
            // The set gets a copy, so the login can still be moved into the list; repeated logins
            // are kept once.
            if (seen.insert(login).second) logins.push_back(std::move(login));
        }
        // Code point order is the byte order of UTF-8.
        std::sort(logins.begin(), logins.end());
        entry = std::move(entry).setting("admins", stringArray(logins));
        // List and seq are set together, since the seq tells later posts how recent the list is.
        entry = std::move(entry).setting("admins_seq", seqNumber(seq));
        return ChannelPostOutcome::of(Kind::taken);
    }
    const std::string title = payload.isObject() ? cleanTitle(payload[std::string_view("title")]) : "";
    if (!owner || post.author != *owner) return ChannelPostOutcome::of(Kind::ignored);
    // A post without a usable title changes nothing, not even the description.
    if (title.empty()) return ChannelPostOutcome::of(Kind::ignored);
    entry = std::move(entry).setting("title", GroupJSON::string(title));
    // A missing description is stored as "", so it clears the one held before. The payload is
    // surely an object here, as otherwise the title would have been empty.
    entry = std::move(entry).setting("about", GroupJSON::string(cleanAbout(payload[std::string_view("about")])));
    return ChannelPostOutcome::of(Kind::taken);
}

ChannelPostOutcome ChannelPostRules::take(std::string_view name, std::int64_t seq, ByteView blob, GroupJSON& entry,
                                          std::string_view me, std::uint64_t nowMS, const Keys& keys,
                                          const History& history) {
    using Kind = ChannelPostOutcome::Kind;
    std::optional<ChannelPostOpened> opened;
    try {
        opened = ChannelPostCrypto::verify(blob, resolver(keys));
    } catch (const Pause&) {
        return ChannelPostOutcome::of(Kind::wait);
    } catch (const GroupCryptoRefusal&) {
        return ChannelPostOutcome::of(Kind::refused);
    }

    // The name is part of the signed body, so a post signed for one channel is not accepted in
    // another.
    if (opened->name != name) return ChannelPostOutcome::of(Kind::refused);
    const std::optional<std::string> owner = ownerOf(entry);
    if (!owner || opened->author != *owner) {
        const GroupJSON* held = entry[std::string_view("admins_seq")];
        // No seq means the admins were never sought. The result is stored even when nothing was
        // found, as an empty list with seq 0, so the walk is not repeated for each post, and any
        // later admins post with a positive seq still replaces it.
        if (held == nullptr || held->isNull()) {
            const auto found = writers(name, owner, seq, keys, history);
            // Returns before the entry is touched, so the same post can be taken again later.
            if (!found) return ChannelPostOutcome::of(Kind::wait);
            entry = std::move(entry).setting("admins", stringArray(found->first));
            entry = std::move(entry).setting("admins_seq", seqNumber(found->second));
        }
        const std::vector<std::string> listed = admins(entry);
        if (std::find(listed.begin(), listed.end(), opened->author) == listed.end()) {
            return ChannelPostOutcome::of(Kind::refused);
        }
    }

    const GroupJSON payload = GroupRecordBody::payload(opened->payload);
    const std::string kind = GroupRecordBody::kind(payload);
    if (kind == "admins" || kind == "meta") return ownerWord(seq, *opened, entry, kind, payload);
    // Author and seq come from the checked post and the caller, not from what the payload says
    // about itself.
    GroupJSON body = GroupRecordBody::body(kind, payload, true)
                         .setting("author", GroupJSON::string(opened->author))
                         .setting("seq", seqNumber(seq));
    return ChannelPostOutcome::shown(ChannelShownRecord{Hex::encode(opened->messageID),
                                                        opened->author == me ? "out" : "in", std::move(body),
                                                        GroupRecordBody::heldTime(opened->timeMS, nowMS)});
}

}  // namespace qel
