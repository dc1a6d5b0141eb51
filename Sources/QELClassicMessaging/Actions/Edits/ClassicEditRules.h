#pragma once

#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// A refusal of an edit, with the text to show unchanged.
class ClassicEditRefusal : public std::exception {
public:
    explicit ClassicEditRefusal(std::string message) : message_(std::move(message)) {}
    explicit ClassicEditRefusal(std::string_view message) : message_(message) {}
    explicit ClassicEditRefusal(const char* message) : message_(message) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override;
    friend bool operator==(const ClassicEditRefusal& a, const ClassicEditRefusal& b) {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

namespace ClassicEditCopy {

// Not an outgoing record of this chat, not found, or an identifier that is not 16 bytes.
inline constexpr std::string_view notMine = "Изменить можно только своё сообщение";
// The mailbox is stopped, cut off or superseded, or the channel failed.
inline constexpr std::string_view serverOffline = "Нет связи с сервером — повторите, когда появится";
// The peer has not announced edit letters.
inline constexpr std::string_view oldPeer = "Собеседник на старой версии QEL";
// The peer is not an accepted, unblocked contact.
inline constexpr std::string_view notFriend = "Править можно только в переписке с контактом";
inline constexpr std::string_view textOnly = "Изменить можно только текстовое сообщение";
// Neither sent nor delivered.
inline constexpr std::string_view notSent = "Сообщение ещё не отправлено — отмените его и напишите заново";
inline constexpr std::string_view late = "Сообщение уже нельзя изменить: прошло больше 5 минут";
inline constexpr std::string_view empty = "Введите текст сообщения";
inline constexpr std::string_view tooLong = "Сообщение длиннее 4000 знаков";
// The server refused the letter, the own copy was not revised, or the check
// itself failed; also the fallback for an error without a text of its own.
inline constexpr std::string_view failed = "Не удалось изменить сообщение";

}  // namespace ClassicEditCopy

// The pure rules of edits and the two small readings they share with the
// deletion letters. Callable from any thread.
namespace ClassicEditRules {

// How long after its time the sender may edit a message.
inline constexpr std::int64_t senderWindowMS = 300'000;
// How late after the message the receiver still takes an edit, on each of
// its two clocks.
inline constexpr std::int64_t receiverWindowMS = 600'000;

// The sender's refusal of editing `record` now, checked in this order: not
// outgoing, not online, the peer without "edit-1", not an acquainted
// contact, not a text, not sent or delivered, older than the window (a time
// ahead of the clock is not late). Nothing when it may be edited.
std::optional<std::string_view> senderRefusal(const StoredMessage& record, bool online, bool peerEdits,
                                              bool contact, std::int64_t now) noexcept;

// The refusal of a new text: nothing but white space, or more than 4000
// Unicode scalars. Sent untrimmed when accepted.
std::optional<std::string_view> textRefusal(std::string_view text);

// The signed time of the next edit of `record` from the clock: rising by at
// least 1 ms over the last applied edit, and at least 1.
std::int64_t editTime(const MessageContent& content, std::int64_t now) noexcept;

// Whether the receiver applies an edit signed at `signedMS` to `record`: a
// received text; reached the server (or, without a server time, arrived
// here) no later than ten minutes after the message arrived (its time when
// the arrival is unknown); signed no later than ten minutes after the
// message's time; newer than the last applied edit. A sum that overflows
// refuses.
bool accepts(const StoredMessage& record, std::optional<std::int64_t> serverAt, std::int64_t now,
             std::int64_t signedMS) noexcept;

// Rethrows a failure to send an edit letter: a server refusal as failed, any
// other channel failure as serverOffline, every other error unchanged.
[[noreturn]] void throwSendFailure(std::exception_ptr error);
// Rethrows a failure to resolve the peer's keys: a channel failure as
// serverOffline, every other error unchanged.
[[noreturn]] void throwResolveFailure(std::exception_ptr error);

// Whether `login` is an accepted contact that is not blocked in the vault's
// contact book: never the owner; "contacts"[login]["contact"] is true, and
// the login is neither a member name of "blocks" (an object) nor one of its
// string elements (an array). False for a vault that does not read.
bool acquainted(std::string_view login, ByteView vault, std::string_view owner) noexcept;

// The server's arrival time of a letter event in milliseconds: its "at",
// whole seconds, spelled as a plain non-negative decimal integer (no sign,
// leading zero, fraction or exponent) small enough to stay within 64 bits
// once multiplied by 1000. Nothing otherwise.
std::optional<std::int64_t> serverTime(const ServerEvent& event);

}  // namespace ClassicEditRules

}  // namespace qel
