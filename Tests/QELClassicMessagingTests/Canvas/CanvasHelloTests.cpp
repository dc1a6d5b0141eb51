/*
 * These tests feed signed hello messages to a room's tables and check who becomes an author. A
 * hello names a login, an ephemeral public key and a participant id derived from both and the
 * session id; when authenticate accepts it, the author's key and a board row are entered under
 * that id. A new author needs a seat on the slot given and room in the author table, while a known
 * hello passes without either. Operations are then verified against the stored key, so
 * authenticate has to come before verifiedOp.
 */
#include "CanvasRoomHarness.h"

#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel {
namespace {

using namespace canvasroom;

// A room's tables with the contact's seat on slot 2; hellos are signed by
// real persona keys over bodies the cases write out by hand.
class CanvasHello : public ::testing::Test {
protected:
    // Slot 2 is the only one with a seat, so a test that passes slot 5 reaches the case of a
    // missing seat.
    CanvasHello() : tables(rawSID, alice.bundle, bob.bundle, ownPID, Bytes(65, 4), {}) {
        CanvasSeat seat;
        seat.value = std::string(32, 'b');
        tables.seats.emplace(2, seat);
    }

    // A new Key has its own ephemeral key, and the participant id is derived from it, so two Keys
    // give different ids even for the same login and session.
    struct Key {
        CanvasSigningKey eph = CanvasSigningKey::generate();
        std::string pid(const std::string& login, const Bytes& rawSID) const {
            return hexOf(CanvasWire::pid(rawSID, eph.publicPoint(), login));
        }
        std::string point() const { return Base64::encode(eph.publicPoint()); }
    };

    StrictJSONObject hello(const std::string& body, const Identity& signer) {
        return signedHello(signer.signer, rawSID, body);
    }

