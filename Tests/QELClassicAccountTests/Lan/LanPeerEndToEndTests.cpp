// Two qel-lan-peer processes, each in a network namespace of its own joined
// by a veth pair with private addresses (on loopback when namespaces cannot
// be made), reading the JSON lines they print.
#include "LanTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestPaths.h"

namespace qel {
namespace {

using Json = nlohmann::json;

// One running peer and every line it printed so far.
class PeerProcess {
public:
    // Starts the child with its stdin and stdout on pipes. O_CLOEXEC keeps peers forked later from
    // inheriting these ends; a stray copy of a write end would hold back end-of-file on the output
    // pipe. dup2 clears that flag on descriptors 0 and 1, so the child keeps just those two.
    PeerProcess(const std::string& netns, std::vector<std::string> args) {
        int out[2];
        int in[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        std::vector<std::string> argv;
        // With a namespace the command becomes "ip netns exec <netns> <peer> ..."; ip executes the
        // peer in its own place, so pid_ still names the process that stop() signals and reaps.
        if (!netns.empty()) argv = {"ip", "netns", "exec", netns};
        argv.push_back(QEL_LAN_PEER);
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            std::vector<char*> raw;
            for (auto& a : argv) raw.push_back(a.data());
            // execvp needs a null pointer at the end. The other entries point into argv, which
            // must stay alive and unchanged until the call.
            raw.push_back(nullptr);
            ::execvp(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        fd_ = out[0];
        input_ = in[1];
    }
    // The peer is signalled and reaped before its stdin closes, so it ends by SIGTERM and does not
    // see end-of-file on input first. After an explicit stop() this second one does nothing.
    ~PeerProcess() {
        stop(SIGTERM);
        if (input_ >= 0) ::close(input_);
    }
    // One more text for the peer to send.
    void type(const std::string& text) {
        // The newline ends the text. With no pipe open (input_ is -1) the call does nothing.
        const std::string line = text + "\n";
        if (input_ >= 0) (void)!::write(input_, line.data(), line.size());
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Waits for a line that `match` accepts (a real process: bounded wait).
    std::optional<Json> waitFor(const std::function<bool(const Json&)>& match,
                                std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The scan starts at the first line on each call, so an event that was read earlier still
        // matches and tests may ask for events in another order than they were printed. It also
        // means that waiting twice for the same event finds the same line.
        std::size_t next = 0;
        while (true) {
            for (; next < lines.size(); ++next) {
                if (match(lines[next])) return lines[next];
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // A closed pipe ends the wait at once, since no further line can come; a silent peer
            // ends it at the deadline.
            if (left.count() <= 0 || fd_ < 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // Zero is a timeout and a negative result may be an interrupted call. Both go round
            // again, where the remaining time is worked out anew.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd_);
                // End-of-file marks the pipe as gone, but the loop runs once more so that lines
                // already stored are matched before the wait gives up.
                fd_ = -1;
                continue;
            }
            partial_.append(buffer, static_cast<std::size_t>(n));
            // A read may bring several lines or part of one. After `{"a":1}\n{"b` one line is
            // parsed and the three characters after the newline stay in partial_ until the rest
            // arrives.
            for (std::size_t cut; (cut = partial_.find('\n')) != std::string::npos;) {
                // Without exceptions a malformed line becomes a discarded value. It is stored like
                // the others, which is why the predicates ask is_object() before value(), which
                // throws on anything but an object.
                lines.push_back(Json::parse(partial_.substr(0, cut), nullptr, false));
                partial_.erase(0, cut + 1);
            }
        }
    }
    std::optional<Json> event(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return waitFor([&](const Json& j) { return j.is_object() && j.value("event", "") == name; }, limit);
    }
    // Covers just the lines read so far. Nothing reads in the background, so a count or an absence
    // check means something only after a wait or a stop() has taken in the output.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& j : lines) {
            if (j.is_object()) out.push_back(j.value("event", ""));
        }
        return out;
    }
    void stop(int signal) {
        // Makes a repeated stop harmless to other processes: kill() with 0 or -1 would signal the
        // whole process group or every process it may reach.
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // Take what it printed on the way out.
        while (fd_ >= 0) {
            // The child is gone, so reads return what is left in the pipe and then end-of-file.
            // This works because the constructor closed the parent's copy of the write end.
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd_);
                fd_ = -1;
                break;
            }
            partial_.append(buffer, static_cast<std::size_t>(n));
        }
        // Complete lines are added just as in waitFor(), so events() after a stop covers the whole
        // run. A last piece without a newline is not parsed.
        for (std::size_t cut; (cut = partial_.find('\n')) != std::string::npos;) {
            lines.push_back(Json::parse(partial_.substr(0, cut), nullptr, false));
            partial_.erase(0, cut + 1);
        }
    }

