/*
 * Turns what a chat's delete controls know into what they show: which menu items appear, which
 * notes and hints accompany them, and which choices follow "delete" on a message. Functions
 * compare two polls, or read optional values where an empty one means "not known yet" rather than
 * "off". ClassicDeleteSwitch feeds the poll results through deletionChange and event before it
 * stores them. Peers arrive as bare logins, and at adds the "@" wherever a text names one.
 */
#include "QELChatUI/Actions/ClassicDeleteMenu.h"

#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

namespace qel::ClassicDeleteMenu {

const std::string_view consentLabel = ClassicDeleteCopy::consentLabel;
const std::string_view ask = ClassicDeleteCopy::ask;
const std::string_view owed = ClassicDeleteCopy::owed;
const std::string_view noLink = ClassicDeleteCopy::noLink;
const std::array<ClassicDeleteBannerAction, 2> bannerActions{
    ClassicDeleteBannerAction{ClassicDeleteCopy::accept, true},
    ClassicDeleteBannerAction{ClassicDeleteCopy::decline, false}};

bool offers(const StoredMessage& record) noexcept {
    if (record.direction == RecordDirection::note || !record.content) return false;
    if (record.content->kind != "text" && record.content->kind != "file") return false;
    if (record.direction == RecordDirection::incoming) return true;
    return record.status != MessageStatus::queued && record.status != MessageStatus::failed;
}

// Inside one session the peer's counter going from 1 to 3 sets both flags, while a fall from 3 to
// 1 sets changed alone. When the session differs, the old counts are dropped: a new mark with peer
// 1 is compared with 0 and counts as a rise, even if the old session stood at 5.
DeletionChange deletionChange(const std::optional<ClassicDeletionMark>& from, const ClassicDeletionMark& to) noexcept {
    if (!from) return {};
    const ClassicDeletionCount before = from->session == to.session ? from->count : ClassicDeletionCount{};
    return {before.own != to.count.own || before.peer != to.count.peer, before.peer < to.count.peer};
}

std::string at(std::string_view peer) {
    std::string text = "@";
    text += peer;
    return text;
}

// A first state yields no note, so opening a chat does not announce consent that was already
// there. Withdrawal is reported whatever the user's own setting, but a new consent only when the
// user's is on too: theirs going from off to on with mine off gives nothing.
std::optional<std::string> event(const std::optional<ClassicDeleteState>& from, const ClassicDeleteState& to,
                                 std::string_view peer) {
    if (!from) return std::nullopt;
    if (from->theirs && !to.theirs) return ClassicDeleteCopy::withdrawn(at(peer));
    if (!from->theirs && to.theirs && to.mine) return ClassicDeleteCopy::allowed(at(peer));
    return std::nullopt;
}

// The peer's consent decides first, so the "allowed" line appears even while the user's own
// consent is off. The line about the peer's side being off needs mine on and theirs off; with both
// off there is no line.
std::optional<std::string> status(const std::optional<ClassicDeleteState>& state, std::string_view peer) {
    if (!state) return std::nullopt;
    if (state->theirs) return ClassicDeleteCopy::allowed(at(peer));
    if (state->mine) return std::string(ClassicDeleteCopy::theirsOff);
    return std::nullopt;
}

std::string deletedNote(std::string_view peer) { return ClassicDeleteCopy::deletedBy(at(peer)); }

std::string questionMessage(ClassicContactPurpose purpose, std::string_view peer) {
    std::string text;
    // Each purpose supplies the opening clause, and the shared tail starts with a comma. A new
    // purpose needs its own case, otherwise the message would begin with that comma.
    switch (purpose) {
    case ClassicContactPurpose::turnOn: text = "Чтобы включить удаление"; break;
    case ClassicContactPurpose::edit: text = "Чтобы изменить сообщение"; break;
    case ClassicContactPurpose::remove: text = "Чтобы удалить сообщение"; break;
    }
    text += ", добавьте @";
    text += peer;
    text += " в контакты. Ключ при этом не считается проверенным.";
    return text;
}

std::string_view questionAction(ClassicContactPurpose purpose) noexcept {
    return purpose == ClassicContactPurpose::turnOn ? "Добавить и включить" : "Добавить и продолжить";
}

std::string offerText(std::string_view peer) { return ClassicDeleteCopy::offer(at(peer)); }

bool menuEnabled(bool mailbox, bool busy, const std::optional<std::string>& bound, std::string_view peer) noexcept {
    return mailbox && !busy && bound && *bound == peer;
}

// Unlike menuEnabled this ignores busy: while a switch runs the menu is disabled but keeps full
// opacity.
double menuOpacity(bool mailbox, const std::optional<std::string>& bound, std::string_view peer) noexcept {
    return mailbox && bound && *bound == peer ? 1.0 : 0.5;
}

ContactItem contactItem(const std::optional<ClassicContactState>& contact) noexcept {
    if (!contact) return ContactItem::none;
    return contact->contact ? ContactItem::added : ContactItem::add;
}

// A known state wins over reconnecting. Without one there is no position for a toggle to show, and
// while reconnecting just switching off is offered, since ClassicDeleteSwitch::turn refuses to
// switch on then.
ConsentItem consentItem(const std::optional<ClassicDeleteState>& state, bool reconnecting) noexcept {
    if (state) return ConsentItem::toggle;
    return reconnecting ? ConsentItem::switchOff : ConsentItem::label;
}

std::optional<std::string> refusalLine(const std::optional<std::string>& refusal,
                                       const std::optional<ClassicDeleteState>& state,
                                       const std::optional<ClassicContactState>& contact) {
    if (!refusal || (state && state->mine)) return std::nullopt;
    std::string line = *refusal;
    // The refusal is recognised by its exact text, so it must arrive here unaltered. An unknown
    // contact state counts as "not a contact" and gets the extra line as well.
    if (*refusal == ClassicDeleteCopy::notFriend && !(contact && contact->contact)) {
        line += "\n";
        line += ClassicContactCopy::whereToAdd;
    }
    return line;
}

std::optional<std::string> mutualHint(const std::optional<ClassicContactState>& contact, std::string_view peer) {
    if (!contact || !contact->contact || contact->blocked || contact->heard) return std::nullopt;
    return ClassicContactCopy::mutual(at(peer));
}

ClassicDeleteAsk question(const StoredMessage& record, const std::optional<std::string>& everyoneRefusal) {
    // Everything that is not outgoing takes this branch, and everyoneRefusal is then ignored.
    if (record.direction != RecordDirection::outgoing) {
        return {record, {ClassicDeleteChoice::onlyMine}, std::string(ClassicDeleteCopy::notMine)};
    }
    if (everyoneRefusal) return {record, {ClassicDeleteChoice::onlyMine}, everyoneRefusal};
    return {record, {ClassicDeleteChoice::onlyMine, ClassicDeleteChoice::everyone}, std::nullopt};
}

std::string_view choiceTitle(ClassicDeleteChoice choice) noexcept {
    return choice == ClassicDeleteChoice::everyone ? ClassicDeleteCopy::everyone : ClassicDeleteCopy::onlyMine;
}

}  // namespace qel::ClassicDeleteMenu
