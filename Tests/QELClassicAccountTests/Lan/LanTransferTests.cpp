// File transfer: two links in memory on a fake clock, and a hand-written
// peer for the frames a link would never send.
#include "LanLinkFixture.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qel {
namespace {

using namespace lantest;

using Json = nlohmann::json;
using Status = LanRecord::Status;
using Stage = LanTransferView::Stage;

// The standard fixes the output of mt19937, so one size and seed give the same bytes on every run.
// The content covers all kinds of byte values, so zeros and line ends have to survive the transfer
// too.
std::string patterned(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// Lists the unfinished downloads directly inside the folder. A folder that does not exist counts
// as having none, where directory_iterator would throw.
std::vector<std::filesystem::path> partials(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".partial") out.push_back(entry.path());
    }
    return out;
}

// Starts with both links connected and confirmed, so the tests can offer files at once. GoogleTest
// builds a new fixture for each test, and no transfer or history carries over.
class LanTransferTest : public LanLinkTest {
public:
    LanTransferTest() {
        connect();
        confirmBoth();
    }
    std::filesystem::path file(Side& side, const std::string& name, const std::string& bytes) {
        const auto folder = side.folder.path() / "outbox";
        std::filesystem::create_directories(folder);
        test::writeText(folder / name, bytes);
        return folder / name;
    }
    // Returns after the work that is ready has run. The outcome then holds the identifier of the
    // transfer or the error that refused it; the transfer itself still waits for the other side's
    // answer.
    std::shared_ptr<testing::Outcome<std::string>> offer(Side& side, const std::filesystem::path& path) {
        auto outcome = testing::spawn(io, side.link->offerFile(path));
        testing::drive(io);
        return outcome;
    }
    // Accepts or rejects the transfer that the side was last told about, taking the identifier
    // from that event as a user interface would. The result is the error, or null on success.
    std::exception_ptr answer(Side& side, bool accept) {
        const auto shown = side.last(Kind::transfer);
        EXPECT_TRUE(shown && shown->transfer);
        // EXPECT does not stop the function, so this return avoids reading an empty optional. The
        // null looks like success, but the test has already failed.
        if (!shown || !shown->transfer) return nullptr;
        auto outcome = testing::spawn(io, accept ? side.link->acceptFile(shown->transfer->id)
                                                 : side.link->rejectFile(shown->transfer->id));
        testing::drive(io);
        return outcome->error;
    }
    bool over(Side& side) { return !state(side).transfer.has_value(); }
    // Returns the first record with a file, not the newest. Tests that run several transfers clear
    // both histories in between for that reason.
    std::optional<LanRecord> fileRecord(Side& side, Side& peer) {
        for (const auto& r : side.history(peer)) {
            if (r.file) return r;
        }
        return std::nullopt;
    }
};

