/*
 * Checks the canvas wire format from both sides: packets, keys and hashes made by CanvasWire are
 * compared with bytes built from the reference primitives, and damaged or oversized input has to
 * fail with the right kind of error. Packets are sealed and opened through a small fixture with
 * fixed secrets and ids. The later tests cover the JSON side: the compact writer, the join line,
 * and the strict reading of integers and arrays.
 */
#include "CanvasTestCrypto.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace canvastest;

// Returns the code of a CanvasError, or nothing when the call went through. Other exceptions are
// not caught and fail the test, so a cipher or reader error cannot pass for a refusal by the wire
// code.
template <class F>
std::optional<CanvasError::Code> canvasRefusal(F&& f) {
    try {
        f();
    } catch (const CanvasError& e) {
        return e.code();
    }
    return std::nullopt;
}

// One sender and one receiver in a room. The values are constant, so a packet depends only on the
// counter and the text given to seal().
struct Room {
    Bytes secret = Bytes(32, 0x5A);
    Bytes rawSID = Bytes(16, 0xC3);
    Bytes sender = Bytes(16, 0x11);
    Bytes receiver = Bytes(16, 0x22);

    // The sending key is bound to the sender's id in hex. seal() is given this derived key, while
    // open() gets the room secret and works out the key from the sender named in the packet.
    Secret sendingKey() const { return CanvasWire::key(secret, rawSID, "send|" + Hex::encode(sender)); }
    Secret roomSecret() const { return Secret(ByteView(secret)); }
    std::string receiverHex() const { return Hex::encode(receiver); }
    Bytes seal(std::uint64_t counter, std::string_view plain) const {
        return CanvasWire::seal(sendingKey(), sender, counter, view(plain));
    }
    CanvasWire::Opened open(ByteView packet) const {
        // The receiver's own id goes in because a packet that names it as sender is refused.
        return CanvasWire::open(roomSecret(), rawSID, packet, receiverHex());
    }
};

TEST(CanvasWireKey, IsHkdfWithTheCanvasInfoPrefix) {
    const Bytes ikm(32, 7);
    const Bytes salt(16, 9);
    for (const std::string purpose : {"room", "send|00112233445566778899aabbccddeeff", ""}) {
        SCOPED_TRACE(purpose);
        const Secret key = CanvasWire::key(ikm, salt, purpose);
        // The room secret is the key material and the raw sid the salt. An empty purpose still
        // leaves the prefix with its bar.
        const Bytes expected = hkdf(ikm, salt, "yelto-canvas-1|" + purpose);
        EXPECT_EQ(Bytes(key.view().begin(), key.view().end()), expected);
    }
}

