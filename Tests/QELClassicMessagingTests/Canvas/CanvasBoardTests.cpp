/*
 * These tests apply canvas operations, written out as JSON text, to a board and check what it then
 * holds, draws, counts and digests. An operation goes in as an author, the parsed object, the
 * exact text and a signature, and the author needs a row first. For a cell, found by author and
 * number, the board keeps a base register and a top register; strokes and point counts come from
 * the base, while the digest covers both. Refused operations surface as CanvasError, and the tests
 * compare the board before and after to show that nothing moved. The last tests rebuild summaries
 * and digests byte by byte and replay listed registers into a second board.
 */
#include "CanvasTestCrypto.h"
#include "QELClassicMessaging/Canvas/CanvasBoard.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace canvastest;

// Row keys are 32 hex digits because the digest decodes them to 16 bytes. Alice's text sorts
// before bob's, which the draw order and summary tests rely on.
const std::string alice = "0123456789abcdef0123456789abcdef";
const std::string bob = "fedcba9876543210fedcba9876543210";

std::string pointList(std::size_t count) {
    // The first point at (1, 1, 1), then steps of one to the right.
    std::string out = "[1,1,1";
    // Steps of one keep each x in range: with 1000 points the last x is 1 + 999 = 1000, with 1001
    // it is 1001, both under 1600. A refusal of the longer list can therefore only come from its
    // count.
    for (std::size_t i = 1; i < count; ++i) out += ",1,0,0";
    return out + "]";
}

// Key order and spacing are fixed on purpose: the register's hash is taken over this text byte for
// byte, so the same operation spelled differently would be another register.
std::string add(int n, int m, std::string_view points = "[10,20,3]", std::int64_t layer = 1, int color = 255) {
    return R"({"c":)" + std::to_string(color) + R"(,"k":"stroke","l":)" + std::to_string(layer) + R"(,"m":)" +
           std::to_string(m) + R"(,"n":)" + std::to_string(n) + R"(,"p":)" + std::string(points) +
           R"(,"t":"add","tool":"pen"})";
}
std::string del(int n, int m) { return R"({"m":)" + std::to_string(m) + R"(,"n":)" + std::to_string(n) + R"(,"t":"del"})"; }
std::string move(int n, int m) {
    return R"({"m":)" + std::to_string(m) + R"(,"n":)" + std::to_string(n) + R"(,"t":"move","x":5,"y":6})";
}

// Applies the operation for real, so a call that returns nullopt has changed the board. Only
// CanvasError is turned into a result; another exception escapes and fails the test.
std::optional<CanvasError::Code> refusal(CanvasBoard& board, const std::string& author, const std::string& text) {
    try {
        board.apply(author, parse(text), text, "sig");
    } catch (const CanvasError& e) {
        return e.code();
    }
    return std::nullopt;
}

// The first sixteen bytes of the SHA-256 of an operation text. Arrays compare from the first byte
// on as unsigned values, which is the order the tie between equal serials needs.
std::array<std::uint8_t, 16> hash16(std::string_view text) {
    const Bytes digest = sha256(view(text));
    std::array<std::uint8_t, 16> out{};
    std::copy_n(digest.begin(), 16, out.begin());
    return out;
}

