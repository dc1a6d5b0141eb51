/*
 * Checks the store's values at their edges: identifiers, raw enum numbers, UUID text, JSON and
 * Base64 coding, length limits and sealed rows. Most tests call a coder or check directly and
 * compare with exact text, or encode and decode again to see that nothing was lost. Two tests run
 * on the StoreTest fixture instead, because sealing and key derivation go through its session.
 * Refused input shows up in two ways here: makers, parsers and openers return an empty optional,
 * while the checks and encoders throw a store error.
 */
#include "StoreFixture.h"

#include <fstream>

namespace qel::testing {
namespace {

// Length alone decides: 15 and 17 bytes are refused, yet sixteen zero bytes are a valid
// identifier. The description spends two lower-case digits on a byte and keeps the leading zero,
// so 1 prints as 01.
TEST(ChatIDTest, OnlySixteenBytesMakeAnIdentifier) {
    EXPECT_FALSE(ChatID::make(Bytes(15, 0)));
    EXPECT_FALSE(ChatID::make(Bytes(17, 0)));
    const auto zeros = ChatID::make(Bytes(16, 0));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->description(), std::string(32, '0'));
    EXPECT_EQ(ChatID::make(Bytes{0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF})->description(),
              "ab0102030405060708090a0b0c0d0eff");
}

TEST(RawValuesTest, OnlyKnownRawValuesMapToCases) {
    // The refused numbers sit just outside the range: 4 still maps to received, while 5 and -1
    // give an empty optional instead of an enum value that has no case.
    EXPECT_FALSE(messageStatus(5));
    EXPECT_FALSE(messageStatus(-1));
    EXPECT_EQ(messageStatus(4), MessageStatus::received);
    EXPECT_FALSE(recordDirection(3));
    EXPECT_EQ(label(RecordDirection::note), "note");
    EXPECT_EQ(label(RecordDirection::incoming), "in");
    EXPECT_EQ(label(RecordDirection::outgoing), "out");
    EXPECT_FALSE(chatKeyState(2));
    // The database code takes part in the comparison, so two database failures with different
    // codes are not equal.
    EXPECT_NE(ChatStoreError::database(5), ChatStoreError::database(1));
    EXPECT_EQ(ChatStoreError(ChatStoreError::Code::corrupt), ChatStoreError(ChatStoreError::Code::corrupt));
}

TEST(UUIDTest, TextIsUpperCaseHyphenatedAndParsesBack) {
    const UUID uuid = randomUUID();
    const std::string text = uuid.text();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[8], '-');
    // Upper case is checked by absence: one lower-case hex digit anywhere in the text would be
    // found here.
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(UUID::parse(text), uuid);
    // Dropping the first character leaves 35, and a text of the wrong length is refused, not
    // padded.
    EXPECT_FALSE(UUID::parse(text.substr(1)));
    EXPECT_FALSE(UUID::parse("0123456789AB-DEF-0123-456789ABCDEF0"));
    EXPECT_NE(randomUUID(), uuid);
}

TEST(ContentJSONTest, WritesSortedKeysOfPresentFieldsOnly) {
    MessageContent note;
    note.kind = "note";
    note.text = "hi";
    EXPECT_EQ(encodeJSON(note), R"({"kind":"note","text":"hi"})");

    MessageContent file;
    file.kind = "file";
    file.text = "a";
    file.payload = PlainBytes{1, 2, 3, 4};
    // Set last but written first: keys come out in sorted order, whatever the order of assignment,
    // so equal contents give equal text.
    file.arrived = 5;
    EXPECT_EQ(encodeJSON(file), R"({"arrived":5,"kind":"file","payload":"AQIDBA==","text":"a"})");

    MessageContent empty;
    empty.kind = "text";
    // An empty list is not the same as no list. It is written as [] and must read back as an empty
    // list, or the comparison below would fail.
    empty.reactions = std::vector<RecordReaction>{};
    EXPECT_EQ(encodeJSON(empty), R"({"kind":"text","reactions":[]})");
    EXPECT_EQ(decodeJSON<MessageContent>(encodeJSON(empty)), empty);

    MessageContent full = file;
    full.failure = "upload";
    full.reply = std::string(32, 'a');
    full.edited = 1;
    // A negative edit time survives the round trip, unlike a negative reaction time, which makes a
    // body unreadable in the next test.
    full.editedMS = -2;
    full.reactions = std::vector<RecordReaction>{{"bob", {0x1F600, 0x200D}, 77, "x"}};
    EXPECT_EQ(decodeJSON<MessageContent>(encodeJSON(full)), full);
}

