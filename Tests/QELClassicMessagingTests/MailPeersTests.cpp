// Two client processes (qel-mail-peer) and a real qel-stand: A adds B, they
// exchange numbered messages with receipts, a client and then the stand are
// killed with SIGKILL mid-stream and started again on the same folders.
// Every message whose send returned must be stored at the peer exactly once
// and end delivered, with nothing left queued. And B killed while a file
// streams in keeps none of it once its store opens again.
//
// Each peer is a device of its own: its data folder and its Secret Service
// on the session bus named by QEL_PEER_BUS_A / QEL_PEER_BUS_B, which
// run-mail-peers-tests.sh starts.
#include "StandProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPaths.h"

extern char** environ;

namespace qel::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int messages = 150;
#else
constexpr int messages = 1000;
#endif
constexpr auto runTime = std::chrono::seconds(100);

// A fresh folder in the home folder (else the build tree): the install
// marker refuses folders the system empties by itself, such as the
// temporary folder, where the build tree itself may lie.
class Folder {
public:
    Folder() {
        const char* home = std::getenv("HOME");
        const std::filesystem::path base =
            home != nullptr && *home == '/' ? std::filesystem::path(home) : std::filesystem::path(QEL_PEERS_ROOT);
        std::string pattern = (base / ".qel-peers-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What one peer said over all its runs.
struct Heard {
    std::set<int> sent;
    std::set<int> received;  // of the current run
    std::set<int> delivered;  // of the current run
    bool opened = false;
    bool done = false;
    bool ended = false;
    std::multiset<int> finalIn;
    std::map<int, std::vector<std::string>> finalOut;
    long finalQueued = -1;
    bool fileSent = false;
    bool fetching = false;                 // of the current run
    std::vector<long> parts;               // of the current run
    std::optional<long> fetched;
    std::vector<std::string> notes;
};

// One qel-mail-peer process: its standard input and output are pipes.
class PeerProcess {
public:
    PeerProcess(std::vector<std::string> arguments, std::map<std::string, std::string> environment, Heard& heard)
        : heard_(heard) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!environment.contains(entry.substr(0, entry.find('=')))) variables.push_back(entry);
        }
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        arguments.insert(arguments.begin(), QEL_MAIL_PEER);
        // Built before the fork: the child may not allocate before exec.
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        heard_.received.clear();
        heard_.delivered.clear();
        heard_.opened = false;
        heard_.done = false;
        heard_.fetching = false;
        heard_.parts.clear();
    }
    ~PeerProcess() {
        if (pid_ > 0) kill();
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    void kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    void quit() {
        const std::string line = "quit\n";
        if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("cannot ask the peer to quit");
        }
    }
    // The exit status once the peer has ended.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    int output() const { return output_; }

    // Reads what is there and takes every whole line; false at the end.
    bool take() {
        char buffer[65536];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            close(output_);
            output_ = -1;
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        std::size_t at = 0;
        while (true) {
            const std::size_t end = pending_.find('\n', at);
            if (end == std::string::npos) break;
            line(pending_.substr(at, end - at));
            at = end + 1;
        }
        pending_.erase(0, at);
        return true;
    }

private:
    void line(const std::string& text) {
        std::istringstream words(text);
        std::string word;
        words >> word;
        int n = 0;
        if (word == "sent" && words >> n) {
            heard_.sent.insert(n);
        } else if (word == "received" && words >> n) {
            heard_.received.insert(n);
        } else if (word == "delivered" && words >> n) {
            heard_.delivered.insert(n);
        } else if (word == "opened") {
            heard_.opened = true;
        } else if (word == "done") {
            heard_.done = true;
        } else if (word == "end") {
            heard_.ended = true;
        } else if (text == "file sent") {
            heard_.fileSent = true;
        } else if (word == "fetching") {
            heard_.fetching = true;
        } else if (word == "parts" && words >> n) {
            heard_.parts.push_back(n);
        } else if (word == "fetched" && words >> n) {
            heard_.fetched = n;
        } else if (word == "final") {
            std::string what;
            words >> what;
            if (what == "in" && words >> n) {
                heard_.finalIn.insert(n);
            } else if (what == "out" && words >> n) {
                std::string status;
                words >> status;
                heard_.finalOut[n].push_back(status);
            } else if (what == "queued") {
                words >> heard_.finalQueued;
            }
        } else {
            heard_.notes.push_back(text);
        }
    }

