/*
 * Builds the short quote shown above a reply. The reply's reference is decoded to a record id,
 * which is sought first on the loaded page and then in a map of earlier answers. toRead() lists
 * the ids that neither settles, and answered() or readFailed() enters each result in the map for
 * the next quote() call. The excerpt functions reduce a record to one line.
 */
#include "QELChatUI/Conversation/ClassicReplyCopy.h"

#include "QELChatUI/ChatList/Detail/ChatText.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <set>

namespace qel {

namespace ClassicReplyCopy {

namespace {

// The line with every run of white space made one space and none at the ends.
icu::UnicodeString collapsed(const icu::UnicodeString& line) {
    icu::UnicodeString out;
    bool gap = false;
    for (std::int32_t i = 0; i < line.length();) {
        const UChar32 c = line.char32At(i);
        i += U16_LENGTH(c);
        if (detail::isWhiteSpace(c)) {
            // A gap is only noted here and written before the next visible character. So leading
            // space leaves none and trailing space is never written: "  a   b " gives "a b".
            gap = !out.isEmpty();
            continue;
        }
        if (gap) out.append(u' ');
        gap = false;
        out.append(c);
    }
    return out;
}

}  // namespace

bool quotable(const StoredMessage& record) {
    return record.direction != RecordDirection::note && record.content &&
           (record.content->kind == "text" || record.content->kind == "file");
}

std::string excerpt(const StoredMessage& record) {
    if (!record.content) return std::string(unavailable);
    return excerpt(record.content->kind, record.content->text);
}

std::string excerpt(const std::optional<std::string>& kind, const std::optional<std::string>& text) {
    const std::string shown = ClassicMessageCopy::content(kind, text);
    for (const icu::UnicodeString& line : detail::lines(detail::unicodeOf(shown))) {
        const icu::UnicodeString words = collapsed(line);
        // Blank lines are passed over, so "\n  Hi   there\nBye" yields "Hi there".
        if (words.isEmpty()) continue;
        bool cut = false;
        icu::UnicodeString out = detail::firstScalars(words, static_cast<std::int32_t>(excerptScalars), &cut);
        // The ellipsis comes on top of the limit, so a cut excerpt is one character longer than
        // excerptScalars.
        if (cut) out.append(u'…');
        return detail::utf8Of(out);
    }
    return std::string(unavailable);
}

std::optional<Bytes> reference(const StoredMessage& record) {
    if (!record.content || !record.content->reply) return std::nullopt;
    try {
        return Hex::decode(*record.content->reply, 16);
    } catch (const WireError&) {
        // A reference that does not decode counts as no reply at all, so no quote is shown for it.
        return std::nullopt;
    }
}

}  // namespace ClassicReplyCopy

namespace ClassicQuotes {

namespace {

// The result points into the page and holds only as long as that vector is unchanged.
const StoredMessage* onPage(const std::vector<StoredMessage>& page, const Bytes& id) {
    for (const StoredMessage& record : page) {
        if (record.id == id) return &record;
    }
    return nullptr;
}

}  // namespace

std::optional<ClassicQuote> quote(const StoredMessage& record, const std::vector<StoredMessage>& page,
                                  const Known& known) {
    const std::optional<Bytes> id = ClassicReplyCopy::reference(record);
    if (!id) return std::nullopt;
    // The page takes precedence over the map. A record found here that cannot be quoted, such as a
    // note, counts as missing even if the map holds an entry for it.
    if (const StoredMessage* answered = onPage(page, *id)) {
        if (ClassicReplyCopy::quotable(*answered)) return ClassicQuote::found(*answered);
        return ClassicQuote::missing();
    }
    if (const auto entry = known.find(*id); entry != known.end()) return entry->second;
    return ClassicQuote::loading();
}

std::vector<Bytes> toRead(const std::vector<StoredMessage>& page, const Known& known, bool refresh) {
    std::set<Bytes> onThePage;
    for (const StoredMessage& record : page) onThePage.insert(record.id);
    // A set, so several replies to one message ask for it once.
    std::set<Bytes> wanted;
    for (const StoredMessage& record : page) {
        if (std::optional<Bytes> id = ClassicReplyCopy::reference(record); id && !onThePage.contains(*id)) {
            wanted.insert(std::move(*id));
        }
    }
    std::vector<Bytes> out;
    for (const Bytes& id : wanted) {
        const auto entry = known.find(id);
        // Loading and failed entries are not settled and are listed again. If two replies name B,
        // B is off the page and the map has it as found, the result is empty, or just B with
        // refresh.
        const bool settled = entry != known.end() && (entry->second.state == ClassicQuote::State::found ||
                                                      entry->second.state == ClassicQuote::State::missing);
        if (!settled || refresh) out.push_back(id);
    }
    return out;
}

void answered(Known& known, const Bytes& id, std::optional<StoredMessage> record) {
    known[id] = record ? ClassicQuote::found(std::move(*record)) : ClassicQuote::missing();
}

void readFailed(Known& known, const Bytes& id) {
    const auto entry = known.find(id);
    // A found or missing entry survives a failed read, so an unsuccessful refresh does not take
    // away a quote already on screen.
    if (entry == known.end() || entry->second.state == ClassicQuote::State::loading) {
        known[id] = ClassicQuote::failed();
    }
}

}  // namespace ClassicQuotes

}  // namespace qel