TEST(ContentJSONTest, BodiesOfTheWrongShapeDoNotRead) {
    // One bad field costs the whole body; nothing is read in part. An unknown key is the exception
    // and is skipped. The scalar 4294967296 is 2^32, one more than 32 bits can hold. In "AQJ=" the
    // J is 9, binary 001001, and its last two bits fall outside the two decoded bytes, so they
    // would have to be zero.
    struct Case {
        const char* name;
        const char* body;
        bool reads;
    } cases[] = {
        {"no kind", R"({"text":"x"})", false},
        {"tombstone", R"({"v":1,"k":"deleted"})", false},
        {"extra key", R"({"kind":"text","v":1})", true},
        {"kind not text", R"({"kind":1})", false},
        {"time as text", R"({"kind":"text","edited":"1"})", false},
        {"reaction without i", R"({"kind":"text","reactions":[{"author":"a","e":[1],"t":1}]})", false},
        {"negative reaction time", R"({"kind":"text","reactions":[{"author":"a","e":[1],"i":"x","t":-1}]})", false},
        {"scalar above 32 bits", R"({"kind":"text","reactions":[{"author":"a","e":[4294967296],"i":"x","t":1}]})", false},
        {"payload not Base64", R"({"kind":"file","payload":"AQI"})", false},
        {"payload with loose bits", R"({"kind":"file","payload":"AQJ="})", false},
        {"not an object", R"(["kind"])", false},
        {"not JSON", "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeJSON<MessageContent>(c.body).has_value(), c.reads);
    }
}

TEST(BundleJSONTest, EmptyBundleHoldsOnlyEpochsAndEpochsAreRequired) {
    // The epochs key is written even when the map is empty, and a body without it does not read;
    // the two byte fields may be absent.
    EXPECT_EQ(encodeJSON(CachedBundle{}), R"({"epochs":{}})");
    EXPECT_EQ(decodeJSON<CachedBundle>(R"({"epochs":{}})"), CachedBundle{});
    EXPECT_FALSE(decodeJSON<CachedBundle>(R"({"bundle":"AA=="})"));
    // The epochs are given as ff, aa and must come out as aa, ff. The value -1 shows that an epoch
    // may be negative.
    const CachedBundle full{Bytes{1}, Bytes{2, 3}, {{"ff", 4}, {"aa", -1}}};
    EXPECT_EQ(encodeJSON(full), R"({"bundle":"AQ==","epochs":{"aa":-1,"ff":4},"pending":"AgM="})");
    EXPECT_EQ(decodeJSON<CachedBundle>(encodeJSON(full)), full);
}

// Only the text that base64Encode writes reads back, and it reads back to
// the same bytes; anything else is refused.
TEST(Base64Test, OnlyCanonicalTextDecodes) {
    // Counts down from 255 to 0, so the full length holds each byte value once.
    Bytes every(256);
    for (std::size_t k = 0; k < every.size(); ++k) every[k] = static_cast<std::uint8_t>(255 - k);
    // Lengths 0 to 5 cover the three remainders modulo 3, which decide the padding. 255 is 85
    // whole groups with no pad; 256 leaves one byte over and ends in two pads.
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        SCOPED_TRACE(length);
        const Bytes bytes(every.begin(), every.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
    }
    // "/+9a" uses the two symbols beyond letters and digits: the values 63, 62, 61 and 26 join
    // into the 24 bits of FF EF 5A.
    const struct {
        const char* text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"", Bytes{}},
        {"/+9a", Bytes{0xFF, 0xEF, 0x5A}},
        {"AQ==", Bytes{1}},
        {"AQI=", Bytes{1, 2}},
        {"AQ=", std::nullopt},      // not whole groups of four
        {"AR==", std::nullopt},     // loose bits under one pad
        {"AQJ=", std::nullopt},     // loose bits under two
        {"A===", std::nullopt},
        {"====", std::nullopt},
        {"AQ==AQ==", std::nullopt}, // a pad before the end
        {"AB=C", std::nullopt},
        {"AQI-", std::nullopt},     // the URL alphabet
        {"AQ I", std::nullopt},
        {"AQ\x80I", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes);
    }
}

TEST(DeleteConsentTest, ChangeComparesEveryField) {
    const DeleteConsent off = DeleteConsent::off();
    EXPECT_FALSE((DeleteConsentChange{off, off}.changed()));
    DeleteConsent stamped = off;
    // A stamp of zero must count as different from what off() holds; treating 0 as "no stamp"
    // would lose this change.
    stamped.consentMS = 0;
    EXPECT_TRUE((DeleteConsentChange{off, stamped}.changed()));
    DeleteConsent owed = off;
    owed.owe = true;
    EXPECT_TRUE((DeleteConsentChange{off, owed}.changed()));
}

