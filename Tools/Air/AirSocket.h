#pragma once

#include "QELWire/Bytes.h"

#include <string>

namespace qel {

// A Unix stream socket that buffers what the peer is not reading yet. Its
// writes never block; more than `maxBuffered` bytes waiting ends it.
class AirStream {
public:
    static constexpr std::size_t maxBuffered = 4 << 20;

    explicit AirStream(int fd);
    ~AirStream();
    AirStream(const AirStream&) = delete;
    AirStream& operator=(const AirStream&) = delete;

    int fd() const noexcept { return fd_; }
    // False once the peer left or a send failed; the descriptor itself is
    // closed only with the stream, so its number is not reused before the
    // owner has let go of it.
    bool open() const noexcept { return !failed_; }
    void write(const Bytes& bytes);
    // Sends what it can of the buffered bytes.
    void flush();
    bool pending() const noexcept { return !out_.empty(); }
    // What arrived; empty with the stream closed at the end.
    Bytes read();
    void close() { failed_ = true; }

private:
    int fd_;
    bool failed_ = false;
    Bytes out_;
};

// Listens at `path` (a stale socket file is replaced, a live one is not)
// with owner-only permissions; returns the descriptor or throws.
int airListen(const std::string& path);
// Connects to `path` when a process of user `owner` listens there; −1 when
// nothing does, or another user's process.
int airConnect(const std::string& path, unsigned owner);
// The next connection waiting on `listener` whose process runs as user
// `owner`; connections of other users are closed unanswered. −1 when none
// waits.
int airAccept(int listener, unsigned owner);

}  // namespace qel