class Board : public ::testing::Test {
protected:
    // Both rows must exist before an operation is applied, since the board refuses an author
    // without one as malformed.
    Board() {
        board.addRow(alice);
        board.addRow(bob);
    }
    // The signature is made from the text, so a listed register shows which operation its
    // signature came with. The board stores it without checking it.
    void apply(const std::string& text, const std::string& author = alice) {
        board.apply(author, parse(text), text, "sig-" + text);
    }
    // Everything that is compared between two boards.
    struct Seen {
        std::size_t count, points;
        std::int64_t layer;
        std::string digest;
        std::vector<ClassicCanvasStroke> strokes;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    // The digest is part of the comparison because strokes alone would miss a change to a top
    // register, such as a move, or a cell that draws nothing.
    static Seen seen(const CanvasBoard& b) { return {b.count(), b.pointCount(), b.layer(), b.digest(), b.strokes()}; }
    CanvasBoard board;
};

TEST_F(Board, RepeatedOperationChangesNothing) {
    apply(add(1, 1));
    const Seen once = seen(board);
    // The second add has the same serial and the same hash, so it is not greater than what is
    // stored. It must pass quietly rather than throw, as a repeated delivery is no error.
    EXPECT_NO_THROW(apply(add(1, 1)));
    EXPECT_EQ(seen(board), once);
    EXPECT_EQ(board.registers().size(), 1u);
}

// Number 1 is settled by serial (9 beats 5), number 2 by hash, as both texts carry serial 4.
// Running the four operations forwards and backwards shows that the result depends on the set of
// operations and not on their order.
TEST_F(Board, GreaterRegisterWinsInEitherOrder) {
    const std::string five = add(1, 5, "[1,1,1]");
    const std::string nine = add(1, 9, "[2,2,2]");
    // Equal serials: the text hashing to the larger sixteen bytes wins.
    const std::string x = add(2, 4, "[3,3,3]");
    const std::string y = add(2, 4, "[4,4,4]");
    // The winner is computed here instead of being written down, so the test holds whichever of
    // the two texts hashes higher.
    const std::string larger = hash16(x) > hash16(y) ? x : y;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        CanvasBoard b;
        b.addRow(alice);
        std::vector<std::string> order = {five, nine, x, y};
        if (reversed) order = {y, x, nine, five};
        for (const std::string& text : order) b.apply(alice, parse(text), text, "s");
        const auto& cells = b.rows().at(alice);
        EXPECT_EQ(cells.at(1).base->serial, 9);
        EXPECT_EQ(cells.at(1).base->text, nine);
        EXPECT_EQ(cells.at(2).base->text, larger);
        // An add competes for both registers of its cell, so without a move the top holds the same
        // text as the base.
        EXPECT_EQ(cells.at(2).top->text, larger);
        // Four one-point adds went in, but only the two winners count: a replaced stroke must give
        // its points back.
        EXPECT_EQ(b.pointCount(), 2u);
        EXPECT_EQ(b.count(), 2u);
    }
}

TEST_F(Board, DeleteBySerial) {
    apply(add(1, 5, "[1,1,1,1,1,0]"));
    // Serial 4 is lower than the stored 5, so this late delete loses and the two-point stroke
    // stays.
    apply(del(1, 4));
    EXPECT_EQ(board.strokes().size(), 1u);
    EXPECT_EQ(board.rows().at(alice).at(1).base->serial, 5);
    apply(del(1, 6));
    EXPECT_TRUE(board.strokes().empty());
    EXPECT_EQ(board.pointCount(), 0u);
    // The cell outlives its stroke. It keeps the delete's serial 6, against which later operations
    // are measured; if the cell were dropped, an old add with serial 5 could bring the stroke
    // back.
    EXPECT_EQ(board.count(), 1u);
    // A later add of the same number draws again.
    apply(add(1, 7));
    EXPECT_EQ(board.strokes().size(), 1u);
    EXPECT_EQ(board.pointCount(), 1u);
}

TEST_F(Board, MoveChangesOnlyTop) {
    apply(add(1, 1));
    const std::string before = board.digest();
    const auto strokes = board.strokes();
    // Serial 2 beats the top's 1, but a move never competes for the base, so the add with serial 1
    // goes on supplying the stroke.
    apply(move(1, 2));
    EXPECT_EQ(board.strokes(), strokes);
    EXPECT_NE(board.digest(), before);
    const auto registers = board.registers();
    // Once base and top differ, both are listed, base first. While they hold the same operation
    // the cell gives one entry, as the repeated add showed.
    ASSERT_EQ(registers.size(), 2u);
    EXPECT_EQ(*registers[0].find("o")->stringValue(), add(1, 1));
    EXPECT_EQ(*registers[1].find("o")->stringValue(), move(1, 2));
    EXPECT_EQ(*registers[1].find("a")->stringValue(), alice);
    EXPECT_EQ(*registers[1].find("s")->stringValue(), "sig-" + move(1, 2));
}

// Operations may arrive before the add they refer to, so they are kept and not refused. The move
// fills only the top, the delete fills base and top, and both cells count towards the cell total
// without drawing anything.
TEST_F(Board, MoveOrDeleteOfUnknownNumberMakesAnEmptyCell) {
    apply(move(3, 1));
    apply(del(4, 1));
    EXPECT_EQ(board.count(), 2u);
    EXPECT_TRUE(board.strokes().empty());
    EXPECT_EQ(board.pointCount(), 0u);
}

