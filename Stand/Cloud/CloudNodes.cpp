/*
 * Runs the storage nodes as child processes and talks to each over a pair of pipes, one JSON line
 * at a time. start() spawns them, takes their keys from the first line each writes and builds the
 * registry from these. After that ask() sends a numbered request and reads through line() until
 * the matching answer comes or time runs out. Both block the caller and share unread bytes and the
 * request counter without a lock, so calls must not overlap.
 */
#include "Cloud/CloudNodes.h"

#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace qel::stand {
namespace {

using nlohmann::json;

// Written beside and renamed into place, so a reader never sees half a file.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    const auto temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    std::filesystem::rename(temporary, path);
}

// A pipe can take fewer bytes than offered: if 4 of 10 go out, the next write starts at byte 4
// with 6 left. False can mean that a part was already sent.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CloudNodes::CloudNodes(std::filesystem::path program, std::filesystem::path state, int count, double answerWait)
    : program_(std::move(program)), state_(std::move(state)), count_(count), answerWait_(answerWait) {}

CloudNodes::~CloudNodes() {
    for (Node& node : nodes_) {
        if (node.in >= 0) ::close(node.in);
        if (node.out >= 0) ::close(node.out);
        // The guard matters because -1, the field's initial value, would make kill() signal every
        // process it may. waitpid() has no time limit: it blocks until the child has ended, and
        // reaps it.
        if (node.pid > 0) {
            ::kill(node.pid, SIGTERM);
            ::waitpid(node.pid, nullptr, 0);
        }
    }
}

void CloudNodes::start() {
    const std::filesystem::path folder = state_ / "cloud-nodes";
    std::filesystem::create_directories(folder);
    std::vector<CloudNodeRegistry::Entry> entries;
    const auto from = static_cast<std::int64_t>(std::time(nullptr)) - 86400;
    for (int i = 0; i < count_; ++i) {
        Node node;
        node.name = std::string("node-") + static_cast<char>('a' + i);
        node.placement = i % 2 == 0 ? "east" : "west";
        node.state = folder / node.name;
        int toNode[2];
        int fromNode[2];
        // Close-on-exec keeps the stand's pipe ends out of the children. A later node that
        // inherited the write end of an earlier one's input would keep that node from seeing its
        // input end.
        if (::pipe2(toNode, O_CLOEXEC) != 0 || ::pipe2(fromNode, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes for a cloud node");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toNode[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromNode[1], 1);
        const std::string program = program_.string();
        const std::string state = node.state.string();
        std::vector<std::string> arguments{program,  "--cloud-node", node.name, "--placement",
                                           node.placement, "--state", state};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&node.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toNode[0]);
        ::close(fromNode[1]);
        // With the child's ends closed above, the stand holds no writer of the node's output, so
        // line() can see end of file when the node dies.
        node.in = toNode[1];
        node.out = fromNode[0];
        if (spawned != 0) throw std::runtime_error("cannot start cloud node " + node.name);
        nodes_.push_back(std::move(node));
    }
    // A second pass, so the nodes can make their keys side by side while the stand waits for one
    // after another. They are already in nodes_, so after a throw here the destructor still stops
    // them.
    for (Node& node : nodes_) {
        // Making the keys on a first start takes a moment.
        const std::optional<std::string> hello = line(node, 30);
        const json keys = hello ? json::parse(*hello, nullptr, false) : json();
        // No line gives a null value and bad JSON a discarded one; neither is an object, so both
        // end here.
        if (!keys.is_object() || keys.value("node", "") != node.name)
            throw std::runtime_error("cloud node " + node.name + " did not start");
        entries.push_back({node.name, node.placement, "Node " + node.name.substr(5), Base64::decode(keys.value("spki", "")),
                           Base64::decode(keys.value("mldsa", "")), from, 4102444800});
    }
    const Bytes document = CloudNodeRegistry::document(entries);
    writeFile(state_ / "cloud-nodes.json", std::string(document.begin(), document.end()));
    writeFile(state_ / "cloud-nodes.sha256", Hex::encode(WireHash::sha256(document)) + "\n");
}

std::optional<json> CloudNodes::ask(const std::string& name, json request) {
    for (Node& node : nodes_) {
        if (node.name != name) continue;
        // Counting starts at 1, so an answer without a number, read as 0 below, never matches.
        const std::int64_t n = ++next_;
        request["n"] = n;
        if (node.in < 0 || !writeAll(node.in, request.dump() + "\n")) return std::nullopt;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(answerWait_);
        // The time left is worked out anew for each line, so stale answers don't lengthen the
        // wait. If request 7 timed out and its answer comes while 8 is waiting, the line is read,
        // fails the comparison and the loop goes on.
        for (;;) {
            const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            const std::optional<std::string> text = line(node, left);
            if (!text) return std::nullopt;
            json reply = json::parse(*text, nullptr, false);
            // A late answer to an earlier request is dropped.
            if (reply.is_object() && reply.value("n", std::int64_t{0}) == n) return reply;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CloudNodes::line(Node& node, double wait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    for (;;) {
        // One read can bring several lines; those behind the first newline stay in pending and are
        // served before the pipe is polled again.
        if (const auto end = node.pending.find('\n'); end != std::string::npos) {
            std::string out = node.pending.substr(0, end);
            node.pending.erase(0, end + 1);
            return out;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || node.out < 0) return std::nullopt;
        pollfd p{node.out, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::read(node.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The node is gone.
            ::close(node.out);
            // Keeps later calls from polling a closed descriptor, and the destructor from closing
            // it twice.
            node.out = -1;
            return std::nullopt;
        }
        node.pending.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace qel::stand
