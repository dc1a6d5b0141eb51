/*
 * Turns frames into bytes and back, and finds and checks the socket they travel on. MeshAirReader
 * collects stream bytes, cuts them at the length prefixes and hands each body to decode, which
 * reverses encode.
 */
#include "QELClassicMessaging/Mesh/Radio/MeshAirWire.h"

#include <algorithm>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace qel {

namespace {

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t get32(ByteView in, std::size_t at) {
    return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) | (std::uint32_t{in[at + 2]} << 8) |
           std::uint32_t{in[at + 3]};
}

}  // namespace

// Must match MeshAirOp: an op added outside both ranges, such as 18, is refused by decode.
bool MeshAirWire::knownOp(std::uint8_t op) { return (op >= 1 && op <= 17) || (op >= 32 && op <= 49); }

Bytes MeshAirWire::encode(const MeshAirFrame& frame) {
    Bytes out;
    out.reserve(4 + header + frame.data.size());
    // The prefix does not count its own four bytes: 3 bytes of data give a length of 29 and 33
    // bytes in all.
    put32(out, static_cast<std::uint32_t>(header + frame.data.size()));
    out.push_back(static_cast<std::uint8_t>(frame.op));
    out.insert(out.end(), frame.endpoint.bytes.begin(), frame.endpoint.bytes.end());
    put32(out, static_cast<std::uint32_t>(frame.a));
    put32(out, static_cast<std::uint32_t>(frame.b));
    out.push_back(frame.flags);
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    return out;
}

MeshAirFrame MeshAirWire::decode(ByteView body) {
    // The size test comes first, so body[0] is never read from an empty body.
    if (body.size() < header || body.size() > header + maxData || !knownOp(body[0])) throw MeshAirWireError();
    MeshAirFrame frame;
    frame.op = static_cast<MeshAirOp>(body[0]);
    std::copy_n(body.begin() + 1, 16, frame.endpoint.bytes.begin());
    frame.a = static_cast<std::int32_t>(get32(body, 17));
    frame.b = static_cast<std::int32_t>(get32(body, 21));
    frame.flags = body[25];
    frame.data.assign(body.begin() + header, body.end());
    return frame;
}

std::string MeshAirWire::defaultSocket() {
    // A variable set to an empty string counts as unset.
    if (const char* path = std::getenv("QEL_AIR_SOCKET"); path != nullptr && path[0] != '\0') return path;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/qel-air.sock";
    }
    return {};
}

bool MeshAirWire::peerRunsAs(int fd, unsigned uid) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies these credentials, not the peer's own messages.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
    return peer.uid == uid;
}

std::vector<MeshAirFrame> MeshAirReader::push(ByteView bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<MeshAirFrame> frames;
    std::size_t at = 0;
    while (buffer_.size() - at >= 4) {
        const std::uint32_t length = get32(buffer_, at);
        // Checked before the body arrives, so a bad prefix fails at once instead of making the
        // buffer wait for up to 4 GiB.
        if (length < MeshAirWire::header || length > MeshAirWire::header + MeshAirWire::maxData) {
            throw MeshAirWireError();
        }
        // The partial frame stays for the next push: of 40 bytes starting with a 30-byte frame, 10
        // remain.
        if (buffer_.size() - at - 4 < length) break;
        frames.push_back(MeshAirWire::decode(ByteView(buffer_).subspan(at + 4, length)));
        at += 4 + length;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
}

}  // namespace qel