TEST(CanvasWireNonce, IsFourZerosThenTheCounter) {
    Bytes one(12, 0);
    one[11] = 1;
    EXPECT_EQ(CanvasWire::nonce(1), one);
    const Bytes big = CanvasWire::nonce(0x0102030405060708);
    // Eight different bytes show that the counter is written highest byte first.
    EXPECT_EQ(big, (Bytes{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// The packet's layout walked from the front, and its body opened with the
// reference cipher under a key derived here.
TEST(CanvasWirePacket, LayoutIsHeaderThenCiphertextThenTag) {
    const Room room;
    const std::string plain = R"({"t":"ping"})";
    // Both halves of the counter are non-zero, so cutting it to 32 bits or swapping the halves
    // would show.
    const std::uint64_t counter = 0x0000000100000002;
    const Bytes packet = room.seal(counter, plain);
    // A 28-byte header, 12 bytes of text and a 16-byte tag make 56; the cipher adds no padding.
    ASSERT_EQ(packet.size(), 28 + plain.size() + 16);
    EXPECT_EQ(packet[0], 'Z');
    EXPECT_EQ(packet[1], 'H');
    EXPECT_EQ(packet[2], 0x01);
    EXPECT_EQ(packet[3], 0x00);
    EXPECT_EQ(Bytes(packet.begin() + 4, packet.begin() + 20), room.sender);
    std::uint64_t read = 0;
    for (int i = 20; i < 28; ++i) read = read << 8 | packet[static_cast<std::size_t>(i)];
    EXPECT_EQ(read, counter);

    const Bytes key = hkdf(room.secret, room.rawSID, "yelto-canvas-1|send|" + Hex::encode(room.sender));
    Bytes nonce(4, 0);
    // The nonce is not sent as such: it is four zeros followed by the counter bytes taken from the
    // header.
    nonce.insert(nonce.end(), packet.begin() + 20, packet.begin() + 28);
    Bytes out(plain.size());
    // The whole 28-byte header is authenticated as additional data, and ciphertext and tag are
    // passed as one run. The call returns 1 only if the tag fits.
    ASSERT_EQ(qel_crypto_aes256gcm_open(ctx(), key.data(), nonce.data(), packet.data(), 28, packet.data() + 28,
                                        packet.size() - 28, out.data()),
              1);
    EXPECT_EQ(std::string(out.begin(), out.end()), plain);
}

TEST(CanvasWirePacket, OpensToSenderCounterAndObject) {
    const Room room;
    const Bytes packet = room.seal(41, R"({"a":[1,2],"t":"x"})");
    const CanvasWire::Opened opened = room.open(packet);
    EXPECT_EQ(opened.sender, Hex::encode(room.sender));
    EXPECT_EQ(opened.counter, 41u);
    // The members stand in another order than in the sealed text, so the comparison is of objects
    // and not of spelling.
    EXPECT_EQ(opened.message, parse(R"({"t":"x","a":[1,2]})"));
}

TEST(CanvasWirePacket, LengthBounds) {
    const Room room;
    const Bytes empty = room.seal(3, "");
    ASSERT_EQ(empty.size(), 44u);
    // Authenticates, then the strict reader refuses the empty text.
    EXPECT_THROW(room.open(empty), GreetingError);

    Bytes short43(empty.begin(), empty.end() - 1);
    // One byte below the minimum of 44 is malformed and not a cipher error: the length is judged
    // before anything is decrypted.
    EXPECT_EQ(canvasRefusal([&] { room.open(short43); }), CanvasError::Code::malformed);

    // The wrapping {"t":" and "} take 8 bytes, so the filler brings the text to exactly 61440.
    // With header and tag that is a packet of 61484.
    const std::string largest = "{\"t\":\"" + std::string(61440 - 8, 'x') + "\"}";
    ASSERT_EQ(largest.size(), 61440u);
    const Bytes full = room.seal(4, largest);
    ASSERT_EQ(full.size(), 61484u);
    EXPECT_EQ(room.open(full).counter, 4u);
    Bytes over = full;
    over.push_back(0);
    EXPECT_EQ(canvasRefusal([&] { room.open(over); }), CanvasError::Code::malformed);
    // The added space would be harmless to a JSON reader; it is refused for making 61441 bytes.
    EXPECT_EQ(canvasRefusal([&] { room.seal(5, largest + " "); }), CanvasError::Code::malformed);
}

TEST(CanvasWirePacket, CounterBelowTwoToTheSixtyThird) {
    const Room room;
    const std::uint64_t top = std::uint64_t{1} << 63;
    EXPECT_EQ(canvasRefusal([&] { room.seal(top, "{}"); }), CanvasError::Code::malformed);
    EXPECT_EQ(canvasRefusal([&] { room.seal(std::numeric_limits<std::uint64_t>::max(), "{}"); }),
              CanvasError::Code::malformed);
    const Bytes last = room.seal(top - 1, "{}");
    EXPECT_EQ(room.open(last).counter, top - 1);
    Bytes flagged = last;
    // Byte 20 is the counter's highest. In the largest allowed counter it is 0x7F, and setting the
    // top bit makes it 0xFF.
    flagged[20] |= 0x80;
    EXPECT_EQ(canvasRefusal([&] { room.open(flagged); }), CanvasError::Code::malformed);
    // A sender id has to be 16 bytes; 15 would shift everything behind it in the header.
    EXPECT_EQ(canvasRefusal([&] { CanvasWire::seal(room.sendingKey(), Bytes(15, 1), 0, {}); }),
              CanvasError::Code::malformed);
}

TEST(CanvasWirePacket, OwnSenderRefusedEvenWhenAuthentic) {
    const Room room;
    const Bytes packet = room.seal(1, "{}");
    // The packet is genuine, but it is opened under its sender's own id, as would happen if a
    // relay echoed it.
    EXPECT_EQ(canvasRefusal([&] { CanvasWire::open(room.roomSecret(), room.rawSID, packet, Hex::encode(room.sender)); }),
              CanvasError::Code::malformed);
}

// Every byte of the header and one of the body and of the tag, changed.
TEST(CanvasWirePacket, ChangedBytes) {
    const Room room;
    const Bytes packet = room.seal(1, R"({"t":"hello"})");
    // Flips the lowest bit of each byte in turn, body and tag included. The first four bytes are
    // fixed and refused on sight. A changed sender leads to another key, a changed counter to
    // another nonce, and both are authenticated, so from byte 4 on the cipher has to notice.
    for (std::size_t at = 0; at < packet.size(); ++at) {
        SCOPED_TRACE(at);
        Bytes changed = packet;
        changed[at] ^= 0x01;
        if (at < 4) {
            EXPECT_EQ(canvasRefusal([&] { room.open(changed); }), CanvasError::Code::malformed);
            continue;
        }
        try {
            room.open(changed);
            ADD_FAILURE() << "opened";
        } catch (const CanvasCipherError& e) {
            EXPECT_EQ(e.code(), CanvasCipherError::Code::authentication);
        }
    }
    // A sender changed into the receiver's own, and a counter with its top
    // bit set, are refused before the cipher.
    Bytes own = packet;
    std::copy(room.receiver.begin(), room.receiver.end(), own.begin() + 4);
    EXPECT_EQ(canvasRefusal([&] { room.open(own); }), CanvasError::Code::malformed);
    Bytes topBit = packet;
    topBit[20] ^= 0x80;
    EXPECT_EQ(canvasRefusal([&] { room.open(topBit); }), CanvasError::Code::malformed);
}

TEST(CanvasWirePacket, DeepOrNonObjectPlaintextPassesTheReadersError) {
    const Room room;
    // An array at the top, one level of nesting too many, a repeated member, and a second object
    // after the first. Each is sealed properly, so the refusal comes from the JSON reader after
    // decryption.
    for (const std::string plain : {"[1]", "{\"a\":[[[[[[[[[[[[1]]]]]]]]]]]]}", "{\"a\":1,\"a\":2}", "{}{}"}) {
        SCOPED_TRACE(plain);
        EXPECT_THROW(room.open(room.seal(2, plain)), GreetingError);
    }
    // Eleven arrays inside the object make twelve levels: accepted.
    EXPECT_NO_THROW(room.open(room.seal(2, "{\"a\":[[[[[[[[[[[1]]]]]]]]]]]}")));
}

TEST(CanvasWirePid, HashesLabelSidKeyLengthAndLogin) {
    const Bytes sid(16, 0xA1);
    Bytes key(65, 0x33);
    key[0] = 0x04;
    Bytes input;
    // The length is given because the label ends in a zero byte, which a plain literal would lose:
    // 18 characters and the zero make 19.
    append(input, std::string_view("yelto-canvas-1|pid\0", 19));
    append(input, sid);
    append(input, key);
    // The login is preceded by its length in one byte, 5 for "alice".
    input.push_back(5);
    append(input, "alice");
    ASSERT_EQ(input.size(), 19u + 16 + 65 + 1 + 5);
    const Bytes digest = sha256(input);
    // Only the first 16 of the digest's 32 bytes are kept.
    EXPECT_EQ(CanvasWire::pid(sid, key, "alice"), Bytes(digest.begin(), digest.begin() + 16));
    EXPECT_NE(CanvasWire::pid(sid, key, "alicf"), CanvasWire::pid(sid, key, "alice"));
}

TEST(CanvasWireOpBytes, LabelSidAuthorText) {
    const Bytes sid(16, 1);
    const Bytes author(16, 2);
    const std::string text = R"({"m":1,"n":1,"t":"del"})";
    const Bytes bytes = CanvasWire::opBytes(sid, author, text);
    // The label is 17 characters and a zero byte. Sid and author have fixed sizes and the text
    // comes last, so no lengths are needed between them.
    ASSERT_EQ(bytes.size(), 18 + 16 + 16 + text.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 18), std::string("yelto-canvas-1|op\0", 18));
    EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.begin() + 34), sid);
    EXPECT_EQ(Bytes(bytes.begin() + 34, bytes.begin() + 50), author);
    EXPECT_EQ(std::string(bytes.begin() + 50, bytes.end()), text);
}

TEST(CanvasWireBytes, SortedCompactSlashUnescaped) {
    const StrictJSONObject object = parse(R"({ "b" : [ -3 , true, null, {"z":0,"y":"q"} ], "a" : "x/y\n\"" })");
    // Members are sorted at every depth and spaces dropped, while array order stays. The slash is
    // left bare; the line feed and the quote are escaped.
    EXPECT_EQ(CanvasWire::bytes(object, 4095), R"({"a":"x/y\n\"","b":[-3,true,null,{"y":"q","z":0}]})");
    const std::string text = CanvasWire::bytes(object, 4095);
    EXPECT_EQ(parse(text), object);
    EXPECT_EQ(CanvasWire::bytes(object, text.size()), text);
    // The limit is inclusive: the exact length passes and one byte less is a capacity error, not a
    // shortened text.
    EXPECT_EQ(canvasRefusal([&] { CanvasWire::bytes(object, text.size() - 1); }), CanvasError::Code::capacity);
    // A control character is escaped and reads back the same.
    const StrictJSONObject control = parse("{\"c\":\"\\u0001\\t\"}");
    EXPECT_EQ(parse(CanvasWire::bytes(control, 100)), control);
}

