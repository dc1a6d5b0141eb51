/*
 * Checks how a ListStoreSync turns a verified greeting into a plan to fetch a list, send its own
 * or do nothing, and how it records what came back. The fixture shares one in-memory file set
 * between the store and the syncs built on it, so a list that received() stores is what the next
 * plan() compares against and sends. Until such a list is stored, plans are made against the
 * built-in one, whose sequence number is 3. The notes, outcomes and settled entries are read
 * afterwards as evidence of the path taken.
 */
#include "QELMessaging/session/ListStoreSync.h"

#include "ListFixtures.h"

#include "QELServerList/ListFile.h"
#include "QELServersSession/UpdatesOnlyClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Plan = ListSyncPlan;

class ListStoreSyncTest : public ::testing::Test {
protected:
    ListStoreSyncTest()
        : files(std::make_shared<test::MemoryListFiles>()),
          baked(test::keyedList(3)),
          store(test::openStore(files, baked)) {}

    // Each call gives a fresh object with its own notes, outcomes and clash count, over the same
    // store. Without an argument there is no shipped file, so the built-in list can be compared
    // but not sent.
    std::unique_ptr<ListStoreSync> sync(std::optional<Bytes> bakedFile = std::nullopt) {
        return std::make_unique<ListStoreSync>(store, files, std::move(bakedFile), [] { return test::listNow; });
    }

    // The default features leave out "updates-2", so a Get planned from such a greeting carries
    // false.
    static VerifiedGreeting greeting(std::string server, std::int64_t seq, Bytes list,
                                     std::vector<std::string> features = {"servers-1"}) {
        return VerifiedGreeting{std::move(server), 1, seq, std::move(list), Bytes(32, 0x44), Bytes(32, 0x11),
                                Bytes(32, 0x22), test::listNow, std::move(features)};
    }

    // The order of declaration matters: store is built from files and baked, which must be
    // initialised before it.
    std::shared_ptr<test::MemoryListFiles> files;
    ServerList baked;
    std::shared_ptr<ListStore> store;
};