    // Grows at the end and is never cut, so an index taken at one moment still separates earlier
    // lines from later ones. Tests use this to look at a second session alone.
    std::vector<Json> lines;

private:
    // -1 stands for no child here and for no descriptor in the two fields below. A peer whose
    // first pipe fails keeps all three, so waits on it return nothing immediately.
    pid_t pid_ = -1;
    int fd_ = -1;
    int input_ = -1;
    std::string partial_;
};

// True just for exit status 0. The output is dropped because some commands, such as deleting a
// namespace that was never made, are expected to fail.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class LanPeerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from sharing names. It also
        // fits the interface names: "qla4194304" has 10 characters and Linux allows 15.
        const std::string tag = std::to_string(::getpid());
        nsA_ = "qel-lan-a-" + tag;
        nsB_ = "qel-lan-b-" + tag;
        // The order matters: both namespaces must exist before an end of the veth pair can move
        // into them, and addresses are set inside. The first failing command stops the chain, and
        // without root none is run.
        if (::geteuid() == 0 && run("ip netns add " + nsA_) && run("ip netns add " + nsB_) &&
            run("ip link add qla" + tag + " type veth peer name qlb" + tag) &&
            run("ip link set qla" + tag + " netns " + nsA_) && run("ip link set qlb" + tag + " netns " + nsB_) &&
            run("ip -n " + nsA_ + " addr add 10.231.0.1/24 dev qla" + tag) &&
            run("ip -n " + nsB_ + " addr add 10.231.0.2/24 dev qlb" + tag) &&
            run("ip -n " + nsA_ + " link set qla" + tag + " up") && run("ip -n " + nsB_ + " link set qlb" + tag + " up") &&
            run("ip -n " + nsA_ + " link set lo up") && run("ip -n " + nsB_ + " link set lo up")) {
            namespaces_ = true;
            acceptorHost_ = "10.231.0.2";
        } else {
            // A chain that stopped halfway may have left namespaces behind, so they go before the
            // test falls back to loopback, where both peers share the host's network.
            cleanNamespaces();
            acceptorHost_ = "127.0.0.1";
        }
    }
    void TearDown() override { cleanNamespaces(); }
    // Called after a failed set-up and again from TearDown; failures are ignored, so names that do
    // not exist do no harm. Deleting a namespace also takes the veth end inside it. Peers are
    // locals of the test body and have therefore exited before TearDown gets here.
    void cleanNamespaces() {
        run("ip netns del " + nsA_);
        run("ip netns del " + nsB_);
        namespaces_ = false;
    }

    std::filesystem::path filesB() const { return storeB.path() / "Files"; }

    std::unique_ptr<PeerProcess> acceptor(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--store", storeB.path().string(), "--test-keychain", "--accept", "--confirm"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto peer = std::make_unique<PeerProcess>(namespaces_ ? nsB_ : "", args);
        // Waiting for the listening event means a dialler started after this call finds the port
        // open. It is an EXPECT because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(peer->event("listening").has_value());
        return peer;
    }
    // Unlike acceptor(), this does not add --confirm. Tests pass it for a first meeting and leave
    // it out to show that a pin is enough or that a comparison stays open.
    std::unique_ptr<PeerProcess> dialler(const test::LanTempFolder& store, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--store", store.path().string(), "--test-keychain", "--dial", acceptorHost_};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<PeerProcess>(namespaces_ ? nsA_ : "", args);
    }

