/*
 * Decides what a peer is to this user and whether a contact may be added, working only on facts
 * the caller has already read. Nothing is stored or fetched here, so an answer is as current as
 * the facts passed in. Refusals leave as exceptions, while the other rules answer with plain
 * values.
 */
#include "QELClassicMessaging/Contacts/ClassicContactState.h"

#include "QELClassicMessaging/ClassicMailboxError.h"

#include <algorithm>

namespace qel {

ClassicContactState ClassicContactState::of(std::string_view login, const Facts& facts,
                                            std::string_view developerLogin) {
    const bool peerWroteFirst = facts.first && facts.first->direction == RecordDirection::incoming;
    ClassicContactState state;
    state.contact = facts.listed;
    // An outgoing first record, a listing or the developer's login each rules this out; a chat
    // without records does too, because peerWroteFirst is then false.
    state.stranger = facts.chatExists && peerWroteFirst && !facts.listed && login != developerLogin;
    state.blocked = facts.blocked;
    state.heard = facts.consent.theirs.has_value() || facts.consent.consentMS.has_value();
    return state;
}

namespace ClassicContactCopy {

std::string mutual(std::string_view name) {
    std::string text(name);
    text += " тоже должен добавить вас в контакты, иначе удаление у него не сработает.";
    return text;
}

// Compares whole texts, so a text already extended by hinted() no longer matches and is not
// extended twice.
bool notFriend(std::string_view text) noexcept { return text == deleteNotFriend || text == editNotFriend; }

std::string hinted(std::string_view text) {
    std::string out(text);
    if (notFriend(text)) {
        out += ".\n";
        out += whereToAdd;
    }
    return out;
}

}  // namespace ClassicContactCopy

namespace ClassicContactRules {

bool begins(ByteView record, const std::optional<FirstRecord>& first) noexcept {
    // The four-iterator form also compares lengths, so a record that is merely a prefix of the id
    // does not match.
    return first && first->direction == RecordDirection::outgoing &&
           std::equal(first->id.begin(), first->id.end(), record.begin(), record.end());
}

void checkAdd(std::string_view login, std::string_view ownLogin, Live live, const std::vector<Chat>& chats) {
    if (login == ownLogin) throw ClassicContactRefusal(std::string(ClassicContactCopy::own));
    if (callOrCanvasLive(live)) throw ClassicContactRefusal(std::string(ClassicContactCopy::busy));
    // Logins are compared byte for byte, hence the need for a normalised one.
    const bool changed = std::any_of(chats.begin(), chats.end(), [&](const Chat& chat) {
        return chat.peer == login && chat.keyState == ChatKeyState::changed;
    });
    if (changed) throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
}

bool befriends(ByteView record, const std::optional<FirstRecord>& first, bool downloading, bool listed) noexcept {
    return begins(record, first) && !downloading && !listed;
}

}  // namespace ClassicContactRules

}  // namespace qel