// A file that does not carry the built-in list is dropped with one note. Having no file at all is
// an ordinary case and leaves no note.
TEST_F(ListStoreSyncTest, ShippedFileIsKeptOnlyWhenItCarriesTheBuiltInList) {
    const std::string refusal =
        "файл вшитого списка не несёт вшитый список хранилища — servers_put им не отправляется";
    Bytes overrun = test::signedFile(baked);
    // Offset just past the magic. The cut below keeps the 4 bytes that follow it and 10 bytes of
    // content.
    const std::size_t at = ListFile::magic.size();
    overrun.resize(at + 4 + 10);  // the stated length now runs past the end

    struct Case {
        const char* name;
        std::optional<Bytes> file;
        bool kept;
        std::size_t notes;
    };
    // The file of keyedList(4) is well formed and is refused because it carries a different list,
    // which separates that check from the format checks.
    const Case cases[] = {
        {"no file", std::nullopt, false, 0},
        {"the canonical bytes", baked.canonical(), true, 0},
        {"a list file around them", test::signedFile(baked), true, 0},
        {"a length past the end", overrun, false, 1},
        {"another list's file", test::signedFile(test::keyedList(4)), false, 1},
        {"the magic alone", Bytes(ListFile::magic.begin(), ListFile::magic.end()), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = sync(c.file);
        EXPECT_EQ(s->bakedFile().has_value(), c.kept);
        // A fatal assertion, because front() below needs a note to exist whenever one is expected.
        ASSERT_EQ(s->notes().size(), c.notes);
        if (c.notes) {
            EXPECT_EQ(s->notes().front(), refusal);
        }
    }
}

// The store holds seq 3. An announced 4 is fetched, an announced 2 is answered with our file, and
// 3 with the same fingerprint needs nothing. The flag in Get is true when the greeting offers
// "updates-2".
TEST_F(ListStoreSyncTest, PlanFollowsTheSequenceNumbers) {
    const auto s = sync(baked.canonical());
    const Bytes other(32, 0x77);
    struct Case {
        const char* name;
        VerifiedGreeting greeting;
        Plan expected;
    };
    const Case cases[] = {
        {"newer with revocations", greeting("a", 4, other, {"servers-1", "updates-2"}), Plan{Plan::Get{true}}},
        {"newer without the feature", greeting("a", 4, other), Plan{Plan::Get{false}}},
        {"the same list", greeting("a", 3, baked.fingerprint()), Plan{Plan::Nothing{}}},
        {"older: our shipped file", greeting("a", 2, other), Plan{Plan::Put{baked.canonical()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s->plan(c.greeting), c.expected);
    }
    // No row pairs seq 3 with a foreign fingerprint, so nothing here may count as a clash.
    EXPECT_EQ(s->clashes(), 0);
    EXPECT_TRUE(s->notes().empty());
}

TEST_F(ListStoreSyncTest, PutSendsTheStoredFileAndNotesWhenThereIsNone) {
    const ServerList newer = test::keyedList(5);
    const Bytes file = test::signedFile(newer);
    const auto s = sync();
    ASSERT_EQ(s->received(file, greeting("a", 5, newer.fingerprint())), ListReceipt::stored);
    // The plan carries the signed file exactly as it was received. This sync has no shipped file,
    // so the bytes can have come from the store's files alone.
    EXPECT_EQ(s->plan(greeting("b", 4, Bytes(32, 1))), (Plan{Plan::Put{file}}));

    // Makes the stored file unreadable while the store still knows its list. The plan falls back
    // to Nothing, and the note names our own seq 5, not the greeting's 4.
    files->failReads.insert(ListStore::fileName(newer.fingerprint()));
    EXPECT_EQ(s->plan(greeting("b", 4, Bytes(32, 1))), (Plan{Plan::Nothing{}}));
    ASSERT_EQ(s->notes().size(), 1u);
    EXPECT_EQ(s->notes().back(), "seq 5: файла своего списка нет — servers_put не отправлен");
}

// A clash is the same sequence number with another fingerprint. It is counted and noted first, and
// then handled like an older server: our file is sent if there is one.
TEST_F(ListStoreSyncTest, ClashCountsAndNotesEvenWithoutAnOwnFile) {
    const auto s = sync();  // no shipped file: the built-in list cannot be sent
    Bytes theirs(32, 0);
    // Distinct rising bytes make the short code in the note easy to trace: the first ten, A0 to
    // A9, give its five groups.
    for (std::size_t i = 0; i < theirs.size(); ++i) theirs[i] = static_cast<std::uint8_t>(0xa0 + i);
    EXPECT_EQ(s->plan(greeting("b", 3, theirs)), (Plan{Plan::Nothing{}}));
    EXPECT_EQ(s->clashes(), 1);
    ASSERT_EQ(s->notes().size(), 2u);
    EXPECT_EQ(s->notes()[0], "seq 3: сервер b назвал другой список (A0A1-A2A3-A4A5-A6A7-A8A9), у этой программы " +
                                 baked.shortCode());
    EXPECT_EQ(s->notes()[1], "seq 3: файла своего списка нет — servers_put не отправлен");

    const auto shipped = sync(baked.canonical());
    EXPECT_EQ(shipped->plan(greeting("b", 3, theirs)), (Plan{Plan::Put{baked.canonical()}}));
    // The count belongs to the sync object, so this one reports 1 although the first already met
    // the same clash on the same store.
    EXPECT_EQ(shipped->clashes(), 1);
}

// The refusal is remembered for the combination of server, seq and fingerprint. The last three
// plans each change one of them, and each change is enough to ask again.
TEST_F(ListStoreSyncTest, ARefusedListIsNotAskedForAgainUntilAnotherIsAnnounced) {
    const auto s = sync();
    const Bytes f(32, 0x55);
    const VerifiedGreeting first = greeting("s", 9, f);
    ASSERT_EQ(s->plan(first), (Plan{Plan::Get{false}}));
    const Bytes garbage{1, 2, 3};
    EXPECT_EQ(s->received(garbage, first), ListReceipt::nothing);
    ASSERT_EQ(s->outcomes().size(), 1u);
    EXPECT_EQ(s->outcomes().back(), "format");

    EXPECT_EQ(s->plan(greeting("s", 9, f)), (Plan{Plan::Nothing{}}));
    EXPECT_EQ(s->plan(greeting("s", 10, f)), (Plan{Plan::Get{false}}));
    EXPECT_EQ(s->plan(greeting("t", 9, f)), (Plan{Plan::Get{false}}));
    EXPECT_EQ(s->plan(greeting("s", 9, Bytes(32, 0x56))), (Plan{Plan::Get{false}}));
}

// The same file is delivered twice. The first time it is new, so asking again may still bring
// progress; the second time it teaches nothing, and the announcement is settled to stop a loop of
// identical requests.
TEST_F(ListStoreSyncTest, AStoredListDoesNotSettleButAKnownOneDoes) {
    const ServerList newer = test::keyedList(5);
    const Bytes file = test::signedFile(newer);
    const auto s = sync();
    // The server holds 6; it sends 5, which is new here.
    const VerifiedGreeting g = greeting("s", 6, Bytes(32, 0x66));
    EXPECT_EQ(s->received(file, g), ListReceipt::stored);
    EXPECT_TRUE(s->settled().empty());
    // The store now holds 5 and the server still announces 6, so the list is requested once more.
    EXPECT_EQ(s->plan(g), (Plan{Plan::Get{false}}));

    EXPECT_EQ(s->received(file, g), ListReceipt::nothing);
    EXPECT_EQ(s->outcomes(), (std::vector<std::string>{"new", "known"}));
    ASSERT_EQ(s->settled().size(), 1u);
    EXPECT_EQ(s->settled().front(), (ListStoreSync::Settled{"s", 6, Bytes(32, 0x66)}));
    EXPECT_EQ(s->plan(g), (Plan{Plan::Nothing{}}));

    // A later greeting of the same server replaces its settled entry.
    EXPECT_EQ(s->received(test::signedFile(test::keyedList(4)), greeting("s", 7, Bytes(32, 0x67))),
              ListReceipt::nothing);
    // List 4 is below the stored 5, so it is not stored, yet it settles the announcement just as a
    // known list does.
    EXPECT_EQ(s->outcomes().back(), "older");
    ASSERT_EQ(s->settled().size(), 1u);
    EXPECT_EQ(s->settled().front().seq, 7);
}

TEST_F(ListStoreSyncTest, RevocationOutcomes) {
    const auto s = sync();
    const std::vector<ListSighting> before = store->history();
    s->revocations(std::nullopt);
    s->revocations(Bytes{9, 9, 9});
    ASSERT_EQ(s->revocationOutcomes().size(), 2u);
    EXPECT_EQ(s->revocationOutcomes()[0], "none");
    EXPECT_EQ(s->revocationOutcomes()[1], "format");
    // Neither a missing nor an unreadable revocation answer may add to the history or change the
    // store's condition.
    EXPECT_EQ(store->history().size(), before.size());
    EXPECT_EQ(store->condition(), ListStoreCondition::ready);
}

TEST(ListStoreSyncJournalTest, KeepsTheNewest64) {
    std::vector<std::string> journal;
    // One entry more than the journal holds, so exactly the first, "1", has to fall out.
    for (int i = 1; i <= 65; ++i) ListStoreSync::journal(journal, std::to_string(i));
    ASSERT_EQ(journal.size(), 64u);
    EXPECT_EQ(journal.front(), "2");
    EXPECT_EQ(journal.back(), "65");
}

TEST(ListStoreSyncShortCodeTest, GroupsOfFourFromTheLeft) {
    struct Case {
        Bytes bytes;
        const char* code;
    };
    // A last group may be short, as in "ABCD-EF". The code stops after ten bytes: twelve bytes
    // still give five groups of four digits.
    const Case cases[] = {
        {Bytes{}, ""},
        {Bytes{0xab}, "AB"},
        {Bytes{0xab, 0xcd, 0xef}, "ABCD-EF"},
        {Bytes(12, 0x0f), "0F0F-0F0F-0F0F-0F0F-0F0F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ListStoreSync::shortCode(c.bytes), c.code);
    }
}

}  // namespace
}  // namespace qel