    // The stores belong to the fixture and not to a peer, so a process restarted on the same
    // folder finds the identity and pins of the one before it.
    test::LanTempFolder storeA;
    test::LanTempFolder storeB;
    std::string nsA_;
    std::string nsB_;
    bool namespaces_ = false;
    std::string acceptorHost_;
};

// The sender's view of a text; received() is the view from the other end. Tests check both, since
// one side's record says nothing about the other's store.
bool delivered(const Json& j, const std::string& text) {
    return j.is_object() && j.value("event", "") == "record" && j.value("text", "") == text &&
           j.value("status", "") == "delivered";
}
bool received(const Json& j, const std::string& text) {
    return j.is_object() && j.value("event", "") == "record" && j.value("text", "") == text &&
           j.value("status", "") == "received";
}
// A file record of `name` reaching `status`.
bool fileStatus(const Json& j, const std::string& name, const std::string& status) {
    // contains() has to come first: operator[] on a const object with a missing key is undefined.
    // The is_object() test then keeps value() from throwing on a null "file".
    return j.is_object() && j.value("event", "") == "record" && j.contains("file") && j["file"].is_object() &&
           j["file"].value("name", "") == name && j.value("status", "") == status;
}

// Repeatable bytes from a 32-bit xorshift: the same size and seed give the same content, so a test
// can rebuild what it expects. A zero state would stay zero, and the + 1 keeps seed 0 clear of
// that: x starts at 1, becomes 270369 (0x42021) and gives 0x21 as the first byte.
std::string patterned(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// With the error code a missing folder yields an empty list and no exception, so an empty result
// also covers a receiver that never created its folder.
std::vector<std::string> partialFiles(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".partial") out.push_back(entry.path().filename().string());
    }
    return out;
}

TEST_F(LanPeerEndToEndTest, ComparedOnceThenPinnedWithTextsBothWaysAndOneSessionAtATime) {
    auto b = acceptor({"--send", "от B"});
    auto a = dialler(storeA, {"--confirm", "--send", "from A"});
    const auto idA = a->event("identity");
    const auto idB = b->event("identity");
    ASSERT_TRUE(idA && idB);

    // First session: each side sees the other's fingerprint, then secure.
    const auto verifyA = a->event("verify");
    const auto verifyB = b->event("verify");
    ASSERT_TRUE(verifyA && verifyB);
    // What A shows for comparison must be what B printed about itself, and the reverse below.
    // Comparing the two identity events alone would not prove that the right key crossed the
    // connection.
    EXPECT_EQ(verifyA->at("fingerprint"), idB->at("fingerprint"));
    EXPECT_EQ(verifyA->at("peer"), idB->at("legacy_id"));
    EXPECT_EQ(verifyB->at("fingerprint"), idA->at("fingerprint"));
    ASSERT_TRUE(a->event("secure") && b->event("secure"));
    EXPECT_TRUE(a->waitFor([](const Json& j) { return delivered(j, "from A"); }));
    EXPECT_TRUE(b->waitFor([](const Json& j) { return delivered(j, "от B"); }));
    EXPECT_TRUE(a->waitFor([](const Json& j) { return received(j, "от B"); }));
    EXPECT_TRUE(b->waitFor([](const Json& j) { return received(j, "from A"); }));

    // A third device while the session runs is turned away.
    test::LanTempFolder storeC;
    // The third peer has a store of its own and so another identity, though it dials from the same
    // side as A.
    auto c = dialler(storeC);
    const auto endedC = c->event("ended");
    ASSERT_TRUE(endedC);
    EXPECT_EQ(endedC->at("error"), "busy");
    const auto notice = b->event("notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->at("text"), "Отклонено ещё одно подключение: сессия уже занята.");
    c.reset();

    // Restarted, the pinned pair is secure without a comparison.
    a->stop(SIGTERM);
    ASSERT_TRUE(b->waitFor([](const Json& j) { return j.is_object() && j.value("event", "") == "ended"; }));
    // Everything B prints from this index on belongs to the second session; its first one did
    // contain a verify event.
    const std::size_t before = b->lines.size();
    // Started without --confirm, so reaching secure has to come from the pin kept in storeA.
    auto again = dialler(storeA, {"--send", "again"});
    ASSERT_TRUE(again->event("secure"));
    EXPECT_TRUE(again->waitFor([](const Json& j) { return delivered(j, "again"); }));
    for (const auto& name : again->events()) EXPECT_NE(name, "verify");
    ASSERT_TRUE(b->waitFor([&](const Json& j) { return received(j, "again"); }));
    for (std::size_t i = before; i < b->lines.size(); ++i) EXPECT_NE(b->lines[i].value("event", ""), "verify");
}

TEST_F(LanPeerEndToEndTest, AnUnconfirmedSideKeepsTheSessionInComparison) {
    auto b = acceptor();
    // B confirms and A does not, so the text is queued for a session that never becomes secure.
    auto a = dialler(storeA, {"--send", "never"});
    ASSERT_TRUE(a->event("verify"));
    ASSERT_TRUE(b->event("verify"));
    a->stop(SIGTERM);
    const auto ended = b->event("ended");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->at("error"), "closed");
    // A's list is complete because stop() drained its pipe; B's reaches at least to its ended
    // event.
    for (const auto& name : a->events()) EXPECT_NE(name, "secure");
    for (const auto& name : b->events()) EXPECT_NE(name, "secure");
}

