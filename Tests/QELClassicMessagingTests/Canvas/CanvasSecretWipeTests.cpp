// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a canvas room's secret, held by the
// chat's invitation book, leaves no copy behind in released memory while
// the book is read from its stored text, written back, handed an
// invitation or its close, and copied.

#include "FreedMemory.h"

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

constexpr std::int64_t now = 1'750'000'000'000;

ByteView bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

TEST(CanvasSecretWipe, TheRoomSecretLeavesNoFreedCopy) {
    Bytes raw(32);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const std::string key = Hex::encode(raw);
    const std::string sid(32, 'c');
    const std::string invitation =
        R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + sid + R"(","key":")" + key + R"(","srv":"self"})";
    const std::string closing = R"({"k":"canvas","q":1,"op":"closed","sid":")" + sid + R"("})";
    const StrictJSONObject invitationLetter = StrictJSON::object(bytesOf(invitation), 12);
    const StrictJSONObject closingLetter = StrictJSON::object(bytesOf(closing), 12);

    const std::string stored = R"({"admitted":[],"capabilityAt":-1,"fingerprint":")" + std::string(64, 'e') +
                               R"(","rows":[{"created":)" + std::to_string(now - 5) + R"(,"host":false,"key":")" + key +
                               R"(","server":"self","sid":")" + sid + R"("}],"supported":true})";
    const CanvasInviteBook open = CanvasInviteBook::decode(bytesOf(stored));
    ASSERT_EQ(open.rows.size(), 1u);
    ASSERT_TRUE(open.rows[0].key.has_value());
    const auto written = open.encode();
    ASSERT_EQ(std::string_view(written.data(), written.size()), stored);

    // What each step makes is kept until its watch has ended, so that only
    // what the step itself gave back is looked at.
    std::optional<CanvasInviteBook> read;
    std::optional<decltype(open.encode())> rewritten;
    std::optional<CanvasInviteBook> invited;
    std::optional<CanvasInviteBook> closed;
    std::optional<std::string> changed;
    const struct {
        const char* name;
        std::function<void()> run;
    } steps[] = {
        {"reading the stored book", [&] { read = CanvasInviteBook::decode(bytesOf(stored)); }},
        {"writing the book", [&] { rewritten = open.encode(); }},
        {"an invitation received",
         [&] {
             invited.emplace();
             changed = invited->receive(invitationLetter, now - 1, now);
         }},
        {"the invitation closed",
         [&] {
             closed = open;
             changed = closed->receive(closingLetter, now - 1, now);
         }},
        {"a copy of the book dropped", [&] { const CanvasInviteBook copy = open; }},
    };
    const std::vector<std::string> patterns{key, std::string(textOf(raw))};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        testing::FreedMemoryWatch watch(patterns);
        step.run();
        const std::vector<std::size_t> counts = watch.stopEach();
        EXPECT_EQ(counts[0], 0u) << "the room secret in hex left in freed memory";
        EXPECT_EQ(counts[1], 0u) << "the raw room secret left in freed memory";
    }
    EXPECT_EQ(read, open);
    EXPECT_EQ(rewritten, written);
    ASSERT_TRUE(invited && closed);
    ASSERT_EQ(invited->rows.size(), 1u);
    ASSERT_TRUE(invited->rows[0].key.has_value());
    EXPECT_EQ(std::string_view(invited->rows[0].key->data(), invited->rows[0].key->size()), key);
    EXPECT_FALSE(closed->rows[0].key.has_value());
    EXPECT_EQ(changed, sid);
}

// A damaged stored book is refused; what the reader had read of it before
// the refusal, the room secret among it, goes wiped.
TEST(CanvasSecretWipe, AStoredBookRefusedPartWayLeavesNoFreedCopy) {
    const std::string key(64, '7');
    const std::string row = R"({"created":1,"host":false,"key":")" + key + R"(","server":"self","sid":")" +
                            std::string(32, 'c') + R"("})";
    const std::string head = R"({"admitted":[],"capabilityAt":-1,"fingerprint":")" + std::string(64, 'e') +
                             R"(","rows":[)";
    // The row without its closing brace.
    const std::string unclosed = row.substr(0, row.size() - 1);
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"text after the book", head + row + R"(],"supported":true} {})"},
        {"a repeated member in the row", head + unclosed + R"(,"host":true}],"supported":true})"},
        {"cut short after the key", head + row.substr(0, row.find(key) + key.size() + 1)},
        {"a later row broken", head + row + R"(,{"created":}],"supported":true})"},
        {"a member without its colon", head + row + R"(],"supported" true})"},
        {"a repeated member in the book", head + row + R"(],"supported":true,"rows":[]})"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.text.find(key), std::string::npos);
        testing::FreedMemoryWatch watch(key);
        try {
            (void)CanvasInviteBook::decode(bytesOf(r.text));
            ADD_FAILURE() << "read";
        } catch (const CanvasError& error) {
            EXPECT_EQ(error.code(), CanvasError::Code::malformed);
        }
        EXPECT_EQ(watch.stop(), 0u);
    }
}

// A letter's tree is wiped in place, every string of it at any depth.
TEST(CanvasSecretWipe, ALettersTreeIsWipedInPlace) {
    const std::string text =
        R"({"a":"first secret text","b":{"c":["second secret text",1,true]},"d":[{"e":"third secret text"}]})";
    const StrictJSONObject tree = StrictJSON::object(bytesOf(text), 12);
    CanvasWire::wipeStrings(tree);
    EXPECT_EQ(CanvasWire::bytes(tree, 1000), R"({"a":"","b":{"c":["",1,true]},"d":[{"e":""}]})");
}

}  // namespace
}  // namespace qel
