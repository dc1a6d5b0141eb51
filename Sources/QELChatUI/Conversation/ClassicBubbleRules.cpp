/*
 * Pure rules that map one stored message, a quote or a reaction chip to what its bubble shows:
 * menu entries, side, delivery mark, labels and swipe behaviour. Nothing here keeps state, so the
 * same record and flags give the same answer each time. The functions lean on each other, with
 * menu() using editable(), statusMark() using edited() and quoteLabel() using quoteExcerpt(), so a
 * change to one of these rules shows in several places.
 */
#include "QELChatUI/Conversation/ClassicBubbleRules.h"

#include "QELChatUI/ChatList/Detail/ChatText.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasNotes.h"

#include <algorithm>
#include <cmath>

namespace qel::ClassicBubbleRules {

namespace {

bool isText(const StoredMessage& record) { return record.content && record.content->kind == "text"; }

}  // namespace

// Each entry is tested by itself and the order of the tests is the order of the menu. An own text
// record holding only spaces still gets edit and copy, but not read-aloud, which needs something
// left after trimming.
std::vector<MenuEntry> menu(const StoredMessage& record, const MenuFlags& flags) {
    std::vector<MenuEntry> out;
    if (flags.canReact) out.push_back(MenuEntry::react);
    if (flags.canReply) out.push_back(MenuEntry::reply);
    if (editable(record)) out.push_back(MenuEntry::edit);
    if (isText(record) && record.content->text) out.push_back(MenuEntry::copy);
    if (flags.speakAvailable && record.direction != RecordDirection::note && isText(record) &&
        record.content->text && !detail::trimmed(detail::unicodeOf(*record.content->text)).isEmpty()) {
        out.push_back(MenuEntry::speak);
    }
    if (flags.canDelete) out.push_back(MenuEntry::remove);
    return out;
}

bool trailing(const StoredMessage& record) noexcept {
    if (record.direction == RecordDirection::outgoing) return true;
    // The note is recognised by its stored text being equal to CanvasNotes::hosted, so a change to
    // that constant moves notes already stored under the old text to the other side.
    return record.direction == RecordDirection::note && record.content && record.content->kind == "note" &&
           record.content->text == CanvasNotes::hosted;
}

bool editable(const StoredMessage& record) noexcept {
    return record.direction == RecordDirection::outgoing && isText(record) && record.content->text.has_value();
}

std::string_view title(MenuEntry entry) noexcept {
    switch (entry) {
    case MenuEntry::react: return "Реакция";
    case MenuEntry::reply: return "Ответить";
    case MenuEntry::edit: return "Изменить";
    case MenuEntry::copy: return "Копировать";
    case MenuEntry::speak: return "Озвучить";
    case MenuEntry::remove: return "Удалить…";
    }
    return {};
}

std::string_view icon(MenuEntry entry) noexcept {
    switch (entry) {
    case MenuEntry::react: return "face.smiling";
    case MenuEntry::reply: return "arrowshape.turn.up.left";
    case MenuEntry::edit: return "pencil";
    case MenuEntry::copy: return "doc.on.doc";
    case MenuEntry::speak: return "speaker.wave.2";
    case MenuEntry::remove: return "trash";
    }
    return {};
}

std::optional<std::string> copyText(const StoredMessage& record) {
    if (!isText(record) || !record.content->text) return std::nullopt;
    return *record.content->text;
}

// A drag that is not a reply swipe returns `current`, so the bubble holds its place instead of
// jumping back. For (-100, 20) 40 is less than 100 and the offset is limited to -72; for (-30, 15)
// the two sides are equal at 30 and the offset stays as it was.
double Swipe::offset(double dx, double dy, bool canReply, double current) noexcept {
    if (!canReply || dx >= 0 || 2 * std::abs(dy) >= std::abs(dx)) return current;
    return std::max(dx, -reach);
}

// Works on the raw distance, not on the limited offset. A drag ending at (-60, 20) replies, since
// 40 < 60; one ending at (-60, 30) does not, since 60 is not below 60.
bool Swipe::replies(double dx, double dy, bool canReply) noexcept {
    return canReply && dx <= -replyAt && dx < 0 && 2 * std::abs(dy) < std::abs(dx);
}

std::optional<StatusMark> statusMark(const StoredMessage& record) {
    if (record.direction != RecordDirection::outgoing) return std::nullopt;
    const std::optional<std::string> failure = record.content ? record.content->failure : std::nullopt;
    // The status is replaced before the words are made, so the sign, the label and the help of an
    // edited, delivered record all speak of "sent" together.
    const MessageStatus status =
        record.status == MessageStatus::delivered && edited(record) ? MessageStatus::sent : record.status;
    const std::string words = ClassicMessageCopy::status(status, failure);
    switch (status) {
    case MessageStatus::queued:
        return StatusMark{StatusMark::Look::clock, "", words, StatusMark::Tone::secondary, std::nullopt};
    case MessageStatus::sent: return StatusMark{StatusMark::Look::text, "✓", words, StatusMark::Tone::accent, words};
    case MessageStatus::delivered:
        return StatusMark{StatusMark::Look::text, "✓✓", words, StatusMark::Tone::accent, words};
    // The words themselves are the visible text here, so there is no separate label; callers fall
    // back to the text.
    case MessageStatus::failed:
        return StatusMark{StatusMark::Look::text, words, std::nullopt, StatusMark::Tone::failure, std::nullopt};
    case MessageStatus::received:
        return StatusMark{StatusMark::Look::text, words, std::nullopt, StatusMark::Tone::secondary, std::nullopt};
    }
    return std::nullopt;
}

std::string author(std::string_view peer) { return "@" + std::string(peer); }

bool edited(const StoredMessage& record) { return record.content && record.content->edited.has_value(); }

std::string quoteAuthor(const ClassicQuote& quote, std::string_view peer) {
    // "Ответ" stands in whenever the writer is not known: while loading, after a failure, for a
    // missing record and for notes.
    if (quote.state != ClassicQuote::State::found || !quote.record) return "Ответ";
    switch (quote.record->direction) {
    case RecordDirection::incoming: return author(peer);
    case RecordDirection::outgoing: return "Вы";
    case RecordDirection::note: return "Ответ";
    }
    return "Ответ";
}

std::string quoteExcerpt(const ClassicQuote& quote) {
    switch (quote.state) {
    case ClassicQuote::State::found:
        // A quote marked found but without a record gets the same wording as a missing one instead
        // of reading an empty optional.
        return quote.record ? ClassicReplyCopy::excerpt(*quote.record) : std::string(ClassicReplyCopy::unavailable);
    case ClassicQuote::State::loading: return "Загрузка…";
    case ClassicQuote::State::missing:
    case ClassicQuote::State::failed: break;
    }
    return std::string(ClassicReplyCopy::unavailable);
}

std::string quoteLabel(const ClassicQuote& quote) { return "Ответ на: " + quoteExcerpt(quote); }

std::string chipLabel(const ClassicReactionChip& chip) {
    std::string label = chip.shown() + " " + std::to_string(chip.count);
    if (chip.mine) {
        label += ", ";
        label += ClassicReactionCopy::mine;
    }
    return label;
}

std::string spoken(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        // Skipping before the separator is added keeps an empty first, middle or last part from
        // leaving a stray ", ".
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

}  // namespace qel::ClassicBubbleRules
