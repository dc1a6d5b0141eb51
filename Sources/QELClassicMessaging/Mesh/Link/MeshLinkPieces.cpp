/*
 * Cuts a link message into numbered pieces and rebuilds arriving ones, one message at a time and
 * strictly in order. Index 0 starts a message and fixes its lid, count and piece width; later
 * pieces must agree with these or the partial message is dropped and a strike counted. Timeouts
 * and strikes use the caller's clock, in seconds, so successive calls need times that do not go
 * back.
 */
#include "QELClassicMessaging/Mesh/Link/MeshLinkPieces.h"

#include "QELClassicMessaging/Mesh/Link/MeshLinkFault.h"

namespace qel {

const char* MeshLinkFault::what() const noexcept {
    switch (code_) {
    case Code::protocolViolation: return "mesh link: protocol violation";
    case Code::incompatible: return "mesh link: incompatible";
    case Code::authentication: return "mesh link: authentication";
    case Code::expired: return "mesh link: expired";
    case Code::congested: return "mesh link: congested";
    }
    return "mesh link";
}

std::vector<Bytes> MeshLinkPieces::split(ByteView message, std::uint16_t lid, std::size_t chunk) {
    if (chunk < 20 || chunk > 512 || message.empty() || message.size() > maxMessage) {
        throw MeshLinkFault(MeshLinkFault::Code::protocolViolation);
    }
    const std::size_t width = chunk - 6;
    // Rounds up: 30 bytes at chunk 20 give width 14 and pieces of 14, 14 and 2 bytes.
    const std::size_t count = (message.size() + width - 1) / width;
    std::vector<Bytes> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = i * width;
        const std::size_t to = std::min(message.size(), from + width);
        Bytes piece{static_cast<std::uint8_t>(lid >> 8), static_cast<std::uint8_t>(lid),
                    static_cast<std::uint8_t>(i >> 8),   static_cast<std::uint8_t>(i),
                    static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        piece.insert(piece.end(), message.begin() + static_cast<std::ptrdiff_t>(from),
                     message.begin() + static_cast<std::ptrdiff_t>(to));
        out.push_back(std::move(piece));
    }
    return out;
}

void MeshLinkPieces::expire(double now) {
    if (lid_ && now - last_ >= 10) {
        // Remembering the lid lets late pieces of the abandoned message be ignored without a
        // strike.
        broken_ = lid_;
        lid_.reset();
        value_.clear();
    }
}

void MeshLinkPieces::drop(std::optional<std::uint16_t> broken, double now) {
    broken_ = broken;
    lid_.reset();
    value_.clear();
    while (!strikes_.empty() && strikes_.front() <= now - 60) strikes_.pop_front();
    // Counted before this strike is added, so nine recent ones make this the tenth.
    const bool tooMany = strikes_.size() >= 9;
    strikes_.push_back(now);
    if (tooMany) throw MeshLinkFault(MeshLinkFault::Code::protocolViolation);
}

std::optional<Bytes> MeshLinkPieces::receive(ByteView piece, double now) {
    expire(now);
    if (piece.size() < 7 || piece.size() > 512) {
        drop(std::nullopt, now);
        return std::nullopt;
    }
    const auto lid = static_cast<std::uint16_t>((piece[0] << 8) | piece[1]);
    const auto index = static_cast<std::uint16_t>((piece[2] << 8) | piece[3]);
    const auto count = static_cast<std::uint16_t>((piece[4] << 8) | piece[5]);
    const ByteView payload = piece.subspan(6);
    if (index >= count) {
        drop(std::nullopt, now);
        return std::nullopt;
    }
    if (index == 0) {
        // A new start costs the unfinished message a strike, yet the new one still begins unless
        // that strike throws.
        if (lid_) drop(lid_, now);
        // All pieces but the last are full and the last holds at least one byte, so the full ones
        // must stay below 8,192. At width 14, count 586 passes (8,190) and 587 is refused (8,204).
        if (count != 1 && (payload.size() < 14 || payload.size() * (count - 1u) >= maxMessage)) {
            drop(lid, now);
            return std::nullopt;
        }
        lid_ = lid;
        count_ = count;
        next_ = 0;
        width_ = payload.size();
        value_.clear();
        return take(payload, index, count, lid, now);
    }
    if (!lid_) {
        // One lost piece thus costs one strike, not another for every piece that follows it.
        if (broken_ && *broken_ == lid) return std::nullopt;
        drop(lid, now);
        return std::nullopt;
    }
    if (*lid_ != lid) {
        drop(lid, now);
        return std::nullopt;
    }
    return take(payload, index, count, lid, now);
}

std::optional<Bytes> MeshLinkPieces::take(ByteView payload, std::uint16_t index, std::uint16_t count,
                                          std::uint16_t lid, double now) {
    const bool lastPiece = index + 1u == count;
    if (index != next_ || count != count_ || payload.size() > width_ || (!lastPiece && payload.size() != width_) ||
        value_.size() + payload.size() > maxMessage) {
        drop(lid, now);
        return std::nullopt;
    }
    value_.insert(value_.end(), payload.begin(), payload.end());
    ++next_;
    last_ = now;
    if (!lastPiece) return std::nullopt;
    // The lid is not put in broken_, so a repeated later piece of a finished message normally
    // earns a strike.
    lid_.reset();
    Bytes out = std::move(value_);
    value_.clear();
    return out;
}

}  // namespace qel