// The join line is written on its own, without a JSON object holding the
// ticket: it has to be the same text the object writer gives.
TEST(CanvasWireJoinLine, IsTheJoinRequestsTextAndALineFeed) {
    const std::string id(64, 'e');
    // Between them the tokens hold a slash, a quote, a backslash, control characters with and
    // without a short escape, a two-byte UTF-8 letter, the byte 0x7F, and nothing at all.
    const std::string tokens[] = {"kt1.abc.def", "a/b\"c\\d", std::string("\x01\t\n\x1f", 4), "\xd0\xb6-\x7f", ""};
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        StrictJSONObject request;
        // Inserted in reverse order, so that the match also depends on the writer sorting the
        // members.
        request.insert("v", CanvasWire::numberValue(2));
        request.insert("token", StrictJSONValue::makeString(token));
        request.insert("op", StrictJSONValue::makeString("room"));
        request.insert("id", StrictJSONValue::makeString(id));
        const Bytes line = CanvasWire::joinLine(id, token);
        EXPECT_EQ(std::string(line.begin(), line.end()), CanvasWire::bytes(request, CanvasWire::joinLimit) + "\n");
    }
    // At the limit, and one byte past it.
    const std::size_t room = CanvasWire::joinLimit - CanvasWire::joinLine(id, "").size() + 1;
    // The limit counts the text without its line feed, so the longest line is one byte more.
    // `room` is what the empty-token line leaves free, and each 't' takes one byte as it needs no
    // escape.
    EXPECT_EQ(CanvasWire::joinLine(id, std::string(room, 't')).size(), CanvasWire::joinLimit + 1);
    EXPECT_EQ(canvasRefusal([&] { CanvasWire::joinLine(id, std::string(room + 1, 't')); }), CanvasError::Code::capacity);
}

