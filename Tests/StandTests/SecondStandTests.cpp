// A second qel-stand started while one runs, on the same state folder or
// the same port, leaves at once and changes nothing: the running stand's
// pin, its storage-node registry and its nodes' pid files stay the very
// files it wrote, and it keeps serving.

#include "ProcessProbe.h"
#include "StandProcess.h"
#include "TempDirectory.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Passed to posix_spawn so that the child gets this process's environment.
extern char** environ;

namespace qel::stand {
namespace {

using testing::StandProcess;

// What identifies one written file: its inode (a rewrite renames a new
// one into place), its change time and its bytes.
struct FileMark {
    ino_t inode = 0;
    std::int64_t changed = 0;
    std::string bytes;
    // Compares all three fields, so a file rewritten with the very same bytes still counts as
    // changed.
    bool operator==(const FileMark&) const = default;
};

FileMark markOf(const std::filesystem::path& path) {
    struct stat st {};
    // A missing file fails the test but does not stop it, so the remaining files are still looked
    // at.
    if (::stat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "no " << path;
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Joins seconds and nanoseconds into one number: 2 s and 5 ns become 2000000005. Two writes
    // within the same second therefore still differ.
    return {st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, bytes.str()};
}

std::map<std::string, FileMark> marksOf(const std::filesystem::path& state) {
    std::map<std::string, FileMark> marks;
    // The two node folders exist because the first stand is started with two cloud nodes; another
    // node count needs another list.
    for (const char* name : {"pin.txt", "ca.pem", "leaf.pem", "cloud-nodes.json", "cloud-nodes.sha256",
                             "cloud-nodes/node-a/pid", "cloud-nodes/node-b/pid"}) {
        marks[name] = markOf(state / name);
    }
    return marks;
}

// Runs qel-stand to its end (killed after 20 s); its exit status and what
// it said on stderr.
struct Ended {
    // Stays outside the 0 to 255 of real exit statuses, so it can stand for a run that did not
    // exit by itself.
    int status = -1;
    std::string said;
};

Ended runToEnd(std::vector<std::string> arguments, const std::filesystem::path& log) {
    // The program's path goes first, as argv[0]. posix_spawn does not search PATH, so it has to be
    // a usable path.
    arguments.insert(arguments.begin(), QEL_STAND);
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must not be changed or moved until
    // the child has been spawned.
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Truncated on each run, so the text read back belongs to this run alone even though all cases
    // share one log.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and 0 means the child was started.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start qel-stand");
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended. That also
    // reaps it, so the polling must stop at the first success, as eventually does.
    const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    // SIGKILL cannot be ignored, so the blocking wait ends and leaves no zombie. The flag stays
    // false, and the result is -1 whatever the status says.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    // A child ended by a signal has no exit status and also gives -1.
    return {ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, said.str()};
}

// Tells whether a TCP connection to the loopback port succeeds; it sends nothing and closes at
// once.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(SecondStand, LeavesTheRunningStandsFilesAsTheyAre) {
    TempDirectory temp;
    const auto state = temp.path() / "qel-stand";
    StandProcess first({"--cloud-nodes", "2"}, "127.0.0.1", state);
    ASSERT_GT(first.port(), 0);
    // Taken once, before any second stand runs, so every case is measured against the same
    // starting point.
    const auto before = marksOf(state);
    const std::string port = std::to_string(first.port());

    struct Case {
        const char* name;
        std::filesystem::path state;  // the second stand's folder
        std::string listen;
        std::vector<std::string> more;
        const char* says;
    };
    // Port 0 in the first case rules out a port clash, leaving the folder as the only reason to
    // refuse. In the last case the main listener is free to bind, so the clash must be noticed on
    // the speech port.
    const Case cases[] = {
        {"the same folder, another port", state, "127.0.0.1:0", {}, "is in use by the stand with pid"},
        {"the same folder and port", state, "127.0.0.1:" + port, {}, "already in use"},
        {"another folder, the same port", temp.path() / "second", "127.0.0.1:" + port, {}, "already in use"},
        {"another folder, its speech host on the same port", temp.path() / "third", "127.0.0.1:0",
         {"--speech-listen", "127.0.0.1:" + port}, "already in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"--state", c.state.string(), "--listen", c.listen, "--cloud-nodes", "2"};
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const Ended second = runToEnd(arguments, temp.path() / "second.log");
        EXPECT_EQ(second.status, 3) << second.said;
        EXPECT_NE(second.said.find(c.says), std::string::npos) << second.said;
        EXPECT_NE(second.said.find("nothing was changed"), std::string::npos) << second.said;
        EXPECT_TRUE(marksOf(state) == before);
        // A folder of its own must not even be created, which means the port clash has to be found
        // before the state folder is made.
        if (c.state != state) {
            EXPECT_FALSE(std::filesystem::exists(c.state)) << "it made " << c.state;
        }
        EXPECT_TRUE(accepts(first.port()));
        // Signal 0 delivers nothing and only checks that the process exists.
        EXPECT_EQ(::kill(first.pid(), 0), 0);
    }
    // The running stand's lock names it.
    std::ifstream lock(state / "stand.lock");
    // Reading with >> stops at white space, so a line end after the pid does not matter.
    std::string holder;
    lock >> holder;
    EXPECT_EQ(holder, std::to_string(first.pid()));
}

}  // namespace
}  // namespace qel::stand