TEST_F(LanPeerEndToEndTest, RenewalEveryTwoSecondsKeepsTextsFlowingBeforeAndAfter) {
    auto b = acceptor({"--renewal", "2"});
    auto a = dialler(storeA, {"--confirm", "--renewal", "2", "--send", "before"});
    ASSERT_TRUE(a->event("secure") && b->event("secure"));
    EXPECT_TRUE(a->waitFor([](const Json& j) { return delivered(j, "before"); }));
    // Both sides must have renewed once before the second pair of texts is typed, so that these
    // travel after a key change.
    ASSERT_TRUE(a->event("renewed"));
    ASSERT_TRUE(b->event("renewed"));
    a->type("after");
    b->type("после");
    EXPECT_TRUE(a->waitFor([](const Json& j) { return delivered(j, "after"); }));
    EXPECT_TRUE(b->waitFor([](const Json& j) { return received(j, "after"); }));
    EXPECT_TRUE(b->waitFor([](const Json& j) { return delivered(j, "после"); }));
    EXPECT_TRUE(a->waitFor([](const Json& j) { return received(j, "после"); }));
    // Still renewing, and never compared again.
    const auto count = [](const PeerProcess& p, const std::string& name) {
        const auto names = p.events();
        return std::count(names.begin(), names.end(), name);
    };
    // The predicate ignores the line it is given and counts all lines read so far. waitFor() calls
    // it for each stored and each new line, so it becomes true as soon as the second renewal has
    // been read.
    ASSERT_TRUE(a->waitFor([&](const Json&) { return count(*a, "renewed") >= 2; }));
    EXPECT_EQ(count(*a, "verify"), 1);
    EXPECT_EQ(count(*a, "ended"), 0);
    EXPECT_EQ(count(*b, "ended"), 0);
}

