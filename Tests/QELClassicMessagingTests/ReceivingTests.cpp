/*
 * Pins down how receiving sorts failures and words its notices. One table of exceptions feeds a
 * parameterised test that puts each error to both transientReceiveFailure and namesNewKeys. The
 * other tests check what a disposition carries, the labels looked up for kinds, events and system
 * messages, the notice built around a label, and which strings group JSON reads as integers. The
 * functions are called directly, with no mailbox or network behind them.
 */
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Receiving/ClassicDisposition.h"
#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"
#include "QELLetters/TrustRules.h"
#include "QELWire/WireError.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <string>
#include <system_error>

namespace qel {
namespace {

// Sets the code alone, since that is what tells the refused rows apart: "busy" and "limit" are
// expected to be temporary, "unknown" is not.
Refusal refusal(std::string code) {
    Refusal r;
    r.code = std::move(code);
    return r;
}

struct FailureCase {
    const char* name;
    std::exception_ptr error;
    bool transient;
    bool namesNewKeys;
};

// Takes the error by its own type because make_exception_ptr stores a copy of the static type: a
// std::system_error passed as std::exception would be sliced and lose its code.
template <class E>
std::exception_ptr ptr(E e) {
    return std::make_exception_ptr(std::move(e));
}

using Store = ChatStoreError::Code;
using Trust = TrustRules::Refusal::Code;

// The type alone doesn't decide: ChatStoreError is temporary for closed, queueFull and a database
// error, but not for corrupt or invalid. No row is both temporary and a sign of new keys. The last
// row is a null pointer, which may not be rethrown, so both functions have to answer false without
// looking inside it.
const FailureCase failureCases[] = {
    {"Cancelled", ptr(std::system_error(asio::error::operation_aborted)), true, false},
    {"OtherSystemError", ptr(std::system_error(asio::error::connection_reset)), false, false},
    {"OwnVault", ptr(ClassicLocalError(ClassicLocalError::Code::vault)), true, false},
    {"OwnRecord", ptr(ClassicLocalError(ClassicLocalError::Code::encoding)), true, false},
    {"ChannelTimeout", ptr(ChannelError(ChannelError::Code::timeout)), true, false},
    {"ChannelClosed", ptr(ChannelError(ChannelError::Code::closed)), true, false},
    {"ChannelProtocol", ptr(ChannelError(ChannelError::Code::protocol)), true, false},
    {"ChannelTooLarge", ptr(ChannelError(ChannelError::Code::tooLarge)), true, false},
    {"RefusedBusy", ptr(ChannelError(refusal("busy"))), true, false},
    {"RefusedLimit", ptr(ChannelError(refusal("limit"))), true, false},
    {"RefusedUnknown", ptr(ChannelError(refusal("unknown"))), false, false},
    {"Disconnected", ptr(ClassicMailboxError(ClassicMailboxError::Code::disconnected)), true, false},
    {"MailboxInvalid", ptr(ClassicMailboxError(ClassicMailboxError::Code::invalid)), false, false},
    {"MailboxKeyChanged", ptr(ClassicMailboxError(ClassicMailboxError::Code::keyChanged)), false, true},
    {"StoreClosed", ptr(ChatStoreError(Store::closed)), true, false},
    {"StoreQueueFull", ptr(ChatStoreError(Store::queueFull)), true, false},
    {"StoreDatabase", ptr(ChatStoreError::database(5)), true, false},
    {"StoreCorrupt", ptr(ChatStoreError(Store::corrupt)), false, false},
    {"StoreUnbound", ptr(ChatStoreError(Store::unboundLetter)), false, false},
    {"StoreInvalid", ptr(ChatStoreError(Store::invalid)), false, false},
    {"StoreTooLarge", ptr(ChatStoreError(Store::tooLarge)), false, false},
    {"TrustBackend", ptr(TrustRules::Refusal(Trust::backend)), true, false},
    {"TrustKeyChanged", ptr(TrustRules::Refusal(Trust::keyChanged)), false, true},
    {"TrustKeyMismatch", ptr(TrustRules::Refusal(Trust::keyMismatch)), false, true},
    {"TrustDeveloper", ptr(TrustRules::Refusal(Trust::developerMismatch)), false, true},
    {"TrustExpired", ptr(TrustRules::Refusal(Trust::expired)), false, false},
    {"BundleBackend", ptr(BundleVerificationError(BundleVerificationError::Code::backend)), true, false},
    {"BundleSignature", ptr(BundleVerificationError(BundleVerificationError::Code::signature)), false, false},
    {"WireLocked", ptr(WireError::locked), true, false},
    {"WireBackend", ptr(WireError::backend), true, false},
    {"WireFormat", ptr(WireError::format), false, false},
    {"Anything", ptr(std::runtime_error("x")), false, false},
    {"Nothing", nullptr, false, false},
};

class ReceiveFailure : public testing::TestWithParam<FailureCase> {};

// Two answers are needed because "not temporary" covers two cases: TrustKeyChanged gives false and
// true, StoreCorrupt gives false and false.
TEST_P(ReceiveFailure, IsTemporaryOrNot) {
    EXPECT_EQ(ClassicReceiving::transientReceiveFailure(GetParam().error), GetParam().transient);
    EXPECT_EQ(ClassicReceiving::namesNewKeys(GetParam().error), GetParam().namesNewKeys);
}

// The row's name becomes the end of the test's name, as in
// Cases/ReceiveFailure.IsTemporaryOrNot/StoreClosed. GoogleTest accepts only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Cases, ReceiveFailure, testing::ValuesIn(failureCases),
                         [](const testing::TestParamInfo<FailureCase>& c) { return std::string(c.param.name); });

// A held letter has no label and no consentPeer, yet its outcome still carries the peer; a taken
// one carries the label its notice is worded from.
TEST(Dispositions, HeldAndRejectedKeepNothing) {
    const ClassicDisposition held = ClassicDisposition::held(4, "bob", Bytes(16, 1), std::string(64, 'a'));
    EXPECT_FALSE(held.keep);
    EXPECT_FALSE(held.label || held.consentPeer);
    // Ends the test on null, since the next line dereferences the pointer.
    ASSERT_NE(held.outcome.held(), nullptr);
    EXPECT_EQ(held.outcome.held()->peer, "bob");
    EXPECT_TRUE(ClassicDisposition::rejected(4).outcome.isRejected());
    const ClassicDisposition kept = ClassicDisposition::taken(5, true, "таймер");
    EXPECT_TRUE(kept.outcome.isTaken());
    EXPECT_EQ(ClassicReceiving::retainedNotice(*kept.label), "Пришло: таймер — эта версия пока не показывает.");
}

TEST(RetainedCopy, Labels) {
    // Kinds the mailbox takes itself have no label of their own; words are
    // compared exactly.
    const std::pair<const char*, const char*> direct[] = {
        {"timer", "таймер"}, {"status", "статус"}, {"meme", "мем"}, {"image", "картинка"},
        {"secret", "секретный чат"}, {"mesh", "ключ сети Bluetooth"}, {"Image", "неизвестное"},
        {"delete", "неизвестное"}, {"delete-consent", "неизвестное"}, {"edit", "неизвестное"},
        {"react", "неизвестное"}, {"group-key", "неизвестное"}, {"text", "неизвестное"}, {"", "неизвестное"}};
    for (const auto& [kind, label] : direct) EXPECT_EQ(ClassicRetainedCopy::direct(kind), label) << kind;
    // The label is set unchanged between a fixed beginning and ending: "image" becomes "картинка",
    // then the whole sentence.
    EXPECT_EQ(ClassicRetainedCopy::notice(ClassicRetainedCopy::direct("image")),
              "Пришло: картинка — эта версия пока не показывает.");
    EXPECT_EQ(ClassicReceiving::rejectedNotice, "Отброшено письмо, не прошедшее проверку подлинности");
    // Events have a lookup of their own: "group" is known here, while "direct" falls to the
    // unknown label.
    EXPECT_EQ(ClassicRetainedCopy::event("group"), "сообщение группы");
    EXPECT_EQ(ClassicRetainedCopy::event("anon"), "анонимное письмо");
    EXPECT_EQ(ClassicRetainedCopy::event("direct"), "неизвестное");
    // The flag changes the label of "released"; a missing name gives the unknown label.
    EXPECT_EQ(ClassicRetainedCopy::system("released", true), "событие группы");
    EXPECT_EQ(ClassicRetainedCopy::system("released", false), "отложенное письмо");
    EXPECT_EQ(ClassicRetainedCopy::system("cancelled", false), "отложенное письмо");
    EXPECT_EQ(ClassicRetainedCopy::system("guessing", false), "предупреждение о подборе пароля");
    EXPECT_EQ(ClassicRetainedCopy::system(std::nullopt, false), "неизвестное");
}

// Only the spelling is judged, not the value. Leading zeros pass, though JSON's own grammar
// forbids them, and so does 9007199254740993, which is 2^53 + 1 and has no exact double.
TEST(GroupJSON, IntegerSpelling) {
    for (const char* yes : {"0", "007", "-0", "-12", "9007199254740993"}) EXPECT_TRUE(GroupJSON::isIntegerSpelling(yes)) << yes;
    // At least one digit must follow the optional minus, so the empty string and a lone "-" fail;
    // a plus, a space, a fraction or an exponent fails too.
    for (const char* no : {"", "-", "+1", "1.0", " 1", "1 ", "1e3", "--1", "0x1"}) {
        EXPECT_FALSE(GroupJSON::isIntegerSpelling(no)) << no;
    }
}

}  // namespace
}  // namespace qel