TEST_F(LanTransferTest, FilesOfEdgeSizesArriveWholeUnderTheirNames) {
    // The sizes sit around the chunk limit of 32768 bytes: no chunk at all, exactly one, one and a
    // single byte more, and a longer file of six full chunks and 3392 bytes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{32768}, std::size_t{32769}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size) + ".bin";
        const std::string bytes = patterned(size, static_cast<unsigned>(size));
        const auto offered = offer(dialler, file(dialler, name, bytes));
        ASSERT_TRUE(offered->value.has_value());
        const auto shown = acceptor.last(Kind::transfer);
        ASSERT_TRUE(shown && shown->transfer);
        // The acceptor must see the identifier that the dialler was given, with nothing received
        // so far.
        EXPECT_EQ(*shown->transfer, (LanTransferView{*offered->value, name, static_cast<std::int64_t>(size), false,
                                                     Stage::offered, 0}));
        EXPECT_EQ(answer(acceptor, true), nullptr);
        // Chunks are paced by the clock, so the fake time has to move before the transfer can
        // finish.
        ASSERT_TRUE(advanceUntil([&] { return over(dialler) && over(acceptor); }));

        const auto sent = fileRecord(dialler, acceptor);
        const auto got = acceptor.store->records(dialler.identity.legacyID()).back();
        ASSERT_TRUE(sent && got.file);
        EXPECT_EQ(sent->status, Status::delivered);
        EXPECT_EQ(sent->text, "Файл: " + name + " (" + std::to_string(size) + " байт)");
        EXPECT_EQ(got.status, Status::received);
        // The stored name equals the offered one because nothing of that name was in the folder
        // before.
        EXPECT_EQ(got.file->stored, name);
        const auto stored = acceptor.store->receivedFile(got);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(test::fileText(*stored), bytes);
        EXPECT_TRUE(partials(acceptor.store->receivedFolder()).empty());
        // Without this, fileRecord() would return the record of the first size again in the later
        // rounds.
        dialler.store->update(acceptor.identity.legacyID(), [](std::vector<LanRecord>& records) { records.clear(); });
        acceptor.store->update(dialler.identity.legacyID(), [](std::vector<LanRecord>& records) { records.clear(); });
    }
    // Four transfers in a row must leave the session itself untouched.
    EXPECT_EQ(state(dialler).phase, LanLink::Phase::secure);
}

TEST_F(LanTransferTest, AFileGoesTheOtherWayAndLandsBesideANamesakeAsNumberTwo) {
    const auto folder = dialler.store->receivedFolder();
    // A file of the same name is already there. It must keep its content, and the new one takes
    // the next free number, "a (2).txt".
    test::writeText(folder / "a.txt", "older");
    ASSERT_TRUE(offer(acceptor, file(acceptor, "a.txt", "newer"))->value.has_value());
    EXPECT_EQ(answer(dialler, true), nullptr);
    ASSERT_TRUE(advanceUntil([&] { return over(dialler) && over(acceptor); }));
    EXPECT_EQ(test::fileText(folder / "a.txt"), "older");
    EXPECT_EQ(test::fileText(folder / "a (2).txt"), "newer");
    // The stored name in the record has to be the numbered one, or the record would lead to the
    // older file.
    EXPECT_EQ(fileRecord(dialler, acceptor)->file->stored, "a (2).txt");
    EXPECT_EQ(fileRecord(acceptor, dialler)->status, Status::delivered);
}

TEST_F(LanTransferTest, AnOfferWhileATransferRunsIsRefusedAsBusyWithoutARecord) {
    ASSERT_TRUE(offer(dialler, file(dialler, "one.txt", "1"))->value.has_value());
    // The dialler's own offer is active: a second one of its own is refused here.
    EXPECT_EQ(codeOf(offer(dialler, file(dialler, "two.txt", "2"))->error), Code::transferActive);
    // The acceptor has the offer on its screen; its own offer crosses it.
    const auto crossing = file(acceptor, "cross.txt", "x");
    acceptor.events.clear();
    EXPECT_EQ(codeOf(offer(acceptor, crossing)->error), Code::transferActive);
    // The one record is the dialler's first offer. An offer refused on the spot leaves nothing in
    // the history.
    EXPECT_EQ(acceptor.history(dialler).size(), 1u);
}

