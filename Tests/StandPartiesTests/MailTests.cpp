/*
 * Checks the stand's mail boxes: letters are numbered from 1 for each login, go to each of its
 * open connections in order, stay queued until acknowledged, and are refused when the box is full.
 * The MailTest cases share one stand, so they use different logins and can rely on exact letter
 * numbers. The last two tests start their own stand with small limits, close their clients in an
 * inner block and then let leftover handlers run. Most traffic goes through PartiesClient; the
 * drain test uses RawClient, which takes frames only on request, so that the stand's output piles
 * up.
 */
#include "PartiesClient.h"

#include "QELChannel/Frames.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::filled;
using testing::member;
using testing::number;
using testing::PartiesClient;
using testing::runToEnd;
using testing::settle;
using testing::StandProcess;

// The byte fills all 16 bytes of the id, whose hex form comes back in the sender's "delivered"
// notice. That is how a test tells which letter a notice is about.
CanonicalValue::Object to(const std::string& login, unsigned char id) {
    return {{"to", CanonicalValue(login)}, {"id", CanonicalValue(filled(id, 16))}};
}

class MailTest : public testing::SharedStandTest {
protected:
    std::unique_ptr<PartiesClient> as(const std::string& login) {
        auto c = client();
        c->sessionAs(login);
        return c;
    }
    // The next event, which must be a letter of the given number.
    ServerEvent letter(PartiesClient& c, std::int64_t seq) {
        // Takes the next event without skipping, so a letter that should not have been sent shows
        // up as a wrong number. If the channel has ended, the empty event returned makes the
        // caller's checks fail instead of reading through nothing.
        auto event = c.event();
        if (!event) {
            ADD_FAILURE() << "no letter " << seq;
            return {};
        }
        EXPECT_EQ(event->name, "letter");
        EXPECT_EQ(number(event->fields, "seq"), seq);
        return *event;
    }
};

TEST_F(MailTest, EveryConnectionGetsTheQueueInOrderThenNewLetters) {
    auto ann = as("ann");
    auto ben1 = as("ben");
    ann->ask("send", to("ben", 1), bytesOf("one"));
    ann->ask("send", to("ben", 2), bytesOf("two"));
    // The second connection opens between the sends: it gets the first two letters from the queue
    // and the third as it arrives, while ben1 gets all three as they arrive. Both must see the
    // same sequence.
    auto ben2 = as("ben");
    ann->ask("send", to("ben", 3), bytesOf("three"));
    for (PartiesClient* ben : {ben1.get(), ben2.get()}) {
        const char* bodies[] = {"one", "two", "three"};
        for (std::int64_t seq = 1; seq <= 3; ++seq) {
            const ServerEvent e = letter(*ben, seq);
            EXPECT_EQ(member(e.fields, "kind"), "direct");
            EXPECT_EQ(member(e.fields, "from"), "ann");
            EXPECT_GT(number(e.fields, "at"), 1600000000);  // whole seconds
            // The upper bound catches a time in milliseconds, which would be around 1600000000000.
            EXPECT_LT(number(e.fields, "at"), 100000000000);
            EXPECT_EQ(e.body, bytesOf(bodies[seq - 1]));
        }
    }

    // The acknowledgement takes the letter out and tells the sender.
    ben1->ask("ack", {{"seq", CanonicalValue(2)}});
    // Numbers run separately for each login: this is letter 1 of ann's box, though it reports on
    // letter 2 of ben's.
    const ServerEvent notice = letter(*ann, 1);
    EXPECT_EQ(member(notice.fields, "kind"), "system");
    // member() gives "" for a missing field as well, so the field's presence is checked on its own
    // first.
    ASSERT_TRUE(notice.fields.contains("from"));
    EXPECT_EQ(member(notice.fields, "from"), "");
    // Compared byte for byte, so the order of the keys and the absence of spaces are part of the
    // check.
    EXPECT_EQ(notice.body, bytesOf("{\"id\":\"" + filled(2, 16) + "\",\"to\":\"ben\",\"what\":\"delivered\"}"));
    EXPECT_NO_THROW(ben2->ask("ack", {{"seq", CanonicalValue(2)}}));   // already removed
    EXPECT_NO_THROW(ben2->ask("ack", {{"seq", CanonicalValue(99)}}));  // never there
    // The number must be an integer on the wire; its text form is refused, as is a request without
    // it.
    EXPECT_EQ(ben2->refusal("ack", {{"seq", CanonicalValue("2")}}), "invalid_request");
    EXPECT_EQ(ben2->refusal("ack"), "invalid_request");

    // A new connection gets what is still queued; numbers are never reused.
    auto ben3 = as("ben");
    // Letter 2 was acknowledged on another connection and is gone for this one too, so 3 follows 1
    // directly.
    EXPECT_EQ(letter(*ben3, 1).body, bytesOf("one"));
    EXPECT_EQ(letter(*ben3, 3).body, bytesOf("three"));
    ben3->ask("ack", {{"seq", CanonicalValue(1)}});
    ben3->ask("ack", {{"seq", CanonicalValue(3)}});
    ann->ask("send", to("ben", 4), bytesOf("four"));
    // The box was emptied just before, yet the count goes on at 4.
    EXPECT_EQ(letter(*ben3, 4).body, bytesOf("four"));
    EXPECT_EQ(letter(*ann, 2).body, bytesOf("{\"id\":\"" + filled(1, 16) + "\",\"to\":\"ben\",\"what\":\"delivered\"}"));
    EXPECT_EQ(letter(*ann, 3).body, bytesOf("{\"id\":\"" + filled(3, 16) + "\",\"to\":\"ben\",\"what\":\"delivered\"}"));
    // The delivery notice itself is acknowledged without a notice of its own.
    ann->ask("ack", {{"seq", CanonicalValue(1)}});
}

