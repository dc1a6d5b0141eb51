/*
 * Checks how HTTP answers are parsed from a byte stream, first by feeding ClassicSpeechReader
 * directly and then through readSpeechAnswer pulling from a transport. Both routes reduce to an
 * Outcome, either the parsed answer or the Reason of a ClassicTranscriptProblem, so success and
 * refusal are compared with one equality. readPieces builds a fresh reader for each stream and
 * loop gives each read its own io_context, so no state passes between cases. The loop tests use
 * PieceTransport to choose where reads break, to count them and to make one fail.
 */
#include "QELClassicAccount/Speech/ClassicSpeechRead.h"
#include "QELClassicAccount/Speech/ClassicSpeechReader.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <deque>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qel {
namespace {

using Reason = ClassicTranscriptProblem::Reason;
using Outcome = std::variant<ClassicSpeechAnswer, Reason>;

// In hex this is 40000, so the chunk size 40001 in KnownAnswers is one byte over and must give
// badAnswer from its size line alone, not the broken of a body cut short.
constexpr std::size_t bodyLimit = 262144;
// Counts the digits as written, leading zeros included: 0262144 has seven and is accepted at
// exactly bodyLimit, while 00000001 has eight and is refused although its value is 1.
constexpr std::size_t digitLimit = 7;

// Feeds `stream` in the given pieces; the last piece carries the end of the stream.
Outcome readPieces(const std::vector<std::string>& pieces, std::size_t limit = bodyLimit,
                   std::size_t digits = digitLimit) {
    ClassicSpeechReader reader(limit, digits);
    try {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Bytes bytes = bytesOf(pieces[i]);
            // The reader may answer before the last piece, and the remaining pieces are then not
            // fed. An empty piece before the last one is no end of stream and must leave the
            // reader waiting.
            if (auto answer = reader.feed(bytes, i + 1 == pieces.size())) return std::move(*answer);
        }
    } catch (const ClassicTranscriptProblem& problem) {
        // Checked for each refusal, even of an empty stream, and as a non-fatal check so that the
        // reason is still returned and compared.
        EXPECT_TRUE(problem.sent());
        return problem.reason();
    }
    // Reached only if the reader neither answered nor threw after being told that the stream had
    // ended. No case here expects cancelled, so the returned value cannot pass for a known result.
    ADD_FAILURE() << "no answer and no failure";
    return Reason::cancelled;
}

Outcome readWhole(const std::string& stream) { return readPieces({stream}); }

// Header names must be given in lower case, as the reader stores them. Values keep their case and
// lose the blanks around them: "Transfer-Encoding:  Chunked " is expected as transfer-encoding
// with the value Chunked.
ClassicSpeechAnswer answerOf(int status, std::map<std::string, std::vector<std::string>> headers, std::string body) {
    return ClassicSpeechAnswer{status, std::move(headers), bytesOf(body)};
}

const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The streams cover a Content-Length body, a chunked one with an extension and a trailer, one that
// runs until close, and a 401 that is answered without its body. Only agreement with the unsplit
// read is checked here; exact contents are the matter of KnownAnswers.
TEST(SpeechReader, EverySplitReadsTheSame) {
    const std::vector<std::string> streams = {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\nx-a: 2\r\n\r\nhello",
        chunkedHead + "5;name=value\r\nhello\r\n1A\r\n" + std::string(26, 'z') + "\r\n0\r\nX-Trailer: t\r\n\r\n",
        "HTTP/1.0 200 \r\n\r\nuntil the end",
        "HTTP/1.1 401 Unauthorized\r\nContent-Length: 3\r\n\r\nabc",
    };
    for (const std::string& stream : streams) {
        SCOPED_TRACE(stream);
        const Outcome whole = readWhole(stream);
        ASSERT_TRUE(std::holds_alternative<ClassicSpeechAnswer>(whole));
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            // Starting at cut makes the middle piece empty on the first round; with cut at 3 it
            // then grows to 7 and 14 bytes. Neither index passes stream.size(), where substr still
            // returns an empty string instead of throwing.
            for (std::size_t second = cut; second <= stream.size(); second += 7) {
                const Outcome split =
                    readPieces({stream.substr(0, cut), stream.substr(cut, second - cut), stream.substr(second)});
                ASSERT_EQ(split, whole) << "cuts at " << cut << " and " << second;
            }
        }
        std::vector<std::string> bytes;
        for (const char c : stream) bytes.emplace_back(1, c);
        // Puts the end of the stream in a call of its own after the last byte, which the
        // until-close answer needs before it can complete.
        bytes.emplace_back();
        EXPECT_EQ(readPieces(bytes), whole);
    }
}