TEST(StoreCheckTest, LoginsIdentifiersAndDrafts) {
    // An identifier has 1 to 64 bytes; both ends are accepted and the lengths 0 and 65 just beyond
    // them are refused.
    EXPECT_STORE_ERROR(invalid, StoreCheck::id(Bytes{}));
    EXPECT_STORE_ERROR(invalid, StoreCheck::id(Bytes(65, 1)));
    EXPECT_NO_THROW(StoreCheck::id(Bytes(1, 1)));
    EXPECT_NO_THROW(StoreCheck::id(Bytes(64, 1)));
    std::string eightThousand;
    // Two bytes of UTF-8 make one character, so the draft has 8000 characters in 16000 bytes and
    // is accepted. One more letter makes it too large.
    for (int i = 0; i < 8000; ++i) eightThousand += "\xC3\xA9";
    EXPECT_NO_THROW(StoreCheck::draft(eightThousand));
    EXPECT_STORE_ERROR(tooLarge, StoreCheck::draft(eightThousand + "a"));
    EXPECT_STORE_ERROR(tooLarge, StoreCheck::draft(std::string(32001, 'a')));
}

TEST_F(StoreTest, ChatRowsArePaddedToMultiplesOf512) {
    struct Case {
        const char* name;
        std::string login;
        std::size_t titleLength;
    } cases[] = {{"short row, short login", "abc", 10}, {"short row, long login", "abcdefghijklmnopqrst", 10},
                 {"two blocks", "abcde", 560}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatID chat = session->chatID(c.login);
        ChatRow row;
        row.login = c.login;
        row.title = std::string(c.titleLength, 't');
        const std::size_t bare = encodeJSON(row).size();
        // The login is counted as 20 characters whatever its real length, so the sealed size does
        // not tell short logins from long ones.
        const std::size_t withLogin20 = bare - c.login.size() + 20;
        // Rounds up to whole blocks of 512 with at least one: a length of 600 gives (600 + 511) /
        // 512 = 2, so 1024 bytes.
        const std::size_t expected = 512 * std::max<std::size_t>(1, (withLogin20 + 511) / 512);
        const Bytes sealed = session->sealChatRow(chat, row);
        // Sealing adds 28 bytes, the size of the box made from empty input in the next test.
        EXPECT_EQ(sealed.size(), expected + 28);
        EXPECT_NE(session->sealChatRow(chat, row), sealed);  // fresh nonce
    }
    ChatRow huge;
    huge.login = "abc";
    // A row past the limit is refused, not cut short or given ever more blocks.
    huge.title = std::string(300000, 't');
    EXPECT_STORE_ERROR(tooLarge, session->sealChatRow(session->chatID("abc"), huge));
}

TEST_F(StoreTest, SealedBoxesOpenOnlyUnderTheirOwnData) {
    const Bytes empty = session->sealBytes(Bytes{}, bytesOf("aad"));
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_EQ(session->openBytes(empty, bytesOf("aad")), Bytes{});
    // A box one byte short and a box opened with other associated data both give an empty
    // optional; neither throws.
    EXPECT_FALSE(session->openBytes(Bytes(empty.begin(), empty.end() - 1), bytesOf("aad")));
    EXPECT_FALSE(session->openBytes(empty, bytesOf("other")));
    const Bytes seen = session->seenKey(bytesOf("material"));
    EXPECT_EQ(seen.size(), 32u);
    // The derived key must depend on the material and on what the store keeps, not on the open
    // session, or values stored under it could not be matched after a restart.
    reopen();
    EXPECT_EQ(session->seenKey(bytesOf("material")), seen);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST(ContentJSONTest, TextsNeedingEscapesRoundTrip) {
    const char* texts[] = {"plain", "say \"hi\"", "back\\slash", "line\nfeed", "tab\tand \x01", "привет, мир 👋", "",
                           "{\"kind\":\"x\"}"};
    for (const char* value : texts) {
        SCOPED_TRACE(value);
        const MessageContent content = textContent(value);
        EXPECT_EQ(decodeJSON<MessageContent>(encodeJSON(content)), content);
    }
    // A lone lead byte is not valid UTF-8. The encoder throws instead of replacing it, so a text
    // is never changed silently.
    MessageContent badUTF8 = textContent("\xC3");
    EXPECT_STORE_ERROR(invalid, encodeJSON(badUTF8));
    // A body with text after the closing brace is not a record body.
    EXPECT_FALSE(decodeJSON<MessageContent>(R"({"kind":"text","text":"a"}x)"));
}

TEST(DiskAttributesTest, ProtectionMakesItemsOwnerOnly) {
    const std::filesystem::path folder = freshFolder();
    const auto file = folder / "f";
    std::ofstream(file).put('x');
    // Both items start open to everyone, so the checks below can pass only if apply() really
    // narrows the permissions.
    std::filesystem::permissions(file, std::filesystem::perms::all);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    DiskChatFileAttributes attributes;
    attributes.apply(ChatFileProtection::complete, file);
    attributes.apply(ChatFileProtection::complete, folder);
    attributes.excludeFromBackup(file);
    // A file keeps read and write for its owner; the folder also needs execute, without which its
    // owner could not enter it.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    EXPECT_THROW(attributes.apply(ChatFileProtection::complete, folder / "missing"), std::exception);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qel::testing