TEST_F(MailTest, SendRefusesWhatItCannotQueue) {
    auto cat = as("cat");
    // Signs in only to create the account, then closes. Without it the requests to dan below would
    // name an unknown login.
    as("dan");
    // Each case departs from an acceptable request in one point only, so the code can be put down
    // to that point.
    const struct {
        const char* name;
        CanonicalValue::Object fields;
        std::optional<Bytes> body;
        const char* code;
    } cases[] = {
        {"no such login", to("nobody", 1), bytesOf("x"), "unknown"},
        {"login not normal", to("Dan", 1), bytesOf("x"), "unknown"},
        {"upper-case id", {{"to", CanonicalValue("dan")}, {"id", CanonicalValue(std::string(32, 'A'))}}, bytesOf("x"), "invalid_request"},
        {"15-byte id", {{"to", CanonicalValue("dan")}, {"id", CanonicalValue(filled(1, 15))}}, bytesOf("x"), "invalid_request"},
        {"no body", to("dan", 1), std::nullopt, "invalid_request"},
        {"empty body", to("dan", 1), Bytes{}, "invalid_request"},
        {"65537 bytes", to("dan", 1), Bytes(65537, 'x'), "too_large"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(cat->refusal("send", k.fields, k.body), k.code);
    }
    EXPECT_NO_THROW(cat->ask("send", to("dan", 1), Bytes(65536, 'x')));
    // The largest accepted body is 65536 bytes. Being letter 1, it also shows that none of the
    // refused sends above was queued or used up a number.
    EXPECT_EQ(letter(*as("dan"), 1).body, Bytes(65536, 'x'));
}

TEST_F(MailTest, RawLetterEventsReachEveryConnectionOfTheLogin) {
    auto eve1 = as("eve");
    auto eve2 = as("eve");
    // The stand passes this line on as it is, which the test checks against the received line; the
    // number 5 comes from here and not from eve's box. "blob" must equal the length of the body,
    // three bytes for "abc".
    const std::string line = R"({"blob":3,"e":"letter","kind":"anon","seq":5})";
    const Reply pushed = as("fay")->ask("test_letter", {{"login", CanonicalValue("eve")}, {"line", CanonicalValue(line)}},
                                        bytesOf("abc"));
    // Counts the connections reached, here both of eve's.
    EXPECT_EQ(number(pushed.fields, "sent"), 2);
    for (PartiesClient* eve : {eve1.get(), eve2.get()}) {
        const ServerEvent e = letter(*eve, 5);
        EXPECT_EQ(textOf(e.line), line);
        EXPECT_EQ(e.body, bytesOf("abc"));
    }
    EXPECT_EQ(eve1->refusal("test_letter", {{"login", CanonicalValue("eve")}}), "invalid_request");
}

TEST(MailQueueTest, AFullQueueRefusesUntilALetterIsAcknowledged) {
    asio::io_context io;
    StandProcess stand({"--test-mode", "--mail-queue", "3"});
    {
        PartiesClient gus(io, stand);
        gus.sessionAs("gus");
        PartiesClient hal(io, stand);
        hal.sessionAs("hal");
        for (unsigned char k = 1; k <= 3; ++k) gus.ask("send", to("hal", k), bytesOf("x"));
        EXPECT_EQ(gus.refusal("send", to("hal", 4), bytesOf("x")), "full");
        EXPECT_NO_THROW(gus.ask("send", to("gus", 4), bytesOf("x")));  // another account's queue is not full
        // Frees one place, which the next send takes again (3 - 1 + 1 = 3), so the send after that
        // is refused.
        hal.ask("ack", {{"seq", CanonicalValue(1)}});
        EXPECT_NO_THROW(gus.ask("send", to("hal", 5), bytesOf("x")));
        EXPECT_EQ(gus.refusal("send", to("hal", 6), bytesOf("x")), "full");
    }
    settle(io);
}

// A connection spoken to frame by frame, which reads only when told to.
class RawClient {
public:
    // Uses the session directly, with no FrameChannel on top, so frames are taken from it only
    // inside next().
    RawClient(asio::io_context& io, const StandProcess& stand) : io_(io) {
        auto config = testing::standConfig(stand);
        auto executor = io.get_executor();
        session_ = runToEnd(io, [executor, config]() mutable -> asio::awaitable<std::shared_ptr<AccountTLSSession>> {
            asio::any_io_executor any = executor;
            auto connection = co_await AccountTLSConnection::connect(any, std::move(config));
            co_return co_await connection->startSession();
        });
    }
    ~RawClient() { session_->close(); }

    // Sends one request header; the newline ends it, so the line itself must not contain one. No
    // body can follow.
    void write(const std::string& line) {
        auto session = session_;
        runToEnd(io_, [session, line]() -> asio::awaitable<void> {
            Bytes bytes = bytesOf(line + "\n");
            co_await session->write(std::move(bytes));
        });
    }

    struct Frame {
        FrameHeader header;
        Bytes body;
    };
    // Returns one whole frame, reading as often as it takes. The header line comes first and says
    // how many body bytes follow: with "blob" 60000 and 20000 bytes in hand, the loop keeps the
    // header and reads on until all are there. A header without "blob" counts as 0 and is returned
    // at once with an empty body.
    Frame next() {
        for (;;) {
            if (!header_) {
                if (auto line = reader_.line()) header_.emplace(*line);
            }
            if (header_ && reader_.size() >= static_cast<std::size_t>(header_->blob.value_or(0))) {
                Frame frame{*header_, reader_.takeBody(static_cast<std::size_t>(header_->blob.value_or(0)))};
                header_.reset();
                return frame;
            }
            auto session = session_;
            auto more = runToEnd(io_, [session]() { return session->read(); });
            // No data means the connection has ended; throwing here keeps the loop from waiting
            // for a frame that can't be completed.
            if (!more) throw std::runtime_error("the stand ended the connection");
            reader_.append(*more);
        }
    }

private:
    asio::io_context& io_;
    std::shared_ptr<AccountTLSSession> session_;
    // Keeps bytes read past the end of a frame for the next call, since one read may bring parts
    // of several frames.
    FrameReader reader_;
    std::optional<FrameHeader> header_;
};

TEST(MailDrainTest, AReaderThatStopsReadingIsWaitedForAndGetsEveryLetterInOrder) {
    constexpr int kLetters = 64;
    constexpr std::size_t kSize = 60000;  // 3.8 MB in all, far past the write bound
    asio::io_context io;
    // The write bound of 200000 bytes is reached within four letters of 60000, so most of the 64
    // have to wait.
    StandProcess stand({"--test-mode", "--write-bound", "200000"});
    {
        RawClient slow(io, stand);
        slow.write(R"({"i":1,"login":"ida","t":"test_session_as"})");
        const auto signedIn = slow.next();
        ASSERT_EQ(signedIn.header.kind, FrameHeader::Kind::reply);
        ASSERT_TRUE(signedIn.header.ok);

        // Every send is taken while the reader reads nothing.
        PartiesClient jon(io, stand);
        jon.sessionAs("jon");
        for (int k = 0; k < kLetters; ++k) {
            // The id byte differs for each of the 64 letters, while the filler repeats after 26:
            // letters 1 and 27 are both all 'a', and the number tells them apart.
            jon.ask("send", to("ida", static_cast<unsigned char>(k)), Bytes(kSize, static_cast<std::uint8_t>('a' + k % 26)));
        }

        for (int k = 0; k < kLetters; ++k) {
            SCOPED_TRACE(k);
            const auto frame = slow.next();
            ASSERT_EQ(frame.header.kind, FrameHeader::Kind::event);
            EXPECT_EQ(frame.header.name, "letter");
            EXPECT_EQ(number(frame.header.fields, "seq"), k + 1);
            EXPECT_EQ(frame.body, Bytes(kSize, static_cast<std::uint8_t>('a' + k % 26)));
        }
        // The reply being the very next frame shows that no extra letter was sent and that the
        // connection still works after the long wait.
        slow.write(R"({"i":2,"t":"ping"})");
        const auto pong = slow.next();
        EXPECT_EQ(pong.header.kind, FrameHeader::Kind::reply);
        EXPECT_EQ(pong.header.id, 2);
    }
    settle(io);
}

}  // namespace
}  // namespace qel