TEST_F(LanTransferTest, RejectingAndCancellingEndBothSidesAndLeaveNoPartialFile) {
    ASSERT_TRUE(offer(dialler, file(dialler, "no.txt", "no"))->value.has_value());
    EXPECT_EQ(answer(acceptor, false), nullptr);
    EXPECT_TRUE(over(dialler) && over(acceptor));
    EXPECT_EQ(fileRecord(dialler, acceptor)->status, Status::rejected);
    EXPECT_EQ(fileRecord(acceptor, dialler)->status, Status::rejected);
    EXPECT_FALSE(dialler.last(Kind::transfer)->transfer.has_value());

    // Clears the rejected transfer out of both histories, so that the checks below see the
    // cancelled one.
    dialler.store->update(acceptor.identity.legacyID(), [](std::vector<LanRecord>& records) { records.clear(); });
    acceptor.store->update(dialler.identity.legacyID(), [](std::vector<LanRecord>& records) { records.clear(); });
    // 300000 bytes make ten chunks, enough for a single step of the clock to move some of them but
    // not the whole file.
    const auto id = offer(dialler, file(dialler, "big.bin", patterned(300000, 3)))->value;
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(answer(acceptor, true), nullptr);
    clock->advance(1'000'000);
    testing::drive(io);
    // Proves that a partial file really existed, since finding none at the end would otherwise
    // show nothing.
    ASSERT_EQ(partials(acceptor.store->receivedFolder()).size(), 1u);
    EXPECT_GT(state(acceptor).transfer->done, 0);
    // Cancelled while chunks are on their way: the late ones are dropped.
    run(dialler.link->cancelFile(*id));
    ASSERT_TRUE(advanceUntil([&] { return over(acceptor); }));
    EXPECT_EQ(fileRecord(dialler, acceptor)->status, Status::cancelled);
    EXPECT_EQ(fileRecord(acceptor, dialler)->status, Status::cancelled);
    EXPECT_TRUE(partials(acceptor.store->receivedFolder()).empty());
    // Chunks that were under way when the transfer was cancelled must not count as a protocol
    // error.
    EXPECT_EQ(state(acceptor).phase, LanLink::Phase::secure);
    // The transfer is over by now, so a second cancel reports transferGone and does not silently
    // succeed.
    auto again = testing::spawn(io, dialler.link->cancelFile(*id));
    testing::drive(io);
    EXPECT_EQ(codeOf(again->error), Code::transferGone);
}

TEST_F(LanTransferTest, TheConnectionLostMidTransferLeavesUnconfirmedRecordsAndNoPartialFile) {
    ASSERT_TRUE(offer(dialler, file(dialler, "cut.bin", patterned(300000, 4)))->value.has_value());
    EXPECT_EQ(answer(acceptor, true), nullptr);
    clock->advance(1'000'000);
    testing::drive(io);
    // Cuts the newest connection without any frame being sent, so neither side learns how the
    // other one ended.
    pipes.back()->closeAll();
    testing::drive(io);
    EXPECT_EQ(acceptor.last(Kind::ended)->error, Code::closed);
    // Neither side can know whether the file arrived, so both records become unconfirmed, not
    // failed or cancelled. The partial file is removed all the same.
    EXPECT_EQ(fileRecord(acceptor, dialler)->status, Status::unconfirmed);
    EXPECT_EQ(fileRecord(dialler, acceptor)->status, Status::unconfirmed);
    EXPECT_TRUE(partials(acceptor.store->receivedFolder()).empty());
    EXPECT_FALSE(acceptor.last(Kind::transfer)->transfer.has_value());
}