TEST(SpeechReader, KnownAnswers) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* name;
        std::string stream;
        Outcome expected;
    };
    // A body that stops early is broken, but a head that stops early is badAnswer. The 401 and the
    // 100 are complete once their head is, so the four announced body bytes of the 401 are left
    // out. In the empty header line case the blank line ends the head, and "X: 1" becomes body
    // text.
    const std::vector<Case> cases = {
        {"status line of twelve bytes", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", answerOf(200, {{"content-length", {"0"}}}, "")},
        {"letter after the code", "HTTP/1.1 200OK\r\n\r\n", Reason::badAnswer},
        {"version 2", "HTTP/2.0 200 OK\r\n\r\n", Reason::badAnswer},
        {"version 1.2", "HTTP/1.2 200 OK\r\n\r\n", Reason::badAnswer},
        {"short status line", "HTTP/1.1 20\r\n\r\n", Reason::badAnswer},
        {"lone CR in the status line", "HTTP/1.1 200 O\rK\r\n\r\n", Reason::badAnswer},
        {"401 with a body answers at once", "HTTP/1.1 401 No\r\nContent-Length: 4\r\n\r\nbody", answerOf(401, {{"content-length", {"4"}}}, "")},
        {"interim status is an answer", "HTTP/1.1 100 Continue\r\n\r\n", answerOf(100, {}, "")},
        {"chunked and a length", ok + "Transfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n0\r\n\r\n", Reason::badAnswer},
        {"gzip before chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", Reason::badAnswer},
        {"two transfer codings", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Reason::badAnswer},
        {"chunked in capitals", ok + "Transfer-Encoding:  Chunked \r\n\r\n0\r\n\r\n", answerOf(200, {{"transfer-encoding", {"Chunked"}}}, "")},
        {"content coding", ok + "Content-Encoding: gzip\r\nContent-Length: 0\r\n\r\n", Reason::badAnswer},
        {"identity coding", ok + "Content-Encoding: Identity\r\nContent-Length: 0\r\n\r\n", answerOf(200, {{"content-encoding", {"Identity"}}, {"content-length", {"0"}}}, "")},
        {"length with a leading zero", ok + "Content-Length: 0262144\r\n\r\n" + std::string(262144, 'a'), answerOf(200, {{"content-length", {"0262144"}}}, std::string(262144, 'a'))},
        {"seven digits over the limit", ok + "Content-Length: 1000000\r\n\r\n", Reason::badAnswer},
        {"eight digits", ok + "Content-Length: 00000001\r\n\r\nx", Reason::badAnswer},
        {"one over the limit", ok + "Content-Length: 262145\r\n\r\n", Reason::badAnswer},
        {"signed length", ok + "Content-Length: +1\r\n\r\nx", Reason::badAnswer},
        {"empty length", ok + "Content-Length:\r\n\r\n", Reason::badAnswer},
        {"two lengths", ok + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx", Reason::badAnswer},
        {"bytes past the length are ignored", ok + "Content-Length: 2\r\n\r\nabcd", answerOf(200, {{"content-length", {"2"}}}, "ab")},
        {"body short of its length", ok + "Content-Length: 5\r\n\r\nabc", Reason::broken},
        {"chunk size with an extension", chunkedHead + "1a;ext=1\r\n" + std::string(26, 'q') + "\r\n0\r\n\r\n", answerOf(200, {{"transfer-encoding", {"chunked"}}}, std::string(26, 'q'))},
        {"chunk data without CR LF", chunkedHead + "2\r\nabX\r\n0\r\n\r\n", Reason::badAnswer},
        {"chunked body without its last line", chunkedHead + "2\r\nab\r\n0\r\n", Reason::broken},
        {"chunked body cut in its data", chunkedHead + "4\r\nab", Reason::broken},
        {"nine hex digits", chunkedHead + "000000001\r\na\r\n0\r\n\r\n", Reason::badAnswer},
        {"empty chunk size", chunkedHead + ";x\r\n", Reason::badAnswer},
        {"chunk size not hex", chunkedHead + "1g\r\n", Reason::badAnswer},
        {"chunks over the limit", chunkedHead + "40001\r\n", Reason::badAnswer},
        {"trailer line too long", chunkedHead + "0\r\n" + std::string(8193, 't') + "\r\n\r\n", Reason::badAnswer},
        {"until close", ok + "\r\nrest of it", answerOf(200, {}, "rest of it")},
        {"until close over the limit", ok + "\r\n" + std::string(262145, 'b'), Reason::badAnswer},
        {"until close at the limit", ok + "\r\n" + std::string(262144, 'b'), answerOf(200, {}, std::string(262144, 'b'))},
        {"header value with a high byte", ok + "X-Name: caf\xC3\xA9\r\n\r\n", Reason::badAnswer},
        {"header value with a tab inside", ok + "X-Name: \ta\tb \r\nContent-Length: 0\r\n\r\n", answerOf(200, {{"x-name", {"a\tb"}}, {"content-length", {"0"}}}, "")},
        {"header without a colon", ok + "X-Name\r\n\r\n", Reason::badAnswer},
        {"header starting with a colon", ok + ":x\r\n\r\n", Reason::badAnswer},
        {"empty header line", ok + "\r\nX: 1\r\n\r\n", answerOf(200, {}, "X: 1\r\n\r\n")},
        {"space in a header name", ok + "X Name: 1\r\n\r\n", Reason::badAnswer},
        {"token characters in a name", ok + "!#$%&'*+-.^_|~`: v\r\nContent-Length: 0\r\n\r\n", answerOf(200, {{"!#$%&'*+-.^_|~`", {"v"}}, {"content-length", {"0"}}}, "")},
        {"header line too long", ok + "X: " + std::string(8190, 'v') + "\r\n\r\n", Reason::badAnswer},
        {"head without its end", "HTTP/1.1 200 OK\r\n", Reason::badAnswer},
        {"nothing at all", "", Reason::badAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readWhole(c.stream), c.expected);
    }
}

TEST(SpeechReader, HeadLimitCountsBytesBeforeTheBlankLine) {
    // A head of exactly 16384 bytes with header lines of at most 8192 bytes each.
    std::string head = "HTTP/1.1 204 No\r\n";
    while (head.size() + 8000 < 16384) head += "A: " + std::string(7995, 'x') + "\r\n";
    // The status line is 17 bytes and two 8000-byte lines bring the head to 16017, so this line
    // gets 364 filler bytes after its 3-byte name: 16017 + 3 + 364 = 16384. It has no CR LF of its
    // own, because the four bytes added below end both the line and the head.
    head += "B: " + std::string(16384 - head.size() - 3, 'y');
    ASSERT_EQ(head.size(), 16384u);
    const Outcome fits = readWhole(head + "\r\n\r\n");
    ASSERT_TRUE(std::holds_alternative<ClassicSpeechAnswer>(fits));
    EXPECT_EQ(std::get<ClassicSpeechAnswer>(fits).status, 204);
    // One more byte makes the head 16385, although the line it lands in is still far below the
    // line limit.
    EXPECT_EQ(readWhole(head + "y\r\n\r\n"), Outcome(Reason::badAnswer));
    // Refused as soon as the buffer passes the limit, before any end is seen.
    EXPECT_EQ(readPieces({head + "yy", "\r\n\r\n"}), Outcome(Reason::badAnswer));
}

// A transport that hands out the given pieces, then the end of the stream.
class PieceTransport : public ChannelTransport {
public:
    explicit PieceTransport(std::deque<Bytes> pieces) : pieces_(std::move(pieces)) {}
    asio::awaitable<std::optional<Bytes>> read() override {
        ++reads;
        // The count is raised before this test, so failAfter = 2 lets two reads through and the
        // third throws.
        if (failAfter && reads > *failAfter) throw std::runtime_error("transport failed");
        // Running out of pieces gives nullopt, whereas an empty Bytes in the queue is handed out
        // as an empty read; EndsAndFailures relies on the difference.
        if (pieces_.empty()) co_return std::nullopt;
        Bytes next = std::move(pieces_.front());
        pieces_.pop_front();
        co_return next;
    }
    asio::awaitable<void> write(Bytes) override { co_return; }
    void close() override {}

    int reads = 0;
    std::optional<int> failAfter;

private:
    std::deque<Bytes> pieces_;
};

// The last piece may be shorter, and an empty stream gives no pieces. The size must not be zero,
// or the loop would never advance.
std::deque<Bytes> piecesOf(const std::string& stream, std::size_t size) {
    std::deque<Bytes> pieces;
    for (std::size_t at = 0; at < stream.size(); at += size) pieces.push_back(bytesOf(stream.substr(at, size)));
    return pieces;
}

// Only ClassicTranscriptProblem becomes an Outcome; an exception of the transport passes through
// to the test.
Outcome loop(PieceTransport& transport, std::size_t limit) {
    asio::io_context io;
    try {
        return testing::runToEnd(io, readSpeechAnswer(transport, limit, digitLimit));
    } catch (const ClassicTranscriptProblem& problem) {
        EXPECT_TRUE(problem.sent());
        return problem.reason();
    }
}

// A chunked answer of `limit` body bytes whose trailers make the stream `total` bytes long.
std::string chunkedOfTotal(std::size_t limit, std::size_t total) {
    // The size line is fixed at 400 hex, which is 1024, so the stream is well formed only when
    // limit is 1024.
    std::string stream = chunkedHead + "400\r\n" + std::string(limit, 'd') + "\r\n0\r\n";
    const std::string end = "\r\n";
    while (stream.size() + end.size() + 8000 < total) stream += "T: " + std::string(7995, 't') + "\r\n";
    // The 5 stands for "U: " and its CR LF. For a total of 17472 the stream is at 17081 here,
    // which leaves 17472 - 17081 - 2 - 5 = 384 filler bytes. The subtraction is unsigned, so a
    // total too small for this line would wrap.
    const std::size_t last = total - stream.size() - end.size() - 5;
    stream += "U: " + std::string(last, 'u') + "\r\n" + end;
    EXPECT_EQ(stream.size(), total);
    return stream;
}

// The body is exactly at its limit in both streams, so the single extra trailer byte decides. At
// piece size 65536 the whole stream arrives in one read and must still be refused, although it
// holds a complete answer.
TEST(SpeechReadLoop, StopsAfterTheLimitAndTheFramingAllowance) {
    constexpr std::size_t limit = 1024;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{65536}}) {
        SCOPED_TRACE(piece);
        PieceTransport fits(piecesOf(chunkedOfTotal(limit, limit + 16448), piece));
        const Outcome read = loop(fits, limit);
        ASSERT_TRUE(std::holds_alternative<ClassicSpeechAnswer>(read));
        EXPECT_EQ(std::get<ClassicSpeechAnswer>(read).body, Bytes(limit, 'd'));
        PieceTransport over(piecesOf(chunkedOfTotal(limit, limit + 16449), piece));
        EXPECT_EQ(loop(over, limit), Outcome(Reason::badAnswer));
    }
}