    Identity alice{"alice", 1};
    Identity bob{"bob", 2};
    Identity carol{"carol", 3};
    Bytes rawSID = Bytes(16, 0x42);
    std::string ownPID = std::string(32, '0');
    // Declared last because members are initialised in order of declaration: the constructor
    // builds the tables from the identities, the session id and the own id above.
    CanvasRoomTables tables;
};

TEST_F(CanvasHello, BodyRules) {
    struct Case {
        std::string name;
        // The body is a function because the point and id belong to a key that is generated only
        // when the loop reaches the case.
        std::function<std::string(const Key&, const std::string& pid)> body;
        bool accepted;
    };
    // The extra text is spliced in before the next key, so it has to bring its own trailing comma.
    // Both arguments are captured by value, as the returned function outlives the call.
    auto standard = [](const std::string& caps, const std::string& extra) {
        return [caps, extra](const Key& k, const std::string& pid) {
            return R"({"caps":)" + caps + R"(,)" + extra + R"("eph":")" + k.point() + R"(","login":"bob","pid":")" +
                   pid + R"(","v":1})";
        };
    };
    std::string sixteen = "[";
    for (int i = 0; i < 16; ++i) sixteen += std::string(i ? "," : "") + "\"c" + std::to_string(i) + "\"";
    // The list of sixteen words, c0 to c15, is still without its closing bracket here, so the
    // seventeenth can be appended; the bracket is added to the shorter list afterwards.
    const std::string seventeen = sixteen.substr(0, sixteen.size()) + ",\"z\"]";
    sixteen += "]";
    const std::vector<Case> cases = {
        {"sorted keys", standard("[]", ""), true},
        {"any key order",
         [](const Key& k, const std::string& pid) {
             return R"({"v":1,"pid":")" + pid + R"(","login":"bob","eph":")" + k.point() + R"(","caps":[]})";
         },
         true},
        {"a device", standard("[]", R"("dev":"ios",)"), true},
        {"another device", standard("[]", R"("dev":"windows",)"), true},
        {"an unknown device", standard("[]", R"("dev":"mac",)"), false},
        {"a device number", standard("[]", R"("dev":1,)"), false},
        {"sixteen words", standard(sixteen, ""), true},
        {"seventeen words", standard(seventeen, ""), false},
        {"an empty word", standard(R"([""])", ""), false},
        {"a 32-byte word", standard("[\"" + std::string(32, 'a') + "\"]", ""), true},
        {"a 33-byte word", standard("[\"" + std::string(33, 'a') + "\"]", ""), false},
        {"an upper-case word", standard(R"(["Ab"])", ""), false},
        {"an underscore", standard(R"(["a_b"])", ""), false},
        {"a word that is a number", standard("[1]", ""), false},
        {"an extra key", standard("[]", R"("x":1,)"), false},
        {"version 2",
         [](const Key& k, const std::string& pid) {
             return R"({"caps":[],"eph":")" + k.point() + R"(","login":"bob","pid":")" + pid + R"(","v":2})";
         },
         false},
        {"version as text",
         [](const Key& k, const std::string& pid) {
             return R"({"caps":[],"eph":")" + k.point() + R"(","login":"bob","pid":")" + pid + R"(","v":"1"})";
         },
         false},
        {"the pid in upper case",
         [](const Key& k, const std::string& pid) {
             std::string upper = pid;
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return R"({"caps":[],"eph":")" + k.point() + R"(","login":"bob","pid":")" + upper + R"(","v":1})";
         },
         false},
        {"a compressed point",
         [](const Key& k, const std::string& pid) {
             Bytes point = k.eph.publicPoint();
             // Only the leading format byte changes. The length stays at 65 bytes, so the text has
             // the usual 88 characters.
             point[0] = 0x02;
             return R"({"caps":[],"eph":")" + Base64::encode(point) + R"(","login":"bob","pid":")" + pid + R"(","v":1})";
         },
         false},
        {"a point without its padding",
         [](const Key& k, const std::string& pid) {
             std::string text = k.point();
             // 65 bytes are 21 groups of three and two bytes over, so the Base64 text ends in
             // exactly one padding sign, which is the character removed here.
             text.pop_back();
             return R"({"caps":[],"eph":")" + text + R"(","login":"bob","pid":")" + pid + R"(","v":1})";
         },
         false},
        {"an 89-character point",
         [](const Key& k, const std::string& pid) {
             return R"({"caps":[],"eph":")" + k.point() + R"(A","login":"bob","pid":")" + pid + R"(","v":1})";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Key key;
        const std::string pid = key.pid("bob", rawSID);
        const StrictJSONObject message = hello(c.body(key, pid), bob);
        // Accepted hellos count against the seat, so the count is cleared to keep each case
        // independent of those before it. Authors do pile up: six accepted cases and the own
        // author make seven, below the room's limit of twelve.
        tables.seats.at(2).hellos = 0;
        if (c.accepted) {
            EXPECT_EQ(tables.authenticate(2, message, pid, std::string("bob")), pid);
            ASSERT_TRUE(tables.authors.contains(pid));
            EXPECT_EQ(tables.authors.at(pid).key, key.eph.publicPoint());
            EXPECT_TRUE(tables.board.hasRow(pid));
        } else {
            // No expected id or login is passed, so the refusal has to come from the hello itself
            // and not from a mismatch with what the caller expected.
            EXPECT_THROW(tables.authenticate(2, message, std::nullopt, std::nullopt), CanvasError);
            EXPECT_FALSE(tables.authors.contains(pid));
            // Author entry and board row appear together or not at all; a row without an author
            // would change the board's digest.
            EXPECT_FALSE(tables.board.hasRow(pid));
        }
    }
}

TEST_F(CanvasHello, MessageAndIdentityRules) {
    Key key;
    const std::string pid = key.pid("bob", rawSID);
    const std::string body = helloBody("bob", key.eph.publicPoint(), pid);
    const StrictJSONObject good = hello(body, bob);
    // Builds a copy of the valid message with one field exchanged. The new value goes to the end,
    // and the signature is left as it was.
    auto with = [&](const std::string& name, StrictJSONValue value) {
        StrictJSONObject out;
        for (std::size_t i = 0; i < good.size(); ++i) {
            if (good.keys()[i] != name) out.insert(good.keys()[i], good.values()[i]);
        }
        out.insert(name, std::move(value));
        return out;
    };
    // Shape refusals.
    EXPECT_THROW(tables.authenticate(2, with("t", str("here")), pid, std::nullopt), CanvasError);
    EXPECT_THROW(tables.authenticate(2, with("o", num(1)), pid, std::nullopt), CanvasError);
    EXPECT_THROW(tables.authenticate(2, with("se", str(Base64::encode(Bytes(73, 1)))), pid, std::nullopt), CanvasError);
    EXPECT_THROW(tables.authenticate(2, with("sq", str("AA")), pid, std::nullopt), CanvasError);
    // Expectations of the caller.
    EXPECT_THROW(tables.authenticate(2, good, std::string(32, 'f'), std::nullopt), CanvasError);
    // The body says bob while the caller expects alice. The id is left open, so the login alone
    // causes the refusal.
    EXPECT_THROW(tables.authenticate(2, good, std::nullopt, std::string("alice")), CanvasError);
    // A hello signed by another persona fails its signature.
    try {
        // The body is bob's and correct in all its fields; only the signing persona is wrong. That
        // is reported as a WireError, unlike the shape and expectation failures, so the type of
        // the exception is checked too.
        tables.authenticate(2, hello(body, carol), pid, std::nullopt);
        ADD_FAILURE() << "a foreign signature was accepted";
    } catch (const WireError& e) {
        EXPECT_EQ(e, WireError::signature);
    }
    // No seat, no new author.
    EXPECT_THROW(tables.authenticate(5, good, pid, std::nullopt), CanvasError);
    // One author, the user's own, is there from the start; none of the refused hellos may have
    // added a second.
    EXPECT_EQ(tables.authors.size(), 1u);
    // The untouched message passes on the same tables, which shows that the refusals above came
    // from the altered parts and left nothing behind that blocks a valid hello.
    EXPECT_EQ(tables.authenticate(2, good, pid, std::string("bob")), pid);
    // The same hello again is taken without a count; another body under the pid is not.
    const std::int64_t hellos = tables.seats.at(2).hellos;
    // Slot 5 has no seat and refused this very message while its author was unknown. Now that the
    // author is entered, the message is recognised before a seat is needed.
    EXPECT_EQ(tables.authenticate(5, good, std::nullopt, std::nullopt), pid);
    EXPECT_EQ(tables.seats.at(2).hellos, hellos);
    // Validly signed by bob with the same key and id, but with another word list. An id stays tied
    // to the first body accepted for it, so this cannot replace that body.
    const std::string other = R"({"caps":["x"],"eph":")" + key.point() + R"(","login":"bob","pid":")" + pid + R"(","v":1})";
    EXPECT_THROW(tables.authenticate(2, hello(other, bob), std::nullopt, std::nullopt), CanvasError);
    // The user's own earlier visit, carried in a snapshot, checks against the own key.
    Key earlier;
    // The login in the body decides whose key checks the signature: this hello names alice and
    // arrives on the contact's slot, yet it verifies. Its fresh ephemeral key gives it an id
    // different from the own current one.
    const std::string ownEarlier = earlier.pid("alice", rawSID);
    EXPECT_EQ(tables.authenticate(2, hello(helloBody("alice", earlier.eph.publicPoint(), ownEarlier), alice),
                                  std::nullopt, std::nullopt),
              ownEarlier);
}

// An ephemeral key that is no point of the curve could never verify an
// operation: the hello is refused although its participant id and its
// signature are right.
TEST_F(CanvasHello, AnEphemeralKeyOffTheCurveIsRefused) {
    // Layout of an uncompressed point: the byte 0x04, then x in bytes 1 to 32 and y in bytes 33 to
    // 64, high byte first. Setting bytes 32 and 64 therefore gives the small numbers x and y
    // themselves.
    auto coordinates = [](std::uint8_t x, std::uint8_t y) {
        Bytes point(65, 0);
        point[0] = 0x04;
        point[32] = x;
        point[64] = y;
        return point;
    };
    Bytes beyond = coordinates(0, 0);
    // Bytes 1 to 32 become 0xFF, so x is 2^256 - 1 while y stays 0.
    std::fill(beyond.begin() + 1, beyond.begin() + 33, 0xFF);  // x above the field's prime
    Bytes moved = CanvasSigningKey::generate().publicPoint();
    // Flips the lowest bit of y and leaves x alone, so the point keeps its form and differs from a
    // valid one by 1 in y.
    moved[64] ^= 0x01;  // a real point with its y changed
    const struct {
        const char* name;
        Bytes point;
    } cases[] = {
        {"x 1, y 1", coordinates(1, 1)},
        {"the origin", coordinates(0, 0)},
        {"x beyond the field", beyond},
        {"a point moved off the curve", moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tables.seats.at(2).hellos = 0;
        // The id is derived from the bad point itself and bob signs the body, so both of those
        // checks succeed and only the curve check is left to refuse.
        const std::string pid = hexOf(CanvasWire::pid(rawSID, c.point, "bob"));
        const StrictJSONObject message = hello(helloBody("bob", c.point, pid), bob);
        try {
            tables.authenticate(2, message, pid, std::string("bob"));
            ADD_FAILURE() << "accepted";
        } catch (const CanvasError& e) {
            // The code is checked as well as the type, which is why this is a try block; a
            // signature failure would be a WireError, escape the handler and fail the test.
            EXPECT_EQ(e.code(), CanvasError::Code::malformed);
        }
        EXPECT_FALSE(tables.authors.contains(pid));
        EXPECT_FALSE(tables.board.hasRow(pid));
    }
}

TEST_F(CanvasHello, TwelveAuthorsAtMost) {
    std::vector<StrictJSONObject> accepted;
    // Eleven new authors and the user's own make twelve, the full table.
    for (int i = 0; i < 11; ++i) {
        // Clearing the seat's count each time keeps the seat's own limit out of the way, so the
        // later refusal comes from the size of the author table.
        tables.seats.at(2).hellos = 0;
        Key key;
        const std::string pid = key.pid("bob", rawSID);
        accepted.push_back(hello(helloBody("bob", key.eph.publicPoint(), pid), bob));
        tables.authenticate(2, accepted.back(), std::nullopt, std::nullopt);
    }
    EXPECT_EQ(tables.authors.size(), 12u);
    tables.seats.at(2).hellos = 0;
    Key thirteenth;
    const std::string pid = thirteenth.pid("bob", rawSID);
    EXPECT_THROW(tables.authenticate(2, hello(helloBody("bob", thirteenth.eph.publicPoint(), pid), bob), std::nullopt,
                                     std::nullopt),
                 CanvasError);
    // A refused hello does not use up the seat's count.
    EXPECT_EQ(tables.seats.at(2).hellos, 0);
    // A known one still passes with the seat's hellos used up.
    tables.seats.at(2).hellos = 12;
    // A repeated hello adds no author, so neither the full table nor the exhausted seat stands in
    // its way.
    EXPECT_NO_THROW(tables.authenticate(2, accepted.front(), std::nullopt, std::nullopt));
}

TEST_F(CanvasHello, SignedOperationsVerifyAgainstTheirAuthor) {
    Key key;
    const std::string pid = key.pid("bob", rawSID);
    // Stores bob's ephemeral key under the id; verifiedOp looks the key up there and would refuse
    // an unknown author.
    tables.authenticate(2, hello(helloBody("bob", key.eph.publicPoint(), pid), bob), std::nullopt, std::nullopt);
    const std::string text = R"({"m":1,"seat":")" + std::string(32, 'b') + R"(","t":"here"})";
    // The signature covers the session id, the author's id as raw bytes and the exact text, so it
    // does not carry over to another room, author or wording.
    const Bytes signature = key.eph.sign(CanvasWire::opBytes(rawSID, Hex::decode(pid), text));
    const std::string s = Base64::encode(signature);
    EXPECT_EQ(tables.verifiedOp(pid, text, s), parse(text));
    // Differs from the signed text in one digit, m 2 instead of 1. The JSON is still valid, so the
    // signature check is what refuses it.
    const std::string tampered = R"({"m":2,"seat":")" + std::string(32, 'b') + R"(","t":"here"})";
    EXPECT_THROW(tables.verifiedOp(pid, tampered, s), CanvasError);
    EXPECT_THROW(tables.verifiedOp(std::string(32, 'e'), text, s), CanvasError);  // no such author
    EXPECT_THROW(tables.verifiedOp(pid, text, s.substr(0, s.size() - 1)), CanvasError);
    // 97 characters is no multiple of four, so the text cannot be padded Base64.
    EXPECT_THROW(tables.verifiedOp(pid, text, std::string(97, 'A')), CanvasError);
    // An operation text over 8,192 bytes is refused before its signature is read.
    const std::string big = R"({"t":"x","y":")" + std::string(8192 - 15, 'q') + R"("})";
    // The JSON around the filler takes 14 characters before it and 2 after it: 14 + 8177 + 2 =
    // 8193, one byte over the limit.
    ASSERT_EQ(big.size(), 8193u);
    EXPECT_THROW(tables.verifiedOp(pid, big, "!"), CanvasError);
}

}  // namespace
}  // namespace qel
