// A writer process killed with SIGKILL in the middle of its changes leaves
// every file of the group store with its old or its new value.

#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"
#include "QELWire/Binary.h"

#include "Groups/Store/GroupStoreSubstitutes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace qel::testing {
namespace {

const std::string groups[] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};

struct Counts {
    std::size_t a = 0;
    std::size_t b = 0;
    std::size_t parked = 0;
};

// The writer's record count of one chat file, after checking that the file
// is exactly what its rounds wrote.
std::size_t chatCount(GroupStore& store, const std::string& group) {
    const std::optional<GroupChatFile> file = store.chat(group);
    if (!file) return 0;
    const std::size_t n = file->records.size();
    EXPECT_EQ(file->title, "t" + std::to_string(n));
    for (std::size_t i = 0; i < n; ++i) {
        const ClassicGroupRecord& r = file->records[i];
        EXPECT_EQ(r.id, "r" + std::to_string(i + 1));
        EXPECT_EQ(r.text, std::string(1024, static_cast<char>('a' + (i + 1) % 26))) << r.id;
    }
    return n;
}

std::size_t parkedCount(GroupStore& store) {
    const std::vector<GroupParkedLetter> list = store.parked();
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, "p" + std::to_string(i + 1));
        EXPECT_EQ(list[i].body, Bytes(512, static_cast<std::uint8_t>((i + 1) % 256))) << list[i].id;
    }
    return list.size();
}

// One writer: started before, killed at once when told.
class Writer {
public:
    Writer(const std::filesystem::path& root, const std::string& keyHex) {
        std::vector<std::string> argv{QEL_GROUP_STORE_WRITER, root.string(), "alice"};
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        output_ = out[0];
        input_ = in[1];
        send(keyHex + "\n");
    }
    ~Writer() {
        if (pid_ > 0) kill();
        close(output_);
        close(input_);
    }

    // Starts one round.
    void go() { send("g"); }

    // The counts of the round just finished; none when the writer ended.
    std::optional<Counts> next() {
        std::string line;
        char c = 0;
        for (;;) {
            const ssize_t n = read(output_, &c, 1);
            if (n <= 0) return std::nullopt;
            if (c == '\n') break;
            line.push_back(c);
        }
        std::istringstream words(line);
        std::string done;
        Counts counts;
        words >> done >> counts.a >> counts.b >> counts.parked;
        if (done != "done") return std::nullopt;
        return counts;
    }

    // True when the signal was what ended it.
    bool kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    void send(const std::string& text) {
        if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("write");
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
};

void expectOldOrNew(std::size_t found, std::size_t acknowledged, const char* file) {
    EXPECT_GE(found, acknowledged) << file << ": a finished change was lost";
    EXPECT_LE(found, acknowledged + 1) << file << ": more than one change past the last acknowledged";
}

TEST(GroupStoreCrash, AKilledWriterLeavesOldOrNewFiles) {
    // A writer that failed on its own must fail the test, not end it.
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/qel-group-crash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = std::filesystem::path(pattern) / "QELGroups" / "aaaa";
    std::mt19937 random(20261227);
    Bytes key(32);
    for (std::uint8_t& byte : key) byte = static_cast<std::uint8_t>(random());
    auto keychain = std::make_shared<GroupTestKeychain>();
    keychain->items[{GroupStore::service(), "alice"}] = key;
    const std::string keyHex = Hex::encode(key);

    Counts verified;
    int cutRounds = 0;
    for (int run = 0; run < 60; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Counts acknowledged = verified;
        {
            Writer writer(root, keyHex);
            const int rounds = static_cast<int>(random() % 4);
            for (int i = 0; i < rounds; ++i) {
                writer.go();
                const std::optional<Counts> counts = writer.next();
                ASSERT_TRUE(counts.has_value()) << "the writer ended early";
                acknowledged = *counts;
            }
            // One more round, cut short somewhere: the writer waits for the
            // next byte once it is done, so it is never more than one ahead.
            writer.go();
            // A wait of any scale, from none to past a whole round.
            volatile std::uint64_t spin = (std::uint64_t{1} << (random() % 27)) - 1;
            while (spin > 0) spin = spin - 1;
            ASSERT_TRUE(writer.kill());
        }
        GroupStore store(root, "alice", keychain, std::make_shared<DiskGroupFiles>());
        Counts found;
        try {
            found = Counts{chatCount(store, groups[0]), chatCount(store, groups[1]), parkedCount(store)};
        } catch (const GroupStoreError&) {
            FAIL() << "a file does not open after the kill";
        }
        expectOldOrNew(found.a, acknowledged.a, "first chat");
        expectOldOrNew(found.b, acknowledged.b, "second chat");
        expectOldOrNew(found.parked, acknowledged.parked, "parked.bin");
        std::vector<std::string> listed;
        for (std::size_t g = 0; g < 2; ++g) {
            if ((g == 0 ? found.a : found.b) > 0) listed.push_back(groups[g]);
        }
        EXPECT_EQ(store.groups(), listed);
        if (::testing::Test::HasFailure()) break;
        const int ahead = (found.a > acknowledged.a) + (found.b > acknowledged.b) + (found.parked > acknowledged.parked);
        if (ahead > 0 && ahead < 3) ++cutRounds;
        verified = found;
    }
    // How often the kill fell between the files of one round.
    ::testing::Test::RecordProperty("cut_rounds", cutRounds);
    EXPECT_GT(verified.a + verified.b + verified.parked, 0u) << "the writer never got a change through";
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace qel::testing