TEST_F(LanTransferTest, ASourceThatShrinksOrGrowsFailsTheTransfer) {
    struct Case {
        std::string name;
        std::size_t size;
        std::function<void(const std::filesystem::path&)> change;
    };
    // The first file has two chunks and is cut to one, so the second read comes up short. The
    // second file is exactly one chunk and gains four bytes, so all the offered bytes can be read
    // and only a check of the size reveals the change.
    const std::vector<Case> cases = {
        {"shrinks", 65536, [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 32768); }},
        {"grows", 32768, [](const std::filesystem::path& p) {
             std::ofstream out(p, std::ios::binary | std::ios::app);
             out << "more";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file(dialler, c.name + ".bin", patterned(c.size, 5));
        ASSERT_TRUE(offer(dialler, path)->value.has_value());
        EXPECT_EQ(answer(acceptor, true), nullptr);
        // The first chunk is written; the loop pauses before the next read.
        c.change(path);
        ASSERT_TRUE(advanceUntil([&] { return over(dialler) && over(acceptor); }));
        EXPECT_EQ(dialler.last(Kind::notice)->text, "Передача файла: не удалось прочитать файл или его размер изменился.");
        // The sending side knows the reason and records a failure; the receiving side just sees
        // the transfer being cancelled.
        EXPECT_EQ(fileRecord(dialler, acceptor)->status, Status::failed);
        EXPECT_EQ(fileRecord(acceptor, dialler)->status, Status::cancelled);
        EXPECT_TRUE(partials(acceptor.store->receivedFolder()).empty());
        EXPECT_EQ(state(dialler).phase, LanLink::Phase::secure);
        dialler.store->update(acceptor.identity.legacyID(), [](std::vector<LanRecord>& records) { records.clear(); });
        acceptor.store->update(dialler.identity.legacyID(), [](std::vector<LanRecord>& records) { records.clear(); });
    }
}

TEST_F(LanTransferTest, OnlyRegularFilesWithValidNamesAreOffered) {
    const auto folder = dialler.folder.path() / "outbox";
    std::filesystem::create_directories(folder / "dir");
    // Opening a pipe for reading normally blocks until a writer appears, so a link that opened it
    // like a regular file could hang the test.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::filesystem::path path;
        Code code;
    };
    // A folder, a pipe and a missing path share one code. The names in the other three belong to
    // files that do exist here, so the name alone is the reason. "CON.txt" shows that an extension
    // does not make a device name acceptable.
    const std::vector<Case> cases = {
        {"folder", folder / "dir", Code::fileKind},
        {"named pipe", folder / "pipe", Code::fileKind},
        {"missing", folder / "missing.txt", Code::fileKind},
        {"question mark", file(dialler, "a?.txt", "x"), Code::fileName},
        {"trailing full stop", file(dialler, "a.", "x"), Code::fileName},
        {"device name", file(dialler, "CON.txt", "x"), Code::fileName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(offer(dialler, c.path)->error), c.code);
    }
    // A refused offer must not leave a record behind.
    EXPECT_TRUE(dialler.history(acceptor).empty());
    run(dialler.link->disconnect());
    // This file and its name are fine, so the error can only come from the ended session.
    EXPECT_EQ(codeOf(offer(dialler, file(dialler, "ok.txt", "x"))->error), Code::notSecure);
}

// A link receiving from a hand-written sender.
class LanReceivingTest : public LanHandTest {
public:
    LanReceivingTest() { open(false); }
    // The base leaves this function pure virtual. An empty body lets a test create the object as a
    // local variable, and so have a new link for each row of its table.
    void TestBody() override {}
    // Builds the frame directly, so names and sizes that a link would refuse to send can be put on
    // the wire.
    void offer(const std::string& name, std::int64_t size) {
        hand->say(io, Json({{"type", "file_offer"}, {"id", id}, {"name", name}, {"size", size}}).dump());
    }
    // Returns the error, or null if the link accepted. The rows of the table below ignore the
    // result, because the end of the session is what they check.
    std::exception_ptr accept() {
        auto outcome = testing::spawn(io, link->acceptFile(id));
        testing::drive(io);
        return outcome->error;
    }
    // Takes the encoded text and not the bytes, so a test can also send text that is not valid
    // Base64.
    void chunk(const std::string& data) { hand->say(io, Json({{"type", "file_chunk"}, {"id", id}, {"data", data}}).dump()); }
    void end(const std::string& sha) { hand->say(io, Json({{"type", "file_end"}, {"id", id}, {"sha256", sha}}).dump()); }
    // Finds the record by the fixed identifier, whether it is a file or a message. Nothing is
    // returned when the link refused the offer before recording it.
    std::optional<Status> status() {
        for (const auto& r : history()) {
            if (r.id == id) return r.status;
        }
        return std::nullopt;
    }

    // One identifier for all frames, so that a repeated offer or a message with the same
    // identifier is easy to produce.
    const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
};

