/*
 * Tests the Hub between connections and parties: it routes a request to the handler registered for
 * its operation, runs that handler on its strand, and keeps track of which link is signed in under
 * which login. Small parties join the hub and register handlers through attach(); ask() then sends
 * a request from a coroutine on io and returns the Answer. Links are fakes that record frames, so
 * pushes can be counted. A party has to join before its operations are asked for.
 */
#include "Hub.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <stdexcept>

namespace qel::stand {
namespace {

// A connection that keeps what it is sent.
class FakeLink final : public Link {
public:
    explicit FakeLink(std::uint64_t id) : id_(id) {}
    std::uint64_t id() const override { return id_; }
    // A closed link refuses the frame and keeps nothing, as the return value tells the sender.
    bool send(std::string frame) override {
        if (!open_) return false;
        sent.push_back(std::move(frame));
        return true;
    }
    asio::awaitable<bool> drained() override { co_return open_.load(); }
    void close() override { open_ = false; }
    bool open() const override { return open_; }

    std::vector<std::string> sent;

private:
    std::uint64_t id_;
    std::atomic<bool> open_{true};
};

// A party with a table, and rows that show where handlers run.
class Ledger final : public Party {
public:
    std::string name() const override { return "ledger"; }
    std::vector<std::string> migrations() const override { return {"CREATE TABLE ledger_entries (n INTEGER)"}; }
    // The tables arrive only here, which is why they are held in an optional. The handlers are
    // bound to this object, so it must outlive the requests sent to it.
    void attach(Dispatch& table, Tables tables) override {
        tables_.emplace(std::move(tables));
        table.add(*this, {{"note", &Ledger::note}, {"boom", &Ledger::boom}, {"peek", &Ledger::peek}});
    }

    // Notes whether it runs on the strand, then stores the request's number and replies with the
    // number of rows, its own included. A count that grows from one request to the next shows that
    // the rows last.
    Answer note(const Call& call) {
        onStrand = call.hub.strand().running_in_this_thread();
        tables_->prepare("INSERT INTO ledger_entries VALUES (?1)").bind(1, static_cast<std::int64_t>(call.id)).run();
        auto count = tables_->prepare("SELECT count(*) FROM ledger_entries");
        // The count can be read only after the statement has stepped to its row.
        count.step();
        return Answer::of(replyFrame(call.id, {{"entries", count.integer(0)}}));
    }
    Answer boom(const Call&) { throw std::runtime_error("boom"); }
    // Reads another party's table: the database refuses.
    Answer peek(const Call& call) {
        // Expected to throw here, so the reply below is not reached.
        tables_->prepare("SELECT * FROM stand_counters").run();
        return Answer::of(replyFrame(call.id));
    }

    bool onStrand = false;

private:
    std::optional<Tables> tables_;
};

// A party whose name and operation are chosen by the test, to provoke clashes when it joins.
class Echoer final : public Party {
public:
    explicit Echoer(std::string name, std::string op) : name_(std::move(name)), op_(std::move(op)) {}
    std::string name() const override { return name_; }
    void attach(Dispatch& table, Tables) override {
        table.add(op_, [](const Call& call) { return Answer::of(replyFrame(call.id)); });
    }

private:
    std::string name_;
    std::string op_;
};

class HubTest : public ::testing::Test {
protected:
    HubTest() : state(directory.path() / "stand.sqlite"), hub(io.get_executor(), state) {}

    // Spawns on io itself, not on the strand, so the request starts where a connection would be,
    // and the flag set after the await shows whether control came back there.
    Answer ask(const std::shared_ptr<Link>& from, const std::string& op, std::uint64_t id) {
        RequestFrame request;
        request.id = id;
        request.op = op;
        request.header = {{"i", id}, {"t", op}};
        auto done = asio::co_spawn(
            io,
            [this, from, request]() -> asio::awaitable<Answer> {
                auto handled = hub.handle(from, request);
                Answer answer = co_await std::move(handled);
                // Back on the caller's executor, off the hub's strand.
                backOnCaller = !hub.strand().running_in_this_thread();
                co_return answer;
            },
            asio::use_future);
        // Lets io run again after an earlier request has left it stopped.
        io.restart();
        io.run();
        return done.get();
    }

