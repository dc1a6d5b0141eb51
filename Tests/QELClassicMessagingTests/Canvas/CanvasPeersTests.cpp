// Two client processes (qel-mail-peer) meet in a shared canvas on a real
// qel-stand over TLS: A hosts, B takes the invitation, both draw and agree
// on the board's digest and on the strokes they show, and see each other's
// strokes in progress; B is killed with
// SIGKILL after A drew 600 strokes, enters again with a new participant id
// and takes the whole board in several acknowledged parts; both then draw
// at once and still agree; A's close ends B's room.
//
// Each peer is a device of its own (data folder, session bus and keyring),
// as run-mail-peers-tests.sh sets up.
#include "StandProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPaths.h"

extern char** environ;

namespace qel::testing {
namespace {

// Every wait is bounded by its condition; these only cap a stuck run.
constexpr auto step = std::chrono::seconds(90);

// A fresh folder in the home folder (the install marker refuses folders the
// system empties by itself, such as the temporary folder).
class Folder {
public:
    Folder() {
        const char* home = std::getenv("HOME");
        const std::filesystem::path base =
            home != nullptr && *home == '/' ? std::filesystem::path(home) : std::filesystem::path(QEL_PEERS_ROOT);
        std::string pattern = (base / ".qel-canvas-peers-XXXXXX").string();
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

// The last canvas line of a peer, field by field.
struct Canvas {
    std::string phase;
    long strokes = -1;
    std::string digest;
    std::string hash;
    long parts = 0;
    std::string pid;
    bool here = false;
    long preview = 0;  // points of the contact's stroke in progress
};

// What one peer process said.
struct Heard {
    bool done = false;
    bool ended = false;
    std::string fingerprint;
    bool confirmed = false;
    std::optional<std::string> opened;      // sid of the room it opened
    std::optional<std::string> invitation;  // "SID host|guest" or "none"
    std::optional<Canvas> canvas;
    std::vector<long> drew;
    std::vector<long> inked;
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    bool refused = false;  // a canvas command failed
};

Canvas parseCanvas(const std::string& text) {
    Canvas c;
    std::istringstream words(text);
    std::string word;
    words >> word;  // "canvas"
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        if (key == "phase") c.phase = value;
        if (key == "strokes") c.strokes = std::atol(value.c_str());
        if (key == "digest") c.digest = value;
        if (key == "hash") c.hash = value;
        if (key == "parts") c.parts = std::atol(value.c_str());
        if (key == "pid") c.pid = value;
        if (key == "here") c.here = value == "1";
        if (key == "preview") c.preview = std::atol(value.c_str());
    }
    return c;
}

// One qel-mail-peer process; its standard input and output are pipes.
class PeerProcess {
public:
    PeerProcess(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
                Heard& heard)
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
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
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
    void tell(const std::string& command) {
        const std::string line = command + "\n";
        if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("cannot tell the peer " + command);
        }
    }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    int output() const { return output_; }

    // Takes every whole line there is; false at the end of the output.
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
        const auto starts = [&text](const std::string& prefix) { return text.rfind(prefix, 0) == 0; };
        if (text == "done") {
            heard_.done = true;
        } else if (text == "end") {
            heard_.ended = true;
        } else if (starts("fingerprint ")) {
            heard_.fingerprint = text.substr(12);
        } else if (text == "confirmed") {
            heard_.confirmed = true;
        } else if (starts("canvas opened ")) {
            heard_.opened = text.substr(14);
        } else if (starts("invitation ")) {
            heard_.invitation = text.substr(11);
        } else if (starts("canvas error ")) {
            heard_.errors.push_back(text.substr(13));
        } else if (starts("canvas ")) {
            heard_.canvas = parseCanvas(text);
        } else if (starts("drew ")) {
            heard_.drew.push_back(std::atol(text.c_str() + 5));
        } else if (starts("inked ")) {
            heard_.inked.push_back(std::atol(text.c_str() + 6));
        } else {
            heard_.refused = heard_.refused || starts("note canvas:");
            heard_.notes.push_back(text);
        }
    }

