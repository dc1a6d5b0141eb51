// Pieces from the air: a sequence of length-prefixed pieces into the piece
// reader and into a peripheral link session. Properties: only link faults
// (and the key agreement's refusals) are thrown; a message the reader
// completes splits back to exactly the pieces that made it.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkFault.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkPieces.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkSession.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using qel::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qel::MeshLinkPieces reader;
    std::optional<qel::MeshLinkSession> session;
    try {
        session.emplace(false, 0x08, 512, 0);
    } catch (const qel::MeshPairError&) {
        return 0;
    }
    std::vector<Bytes> current;
    double now = 0;
    bool readerFailed = false;
    bool sessionFailed = false;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = (std::size_t{data[at]} << 8 | data[at + 1]) % 600;
        at += 2;
        const std::size_t take = std::min(length, size - at);
        const Bytes piece(data + at, data + at + take);
        at += take;
        now += 0.5;
        if (!readerFailed) {
            try {
                const bool starts = piece.size() >= 7 && piece[2] == 0 && piece[3] == 0;
                if (starts) current.clear();
                current.push_back(piece);
                if (const auto message = reader.receive(piece, now)) {
                    // The pieces since the last first piece made the message.
                    QEL_FUZZ_CHECK(!current.empty());
                    const Bytes& first = current.front();
                    const std::uint16_t lid = static_cast<std::uint16_t>(first[0] << 8 | first[1]);
                    const std::size_t chunk = current.size() == 1 ? 512 : first.size();
                    if (chunk >= 20) {
                        const auto again = qel::MeshLinkPieces::split(*message, lid, chunk);
                        QEL_FUZZ_CHECK(again == current);
                    }
                    current.clear();
                }
            } catch (const qel::MeshLinkFault& fault) {
                QEL_FUZZ_CHECK(fault.code() == qel::MeshLinkFault::Code::protocolViolation);
                readerFailed = true;
            }
        }
        if (!sessionFailed) {
            try {
                (void)session->receive(piece, now);
                (void)session->tick(now);
            } catch (const qel::MeshLinkFault&) {
                sessionFailed = true;
            } catch (const qel::MeshPairError&) {
                sessionFailed = true;
            }
        }
    }
    return 0;
}
