// Account errors, their texts and the mapping of every lower error.

#include "QELAccountHello/GreetingError.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Layout/ClassicFiles.h"
#include "QELClassicAccount/QELBuild.h"
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"
#include "QELWire/WireError.h"

#include <asio/error.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace qel {
namespace {

using Code = ClassicAccountError::Code;

// Builds the channel error for a server refusal. With no second argument retryAfter stays empty,
// which is how the "limit" rows tell a refusal without a delay from one that asks for 30.
ChannelError refused(std::string code, std::optional<std::int64_t> retry = std::nullopt) {
    Refusal r;
    r.code = std::move(code);
    r.retryAfter = retry;
    return ChannelError(std::move(r));
}

// Wraps each lower error in an exception_ptr, because mapped() takes a captured exception of any
// type, and compares the whole result. The delay counts in that comparison, so losing the 30 of
// "limit with delay" would fail its row.
TEST(ClassicAccountErrorTest, MapsEveryKindOfError) {
    // One row of the table; name only labels a failure, since many rows expect the same code.
    struct Case {
        const char* name;
        std::exception_ptr error;
        ClassicAccountError expected;
    };
    // An account error passes through with its own code. Both TLS identity failures,
    // authentication and pin, give address, while timeout and connection give network. A cancelled
    // TLS operation and asio's operation_aborted both give locked. A refusal is judged by its code
    // text, so the unlisted "mailbox_full" falls to invalidReply. The last two rows hold the
    // fallback: a plain runtime_error, and the int 42, which a handler for std::exception alone
    // would not catch.
    const std::vector<Case> cases = {
        {"account error", std::make_exception_ptr(ClassicAccountError(Code::displaced)), ClassicAccountError(Code::displaced)},
        {"tls authentication", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::authentication)), ClassicAccountError(Code::address)},
        {"tls pin", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::pinMismatch)), ClassicAccountError(Code::address)},
        {"tls timeout", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::timeout)), ClassicAccountError(Code::network)},
        {"tls connection", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::connection)), ClassicAccountError(Code::network)},
        {"tls cancelled", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::cancelled)), ClassicAccountError(Code::locked)},
        {"tls busy", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::busy)), ClassicAccountError(Code::busy)},
        {"tls configuration", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::configuration)), ClassicAccountError(Code::unsupported)},
        {"tls protocol", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::protocolFailure)), ClassicAccountError(Code::unsupported)},
        {"tls backend", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::backend)), ClassicAccountError(Code::unsupported)},
        {"keychain unavailable", std::make_exception_ptr(DeviceKeyStoreError(DeviceKeyStoreError::Code::unavailable)), ClassicAccountError(Code::protectedDataUnavailable)},
        {"keychain missing", std::make_exception_ptr(DeviceKeyStoreError(DeviceKeyStoreError::Code::missing)), ClassicAccountError(Code::storage)},
        {"chat store", std::make_exception_ptr(ChatStoreError(ChatStoreError::Code::corrupt)), ClassicAccountError(Code::storage)},
        {"file", std::make_exception_ptr(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::io_error))), ClassicAccountError(Code::storage)},
        {"wire", std::make_exception_ptr(WireError(WireError::Code::format)), ClassicAccountError(Code::invalidReply)},
        {"greeting", std::make_exception_ptr(GreetingError(GreetingError::Code::invalidJSON)), ClassicAccountError(Code::invalidReply)},
        {"denied", std::make_exception_ptr(refused("denied")), ClassicAccountError(Code::denied)},
        {"phrase_only", std::make_exception_ptr(refused("phrase_only")), ClassicAccountError(Code::phraseOnly)},
        {"update", std::make_exception_ptr(refused("update")), ClassicAccountError(Code::unsupported)},
        {"unsupported", std::make_exception_ptr(refused("unsupported")), ClassicAccountError(Code::unsupported)},
        {"limit without delay", std::make_exception_ptr(refused("limit")), ClassicAccountError(Code::limit)},
        {"limit with delay", std::make_exception_ptr(refused("limit", 30)), ClassicAccountError(Code::limit, 30)},
        {"stale", std::make_exception_ptr(refused("stale")), ClassicAccountError(Code::vaultChanged)},
        {"unknown refusal", std::make_exception_ptr(refused("mailbox_full")), ClassicAccountError(Code::invalidReply)},
        {"cancelled task", std::make_exception_ptr(std::system_error(asio::error::operation_aborted)), ClassicAccountError(Code::locked)},
        {"channel timeout", std::make_exception_ptr(ChannelError(ChannelError::Code::timeout)), ClassicAccountError(Code::network)},
        {"channel closed", std::make_exception_ptr(ChannelError(ChannelError::Code::closed)), ClassicAccountError(Code::network)},
        {"channel protocol", std::make_exception_ptr(ChannelError(ChannelError::Code::protocol)), ClassicAccountError(Code::invalidReply)},
        {"channel too large", std::make_exception_ptr(ChannelError(ChannelError::Code::tooLarge)), ClassicAccountError(Code::invalidReply)},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), ClassicAccountError(Code::invalidReply)},
        {"not an exception", std::make_exception_ptr(42), ClassicAccountError(Code::invalidReply)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicAccountError::mapped(c.error), c.expected);
    }
}

