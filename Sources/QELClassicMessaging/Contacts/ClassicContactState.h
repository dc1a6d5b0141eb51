#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELWire/Bytes.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The four contact facts the screens ask about a peer.
struct ClassicContactState {
    bool contact = false;   // listed as a contact in the vault
    bool stranger = false;  // the peer opened the chat and is not listed (never the developer)
    bool blocked = false;   // in the vault's "blocks"
    bool heard = false;     // the peer's delete-consent state has been heard
    friend bool operator==(const ClassicContactState&, const ClassicContactState&) = default;

    // What the mailbox read for the peer: the book's two flags, the chat's
    // first record (none without a chat or records) and its delete-consent
    // record.
    struct Facts {
        bool listed = false;
        bool blocked = false;
        bool chatExists = false;
        std::optional<FirstRecord> first;
        DeleteConsent consent;
    };
    static ClassicContactState of(std::string_view login, const Facts& facts,
                                  std::string_view developerLogin);
};

// A refusal to add a contact, with the text to show unchanged.
class ClassicContactRefusal : public std::exception {
public:
    explicit ClassicContactRefusal(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    friend bool operator==(const ClassicContactRefusal& a, const ClassicContactRefusal& b) {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

namespace ClassicContactCopy {

inline constexpr std::string_view stranger = "Этого человека нет в ваших контактах";
inline constexpr std::string_view add = "Добавить в контакты";
inline constexpr std::string_view added = "В контактах";
inline constexpr std::string_view whereToAdd = "Добавить: «⋮» → «Добавить в контакты»";
inline constexpr std::string_view own = "Это ваш логин";
inline constexpr std::string_view failed = "Не удалось добавить в контакты";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view busy = "Закончите звонок или общий холст, затем добавьте человека в контакты";

// The refusals of deleting and editing in a chat with a non-contact.
inline constexpr std::string_view deleteNotFriend = "Удалять можно только в переписке с контактом";
inline constexpr std::string_view editNotFriend = "Править можно только в переписке с контактом";

// name + " тоже должен добавить вас в контакты, иначе удаление у него не сработает."
std::string mutual(std::string_view name);
// True exactly for the two not-a-contact refusals.
bool notFriend(std::string_view text) noexcept;
// A not-a-contact refusal + ".\n" + whereToAdd; any other text unchanged.
std::string hinted(std::string_view text);

}  // namespace ClassicContactCopy

namespace ClassicContactRules {

// Whether the record just sent opened the chat from this side: the chat's
// first record is outgoing and is that record.
bool begins(ByteView record, const std::optional<FirstRecord>& first) noexcept;

// What of the mailbox's call and canvas is live now.
struct Live {
    bool call = false;    // a call whose phase is not ended
    bool canvas = false;  // an open shared canvas room
};
// True while a call is live or a shared canvas room is open.
inline bool callOrCanvasLive(Live live) noexcept { return live.call || live.canvas; }

// A chat of the store as adding a contact looks at it.
struct Chat {
    std::string peer;
    ChatKeyState keyState = ChatKeyState::normal;
};

// The checks before a contact is added, in order: the own login (refusal
// "Это ваш логин"), a live call or canvas (refusal with the busy text), a
// chat whose key changed (ClassicMailboxError keyChanged). `login` is
// normalised.
void checkAdd(std::string_view login, std::string_view ownLogin, Live live, const std::vector<Chat>& chats);

// Whether a sent record makes its recipient a contact: it opened the chat,
// no file download runs and the recipient is not listed yet.
bool befriends(ByteView record, const std::optional<FirstRecord>& first, bool downloading, bool listed) noexcept;

}  // namespace ClassicContactRules

}  // namespace qel