struct RefusalCase {
    std::string text;
    CanvasError::Code code;
};

TEST_F(Board, RefusalsLeaveTheBoardUnchanged) {
    apply(add(1, 1));
    // The first two cases show that the kind is judged before the other fields: an unknown kind
    // given as text answers unsupportedObject even with fields absent or a numeric tool, while a
    // kind that is a number or absent is malformed. Later cases sit just outside a limit. In
    // [1,1,1,2001,0,0] the second point lands at x = 1 + 2001 = 2002, beyond 1599, so range checks
    // apply to the summed position. A move gives w and h together or not at all.
    const std::vector<RefusalCase> cases = {
        {R"({"k":"image","m":1,"n":2,"t":"add"})", CanvasError::Code::unsupportedObject},
        {R"({"k":"","m":1,"n":2,"t":"add","tool":7})", CanvasError::Code::unsupportedObject},
        {R"({"c":1,"k":3,"l":0,"m":1,"n":2,"p":[1,1,1],"t":"add","tool":"pen"})", CanvasError::Code::malformed},
        {R"({"c":1,"l":0,"m":1,"n":2,"p":[1,1,1],"t":"add","tool":"pen"})", CanvasError::Code::malformed},
        {R"({"c":1,"k":"stroke","l":0,"m":1,"n":2,"p":[1,1,1],"t":"add","tool":"eraser"})",
         CanvasError::Code::malformed},
        {R"({"k":"stroke","l":0,"m":1,"n":2,"p":[1,1,1],"t":"add","tool":"pen"})", CanvasError::Code::malformed},
        {R"({"c":1,"k":"stroke","l":0,"m":1,"n":2,"p":[1,1,1],"t":"add","tool":"brush"})",
         CanvasError::Code::malformed},
        {R"({"c":1,"k":"stroke","l":0,"m":1,"n":2,"p":[1,1,1],"t":"add","tool":"pen","x":1})",
         CanvasError::Code::malformed},
        {R"({"c":16777216,"k":"stroke","l":0,"m":1,"n":2,"p":[1,1,1],"t":"add","tool":"pen"})",
         CanvasError::Code::malformed},
        {add(2, 1, "[1,1,1]", 9006099743113217), CanvasError::Code::malformed},
        {add(2, 1, "[1,1,-1]"), CanvasError::Code::malformed},
        {add(2, 1, "[1,1,0]"), CanvasError::Code::malformed},
        {add(2, 1, "[-1,1,1]"), CanvasError::Code::malformed},
        {add(2, 1, "[1600,1,1]"), CanvasError::Code::malformed},
        {add(2, 1, "[1,1200,1]"), CanvasError::Code::malformed},
        {add(2, 1, "[1,1,513]"), CanvasError::Code::malformed},
        {add(2, 1, "[1,1,1,2001,0,0]"), CanvasError::Code::malformed},
        {add(2, 1, "[1,1,1,1]"), CanvasError::Code::malformed},
        {add(2, 1, "[]"), CanvasError::Code::malformed},
        {add(2, 1, "[1,1,\"1\"]"), CanvasError::Code::malformed},
        {add(2, 1, "[1,1,1.0]"), CanvasError::Code::malformed},
        {add(2, 1, pointList(1001)), CanvasError::Code::malformed},
        {add(2, 1, "{}"), CanvasError::Code::malformed},
        {add(0, 1), CanvasError::Code::malformed},
        {add(8193, 1), CanvasError::Code::malformed},
        {add(2, 0), CanvasError::Code::malformed},
        {R"({"m":2147483648,"n":2,"t":"del"})", CanvasError::Code::malformed},
        {R"({"m":1,"n":2,"t":"del","x":1})", CanvasError::Code::malformed},
        {R"({"m":1,"n":2,"t":"erase"})", CanvasError::Code::malformed},
        {R"({"m":1,"n":2,"t":1})", CanvasError::Code::malformed},
        {R"({"m":1,"n":2})", CanvasError::Code::malformed},
        {R"({"m":1,"n":1,"t":"move","x":1600,"y":0})", CanvasError::Code::malformed},
        {R"({"m":1,"n":1,"t":"move","x":0,"y":1200})", CanvasError::Code::malformed},
        {R"({"m":1,"n":1,"t":"move","x":0,"y":0,"w":8})", CanvasError::Code::malformed},
        {R"({"h":8,"m":1,"n":1,"t":"move","x":0,"y":0})", CanvasError::Code::malformed},
        {R"({"h":8,"m":1,"n":1,"t":"move","w":7,"x":0,"y":0})", CanvasError::Code::malformed},
        {R"({"h":1201,"m":1,"n":1,"t":"move","w":8,"x":0,"y":0})", CanvasError::Code::malformed},
    };
    // Taken once before the loop, so a case that leaves a trace also fails the comparisons after
    // it; the trace text names the first one.
    const Seen before = seen(board);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(refusal(board, alice, c.text), c.code);
        EXPECT_EQ(seen(board), before);
    }
    // An author without a row.
    EXPECT_EQ(refusal(board, "00000000000000000000000000000000", add(2, 1)), CanvasError::Code::malformed);
    // The largest layer and a full-sized move are accepted.
    apply(add(2, 1, "[1,1,1]", 9006099743113216));
    EXPECT_EQ(board.layer(), 9006099743113216);
    // Position and size are bounded separately: x 1599 with w 1600 is accepted although the sum
    // runs past the canvas width.
    apply(R"({"h":1200,"m":2,"n":1,"t":"move","w":1600,"x":1599,"y":1199})");
    // Number 8192, x 1599, y 1199 and size 512 are each the last accepted value; the refusals
    // above use 8193, 1600, 1200 and 513.
    apply(R"({"c":0,"k":"stroke","l":0,"m":1,"n":8192,"p":[1599,1199,512],"t":"add","tool":"pen"})");
}