// The digest as the wire carries it, in lower-case hexadecimal; one case below turns it to upper
// case to have it refused.
std::string hexDigest(const std::string& bytes) {
    return LanIdentity::hex(WireHash::sha256(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}
std::string base64(const std::string& bytes) {
    return Base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(LanReceiving, HostileOrOutOfPlaceFileFramesEndTheSessionWithProtocolError) {
    const std::string full = base64(std::string(32768, 'a'));
    struct Case {
        std::string name;
        std::function<void(LanReceivingTest&)> steps;
        // Empty if the session has to survive the steps.
        std::optional<Code> code;
        std::optional<Status> status;
    };
    // The expected status tells how far the transfer got. A malformed offer leaves no record, a
    // bad chunk ends the session with the record unconfirmed, and a bad end frame marks it failed.
    // The first case offers 40000 bytes, so its chunk of 32769 breaks the chunk limit and not the
    // file size.
    const std::vector<Case> cases = {
        {"chunk of 32,769 bytes", [](auto& t) { t.offer("a", 40000); t.accept(); t.chunk(base64(std::string(32769, 'a'))); },
         Code::protocolError, Status::unconfirmed},
        {"empty chunk", [](auto& t) { t.offer("a", 10); t.accept(); t.chunk(""); }, Code::protocolError, Status::unconfirmed},
        {"chunk with a line break", [](auto& t) { t.offer("a", 10); t.accept(); t.chunk("YWFh\nYWFh"); },
         Code::protocolError, Status::unconfirmed},
        {"chunk past the size", [](auto& t) { t.offer("a", 10); t.accept(); t.chunk(base64(std::string(11, 'a'))); },
         Code::protocolError, Status::unconfirmed},
        {"chunk before accepting", [](auto& t) { t.offer("a", 10); t.chunk(base64("abc")); }, Code::protocolError,
         Status::unconfirmed},
        {"end with an upper-case digest",
         [](auto& t) {
             t.offer("a", 3);
             t.accept();
             t.chunk(base64("abc"));
             // The digest is the right one for the bytes sent, so only the case of its letters can
             // be refused.
             std::string sha = hexDigest("abc");
             for (auto& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             t.end(sha);
         },
         Code::protocolError, Status::failed},
        {"end before the last byte",
         [](auto& t) {
             // Four bytes are offered and three arrive. The digest matches those three, so the
             // missing byte is the only thing wrong.
             t.offer("a", 4);
             t.accept();
             t.chunk(base64("abc"));
             t.end(hexDigest("abc"));
         },
         Code::protocolError, Status::failed},
        {"clip that is not null", [](auto& t) {
             t.hand->say(t.io, Json({{"type", "file_offer"}, {"id", t.id}, {"name", "a"}, {"size", 1}, {"clip", 1}}).dump());
         }, Code::protocolError, std::nullopt},
        {"clip and canvas null", [](auto& t) {
             // Null counts as absent for these two fields, so the offer stands and the session
             // goes on.
             t.hand->say(t.io, Json({{"type", "file_offer"}, {"id", t.id}, {"name", "a"}, {"size", 1}, {"clip", nullptr},
                                     {"canvas", nullptr}}).dump());
         }, std::nullopt, Status::offered},
        {"size with a leading zero", [](auto& t) {
             // Written by hand because the JSON library would never print a number with a leading
             // zero.
             t.hand->say(t.io, R"({"type":"file_offer","id":")" + t.id + R"(","name":"a","size":01})");
         }, Code::protocolError, std::nullopt},
        {"size as a fraction", [](auto& t) {
             // The value equals 1, but a size has to be written as an integer. The library tells
             // 1.0 from 1 while parsing.
             t.hand->say(t.io, R"({"type":"file_offer","id":")" + t.id + R"(","name":"a","size":1.0})");
         }, Code::protocolError, std::nullopt},
        {"size as text", [](auto& t) {
             t.hand->say(t.io, R"({"type":"file_offer","id":")" + t.id + R"(","name":"a","size":"1"})");
         }, Code::protocolError, std::nullopt},
        {"size above 1 TiB", [](auto& t) { t.offer("a", (std::int64_t{1} << 40) + 1); }, Code::protocolError, std::nullopt},
        {"name with a colon", [](auto& t) { t.offer("a:b", 1); }, Code::protocolError, std::nullopt},
        {"offer repeating a retired transfer",
         [](auto& t) {
             // The first offer is rejected and thereby retired. Its identifier may not come back,
             // and the record keeps the status rejected.
             t.offer("a", 1);
             testing::spawn(t.io, t.link->rejectFile(t.id));
             testing::drive(t.io);
             t.offer("a", 1);
         },
         Code::protocolError, Status::rejected},
        {"offer repeating a message identifier",
         [](auto& t) {
             // Messages and transfers share their identifiers, so an offer may not reuse that of a
             // message. The record found afterwards is the message, still received.
             t.hand->say(t.io, R"({"type":"message","id":")" + t.id + R"(","text":"hi"})");
             t.offer("a", 1);
         },
         Code::protocolError, Status::received},
        {"late chunk of a retired transfer is dropped",
         [](auto& t) {
             t.offer("a", 10);
             t.accept();
             // After the cancel, the chunk and the end may still have been on their way, so they
             // are dropped without harm. An identifier that the link has never seen, as in the
             // last case, ends the session.
             t.hand->say(t.io, Json({{"type", "file_cancel"}, {"id", t.id}}).dump());
             t.chunk(base64("abc"));
             t.end(hexDigest("abc"));
         },
         std::nullopt, Status::cancelled},
        {"accept sent by the sender", [](auto& t) { t.offer("a", 1); t.hand->say(t.io, Json({{"type", "file_accept"}, {"id", t.id}}).dump()); },
         Code::protocolError, Status::unconfirmed},
        {"unknown file frame", [](auto& t) { t.offer("a", 1); t.hand->say(t.io, Json({{"type", "file_poke"}, {"id", t.id}}).dump()); },
         Code::protocolError, Status::unconfirmed},
        {"frame for another transfer",
         [](auto& t) {
             t.offer("a", 1);
             t.hand->say(t.io, R"({"type":"file_cancel","id":"9f2504e0-4f89-41d3-9a0c-0305e82c3301"})");
         },
         Code::protocolError, Status::unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new link for each case, since most of them end the session.
        LanReceivingTest t;
        c.steps(t);
        EXPECT_EQ(t.ended(), c.code);
        EXPECT_EQ(t.status(), c.status);
        EXPECT_TRUE(partials(t.store->receivedFolder()).empty());
    }
}

TEST(LanReceiving, AnOfferWhileATransferIsActiveIsAnsweredBusyWithoutARecord) {
    LanReceivingTest t;
    t.offer("a", 1);
    // Takes the frames sent so far, so the next call returns only the answer to the second offer.
    t.hand->listen(t.io);
    // Uses another identifier, because a repeated one would be a protocol error and not a busy
    // answer.
    t.hand->say(t.io, R"({"type":"file_offer","id":"21111111-2222-4333-8444-555555555555","name":"b","size":1})");
    const auto frames = t.hand->listen(t.io);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Json({{"type", "file_reject"}, {"id", "21111111-2222-4333-8444-555555555555"}, {"reason", "busy"}}));
    EXPECT_EQ(t.last(Kind::notice)->text, "Предложение файла отклонено: другая передача ещё активна.");
    EXPECT_EQ(t.history().size(), 1u);
    // The first offer stays on the screen and can still be answered.
    EXPECT_EQ(t.last(Kind::transfer)->transfer->name, "a");
    EXPECT_FALSE(t.ended().has_value());
}

TEST(LanReceiving, AFolderThatCannotBeMadeFailsTheAcceptanceAndLeavesTheOfferOpen) {
    LanReceivingTest t;
    t.offer("a.txt", 3);
    t.hand->listen(t.io);
    // Something that is not a folder where the received files go.
    const auto blocker = t.folder.path() / "Files";
    // A regular file on this path makes creating the folder fail, whatever rights the test runs
    // with.
    test::writeText(blocker, "x");
    EXPECT_EQ(codeOf(t.accept()), Code::fileSave);
    // The failure stays local. The sender hears nothing, so the offer is still open on both sides
    // and can be accepted later.
    EXPECT_TRUE(t.hand->listen(t.io).empty());
    EXPECT_EQ(t.status(), Status::offered);
    const auto open = t.linkState().transfer;
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->stage, Stage::offered);
    EXPECT_FALSE(t.ended().has_value());

    // With the obstacle gone, the same offer is accepted without being sent again, and only now
    // does the sender get its file_accept.
    std::filesystem::remove(blocker);
    EXPECT_EQ(codeOf(t.accept()), std::nullopt);
    EXPECT_EQ(t.hand->listen(t.io), std::vector<Json>{Json({{"type", "file_accept"}, {"id", t.id}})});
    EXPECT_EQ(t.linkState().transfer->stage, Stage::receiving);
}

TEST(LanReceiving, FreeSpaceMustLeaveHalfAGigabyteAfterTheFile) {
    constexpr std::int64_t gib = std::int64_t{1} << 30;
    struct Case {
        std::string name;
        std::optional<std::int64_t> free;
        std::optional<Code> code;
    };
    // A file of 1 GiB needs 1.5 GiB free, so 1.4 is refused and 1.6 is enough. An unknown amount
    // does not block the transfer. Multiplying before dividing matters, as 14 / 10 alone would be
    // 1 in integers.
    const std::vector<Case> cases = {
        {"1.4 GiB free", gib * 14 / 10, Code::space},
        {"1.6 GiB free", gib * 16 / 10, std::nullopt},
        {"unknown", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanReceivingTest t;
        t.free = c.free;
        t.offer("big.iso", gib);
        EXPECT_EQ(codeOf(t.accept()), c.code);
        const auto answer = t.hand->listen(t.io);
        ASSERT_EQ(answer.size(), 1u);
        if (c.code) {
            // Unlike a folder that cannot be made, a lack of space settles the offer: the sender
            // is told and the record is closed as rejected.
            EXPECT_EQ(answer[0], Json({{"type", "file_reject"}, {"id", t.id}, {"reason", "rejected"}}));
            EXPECT_EQ(t.status(), Status::rejected);
        } else {
            EXPECT_EQ(answer[0], Json({{"type", "file_accept"}, {"id", t.id}}));
            // The partial file is created on acceptance, before the first chunk arrives.
            EXPECT_EQ(partials(t.store->receivedFolder()).size(), 1u);
        }
        EXPECT_FALSE(t.ended().has_value());
    }
}

// A link sending to a hand-written receiver.
class LanSendingTest : public LanHandTest {
public:
    LanSendingTest() { open(false); }
    void TestBody() override {}
    // Sends the content as send.bin and returns the identifier, or an empty string if the link
    // refused. The final listen() collects the offer frame, so that hand->of() can find it.
    std::string offer(const std::string& bytes) {
        const auto path = folder.path() / "send.bin";
        test::writeText(path, bytes);
        auto outcome = testing::spawn(io, link->offerFile(path));
        testing::drive(io);
        hand->listen(io);
        return outcome->value.value_or("");
    }
    void say(const Json& frame) { hand->say(io, frame.dump()); }
    std::optional<Status> status(const std::string& id) {
        for (const auto& r : history()) {
            if (r.id == id) return r.status;
        }
        return std::nullopt;
    }
    // Moves the fake clock one chunk pause at a time and reads what was sent after each step. A
    // thousand steps are far more than these files of at most two chunks need, and cost no real
    // waiting.
    void stream() {
        for (int i = 0; i < 1000; ++i) {
            clock->advance(LanLink::chunkPause);
            testing::drive(io);
            hand->listen(io);
        }
    }
};

TEST(LanSending, ChunksAreAtMost32KiBAndTheEndCarriesTheDigest) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{32768}, std::size_t{32769}}) {
        SCOPED_TRACE(size);
        LanSendingTest t;
        const std::string bytes = patterned(size, 7);
        const std::string id = t.offer(bytes);
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(t.hand->of("file_offer")[0], Json({{"type", "file_offer"}, {"id", id}, {"name", "send.bin"}, {"size", size}}));
        t.say({{"type", "file_accept"}, {"id", id}});
        t.stream();
        std::vector<std::size_t> chunks;
        std::string joined;
        for (const auto& f : t.hand->of("file_chunk")) {
            const Bytes data = Base64::decode(f["data"].get<std::string>());
            chunks.push_back(data.size());
            joined.append(data.begin(), data.end());
        }
        // An empty file sends no chunk at all, 32768 bytes fill exactly one without an empty one
        // after it, and 32769 leave a second chunk of one byte.
        const std::vector<std::size_t> expected =
            size == 0 ? std::vector<std::size_t>{} : size == 32768 ? std::vector<std::size_t>{32768}
                                                                 : std::vector<std::size_t>{32768, 1};
        EXPECT_EQ(chunks, expected);
        EXPECT_EQ(joined, bytes);
        // Exactly one end is sent, for the empty file too, where it carries the digest of no
        // bytes.
        const auto ends = t.hand->of("file_end");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0]["sha256"], hexDigest(bytes));
        // The record turns to delivered only with this answer, which has to repeat the digest of
        // the end frame.
        t.say({{"type", "file_ack"}, {"id", id}, {"sha256", hexDigest(bytes)}});
        EXPECT_EQ(t.status(id), Status::delivered);
        EXPECT_FALSE(t.ended().has_value());
    }
}

