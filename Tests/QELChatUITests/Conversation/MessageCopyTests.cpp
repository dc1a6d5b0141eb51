/*
 * Checks the Russian wording shown for errors, message contents and statuses, and the clean-up of
 * a typed login. Each test walks a table of inputs and expected results with one call per row, and
 * a trace shows which row failed. The functions under test get plain values, so the tests share
 * nothing but the fallback text and do not depend on their order.
 */
#include "QELChatUI/Conversation/ClassicMessageCopy.h"

#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELLetters/TrustRules.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qel {
namespace {

namespace Copy = ClassicMessageCopy;
// Differs from the specific messages below, so getting it back shows that none of them was chosen.
constexpr std::string_view fallback = "запасной текст";

TEST(MessageCopyError, MapsByTypeAndCaseOnly) {
    using Mail = ClassicMailboxError::Code;
    using Trust = TrustRules::Refusal::Code;
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string text;
    };
    // A trust refusal with keyChanged gives the fallback while a mailbox error with the same code
    // name has its own text, so the type counts as well as the code. A null exception_ptr is valid
    // input and gives the fallback.
    const Case cases[] = {
        {"developerMismatch", std::make_exception_ptr(TrustRules::Refusal(Trust::developerMismatch)),
         "Ключи @qel_developer не совпадают с ключом разработчика, вшитым в эту версию QEL. Либо программе нужно "
         "обновление, либо это не разработчик — писать и звонить нельзя, пока не обновитесь"},
        {"otherTrustRefusal", std::make_exception_ptr(TrustRules::Refusal(Trust::keyChanged)), std::string(fallback)},
        {"keyChanged", std::make_exception_ptr(ClassicMailboxError(Mail::keyChanged)),
         "Ключ собеседника изменился. Сверьте отпечаток с собеседником."},
        {"unknownContact", std::make_exception_ptr(ClassicMailboxError(Mail::unknownContact)),
         "Проверенный контакт не найден."},
        {"invalid", std::make_exception_ptr(ClassicMailboxError(Mail::invalid)), std::string(fallback)},
        {"disconnected", std::make_exception_ptr(ClassicMailboxError(Mail::disconnected)), std::string(fallback)},
        // A refusal carrying its own message is still mapped by type.
        {"ownMessageIgnored", std::make_exception_ptr(std::runtime_error("Собеседник на старой версии QEL")),
         std::string(fallback)},
        {"nothing", nullptr, std::string(fallback)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Copy::error(c.error, fallback), c.text);
    }
    // Uses the first row, so developerMismatch must stay at index 0. The space after the login
    // makes the match cover the whole name, not the start of a longer one.
    EXPECT_NE(Copy::error(cases[0].error, fallback, "other_dev").find("@other_dev "), std::string::npos);
}

TEST(MessageCopyContent, ByKindAndName) {
    struct Case {
        const char* name;
        std::optional<std::string> kind;
        std::optional<std::string> text;
        std::string shown;
    };
    // A missing kind, or a text or note without text, gives the message that it can't be opened; a
    // file without a name gets a generic label instead. A voice note needs both the exact prefix
    // and the .wav suffix, case included: with .WAV the plain file name is shown. In the last row
    // the lone byte 0xFF becomes U+FFFD and the rest is kept.
    const Case cases[] = {
        {"noKind", std::nullopt, std::string("x"), "Не удалось открыть сообщение"},
        {"text", std::string("text"), std::string("привет"), "привет"},
        {"textWithoutText", std::string("text"), std::nullopt, "Не удалось открыть сообщение"},
        {"note", std::string("note"), std::string("заметка"), "заметка"},
        {"noteWithoutText", std::string("note"), std::nullopt, "Не удалось открыть сообщение"},
        {"fileWithoutName", std::string("file"), std::nullopt, "Вложение"},
        {"voiceNote", std::string("file"), std::string("Голосовое-2024-03-04 10.15.wav"), "Голосовое"},
        {"voicePrefixInOtherCase", std::string("file"), std::string("голосовое-1.wav"), "голосовое-1.wav"},
        {"voiceSuffixInOtherCase", std::string("file"), std::string("Голосовое-1.WAV"), "Голосовое-1.WAV"},
        {"otherFile", std::string("file"), std::string("report.pdf"), "report.pdf"},
        {"kindInOtherCase", std::string("TEXT"), std::string("x"), "Тип сообщения пока не поддерживается"},
        {"futureKind", std::string("poll"), std::string("x"), "Тип сообщения пока не поддерживается"},
        {"illFormedTextRepaired", std::string("text"), std::string("a\xffz"), "a\ufffdz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Copy::content(c.kind, c.text), c.shown);
    }
}

TEST(MessageCopyStatus, WordsAndFailureReasons) {
    struct Case {
        MessageStatus status;
        std::optional<std::string> failure;
        std::string words;
    };
    // The reason of a failed message is matched exactly: "full" has its own text, while "FULL",
    // "upload" and no reason at all give the general one.
    const Case cases[] = {
        {MessageStatus::queued, std::nullopt, "В очереди"},
        {MessageStatus::sent, std::nullopt, "✓ Принято сервером"},
        {MessageStatus::delivered, std::nullopt, "✓✓ Доставлено"},
        {MessageStatus::received, std::nullopt, "Получено"},
        {MessageStatus::failed, std::nullopt, "Не отправлено"},
        {MessageStatus::failed, std::string("unknown"), "Получатель не найден"},
        {MessageStatus::failed, std::string("full"), "Ящик получателя заполнен"},
        {MessageStatus::failed, std::string("too_large"), "Сообщение слишком большое"},
        {MessageStatus::failed, std::string("blob_full"),
         "На сервере нет места или исчерпана дневная норма. Попробуйте позже."},
        {MessageStatus::failed, std::string("blob_too_large"), "Предел сервера изменился: файл больше допустимого."},
        {MessageStatus::failed, std::string("upload"), "Не отправлено"},
        {MessageStatus::failed, std::string("FULL"), "Не отправлено"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(Copy::status(c.status, c.failure), c.words);
    }
}

TEST(MessageCopyLogin, TrimsOneAtAndNormalises) {
    struct Case {
        std::string typed;
        std::optional<std::string> login;
    };
    // After trimming, one leading @ is dropped and letters are lowered: " @Login " ends as
    // "login", while "@@bob" still has an @ and is refused. Lengths 3 and 20 are accepted, 2 and
    // 21 are not, and a leading digit is refused. The literal "\xff" is kept apart from "bob"
    // because b is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {" @Login ", "login"},
        {"\n\t@BOB_1\u2028", "bob_1"},
        {"bob", "bob"},
        {"@@bob", std::nullopt},
        {"@", std::nullopt},
        {"", std::nullopt},
        {"ab", std::nullopt},
        {"@ab", std::nullopt},
        {"1bob", std::nullopt},
        {"bob@", std::nullopt},
        {"bo b", std::nullopt},
        {std::string(20, 'a'), std::string(20, 'a')},
        {std::string(21, 'a'), std::nullopt},
        {"б" "ob", std::nullopt},
        {"\xff" "bob", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Copy::login(c.typed), c.login);
    }
}

}  // namespace
}  // namespace qel