TEST_F(Board, EraserTakesWhite) {
    // An eraser carries no colour key. The board fills in white itself, and the refusal cases show
    // that an eraser which does bring a colour is malformed.
    apply(R"({"k":"stroke","l":3,"m":1,"n":1,"p":[5,5,5],"t":"add","tool":"eraser"})");
    const auto strokes = board.strokes();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_TRUE(strokes[0].eraser);
    EXPECT_EQ(strokes[0].color, 0xFFFFFFu);
    EXPECT_EQ(strokes[0].id(), alice + "/1");
}

TEST_F(Board, CellLimit) {
    // Even numbers go to alice and odd ones to bob, 512 cells each, so the limit of 1024 is shown
    // to span all rows. Deletes suffice, since a cell counts even when it draws nothing.
    for (int n = 1; n <= 1024; ++n) apply(del(n, 1), n % 2 == 0 ? alice : bob);
    EXPECT_EQ(board.count(), 1024u);
    EXPECT_EQ(refusal(board, alice, del(1025, 1)), CanvasError::Code::capacity);
    // Number 2 is a cell of alice's only. For bob it would be a new one, so it hits the limit,
    // while alice's add to the same number on the next line writes into her existing cell and
    // passes.
    EXPECT_EQ(refusal(board, bob, move(2, 1)), CanvasError::Code::capacity);
    EXPECT_EQ(refusal(board, alice, add(2, 2)), std::nullopt);
    EXPECT_EQ(board.count(), 1024u);
}

TEST_F(Board, PointLimit) {
    // 64 strokes of 1000 points fill the board to exactly 64000, which is still allowed; one more
    // point is not.
    for (int n = 1; n <= 64; ++n) apply(add(n, 1, pointList(1000)));
    EXPECT_EQ(board.pointCount(), 64000u);
    EXPECT_EQ(refusal(board, alice, add(65, 1, "[1,1,1]")), CanvasError::Code::capacity);
    // Replacing a stroke by a longer one is measured against the old one.
    EXPECT_EQ(refusal(board, alice, add(1, 2, pointList(999))), std::nullopt);
    EXPECT_EQ(board.pointCount(), 63999u);
    // With 63999 points held, two more would make 64001 and are refused. The refusal leaves no
    // cell behind, so the same number and serial are accepted next with one point, giving 64000.
    EXPECT_EQ(refusal(board, alice, add(65, 1, "[1,1,1,1,1,0]")), CanvasError::Code::capacity);
    EXPECT_EQ(refusal(board, alice, add(65, 1, "[1,1,1]")), std::nullopt);
    EXPECT_EQ(board.pointCount(), 64000u);
}

