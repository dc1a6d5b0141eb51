/*
 * Decides whether a text message may be edited and words the refusal when it may not. The sending
 * side asks senderRefusal and textRefusal, then takes the time to sign from editTime; the
 * receiving side weighs that signed time and the server's time in accepts. The functions keep no
 * state, and their time sums are guarded against 64-bit overflow. The deletion code shares
 * acquainted.
 */
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"

#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELWire/MessageText.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qel {

const char* ClassicEditRefusal::what() const noexcept { return message_.c_str(); }

namespace ClassicEditRules {

namespace {

constexpr std::int64_t maxMS = std::numeric_limits<std::int64_t>::max();

// Checks the content and its text as well as the kind; accepts relies on this when it goes on to
// dereference the content.
bool isText(const StoredMessage& record) noexcept {
    return record.content && record.content->kind == "text" && record.content->text;
}

// a + b, or nothing when it leaves 64 bits.
std::optional<std::int64_t> sum(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string_view> senderRefusal(const StoredMessage& record, bool online, bool peerEdits,
                                              bool contact, std::int64_t now) noexcept {
    if (record.direction != RecordDirection::outgoing) return ClassicEditCopy::notMine;
    if (!online) return ClassicEditCopy::serverOffline;
    if (!peerEdits) return ClassicEditCopy::oldPeer;
    if (!contact) return ClassicEditCopy::notFriend;
    if (!isText(record)) return ClassicEditCopy::textOnly;
    if (record.status != MessageStatus::sent && record.status != MessageStatus::delivered) {
        return ClassicEditCopy::notSent;
    }
    std::int64_t age = 0;
    // The limit itself still passes: for a message at 1,000,000, an edit at 1,300,000 has age
    // 300,000 and is allowed, while one at 1,300,001 is late. A difference that overflows counts
    // as late.
    if (__builtin_sub_overflow(now, record.at, &age) || age > senderWindowMS) return ClassicEditCopy::late;
    return std::nullopt;
}

std::optional<std::string_view> textRefusal(std::string_view text) {
    if (!MessageText::hasContent(text)) return ClassicEditCopy::empty;
    if (MessageText::scalarCount(text) > MessageText::maxScalars) return ClassicEditCopy::tooLong;
    return std::nullopt;
}

std::int64_t editTime(const MessageContent& content, std::int64_t now) noexcept {
    if (!content.editedMS) return std::max<std::int64_t>(now, 1);
    // With a last edit at 5000 and a clock set back to 4000, the result is 5001. At the 64-bit
    // maximum the time cannot rise, and accepts then refuses the edit as not newer.
    const std::int64_t next = *content.editedMS == maxMS ? maxMS : *content.editedMS + 1;
    return std::max(now, next);
}

bool accepts(const StoredMessage& record, std::optional<std::int64_t> serverAt, std::int64_t now,
             std::int64_t signedMS) noexcept {
    if (record.direction != RecordDirection::incoming || !isText(record)) return false;
    const std::optional<std::int64_t> arrivedBy = sum(record.content->arrived.value_or(record.at), receiverWindowMS);
    if (!arrivedBy || *arrivedBy < serverAt.value_or(now)) return false;
    const std::optional<std::int64_t> signedBy = sum(record.at, receiverWindowMS);
    if (!signedBy || *signedBy < signedMS) return false;
    // Strictly newer, so the same edit delivered twice is applied once. A message not yet edited
    // counts as 0, which is why editTime starts at 1.
    return signedMS > record.content->editedMS.value_or(0);
}

void throwSendFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        throw ClassicEditRefusal(e.code() == ChannelError::Code::refused ? ClassicEditCopy::failed
                                                                          : ClassicEditCopy::serverOffline);
    }
}

void throwResolveFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError&) {
        throw ClassicEditRefusal(ClassicEditCopy::serverOffline);
    }
}

bool acquainted(std::string_view login, ByteView vault, std::string_view owner) noexcept {
    if (login == owner) return false;
    return ClassicContacts::listed(login, vault) && !ClassicContacts::blocked(login, vault);
}

std::optional<std::int64_t> serverTime(const ServerEvent& event) {
    const StrictJSONValue* at = event.fields.find("at");
    const std::string* text = at == nullptr ? nullptr : at->numberText();
    if (text == nullptr || text->empty()) return std::nullopt;
    // Tested before parsing because from_chars would accept a minus sign.
    if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (text->size() > 1 && text->front() == '0') return std::nullopt;
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    // The largest value let through is 9223372036854775 seconds, which becomes 9223372036854775000
    // ms and still fits.
    if (seconds > maxMS / 1000) return std::nullopt;
    return seconds * 1000;
}

}  // namespace ClassicEditRules

}  // namespace qel