    Heard& heard_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

class CanvasPeers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"QEL_PEER_BUS_A", "QEL_PEER_BUS_B"}) {
            const char* bus = std::getenv(name);
            if (bus == nullptr || *bus == '\0') GTEST_SKIP() << name << " unset: run through run-mail-peers-tests.sh";
        }
        std::filesystem::create_directories(folder_.path() / "stand");
        stand_ = std::make_unique<StandProcess>(std::vector<std::string>{"--test-mode"}, "127.0.0.1",
                                                folder_.path() / "stand");
        std::ofstream(portFile()) << stand_->port() << "\n";
    }
    void TearDown() override {
        if (!HasFailure()) return;
        for (const auto& [name, heard] : {std::pair{"A", &heardA_}, std::pair{"B", &heardB_}}) {
            const std::size_t from = heard->notes.size() > 40 ? heard->notes.size() - 40 : 0;
            for (std::size_t i = from; i < heard->notes.size(); ++i) {
                std::cerr << name << ": " << heard->notes[i] << "\n";
            }
            for (const std::string& e : heard->errors) std::cerr << name << " error: " << e << "\n";
        }
    }

    std::filesystem::path portFile() const { return folder_.path() / "port"; }

    // A fresh process for device `name`; its data and keys stay from a
    // previous one.
    std::unique_ptr<PeerProcess> startPeer(const std::string& name, const std::string& login,
                                           const std::string& peer, Heard& heard) {
        heard = Heard{};
        const std::filesystem::path data = folder_.path() / name;
        std::filesystem::create_directories(data);
        std::vector<std::string> arguments{"--login", login, "--peer", peer, "--password", "long enough password",
                                           "--count", "1", "--port-file", portFile().string(), "--add"};
        const std::map<std::string, std::string> environment{
            {"XDG_DATA_HOME", data.string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::getenv(("QEL_PEER_BUS_" + name).c_str())},
            {"QEL_CLASSIC_HOST", "127.0.0.1"},
            {"QEL_CLASSIC_PIN", stand_->pin()},
            {"SSL_CERT_FILE", (folder_.path() / "stand" / "ca.pem").string()},
        };
        return std::make_unique<PeerProcess>(std::move(arguments), environment, heard);
    }

    // Reads both peers until `ready` holds; false when the step's time is up
    // or a canvas command failed.
    bool until(const std::function<bool()>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + step;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline || heardA_.refused || heardB_.refused) return false;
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

    static bool showing(const Heard& h, const std::string& phase, long strokes) {
        return h.canvas && h.canvas->phase == phase && h.canvas->strokes == strokes;
    }
    // Both rooms active with `strokes` strokes, the same digest and the same strokes shown.
    bool agree(long strokes) const {
        return showing(heardA_, "active", strokes) && showing(heardB_, "active", strokes) &&
               heardA_.canvas->digest == heardB_.canvas->digest && heardA_.canvas->hash == heardB_.canvas->hash;
    }
    std::string states() const {
        std::ostringstream out;
        for (const auto& [name, heard] : {std::pair{"A", &heardA_}, std::pair{"B", &heardB_}}) {
            out << name << ": ";
            if (heard->canvas) {
                out << heard->canvas->phase << " " << heard->canvas->strokes << " " << heard->canvas->digest << " "
                    << heard->canvas->hash << " parts " << heard->canvas->parts;
            } else {
                out << "no room";
            }
            out << "; ";
        }
        return out.str();
    }

    Folder folder_;
    std::unique_ptr<StandProcess> stand_;
    Heard heardA_;
    Heard heardB_;
    std::unique_ptr<PeerProcess> a_;
    std::unique_ptr<PeerProcess> b_;
};