TEST(CanvasBoardPoints, DecodingAndEncoding) {
    EXPECT_EQ(CanvasBoard::points(*parse(R"({"p":[10,20,3]})").find("p")->arrayValue()).size(), 1u);
    EXPECT_EQ(CanvasBoard::points(*parse(R"({"p":)" + pointList(1000) + "}").find("p")->arrayValue()).size(), 1000u);

    const std::vector<ClassicCanvasPoint> two = {{10, 20, 3}, {12, 19, 3}};
    // The first triple is absolute and later ones are differences, size included: from (10, 20, 3)
    // to (12, 19, 3) gives 2, -1, 0. Decoding adds them up again, so both directions must agree.
    const StrictJSONValue::Array deltas = CanvasBoard::deltas(two);
    std::vector<std::string> literals;
    for (const StrictJSONValue& v : deltas) literals.push_back(*v.numberText());
    EXPECT_EQ(literals, (std::vector<std::string>{"10", "20", "3", "2", "-1", "0"}));
    EXPECT_EQ(CanvasBoard::points(deltas), two);

    // The encoder enforces the same ranges as the decoder, including at least one and at most 1000
    // points, so it cannot produce an array that apply would refuse.
    for (const std::vector<ClassicCanvasPoint>& bad : std::vector<std::vector<ClassicCanvasPoint>>{
             {}, {{1600, 0, 1}}, {{0, 1200, 1}}, {{0, 0, 0}}, {{0, 0, 513}}, {{-1, 0, 1}},
             std::vector<ClassicCanvasPoint>(1001, {1, 1, 1})}) {
        SCOPED_TRACE(bad.size());
        EXPECT_THROW(CanvasBoard::deltas(bad), CanvasError);
    }
}

TEST_F(Board, DrawOrder) {
    apply(add(5, 1, "[1,1,1]", 2), bob);
    apply(add(7, 1, "[1,1,1]", 1));
    apply(add(3, 1, "[1,1,1]", 1));
    std::vector<std::string> ids;
    for (const ClassicCanvasStroke& s : board.strokes()) ids.push_back(s.id());
    // Strokes sort by layer, then author, then number. Bob's stroke was applied first but lies on
    // layer 2, so it comes last; alice's 3 precedes her 7 although it was applied later.
    EXPECT_EQ(ids, (std::vector<std::string>{alice + "/3", alice + "/7", bob + "/5"}));
    EXPECT_EQ(board.layer(), 2);
    // Same layer: authors in text order first.
    apply(add(1, 1, "[1,1,1]", 1), bob);
    EXPECT_EQ(board.strokes()[2].id(), bob + "/1");
}

TEST(CanvasBoardDigest, EmptyBoardAndEmptyRow) {
    CanvasBoard b;
    // The explicit length 22 keeps the zero byte that ends the label; a view built from the bare
    // literal would stop before it and give another hash.
    const Bytes hash = sha256(view(std::string_view("yelto-canvas-1|digest\0", 22)));
    EXPECT_EQ(b.digest(), Hex::encode(ByteView(hash).first(16)));
    // A row without cells still puts its author and summary into the digest, so two boards that
    // know different authors differ even when neither has drawn.
    b.addRow(alice);
    EXPECT_NE(b.digest(), Hex::encode(ByteView(hash).first(16)));
}