    Heard& heard_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

class MailPeers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"QEL_PEER_BUS_A", "QEL_PEER_BUS_B"}) {
            const char* bus = std::getenv(name);
            if (bus == nullptr || *bus == '\0') GTEST_SKIP() << name << " unset: run through run-mail-peers-tests.sh";
        }
        std::filesystem::create_directories(folder_.path() / "stand");
        startStand();
    }

    void TearDown() override {
        if (HasFailure()) showNotes();
    }

    void startStand() {
        stand_ = std::make_unique<StandProcess>(standArguments_, "127.0.0.1", folder_.path() / "stand");
        // Written whole, then renamed: a peer never reads half a port.
        const std::filesystem::path next = folder_.path() / "port.next";
        std::ofstream(next) << stand_->port() << "\n";
        std::filesystem::rename(next, portFile());
    }
    void killStand() {
        ::kill(stand_->pid(), SIGKILL);
        stand_.reset();
    }

    std::filesystem::path portFile() const { return folder_.path() / "port"; }

    std::unique_ptr<PeerProcess> startPeer(const std::string& name, const std::string& login,
                                           const std::string& peer, bool add, Heard& heard, int count = messages,
                                           const std::vector<std::string>& more = {}) {
        const std::filesystem::path data = folder_.path() / name;
        std::filesystem::create_directories(data);
        std::vector<std::string> arguments{"--login", login, "--peer", peer, "--password", "long enough password",
                                           "--count", std::to_string(count), "--port-file", portFile().string()};
        if (add) arguments.push_back("--add");
        arguments.insert(arguments.end(), more.begin(), more.end());
        std::map<std::string, std::string> environment{
            {"XDG_DATA_HOME", data.string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::getenv(("QEL_PEER_BUS_" + name).c_str())},
            {"QEL_CLASSIC_HOST", "127.0.0.1"},
            {"QEL_CLASSIC_PIN", stand_->pin()},
            {"SSL_CERT_FILE", (folder_.path() / "stand" / "ca.pem").string()},
        };
        return std::make_unique<PeerProcess>(std::move(arguments), std::move(environment), heard);
    }

    // Reads both peers until `ready` holds; false when the time is up.
    bool until(const std::function<bool()>& ready) {
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline_) return false;
            std::vector<pollfd> fds;
            std::vector<PeerProcess*> owners;
            for (PeerProcess* p : {a_.get(), b_.get()}) {
                if (p == nullptr || p->output() < 0) continue;
                fds.push_back(pollfd{p->output(), POLLIN, 0});
                owners.push_back(p);
            }
            if (poll(fds.data(), fds.size(), 200) < 0) return false;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP)) != 0) owners[i]->take();
            }
        }
        return true;
    }

    void showNotes() const {
        for (const auto& [name, heard] : {std::pair{"A", &heardA_}, std::pair{"B", &heardB_}}) {
            const std::size_t from = heard->notes.size() > 40 ? heard->notes.size() - 40 : 0;
            for (std::size_t i = from; i < heard->notes.size(); ++i) std::cerr << name << ": " << heard->notes[i] << "\n";
        }
    }

    Folder folder_;
    std::vector<std::string> standArguments_{"--test-mode"};
    std::unique_ptr<StandProcess> stand_;
    Heard heardA_;
    Heard heardB_;
    std::unique_ptr<PeerProcess> a_;
    std::unique_ptr<PeerProcess> b_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + runTime;
};

// What the sender's runs said against what both stores hold at the end.
void expectSettled(const char* sender, const Heard& from, const Heard& to) {
    SCOPED_TRACE(sender);
    EXPECT_FALSE(from.sent.empty());
    for (const int n : from.sent) {
        EXPECT_EQ(to.finalIn.count(n), 1U) << "message " << n << " stored at the peer";
        const auto out = from.finalOut.find(n);
        ASSERT_NE(out, from.finalOut.end()) << "message " << n << " in the sender's store";
        EXPECT_EQ(out->second, std::vector<std::string>{"delivered"}) << "message " << n;
    }
    for (const int n : to.finalIn) EXPECT_EQ(to.finalIn.count(n), 1U) << "message " << n << " stored once";
    for (const auto& [n, statuses] : from.finalOut) {
        EXPECT_EQ(statuses, std::vector<std::string>{"delivered"}) << "outgoing record of message " << n;
    }
    EXPECT_EQ(from.finalQueued, 0);
}