    // Declared in the order they depend on each other: the state needs the folder, and the hub
    // needs io and the state. Destruction goes the other way.
    TempDirectory directory;
    asio::io_context io;
    StandState state;
    Hub hub;
    bool backOnCaller = false;
};

TEST_F(HubTest, HandlersRunOnTheStrandWithTheirTablesAndFailuresEndTheConnection) {
    Ledger ledger;
    hub.join(ledger);
    auto link = std::make_shared<FakeLink>(1);
    EXPECT_EQ(ask(link, "note", 1).bytes, "{\"entries\":1,\"i\":1,\"ok\":true}\n");
    EXPECT_TRUE(ledger.onStrand);
    EXPECT_TRUE(backOnCaller);
    EXPECT_EQ(ask(link, "note", 2).bytes, "{\"entries\":2,\"i\":2,\"ok\":true}\n");
    EXPECT_EQ(ask(link, "nothing", 3).bytes, "{\"code\":\"unknown_op\",\"i\":3,\"ok\":false}\n");
    // One handler throws by itself and the other through the database. Either way nothing is sent
    // and the connection is to be closed, unlike an unknown operation, which gets an ordinary
    // refusal.
    for (const char* op : {"boom", "peek"}) {
        SCOPED_TRACE(op);
        const Answer failed = ask(link, op, 4);
        EXPECT_TRUE(failed.bytes.empty());
        EXPECT_EQ(failed.after, Answer::After::close);
    }
}

TEST_F(HubTest, APartyCannotTakeAnotherOperationOrTheStandsName) {
    Echoer first("first", "ping");
    hub.join(first);
    Echoer second("second", "ping");
    // The operation belongs to the first party, even though the names differ.
    EXPECT_THROW(hub.join(second), std::logic_error);
    Echoer stand("stand", "other");
    EXPECT_THROW(hub.join(stand), std::logic_error);
    Echoer badName("Bad", "other");
    // The name itself is refused, with a different type of exception than a clash.
    EXPECT_THROW(hub.join(badName), StandStateError);
    // "other" is missing from the list, so a join that failed leaves no operation behind.
    EXPECT_EQ(hub.table().operations(), (std::vector<std::string>{"ping"}));
}

TEST_F(HubTest, SignedInConnectionsAreFoundByLoginAndLeaveWhenTheyEnd) {
    auto phone = std::make_shared<FakeLink>(1);
    auto laptop = std::make_shared<FakeLink>(2);
    auto other = std::make_shared<FakeLink>(3);
    hub.signIn(phone, {"alice", "phone"});
    hub.signIn(laptop, {"alice", "laptop"});
    hub.signIn(other, {"bob", "phone"});
    EXPECT_EQ(phone->session(), (Session{"alice", "phone"}));
    EXPECT_EQ(hub.signedIn("alice"), (std::vector<std::shared_ptr<Link>>{phone, laptop}));
    // push() returns the number of links that took the frame: both of this login's, and not the
    // third one.
    EXPECT_EQ(hub.push("alice", "{\"e\":\"letter\"}\n"), 2u);
    EXPECT_EQ(phone->sent.size(), 1u);
    EXPECT_EQ(laptop->sent.size(), 1u);
    EXPECT_TRUE(other->sent.empty());

    // Signing in again moves the connection to its new login.
    hub.signIn(laptop, {"carol", "laptop"});
    EXPECT_EQ(hub.signedIn("alice"), (std::vector<std::shared_ptr<Link>>{phone}));
    EXPECT_EQ(hub.signedIn("carol"), (std::vector<std::shared_ptr<Link>>{laptop}));

    // The transport's word that a connection ended empties its slot.
    phone->close();
    hub.ended(phone);
    // Gives whatever ended() left to the executor the chance to run before the slot is checked.
    io.run();
    EXPECT_TRUE(hub.signedIn("alice").empty());
    EXPECT_FALSE(phone->session());
    EXPECT_EQ(hub.push("alice", "{\"e\":\"letter\"}\n"), 0u);

    // A connection that has already ended is not signed in.
    hub.signIn(phone, {"alice", "phone"});
    EXPECT_TRUE(hub.signedIn("alice").empty());
    EXPECT_FALSE(phone->session());
    // Signing out works on a link that is still open, and needs no turn of io.
    hub.signOut(other);
    EXPECT_TRUE(hub.signedIn("bob").empty());
}

}  // namespace
}  // namespace qel::stand
