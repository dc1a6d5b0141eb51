#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qel {

// One link message (1 to 8,192 bytes) travels as numbered pieces of at most
// `chunk` bytes: u16 lid, u16 index, u16 count, then chunk − 6 bytes of the
// message (the last piece the rest). The reader puts messages together again
// and counts refused pieces; the tenth within 60 s fails the link with
// protocolViolation.
class MeshLinkPieces {
public:
    static constexpr std::size_t maxMessage = 8192;

    // Throws MeshLinkFault protocolViolation for an empty or too long
    // message or a chunk outside 20 to 512.
    static std::vector<Bytes> split(ByteView message, std::uint16_t lid, std::size_t chunk);

    // The completed message when `piece` was its last.
    std::optional<Bytes> receive(ByteView piece, double now);
    // Gives up a message idle for 10 s, without a strike.
    void expire(double now);

    double last() const noexcept { return last_; }
    bool assembling() const noexcept { return lid_.has_value(); }
    std::size_t strikes() const noexcept { return strikes_.size(); }

private:
    std::optional<Bytes> take(ByteView payload, std::uint16_t index, std::uint16_t count, std::uint16_t lid,
                              double now);
    void drop(std::optional<std::uint16_t> broken, double now);

    std::optional<std::uint16_t> lid_;
    std::optional<std::uint16_t> broken_;
    std::uint16_t count_ = 0;
    std::uint16_t next_ = 0;
    std::size_t width_ = 0;
    Bytes value_;
    double last_ = 0;
    std::deque<double> strikes_;
};

}  // namespace qel