// A disk failure of the account's own files is a storage failure, not a malformed reply.
TEST(ClassicAccountErrorTest, AccountFileFailuresAreStorage) {
    // Nothing creates this directory, so the parent of "file" is absent and each operation has to
    // fail in the file system. The write case also holds DiskClassicFiles to not creating missing
    // parents.
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / ("qel-missing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    DiskClassicFiles disk;
    // std::function gives the three lambdas one type for the array. They capture disk and missing
    // by reference, and both outlive the loop that calls them.
    const struct {
        const char* name;
        std::function<void()> operation;
    } cases[] = {
        {"read", [&] { (void)disk.read(missing / "file"); }},
        {"write", [&] { disk.write(missing / "file", ByteView(), ChatFileProtection::complete); }},
        {"remove", [&] { disk.remove(missing / "file"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that it starts null for each case; an error left from the
        // case before would hide an operation that did not throw.
        std::exception_ptr error;
        try {
            c.operation();
        } catch (...) {
            // The exception_ptr keeps the exception alive after the handler ends, so the checks
            // can stand outside the catch block.
            error = std::current_exception();
        }
        // ASSERT leaves the test here if nothing was thrown, because a null exception_ptr holds no
        // error to map.
        ASSERT_TRUE(error);
        EXPECT_EQ(ClassicAccountError::mapped(error), ClassicAccountError(Code::storage));
    }
}

// A delay of zero, a negative delay and no delay share the general text, so only a positive delay
// is shown; 1 is the smallest that is. Equality still looks at the stored delay as well as the
// code.
TEST(ClassicAccountErrorTest, LimitTextsAndEquality) {
    EXPECT_EQ(ClassicAccountError(Code::limit, 0).message(), "Сервер временно ограничил вход. Попробуйте позже.");
    EXPECT_EQ(ClassicAccountError(Code::limit, -5).message(), "Сервер временно ограничил вход. Попробуйте позже.");
    EXPECT_EQ(ClassicAccountError(Code::limit).message(), "Сервер временно ограничил вход. Попробуйте позже.");
    EXPECT_EQ(ClassicAccountError(Code::limit, 1).message(), "Сервер просит повторить через 1 с.");
    EXPECT_EQ(ClassicAccountError(Code::limit), ClassicAccountError(Code::limit));
    // The code is the same on both sides and only the delay differs, which is enough to make the
    // errors unequal. The table of mapped errors relies on this to check that a delay is carried
    // over.
    EXPECT_NE(ClassicAccountError(Code::limit, 30), ClassicAccountError(Code::limit));
    EXPECT_EQ(ClassicAccountError(Code::limit, 30), ClassicAccountError(Code::limit, 30));
}

// Fixes the exact wording of four texts, then holds every code from 0 to Code::limit to common
// rules: not empty, no device model named, and a full stop at the end.
TEST(ClassicAccountErrorTest, TextsNameThisDevice) {
    EXPECT_EQ(ClassicAccountError(Code::denied).message(), "Неверный логин или пароль.");
    EXPECT_EQ(ClassicAccountError(Code::locked).message(), "QEL заблокирован.");
    EXPECT_EQ(ClassicAccountError(Code::protectedDataUnavailable).message(),
              "Защищённые данные пока недоступны. Разблокируйте устройство и вернитесь в QEL.");
    EXPECT_EQ(ClassicAccountError(Code::savedCredentialMissing).message(),
              "На устройстве отсутствует ключ сохранённого входа. Введите логин и пароль этой учётной записи.");
    // Walks the codes by number, which needs them to be contiguous from 0 with limit as the last.
    // A code placed after limit would not be visited, so the bound must move with the enum.
    for (int c = 0; c <= static_cast<int>(Code::limit); ++c) {
        const std::string text = ClassicAccountError(static_cast<Code>(c)).message();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("iPhone"), std::string::npos) << text;
        // The Cyrillic letters take several bytes each in UTF-8, but the full stop is one byte, so
        // comparing the last char is enough.
        EXPECT_EQ(text.back(), '.') << text;
    }
}

// Denied, displaced and a missing saved credential send the user back to signing in. A limit does
// not, even with a delay.
TEST(ClassicAccountErrorTest, RequiresSignIn) {
    for (Code code : {Code::denied, Code::displaced, Code::savedCredentialMissing}) {
        EXPECT_TRUE(ClassicAccountError::requiresSignIn(std::make_exception_ptr(ClassicAccountError(code))));
    }
    EXPECT_FALSE(ClassicAccountError::requiresSignIn(std::make_exception_ptr(ClassicAccountError(Code::limit, 5))));
    // A channel refusal gives the same answer as the account error it maps to: "denied" becomes
    // Code::denied, which is in the list above. Callers can pass the lower error as they caught
    // it.
    EXPECT_TRUE(ClassicAccountError::requiresSignIn(std::make_exception_ptr(refused("denied"))));
    // userMessage() also starts from the lower error. A closed channel maps to network, and the
    // text is the one for that code.
    EXPECT_EQ(ClassicAccountError::userMessage(std::make_exception_ptr(ChannelError(ChannelError::Code::closed))),
              "Связь с сервером прервалась. Попробуйте ещё раз.");
}

// The texts are compared whole, so any change of wording has to be made here too. The password
// text states a minimum of 10 characters, so it must move together with the rule it describes.
TEST(ClassicRegistrationErrorTest, Texts) {
    using R = ClassicRegistrationError::Code;
    EXPECT_EQ(ClassicRegistrationError(R::password).message(),
              "Пароль должен содержать хотя бы 10 знаков и отличаться от логина.");
    EXPECT_EQ(ClassicRegistrationError(R::taken).message(), "Этот логин занят или недоступен. Выберите другой.");
    EXPECT_EQ(ClassicRegistrationError(R::claim).message(), "Для этого логина нужен действующий код владельца.");
    EXPECT_EQ(ClassicRegistrationError(R::full).message(), "Сервер пока не принимает новые учётные записи.");
    EXPECT_EQ(ClassicRegistrationError(R::identity).message(),
              "На сервере уже есть другой сейф. Чтобы открыть его, вернитесь ко входу.");
    EXPECT_EQ(ClassicRegistrationError(R::savedAccount).message(),
              "Чтобы создать другую учётную запись, сначала выйдите из сохранённой в настройках QEL.");
}

TEST(QELBuildTest, ServerVersion) {
    // The first number stops at 999, so "1000.1" falls back. The second may have up to four
    // digits: "999.9999" passes and "12.12345" does not. Zero, a leading zero, a sign, a letter, a
    // missing part or a third part falls back as well, and so does an absent build.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"12.5", "0.1.1.03012"},   {"7.1", "0.1.1.03007"},  {"999.9999", "0.1.1.03999"}, {"1000.1", "0.1.1.0"},
        {"12", "0.1.1.0"},         {"12.5.1", "0.1.1.0"},   {"012.5", "0.1.1.0"},        {"12.0", "0.1.1.0"},
        {"12.05", "0.1.1.0"},      {"12.", "0.1.1.0"},      {"1a.2", "0.1.1.0"},         {"12.12345", "0.1.1.0"},
        {std::nullopt, "0.1.1.0"}, {"0.5", "0.1.1.0"},      {"+1.2", "0.1.1.0"},
    };
    for (const auto& [build, expected] : cases) {
        // The absent build has no text to print, so the trace gets a word in its place.
        SCOPED_TRACE(build.value_or("absent"));
        EXPECT_EQ(QELBuild::serverVersion(build), expected);
    }
}

}  // namespace
}  // namespace qel