TEST_F(LanPeerEndToEndTest, FilesArriveWholeBothWaysUnderUniqueNames) {
#if defined(__SANITIZE_ADDRESS__)
    // 64 MiB each way through two instrumented peer processes beside a full
    // sanitizer suite outlast the two-minute bound; the normal suite runs it.
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    test::LanTempFolder outbox;
    struct Sent {
        std::string name;
        std::string bytes;
    };
    // The sizes sit on the edges: nothing at all, exactly 32768 bytes, one byte more, and 64 MiB,
    // which is 2048 times 32768. The last name collides with a file already in the receiver's
    // folder.
    const std::vector<Sent> files = {
        {"empty.bin", ""},
        {"one-chunk.bin", patterned(32768, 1)},
        {"two-chunks.bin", patterned(32769, 2)},
        {"large.bin", patterned(64u << 20, 3)},
        {"a.txt", "the new one"},
    };
    std::vector<std::string> args = {"--confirm"};
    for (const auto& f : files) {
        test::writeText(outbox.path() / f.name, f.bytes);
        args.push_back("--offer");
        args.push_back((outbox.path() / f.name).string());
    }
    std::filesystem::create_directories(filesB());
    test::writeText(filesB() / "a.txt", "the old one");
    {
        // The inner scope ends both processes before the files are compared and before new peers
        // open the same two stores.
        auto b = acceptor({"--take-files"});
        auto a = dialler(storeA, args);
        for (const auto& f : files) {
            SCOPED_TRACE(f.name);
            ASSERT_TRUE(a->waitFor([&](const Json& j) { return fileStatus(j, f.name, "delivered"); },
                                   std::chrono::seconds(120)));
            ASSERT_TRUE(b->waitFor([&](const Json& j) { return fileStatus(j, f.name, "received"); }));
        }
        // This wait returns at once, because the loop above has already read the line and the scan
        // starts from the beginning.
        const auto stored = b->waitFor([](const Json& j) { return fileStatus(j, "a.txt", "received"); });
        EXPECT_EQ(stored->at("file").at("stored"), "a (2).txt");
    }
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string local = f.name == "a.txt" ? "a (2).txt" : f.name;
        // Plain equality inside EXPECT_TRUE keeps a mismatch from printing 64 MiB of binary data,
        // as EXPECT_EQ would.
        EXPECT_TRUE(test::fileText(filesB() / local) == f.bytes);
    }
    EXPECT_EQ(test::fileText(filesB() / "a.txt"), "the old one");
    EXPECT_TRUE(partialFiles(filesB()).empty());

    // And back: the acceptor offers, the dialler takes.
    test::writeText(outbox.path() / "back.bin", patterned(100000, 4));
    auto b = acceptor({"--offer", (outbox.path() / "back.bin").string()});
    // No --confirm here either: the pair was pinned by the first run, and the roles of sender and
    // receiver are now swapped.
    auto a = dialler(storeA, {"--take-files"});
    ASSERT_TRUE(b->waitFor([](const Json& j) { return fileStatus(j, "back.bin", "delivered"); }));
    ASSERT_TRUE(a->waitFor([](const Json& j) { return fileStatus(j, "back.bin", "received"); }));
    EXPECT_TRUE(test::fileText(storeA.path() / "Files" / "back.bin") == patterned(100000, 4));
}

TEST_F(LanPeerEndToEndTest, ASenderKilledMidTransferLeavesTheReceiverClosedWithNoPartialFile) {
    test::LanTempFolder outbox;
    test::writeText(outbox.path() / "cut.bin", patterned(64u << 20, 5));
    auto b = acceptor({"--take-files"});
    auto a = dialler(storeA, {"--confirm", "--offer", (outbox.path() / "cut.bin").string()});
    // Killing A earlier would test a transfer that never began. A positive "done" proves bytes
    // have arrived, and 64 MiB leaves most of the file still to come.
    ASSERT_TRUE(b->waitFor([](const Json& j) {
        return j.is_object() && j.value("event", "") == "transfer" && j.contains("transfer") &&
               j["transfer"].value("stage", "") == "receiving" && j["transfer"].value("done", 0) > 0;
    }, std::chrono::seconds(60)));
    // SIGKILL cannot be handled, so A sends no farewell and B learns of the end from the
    // connection alone.
    a->stop(SIGKILL);
    const auto ended = b->event("ended");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->at("error"), "closed");
    EXPECT_TRUE(b->waitFor([](const Json& j) { return fileStatus(j, "cut.bin", "unconfirmed"); }));
    EXPECT_TRUE(partialFiles(filesB()).empty());
    // Together with the check above: neither a temporary file nor a shortened one under the final
    // name.
    EXPECT_FALSE(std::filesystem::exists(filesB() / "cut.bin"));
}

}  // namespace
}  // namespace qel