TEST_F(MailPeers, KilledClientAndStandLoseAndRepeatNothing) {
    b_ = startPeer("B", "bob", "alice", false, heardB_);
    ASSERT_TRUE(until([&] { return heardB_.opened; })) << "B did not open";
    a_ = startPeer("A", "alice", "bob", true, heardA_);

    // B dies while A's messages stream in, and comes back.
    ASSERT_TRUE(until([&] { return heardB_.received.size() >= messages / 4; })) << "B received too little";
    b_->kill();
    b_ = startPeer("B", "bob", "alice", false, heardB_);

    // Then the stand dies while both stream, and comes back on another port.
    ASSERT_TRUE(until([&] { return heardB_.opened && heardA_.received.size() >= messages / 2; }))
        << "the exchange stalled after B's restart";
    EXPECT_LT(heardA_.delivered.size() + heardB_.delivered.size(), 2U * messages) << "the stream was over already";
    killStand();
    startStand();

    const bool settled = until([&] { return heardA_.done && heardB_.done; });
    ASSERT_TRUE(settled) << "A received " << heardA_.received.size() << ", delivered " << heardA_.delivered.size()
                         << "; B received " << heardB_.received.size() << ", delivered " << heardB_.delivered.size();

    a_->quit();
    b_->quit();
    ASSERT_TRUE(until([&] { return heardA_.ended && heardB_.ended; })) << "the peers did not end";
    EXPECT_EQ(a_->wait(), 0);
    EXPECT_EQ(b_->wait(), 0);

    expectSettled("A to B", heardA_, heardB_);
    expectSettled("B to A", heardB_, heardA_);
    // Each store holds every number once: nothing was sent twice after a restart.
    for (const Heard* heard : {&heardA_, &heardB_}) {
        EXPECT_EQ(heard->finalOut.size(), static_cast<std::size_t>(messages));
        EXPECT_EQ(heard->finalIn.size(), static_cast<std::size_t>(messages));
    }
}

// B is killed with SIGKILL while a 10 MiB file streams in, after a batch
// of its parts was kept: once B's store opens again none of them is left,
// and the next download brings the whole file.
class MailPeersFile : public MailPeers {
protected:
    void SetUp() override {
        // 40 slices of 64 KiB a second: the file takes seconds to come.
        standArguments_ = {"--test-mode", "--limit", "chunk=65536", "--blob-reads", "40", "--blob-read-window", "1"};
        MailPeers::SetUp();
    }
};

TEST_F(MailPeersFile, AClientKilledMidDownloadKeepsNoPartsAndFetchesAgain) {
    const std::filesystem::path file = folder_.path() / "report.bin";
    constexpr long size = 10L * 1024 * 1024;
    constexpr long parts = size / 65536;
    {
        std::mt19937_64 random(11);
        std::vector<std::uint64_t> words(static_cast<std::size_t>(size / 8));
        for (auto& w : words) w = random();
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
    }
    b_ = startPeer("B", "dave", "carol", false, heardB_, 1, {"--fetch"});
    ASSERT_TRUE(until([&] { return heardB_.opened; })) << "B did not open";
    a_ = startPeer("A", "carol", "dave", true, heardA_, 1, {"--file", file.string()});
    ASSERT_TRUE(until([&] { return heardA_.fileSent; })) << "A's file did not leave";

    // Some parts are kept, not all: B dies mid-download.
    ASSERT_TRUE(until([&] { return heardB_.fetching && !heardB_.parts.empty() && heardB_.parts.back() > 0; }))
        << "B kept nothing of the download";
    const long keptAtKill = heardB_.parts.back();
    b_->kill();
    ASSERT_LT(keptAtKill, parts) << "the download was over before the kill";
    EXPECT_FALSE(heardB_.fetched) << "B had the whole file before the kill";

    // Its store opened again holds none of them; then the file comes whole.
    b_ = startPeer("B", "dave", "carol", false, heardB_, 1, {"--fetch"});
    ASSERT_TRUE(until([&] { return !heardB_.parts.empty(); })) << "B did not look at the file again";
    EXPECT_EQ(heardB_.parts.front(), 0) << "parts were left after the restart";
    ASSERT_TRUE(until([&] { return heardB_.fetched.has_value(); })) << "the second download did not finish";
    EXPECT_EQ(*heardB_.fetched, size);
    EXPECT_EQ(heardB_.parts.back(), parts);

    a_->quit();
    b_->quit();
    ASSERT_TRUE(until([&] { return heardA_.ended && heardB_.ended; })) << "the peers did not end";
    EXPECT_EQ(a_->wait(), 0);
    EXPECT_EQ(b_->wait(), 0);
}

}  // namespace
}  // namespace qel::testing