TEST_F(CanvasPeers, TwoProcessesConvergeThroughAKillAndDrawingAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
    // Six hundred signed strokes through two instrumented processes outlast
    // the run's bounds; the normal suite runs it.
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    // Contacts who have written each way and compared their keys.
    a_ = startPeer("A", "alice", "bob", heardA_);
    b_ = startPeer("B", "bob", "alice", heardB_);
    ASSERT_TRUE(until([&] { return heardA_.done && heardB_.done; })) << "the first letters did not settle";
    ASSERT_FALSE(heardA_.fingerprint.empty());
    ASSERT_FALSE(heardB_.fingerprint.empty());
    a_->tell("confirm " + heardB_.fingerprint);
    b_->tell("confirm " + heardA_.fingerprint);
    ASSERT_TRUE(until([&] { return heardA_.confirmed && heardB_.confirmed; }));

    // A hosts; B is offered the invitation and enters it.
    a_->tell("host");
    ASSERT_TRUE(until([&] { return heardA_.opened.has_value(); }));
    const std::string sid = *heardA_.opened;
    ASSERT_TRUE(until([&] { return heardB_.invitation == sid + " guest" && heardA_.invitation == sid + " host"; }))
        << heardA_.invitation.value_or("") << " / " << heardB_.invitation.value_or("");
    b_->tell("join");
    ASSERT_TRUE(until([&] { return heardB_.opened.has_value(); }));
    EXPECT_EQ(*heardB_.opened, sid);
    ASSERT_TRUE(until([&] { return agree(0); })) << states();
    EXPECT_TRUE(heardA_.canvas->here);
    EXPECT_TRUE(heardB_.canvas->here);
    EXPECT_NE(heardA_.canvas->pid, heardB_.canvas->pid);
    const std::string emptyDigest = heardA_.canvas->digest;

    // Strokes both ways.
    a_->tell("draw 1 first");
    ASSERT_TRUE(until([&] { return agree(1); })) << states();
    EXPECT_NE(heardA_.canvas->digest, emptyDigest);
    b_->tell("draw 1 second");
    ASSERT_TRUE(until([&] { return agree(2); })) << states();

    // Strokes in progress both ways: each side sees the other's grow, and
    // it goes once it is no longer renewed; the board does not change.
    a_->tell("ink 150 alice-ink");
    b_->tell("ink 150 bob-ink");
    ASSERT_TRUE(until([&] { return heardA_.canvas->preview >= 20 && heardB_.canvas->preview >= 20; })) << states();
    ASSERT_TRUE(until([&] { return heardA_.inked.size() == 1 && heardB_.inked.size() == 1; }));
    ASSERT_TRUE(until([&] { return heardA_.canvas->preview == 0 && heardB_.canvas->preview == 0; })) << states();
    EXPECT_TRUE(agree(2)) << states();

    // A draws 600 more while B looks on; then B dies mid-room.
    a_->tell("draw 600 many");
    ASSERT_TRUE(until([&] { return heardA_.drew.size() == 2 && agree(602); })) << states();
    const std::string firstPID = heardB_.canvas->pid;
    const std::string picture = heardA_.canvas->hash;
    b_->kill();
    ASSERT_TRUE(until([&] { return heardA_.canvas->phase == "waiting" && !heardA_.canvas->here; })) << states();

    // B's new process enters again under a new participant id and takes
    // the whole board from A in several parts.
    b_ = startPeer("B", "bob", "alice", heardB_);
    ASSERT_TRUE(until([&] { return heardB_.invitation.has_value(); }));
    EXPECT_EQ(heardB_.invitation, sid + " guest");
    b_->tell("join");
    ASSERT_TRUE(until([&] { return agree(602); })) << states();
    EXPECT_NE(heardB_.canvas->pid, firstPID);
    EXPECT_GT(heardB_.canvas->parts, 1) << "the board came in one part";
    EXPECT_EQ(heardB_.canvas->hash, picture) << "the same strokes, the earlier visit's among them";

    // Both draw at once.
    a_->tell("draw 25 alice-late");
    b_->tell("draw 25 bob-late");
    ASSERT_TRUE(until([&] { return heardA_.drew.size() == 3 && heardB_.drew.size() == 1 && agree(652); }))
        << states();

    // A's close tells B, whose room closes and whose invitation goes.
    a_->tell("close");
    ASSERT_TRUE(until([&] { return heardA_.canvas->phase == "closed" && heardB_.canvas->phase == "closed"; }))
        << states();
    ASSERT_TRUE(until([&] { return heardA_.invitation == "none" && heardB_.invitation == "none"; }));
    EXPECT_TRUE(heardA_.errors.empty());
    EXPECT_TRUE(heardB_.errors.empty());
    EXPECT_EQ(heardB_.canvas->strokes, 652) << "closing keeps the picture";

    a_->tell("quit");
    b_->tell("quit");
    ASSERT_TRUE(until([&] { return heardA_.ended && heardB_.ended; })) << "the peers did not end";
    EXPECT_EQ(a_->wait(), 0);
    EXPECT_EQ(b_->wait(), 0);
}

}  // namespace
}  // namespace qel::testing
