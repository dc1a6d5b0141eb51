#pragma once

#include "QELChatStore/ChatStoreRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The state of one answered record as the transcript knows it: found (with
// the record), loading (not known yet), missing (not stored, a note, or of a
// kind that cannot be answered) or failed (the last read of it failed).
struct ClassicQuote {
    enum class State { found, loading, missing, failed };
    State state = State::loading;
    std::optional<StoredMessage> record;  // only when found

    static ClassicQuote found(StoredMessage record) { return {State::found, std::move(record)}; }
    static ClassicQuote loading() { return {State::loading, std::nullopt}; }
    static ClassicQuote missing() { return {State::missing, std::nullopt}; }
    static ClassicQuote failed() { return {State::failed, std::nullopt}; }
    bool operator==(const ClassicQuote&) const = default;
};

// The two rules on answered records shared by the transcript, the bubble and
// the composer.
namespace ClassicReplyCopy {

inline constexpr std::string_view unavailable = "Исходное сообщение недоступно";
inline constexpr std::size_t excerptScalars = 80;

// A record can be answered when it is not a note and its content is a text
// or a file.
bool quotable(const StoredMessage& record);

// The one-line summary of an answered record: its content text, each line's
// white space collapsed to single spaces, the first line that is left,
// cut to 80 scalars followed by "…". A record without content, or whose
// text is blank, gives `unavailable`.
std::string excerpt(const StoredMessage& record);
// The same summary of a content kind and text.
std::string excerpt(const std::optional<std::string>& kind, const std::optional<std::string>& text);

// The identifier a reply record points to: its content's reply, exactly 32
// lower-case hexadecimal digits; none otherwise.
std::optional<Bytes> reference(const StoredMessage& record);

}  // namespace ClassicReplyCopy

// How the transcript resolves replies against its page and the records read
// for it from the mailbox.
namespace ClassicQuotes {

using Known = std::map<Bytes, ClassicQuote>;

// The quote strip of a record: none when it answers nothing; the record on
// the page when it is there (missing unless it can be answered); else what
// was read for it, loading until something was.
std::optional<ClassicQuote> quote(const StoredMessage& record, const std::vector<StoredMessage>& page,
                                  const Known& known);

// The answered records not on the page that need a read: those not known
// yet, loading or failed, and with `refresh` also the found and missing.
std::vector<Bytes> toRead(const std::vector<StoredMessage>& page, const Known& known, bool refresh);

// One read's answer: a record becomes found, no record missing. A failed
// read marks only an unknown or loading entry failed.
void answered(Known& known, const Bytes& id, std::optional<StoredMessage> record);
void readFailed(Known& known, const Bytes& id);

}  // namespace ClassicQuotes

}  // namespace qel