TEST(SpeechReadLoop, EndsAndFailures) {
    PieceTransport silent({});
    // A stream without a byte is broken here, while the reader fed an empty last piece directly
    // reports badAnswer.
    EXPECT_EQ(loop(silent, 10), Outcome(Reason::broken));
    PieceTransport emptyRead({Bytes{}});
    EXPECT_EQ(loop(emptyRead, 10), Outcome(Reason::broken));
    // An empty read ends the stream even when more would follow.
    PieceTransport earlyEnd({bytesOf("HTTP/1.1 200 OK\r\n\r\nab"), Bytes{}, bytesOf("cd")});
    EXPECT_EQ(loop(earlyEnd, 10), Outcome(answerOf(200, {}, "ab")));
    // Three of nine announced bytes arrive; nine is within the limit of 10, so the early end is
    // what fails.
    PieceTransport cut(piecesOf("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", 5));
    EXPECT_EQ(loop(cut, 10), Outcome(Reason::broken));
    // A complete answer is returned without reading to the end.
    PieceTransport early(piecesOf("HTTP/1.1 503 Busy\r\n\r\n" + std::string(100, 'x'), 21));
    // The head is exactly 21 bytes, the piece size, so the first read completes the answer and the
    // body that follows is never asked for.
    EXPECT_EQ(loop(early, 10), Outcome(answerOf(503, {}, "")));
    EXPECT_EQ(early.reads, 1);

    // The two reads that succeed bring 8 bytes, too few for a head, so the loop has to make the
    // third read, which throws.
    PieceTransport failing(piecesOf("HTTP/1.1 200 OK\r\n", 4));
    failing.failAfter = 2;
    asio::io_context io;
    EXPECT_THROW(testing::runToEnd(io, readSpeechAnswer(failing, 10, digitLimit)), std::runtime_error);
}

}  // namespace
}  // namespace qel
