/*
 * Opens Unix stream sockets for both ends of the medium and moves bytes over them without
 * blocking. The listen, connect and accept functions hand out raw descriptors, and the last two
 * first check which user the other process runs as. An AirStream then owns a descriptor: its
 * constructor makes it non-blocking and its destructor closes it. A failure in between only sets
 * failed_, which later reads and writes test.
 */
#include "AirSocket.h"

#include "QELClassicMessaging/Mesh/Radio/MeshAirWire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qel {

namespace {

sockaddr_un address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy below takes the terminating zero too, so with the 108-byte sun_path of Linux the
    // longest path is 107 bytes.
    if (path.empty() || path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

void nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A connection to whatever listens at `path`; −1 when nothing does.
int connectTo(const std::string& path) {
    const sockaddr_un addr = address(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

AirStream::AirStream(int fd) : fd_(fd), failed_(fd < 0) {
    if (fd_ >= 0) nonblocking(fd_);
}

AirStream::~AirStream() {
    if (fd_ >= 0) ::close(fd_);
}

void AirStream::write(const Bytes& bytes) {
    if (failed_) return;
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    flush();
    // Tested after the flush, so only bytes the kernel did not take count towards the limit.
    if (out_.size() > maxBuffered) close();
    if (failed_) out_.clear();
}

void AirStream::flush() {
    while (!failed_ && !out_.empty()) {
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out_.erase(out_.begin(), out_.begin() + n);
            continue;
        }
        // The socket buffer is full: the rest stays in out_, in order, for a later flush.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        close();
    }
}

Bytes AirStream::read() {
    Bytes in;
    while (!failed_) {
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            in.insert(in.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Zero means the peer closed its end. Bytes gathered before that are still returned, so a
        // caller handles them first and then asks open().
        close();
    }
    return in;
}

int airListen(const std::string& path) {
    const sockaddr_un addr = address(path);
    if (const int probe = connectTo(path); probe >= 0) {
        ::close(probe);
        throw std::runtime_error("another medium listens at " + path);
    }
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // bind creates the socket file under the umask, so 077 leaves nothing to group and others from
    // the start. The umask belongs to the whole process and is put back at once.
    const mode_t old = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen at " + path);
    }
    // Without this, airAccept would block in its loop once no connection waits.
    nonblocking(fd);
    return fd;
}

int airConnect(const std::string& path, unsigned owner) {
    const int fd = connectTo(path);
    if (fd < 0 || MeshAirWire::peerRunsAs(fd, owner)) return fd;
    ::close(fd);
    return -1;
}

int airAccept(int listener, unsigned owner) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        if (MeshAirWire::peerRunsAs(fd, owner)) return fd;
        ::close(fd);
    }
}

}  // namespace qel