// The summaries and the digest rebuilt from their byte layouts, here, from
// the registers the board lists.
TEST_F(Board, SummaryAndDigestBytes) {
    apply(add(2, 3, "[1,1,1]"));
    apply(move(2, 4));
    apply(add(1, 1, "[1,1,1]"), bob);
    apply(del(9, 2), bob);
    apply(move(300, 1), bob);

    struct Reg {
        std::uint32_t serial;
        std::string text;
    };
    struct ExpectedCell {
        std::uint16_t number;
        std::optional<Reg> base, top;
    };
    // The map walks authors in text order, the order in which the board lists its summaries. Bob's
    // three cells cover the register cases: base equal to top after an add, the same after a
    // delete, and a top without a base after a move.
    const std::map<std::string, std::vector<ExpectedCell>> layout = {
        {alice, {{2, Reg{3, add(2, 3, "[1,1,1]")}, Reg{4, move(2, 4)}}}},
        {bob,
         {{1, Reg{1, add(1, 1, "[1,1,1]")}, Reg{1, add(1, 1, "[1,1,1]")}},
          {9, Reg{2, del(9, 2)}, Reg{2, del(9, 2)}},
          {300, std::nullopt, Reg{1, move(300, 1)}}}},
    };
    Bytes digestInput;
    append(digestInput, std::string_view("yelto-canvas-1|digest\0", 22));
    const std::vector<CanvasBoard::Summary> summaries = board.summaries();
    ASSERT_EQ(summaries.size(), 2u);
    std::size_t at = 0;
    for (const auto& [author, cells] : layout) {
        SCOPED_TRACE(author);
        Bytes input;
        append(input, std::string_view("yelto-canvas-1|sum\0", 19));
        append(input, Hex::decode(author));
        auto putRegister = [&](const std::optional<Reg>& r) {
            if (!r) {
                // An absent register still takes its full 20 bytes, 4 for the serial and 16 for
                // the hash, so a cell has a fixed 42 bytes with its 2-byte number.
                input.insert(input.end(), 20, 0);
                return;
            }
            for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<std::uint8_t>(r->serial >> shift));
            const auto h = hash16(r->text);
            input.insert(input.end(), h.begin(), h.end());
        };
        for (const ExpectedCell& cell : cells) {
            // High byte first: number 300 becomes 0x01, 0x2C.
            input.push_back(static_cast<std::uint8_t>(cell.number >> 8));
            input.push_back(static_cast<std::uint8_t>(cell.number & 0xFF));
            putRegister(cell.base);
            // A top equal to the base is written as zeros instead of being repeated. For bob's
            // number 1 that gives the add's 20 bytes and then 20 zeros; for 300 it is the reverse,
            // zeros and then the move.
            const bool sameAsBase = cell.base && cell.top && cell.base->text == cell.top->text;
            putRegister(sameAsBase ? std::nullopt : cell.top);
        }
        const Bytes summary = sha256(input);
        EXPECT_EQ(summaries[at].author, author);
        EXPECT_EQ(summaries[at].cells, cells.size());
        EXPECT_EQ(Bytes(summaries[at].summary.begin(), summaries[at].summary.end()), Bytes(summary.begin(), summary.begin() + 16));
        append(digestInput, Hex::decode(author));
        // Per author the digest takes 16 bytes of author and 16 of summary, so two authors make 22
        // + 2 * 32 = 86 bytes to hash.
        digestInput.insert(digestInput.end(), summary.begin(), summary.begin() + 16);
        ++at;
    }
    EXPECT_EQ(board.digest(), Hex::encode(ByteView(sha256(digestInput)).first(16)));

    // The wire summary: [author, cells, summary in hex] per author.
    StrictJSONObject holder;
    holder.insert("a", board.summary());
    const std::string text = CanvasWire::bytes(holder, 4096);
    EXPECT_EQ(text, "{\"a\":[[\"" + alice + "\",1,\"" + Hex::encode(summaries[0].summary) + "\"],[\"" + bob +
                        "\",3,\"" + Hex::encode(summaries[1].summary) + "\"]]}");
}

TEST_F(Board, RegistersReplayToAnEqualDigest) {
    apply(add(1, 1, "[1,1,1,2,2,0]"));
    apply(add(1, 3, "[4,4,4]"));
    apply(move(1, 5));
    apply(del(2, 2));
    apply(add(2, 1), bob);
    apply(move(2, 2), bob);
    apply(add(3, 7, "[9,9,9]", 4), bob);
    CanvasBoard fresh;
    fresh.addRow(alice);
    fresh.addRow(bob);
    // Only the surviving registers are listed, so alice's add with serial 1 is absent here, having
    // lost to serial 3. Six registers are replayed, and equality shows that beaten operations
    // leave no trace in counts, layer or digest.
    for (const StrictJSONObject& r : board.registers()) {
        const std::string& o = *r.find("o")->stringValue();
        fresh.apply(*r.find("a")->stringValue(), parse(o), o, *r.find("s")->stringValue());
    }
    EXPECT_EQ(seen(fresh), seen(board));
    EXPECT_EQ(fresh.registers(), board.registers());
}

TEST(CanvasBoardDigest, RowKeyThatIsNotHexFails) {
    CanvasBoard b;
    // addRow takes the key as it is; the failure comes only when the digest decodes it to bytes.
    b.addRow("not-hex");
    EXPECT_ANY_THROW(b.digest());
}

}  // namespace
}  // namespace qel