TEST(LanSending, AnswersFromTheReceiverSetTheRecordsEnd) {
    struct Case {
        std::string name;
        std::function<Json(const std::string& id)> answer;
        // Whether the file is accepted and sent in full before the answer comes.
        bool stream;
        std::optional<Code> code;
        Status status;
    };
    // Only the reason "busy" has a status of its own; a missing or odd reason counts as a plain
    // rejection and does not end the session. The early ack carries the right digest for "abc", so
    // its timing is what breaks the protocol, while the late one is on time with the digest of
    // "abd".
    const std::vector<Case> cases = {
        {"reject without a reason", [](const std::string& id) { return Json({{"type", "file_reject"}, {"id", id}}); }, false,
         std::nullopt, Status::rejected},
        {"reject with an odd reason",
         [](const std::string& id) { return Json({{"type", "file_reject"}, {"id", id}, {"reason", 5}}); }, false,
         std::nullopt, Status::rejected},
        {"reject as busy",
         [](const std::string& id) { return Json({{"type", "file_reject"}, {"id", id}, {"reason", "busy"}}); }, false,
         std::nullopt, Status::busy},
        {"cancel", [](const std::string& id) { return Json({{"type", "file_cancel"}, {"id", id}}); }, false, std::nullopt,
         Status::cancelled},
        {"ack before the end",
         [](const std::string& id) { return Json({{"type", "file_ack"}, {"id", id}, {"sha256", hexDigest("abc")}}); }, false,
         Code::protocolError, Status::unconfirmed},
        {"ack with another digest",
         [](const std::string& id) { return Json({{"type", "file_ack"}, {"id", id}, {"sha256", hexDigest("abd")}}); }, true,
         Code::protocolError, Status::unconfirmed},
        {"chunk sent to the sender",
         [](const std::string& id) { return Json({{"type", "file_chunk"}, {"id", id}, {"data", "YWJj"}}); }, false,
         Code::protocolError, Status::unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanSendingTest t;
        const std::string id = t.offer("abc");
        if (c.stream) {
            t.say({{"type", "file_accept"}, {"id", id}});
            t.stream();
        }
        t.say(c.answer(id));
        EXPECT_EQ(t.ended(), c.code);
        EXPECT_EQ(t.status(id), c.status);
    }
}

}  // namespace
}  // namespace qel