TEST(CanvasWireBytes, RefusesNumbersThatAreNotCanonicalIntegers) {
    // Fractions, exponents, a negative zero, and the first integers beyond either end of 64 bits.
    // 1.0 and 1e2 are refused for their spelling although their values are whole.
    for (const std::string literal : {"1.0", "1e2", "-0", "9223372036854775808", "-9223372036854775809", "1E2"}) {
        SCOPED_TRACE(literal);
        StrictJSONObject object;
        object.insert("n", StrictJSONValue::makeNumber(literal));
        EXPECT_EQ(canvasRefusal([&] { CanvasWire::bytes(object, 4095); }), CanvasError::Code::malformed);
        // Also inside an array, and when the text is already past the limit.
        EXPECT_EQ(canvasRefusal([&] { CanvasWire::bytes(parse("{\"a\":[" + literal + "]}"), 2); }),
                  CanvasError::Code::malformed);
    }
}

struct NumberCase {
    std::string json;
    std::int64_t low;
    std::int64_t high;
    // Empty when the read has to be refused as malformed. Both bounds belong to the range.
    std::optional<std::int64_t> expected;
};

TEST(CanvasWireNumber, Rules) {
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::vector<NumberCase> cases = {
        {R"({"v":-2000})", -2000, 2000, -2000},
        {R"({"v":2000})", -2000, 2000, 2000},
        {R"({"v":0})", 0, 0, 0},
        {R"({"v":9223372036854775807})", min, max, max},
        {R"({"v":-9223372036854775808})", min, max, min},
        {R"({"v":2001})", -2000, 2000, std::nullopt},
        {R"({"v":-2001})", -2000, 2000, std::nullopt},
        {R"({"v":1.5})", min, max, std::nullopt},
        {R"({"v":1e3})", min, max, std::nullopt},
        {R"({"v":10.0})", min, max, std::nullopt},
        {R"({"v":-0})", min, max, std::nullopt},
        {R"({"v":"12"})", min, max, std::nullopt},
        {R"({"v":true})", min, max, std::nullopt},
        {R"({"v":null})", min, max, std::nullopt},
        {R"({"v":[1]})", min, max, std::nullopt},
        {R"({"v":9223372036854775808})", min, max, std::nullopt},
        {R"({"w":1})", min, max, std::nullopt},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.json);
        const StrictJSONObject object = parse(c.json);
        if (c.expected) {
            EXPECT_EQ(CanvasWire::number(object, "v", c.low, c.high), *c.expected);
        } else {
            // A missing member, a wrong type, a bad spelling and a value out of range all give the
            // same code, so a caller cannot tell them apart by it.
            EXPECT_EQ(canvasRefusal([&] { CanvasWire::number(object, "v", c.low, c.high); }),
                      CanvasError::Code::malformed);
        }
    }
    // Literals the strict reader itself refuses never reach it; the rule is
    // checked on the text.
    for (const std::string literal : {"01", "+1", "-01", "", "-", "00"}) {
        SCOPED_TRACE(literal);
        EXPECT_FALSE(CanvasWire::integer(literal).has_value());
        StrictJSONObject object;
        // makeNumber takes the text as it is, which lets number() be tried on literals that
        // parse() would have stopped.
        object.insert("v", StrictJSONValue::makeNumber(literal));
        EXPECT_EQ(canvasRefusal([&] { CanvasWire::number(object, "v", min, max); }), CanvasError::Code::malformed);
    }
}

TEST(CanvasWireList, PresentArrayOnly) {
    const StrictJSONObject object = parse(R"({"p":[1,"a"],"q":{},"r":"[]"})");
    EXPECT_EQ(CanvasWire::list(object, "p").size(), 2u);
    // An object, a string that merely looks like an array, and a member that is not there.
    for (const std::string key : {"q", "r", "s"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(canvasRefusal([&] { CanvasWire::list(object, key); }), CanvasError::Code::malformed);
    }
}

}  // namespace
}  // namespace qel
