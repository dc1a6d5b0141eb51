#pragma once

// Starts the qel-stand program for one test on an ephemeral loopback port
// with a fresh state directory, waits for its ready line and stops it. The
// program dies with the thread that started it, also when the test is
// killed before it could stop it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace qel::testing {

// How the child is set up before it becomes qel-stand: a lower descriptor
// limit, and a file for its log (else it shares the test's stderr).
struct StandChild {
    rlim_t openFiles = 0;
    std::filesystem::path log;
};

class StandProcess {
public:
    explicit StandProcess(std::vector<std::string> arguments, std::string host = "127.0.0.1",
                          std::filesystem::path state = {}, const StandChild& child = {}) {
        if (state.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "qel-stand-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            state_ = pattern;
            ownsState_ = true;
        } else {
            state_ = std::move(state);
        }
        std::vector<std::string> argv{QEL_STAND, "--state", state_.string(), "--listen", host + ":0", "--threads", "4"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Everything the child needs is made before the fork: between fork
        // and exec it may not allocate, since another thread of this process
        // may have held the allocator's lock when it was copied.
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Killed when the starting thread goes; a parent already gone
            // before the request took hold would not be noticed, so check.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
            if (child.openFiles > 0) {
                const rlimit limit{child.openFiles, child.openFiles};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
            }
            if (!child.log.empty()) {
                const int log = open(child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (log < 0 || dup2(log, STDERR_FILENO) < 0) _exit(126);
            }
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
        waitReady();
    }

    ~StandProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (output_ >= 0) close(output_);
        if (ownsState_) {
            std::error_code ec;
            std::filesystem::remove_all(state_, ec);
        }
    }
    StandProcess(const StandProcess&) = delete;
    StandProcess& operator=(const StandProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& state() const { return state_; }
    std::string caPEM() const { return read(state_ / "ca.pem"); }
    std::string pin() const {
        std::string text = read(state_ / "pin.txt");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

private:
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Reads the program's output until "ready HOST:PORT"; gives up after 20 s.
    void waitReady() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string seen;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw std::runtime_error("qel-stand did not get ready: " + seen);
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("qel-stand ended: " + seen);
            seen.append(buffer, static_cast<std::size_t>(n));
            const auto at = seen.find("\nready ");
            if (at == std::string::npos) continue;
            const auto end = seen.find('\n', at + 1);
            if (end == std::string::npos) continue;
            const std::string line = seen.substr(at + 7, end - at - 7);
            port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
            return;
        }
    }

    std::filesystem::path state_;
    bool ownsState_ = false;
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};

}  // namespace qel::testing
