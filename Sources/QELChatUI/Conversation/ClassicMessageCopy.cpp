/*
 * Maps exceptions, record bodies, message states and typed logins to what a screen shows or uses.
 * Each function runs through exact matches and ends in a general answer, so an unfamiliar code or
 * kind still gets a wording. Message texts and file names go through detail::wellFormed on their
 * way out, while the fixed wordings are returned as they stand.
 */
#include "QELChatUI/Conversation/ClassicMessageCopy.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELChatUI/ChatList/Detail/ChatText.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELLetters/TrustRules.h"
#include "QELWire/WireError.h"

namespace qel::ClassicMessageCopy {

namespace {

constexpr std::string_view voicePrefix = "Голосовое-";
constexpr std::string_view voiceSuffix = ".wav";

// The texts of the blob store's two refusals that a failed file record
// carries as its reason; every other reason has none here.
std::optional<std::string_view> fileFailureText(std::string_view reason) {
    if (reason == "blob_too_large") return "Предел сервера изменился: файл больше допустимого.";
    if (reason == "blob_full") return "На сервере нет места или исчерпана дневная норма. Попробуйте позже.";
    return std::nullopt;
}

}  // namespace

// Rethrowing is how the handlers get at the type behind the pointer. A handler that finds no
// wording for its code returns nothing, and control falls out of the try block to the fallback at
// the end.
std::string error(const std::exception_ptr& error, std::string_view fallback, std::string_view developerLogin) {
    if (!error) return std::string(fallback);
    try {
        std::rethrow_exception(error);
    } catch (const TrustRules::Refusal& refusal) {
        if (refusal.code() == TrustRules::Refusal::Code::developerMismatch) {
            return ClassicDeveloper::mismatch(developerLogin);
        }
    } catch (const ClassicMailboxError& mailbox) {
        switch (mailbox.code()) {
        case ClassicMailboxError::Code::keyChanged: return std::string(keyChanged);
        case ClassicMailboxError::Code::unknownContact: return std::string(unknownContact);
        case ClassicMailboxError::Code::invalid:
        case ClassicMailboxError::Code::disconnected: break;
        }
    } catch (...) {
    }
    return std::string(fallback);
}

std::string content(const std::optional<std::string>& kind, const std::optional<std::string>& text) {
    // Without a kind the text is not looked at, even if there is one.
    if (!kind) return std::string(unreadable);
    if (*kind == "text" || *kind == "note") return text ? detail::wellFormed(*text) : std::string(unreadable);
    if (*kind == "file") {
        if (!text) return std::string(attachment);
        const std::string_view name = *text;
        // "Голосовое-7.wav" is shown as the voice note label, while "Голосовое-7.mp3" keeps its
        // file name.
        if (name.starts_with(voicePrefix) && name.ends_with(voiceSuffix)) return std::string(voiceNote);
        return detail::wellFormed(name);
    }
    return std::string(unsupported);
}

std::string status(MessageStatus status, const std::optional<std::string>& failure) {
    switch (status) {
    case MessageStatus::queued: return "В очереди";
    case MessageStatus::sent: return "✓ Принято сервером";
    case MessageStatus::delivered: return "✓✓ Доставлено";
    case MessageStatus::received: return "Получено";
    case MessageStatus::failed: break;
    }
    // The four states above have already returned, so a reason stored alongside one of them is
    // ignored. A reason that matches nothing below ends in the same words as no reason.
    if (!failure) return "Не отправлено";
    if (const std::optional<std::string_view> file = fileFailureText(*failure)) return std::string(*file);
    if (*failure == "unknown") return "Получатель не найден";
    if (*failure == "full") return "Ящик получателя заполнен";
    if (*failure == "too_large") return "Сообщение слишком большое";
    return "Не отправлено";
}

std::optional<std::string> login(std::string_view typed) {
    icu::UnicodeString text = detail::trimmed(detail::unicodeOf(typed));
    // Trimming comes first so that the "@" is found behind leading spaces: " @anna " becomes
    // "@anna", then "anna". Only one sign goes, so "@@anna" reaches the login rule as "@anna".
    if (text.startsWith(icu::UnicodeString(u'@'))) text.remove(0, 1);
    try {
        return AccountLogin::normalize(detail::utf8Of(text));
    } catch (const WireError&) {
        return std::nullopt;
    }
}

}  // namespace qel::ClassicMessageCopy
