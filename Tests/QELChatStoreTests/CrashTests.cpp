/*
 * Kills a writing process at random moments and checks that the store keeps everything the writer
 * had reported. In each round a forked child appends records and sends each identifier through a
 * pipe after its append has returned; the parent kills it, reads the pipe, reopens the store and
 * looks for every identifier reported so far. The parent has no session open while it forks, since
 * an SQLite connection must not be carried into a child. A last step fills the outbox to its
 * limit.
 */
#include "StoreFixture.h"

#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// The child appends outgoing records with their queue entries and incoming
// records, and reports each identifier once its append has returned. An
// outbox full before its limit ends it with status 5.
[[noreturn]] void appendUntilKilled(const ChatStoreFiles& files, int round, int out) {
    // Every way out of this function is _exit, so the child cannot return into the test runner it
    // was forked from or run its cleanup. Status 3 stands for an unexpected exception.
    try {
        auto session = StoreSession::open(files, ownerKeys());
        // Once the outbox is full the child goes on with incoming records only.
        bool queueFull = false;
        for (int i = 0;; ++i) {
            std::string line;
            // Even steps send and odd steps receive, until the outbox is full; after that every
            // step receives.
            if (i % 2 == 0 && !queueFull) {
                try {
                    const auto message = session->appendContent("peer", textContent("out " + std::to_string(i)), i,
                                                                std::nullopt, SentDraft::matching(), nullptr, nullptr);
                    line = "O" + StoreHex::lower(message.id) + "\n";
                } catch (const ChatStoreError& error) {
                    // Only a full queue is expected here. Other store errors go on to the outer
                    // handler and end the child.
                    if (error.code() != ChatStoreError::Code::queueFull) throw;
                    // Refused only at the limit, and with nothing written.
                    const auto outbox = session->db().integer("SELECT count(*) FROM outbox");
                    const auto queued = session->db().integer("SELECT count(*) FROM records WHERE direction = 1");
                    if (outbox != ChatStoreLimits::maxQueue || queued != outbox) ::_exit(5);
                    queueFull = true;
                    continue;
                }
            } else {
                // Keeps identifiers apart between rounds as long as a round stays under a million
                // steps: round 1 step 3 uses 1000003, round 2 step 3 uses 2000003.
                const Bytes id = idOf(round * 1'000'000 + i);
                IncomingLetter letter;
                letter.receivedAt = i;
                letter.seen = id;
                letter.record = IncomingRecord{"peer", id, RecordDirection::incoming, i, textContent("in"), true};
                session->storeIncoming({letter});
                line = "I" + StoreHex::lower(id) + "\n";
            }
            // The report comes strictly after the append. A kill between the two leaves a stored
            // record that was not reported, which is allowed; the reverse order could report a
            // record that was never stored.
            if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
        }
    } catch (...) {
        ::_exit(3);
    }
}

// Reads two digits per byte, so "4f01" gives 79 and 1. A single digit left at the end is dropped.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(CrashTest, KilledWriterLosesNothingItReported) {
    const fs::path folder = freshFolder();
    ChatStoreFiles files;
    files.directory = folder / "store";
    StoreSession::open(files, ownerKeys())->close();

    // The seed goes into the failure trace so that the same series of delays can be used again,
    // though the exact point of each kill still depends on timing.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMS(2, 40);
    // Grows over all rounds, so each reopening also checks that later crashes did not damage
    // earlier records.
    std::vector<std::pair<char, Bytes>> reported;
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            appendUntilKilled(files, round, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        ::usleep(static_cast<useconds_t>(delayMS(random) * 1000));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting first makes sure that the child is gone before the store is reopened and that no
        // further lines can arrive.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child has to die from the signal. A normal exit means it gave up by itself, and its
        // status tells where.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);

        std::string text;
        char buffer[4096];
        // Reading ends at zero once no write end is open: the parent closed its copy and the
        // child's went with the process.
        ssize_t n;
        while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeEnds[0]);
        std::size_t start = 0, end;
        // Only lines with their line feed count. A last line cut short by the kill is left out,
        // since its identifier may be incomplete.
        while ((end = text.find('\n', start)) != std::string::npos) {
            reported.emplace_back(text[start], fromHex(text.substr(start + 1, end - start - 1)));
            start = end + 1;
        }

        auto session = StoreSession::open(files, ownerKeys());
        EXPECT_EQ(session->db().onceText("PRAGMA integrity_check"), "ok");
        for (const auto& [kind, id] : reported) {
            const auto rows = session->db().integer("SELECT count(*) FROM records WHERE id = ?1",
                                                    [&](SQLiteStatement& s) { s.bindBlob(1, id); });
            // Exactly one row: zero would be a lost record, two a doubled one.
            ASSERT_EQ(rows, 1) << kind << StoreHex::lower(id);
            // Nothing in this test delivers messages, so each reported outgoing record must still
            // be waiting in the outbox.
            if (kind == 'O') {
                EXPECT_EQ(session->db().integer("SELECT count(*) FROM outbox WHERE id = ?1",
                                                [&](SQLiteStatement& s) { s.bindBlob(1, id); }),
                          1);
            }
        }
        // Every queued record still has its entry, and every entry opens.
        EXPECT_EQ(session->db().integer("SELECT count(*) FROM records WHERE direction = 1"),
                  session->db().integer("SELECT count(*) FROM outbox"));
        EXPECT_TRUE(session->unreadableQueue().empty());
        // Closed before the next fork, for the same reason as the session that created the store.
        session->close();
    }
    // Guards against a run in which every child was killed before its first report and the checks
    // above had nothing to look at.
    EXPECT_FALSE(reported.empty());

    // Whatever the writers left, the outbox takes rows up to exactly its
    // limit of 1000 and refuses the next one, writing nothing of it.
    {
        auto session = StoreSession::open(files, ownerKeys());
        const auto count = [&](const char* sql) { return session->db().integer(sql).value_or(-1); };
        std::int64_t outbox = count("SELECT count(*) FROM outbox");
        ASSERT_LE(outbox, ChatStoreLimits::maxQueue);
        for (; outbox < ChatStoreLimits::maxQueue; ++outbox) {
            ASSERT_NO_THROW(session->appendContent("peer", textContent("filling"), 1, std::nullopt,
                                                   SentDraft::matching(), nullptr, nullptr))
                << "refused at " << outbox << " rows";
        }
        // The number is written out on purpose beside maxQueue: changing the constant alone makes
        // this fail.
        EXPECT_EQ(count("SELECT count(*) FROM outbox"), 1000);
        // The total includes incoming records and varies with each run, so it is compared with
        // itself before and after the refusal.
        const std::int64_t records = count("SELECT count(*) FROM records");
        EXPECT_STORE_ERROR(queueFull, session->appendContent("peer", textContent("over"), 2, std::nullopt,
                                                             SentDraft::matching(), nullptr, nullptr));
        EXPECT_EQ(count("SELECT count(*) FROM outbox"), 1000);
        EXPECT_EQ(count("SELECT count(*) FROM records"), records);
        session->close();
    }
    // Reached only if no ASSERT failed, so a fatal failure leaves the store on disk.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qel::testing
