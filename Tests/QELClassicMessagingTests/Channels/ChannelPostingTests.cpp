// Who may write to a channel, the text check, the payload's bytes and the
// sealed post.

#include "../Groups/GroupLetterSupport.h"
#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELClassicMessaging/Channels/ChannelPosting.h"
#include "QELClassicMessaging/Channels/ChannelReading.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel::testing {
namespace {

// An empty result means that the text passed. Another exception type is not caught here and fails
// the test.
std::string refusalOf(std::string_view text) {
    try {
        ChannelPosting::check(text);
    } catch (const ClassicChannelRefusal& refusal) {
        return refusal.message();
    }
    return "";
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The answer has three values: yes, no, and an empty optional while the admins are not yet known.
TEST(ChannelWriters, WhoMayWriteByTheEntry) {
    struct Case {
        const char* entry;
        std::optional<bool> may;
    };
    // The owner may write whatever the admins fields hold. For others "admins_seq" decides whether
    // the list counts: when it is null, carol's name in "admins" proves nothing. Once it is a
    // number, a missing or malformed list means no.
    const Case cases[] = {
        {R"({"owner":"carol"})", true},
        {R"({"owner":"carol","admins_seq":0,"admins":[]})", true},
        {R"({"owner":"alice"})", std::nullopt},
        {R"({"owner":"alice","admins_seq":null,"admins":["carol"]})", std::nullopt},
        {R"({"owner":"alice","admins_seq":0,"admins":[]})", false},
        {R"({"owner":"alice","admins_seq":4,"admins":["bob","carol"]})", true},
        {R"({"owner":"alice","admins_seq":4,"admins":"carol"})", false},
        {R"({"owner":"alice","admins_seq":4})", false},
        {R"([1])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(ChannelReading::mayWrite("carol", GroupJSON::parse(std::string_view(c.entry))), c.may);
    }
}

TEST(ChannelTexts, TheCheckAndThePayload) {
    // The limit is 4,000 characters and not bytes: this text takes 8,000 bytes in UTF-8 and
    // passes.
    EXPECT_EQ(refusalOf(repeat("я", 4000)), "");
    EXPECT_EQ(refusalOf(repeat("я", 4001)), ClassicChannelCopy::tooLong);
    EXPECT_EQ(refusalOf(" \n\t\u3000"), ClassicChannelCopy::empty);
    EXPECT_EQ(refusalOf(""), ClassicChannelCopy::empty);
    // Blanks count toward the length.
    EXPECT_EQ(refusalOf(" " + repeat("a", 4000)), ClassicChannelCopy::tooLong);

    const Bytes abc = ChannelPosting::payload("abc");
    // The payload is compared byte for byte, with a space after each colon and comma, because
    // these exact bytes are what gets signed.
    EXPECT_EQ(std::string(abc.begin(), abc.end()), R"({"k": "text", "text": "abc"})");
    EXPECT_EQ(abc.size(), 28u);
    const Bytes escaped = ChannelPosting::payload("a \"b\"\nc");
    EXPECT_EQ(std::string(escaped.begin(), escaped.end()), R"({"k": "text", "text": "a \"b\"\nc"})");
}

TEST(ChannelSealing, ASealedPostOpensToWhatWasSealed) {
    const GroupMember carol = GroupMember::make("carol", 71);
    const Bytes id(16, 0x3C);
    const Bytes post = ChannelPosting::seal("news", " leading blank", 1234, id, *carol.persona);
    // The lookup knows only carol, so the post opens only if seal() wrote her login into it.
    const ChannelPostOpened opened = ChannelPostCrypto::verify(post, [&](const std::string& login) {
        return login == "carol" ? std::optional<GroupLetterKeys>(carol.keys) : std::nullopt;
    });
    // The leading blank survives sealing: blanks matter to the check for empty texts but are not
    // trimmed from what is sent.
    EXPECT_EQ(opened, (ChannelPostOpened{"news", "carol", id, 1234, ChannelPosting::payload(" leading blank")}));

    // Texts the check refuses are not sealed.
    try {
        // The check runs inside seal() as well, so a caller that skipped it still cannot publish a
        // blank text.
        ChannelPosting::seal("news", "  ", 1234, id, *carol.persona);
        ADD_FAILURE() << "a blank text was sealed";
    } catch (const ClassicChannelRefusal& refusal) {
        EXPECT_EQ(refusal.message(), ClassicChannelCopy::empty);
    }
    // An id the post format refuses fails as the writer does.
    EXPECT_THROW(ChannelPosting::seal("news", "x", 1234, Bytes(15, 1), *carol.persona), ClassicChannelRefusal);
}

}  // namespace
}  // namespace qel::testing
