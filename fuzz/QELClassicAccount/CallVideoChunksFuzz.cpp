// Camera and screen chunk packets through the packet layer and the frame
// assembler. The input is a script: sealing frames of the target's own,
// delivering (possibly damaged) sealed packets in any order, raw packets
// and feedback requests. Properties: every frame that comes out is exactly
// one the target sealed under that id, and the assemblers stay within their
// limits.
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"

#include <cstdlib>
#include <map>

namespace {

using namespace qel;

// Sender and receiver get the same three values and differ only in the last constructor argument,
// so what one seals the other can open. Fixed values also keep a failing input repeatable.
const Bytes callID(16, 0x51);
const Bytes callerShare(32, 0x52);
const Bytes calleeShare(32, 0x53);

void check(bool ok) {
    if (!ok) std::abort();
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    // Past the end this gives 0 and does not advance, so a script cut off inside an operation
    // still decodes, with zeros for the rest.
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>((byte() << 8) | byte()); }
};

// Content depends on id and offset, so swapped frames or fragments show up in the comparison. For
// id 2, byte 3 is 62 + 21 = 83; a fragment from offset 1157 begins 163 above the one from 0,
// modulo 256.
Bytes frameOf(std::uint32_t id, std::size_t size) {
    Bytes f(size);
    for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<std::uint8_t>(id * 31 + i * 7);
    return f;
}

void checkLimits(const ClassicVideoAssembler& a, std::size_t maxBytes, std::size_t maxFragments) {
    check(a.bufferedBytes() <= maxBytes);
    check(a.bufferedFragments() <= maxFragments);
    check(a.pendingFrames() <= ClassicVideoAssembler::window);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ClassicVideoPackets sender(callID, callerShare, calleeShare, true);
    ClassicVideoPackets receiver(callID, callerShare, calleeShare, false);
    ClassicScreenPackets screen(callID, callerShare, calleeShare, true);
    screen.assemble(true);
    const auto tag = video_chunk::callTag(callID);
    const auto screenOut = video_chunk::derive(callID, callerShare, calleeShare, "s2c", "video");

    std::map<std::uint32_t, Bytes> sealed;
    std::map<std::uint32_t, Bytes> shared;
    std::vector<Bytes> pool;
    std::uint64_t screenSeq = 0;
    std::uint32_t screenFrame = 0;
    double now = 0;
    Reader in{data, size};
    int steps = 0;
    // The count is raised before the comparison, so a script runs at most 1999 operations.
    while (in.more() && ++steps < 2000) {
        now += in.byte() / 1000.0;
        const std::uint8_t op = in.byte() % 6;
        if (op == 0) {
            const std::size_t length = 1 + in.word() % 3000;
            const int mtu = 200 + in.word() % 1001;
            const bool key = (in.byte() & 1) != 0;
            try {
                const std::uint32_t id = sender.reserveFrameID();
                const Bytes frame = frameOf(id, length);
                auto packets = sender.seal(frame, id, key, mtu, now);
                // Recorded only once sealing has succeeded: a refused frame has no entry, so its
                // id coming out of the receiver would fail the check.
                sealed[id] = frame;
                for (auto& p : packets) pool.push_back(std::move(p));
            } catch (const ClassicVideoPacketError&) {
            }
        } else if (op == 1 && !pool.empty()) {
            // A copy, since packets stay in the pool: the same one can be delivered again later,
            // and damage must not change the stored bytes.
            Bytes packet = pool[in.word() % pool.size()];
            const std::uint8_t damage = in.byte();
            // damage is odd here, so the xor always changes the chosen byte: 0x41 flips bits 0 and
            // 6, while 0x40 delivers the packet intact.
            if (damage & 1) packet[in.word() % packet.size()] ^= static_cast<std::uint8_t>(damage | 1);
            for (const auto& f : receiver.receive(packet, now, true)) {
                const auto it = sealed.find(f.frameID);
                check(it != sealed.end() && it->second == f.data);
            }
        } else if (op == 2) {
            const std::size_t length = in.word() % 1300;
            Bytes packet;
            for (std::size_t i = 0; i < length && in.more(); ++i) packet.push_back(in.byte());
            if (packet.size() >= 5) {
                packet[0] = 'Q';
                packet[1] = 'E';
                packet[2] = 1;
            }
            check(receiver.receive(packet, now, true).empty());
            check(screen.receive(packet, now).empty());
        } else if (op == 3) {
            const auto fb = receiver.feedback(now);
            for (const auto& m : fb.missing) {
                check(m.indexes.size() <= ClassicVideoAssembler::maxReportedIndexes);
                try {
                    // Resent packets go to the pool, not straight to the receiver, so the script
                    // decides whether they arrive. The catch sits inside the loop, so one refused
                    // frame does not stop the others.
                    for (auto& p : sender.retransmit(m.frameID, m.indexes, now)) pool.push_back(std::move(p));
                } catch (const ClassicVideoPacketError&) {
                }
            }
        } else if (op == 4) {
            // A screen frame of the peer's, delivered in a shuffled order.
            const std::size_t length = 1 + in.word() % 4000;
            const Bytes frame = frameOf(screenFrame + 1000, length);
            // Rounds up to whole fragments of 1157 bytes: length 1157 gives 1, 1158 gives 2, and
            // 4000 gives 4 with 529 bytes in the last.
            const int count = static_cast<int>((length + 1156) / 1157);
            shared[screenFrame] = frame;
            // The last fragment goes first while sequence numbers keep rising, across frames too.
            // The key flag is drawn per packet, so fragments of one frame may disagree on it.
            for (int i = count - 1; i >= 0; --i) {
                video_chunk::Header h;
                h.flags = (in.byte() & 1) ? video_chunk::flagKey : 0;
                h.sequence = screenSeq++;
                h.frameID = screenFrame;
                h.index = i;
                h.count = count;
                const std::size_t from = static_cast<std::size_t>(i) * 1157;
                const Bytes packet = video_chunk::seal(video_chunk::kindScreen, tag, screenOut, h,
                                                       ByteView(frame).subspan(from, std::min<std::size_t>(1157, length - from)));
                for (const auto& f : screen.receive(packet, now)) {
                    const auto it = shared.find(f.frameID);
                    check(it != shared.end() && it->second == f.data);
                }
            }
            // Skips up to two ids but never goes back, so no entry in shared is overwritten and
            // the receiving side also sees gaps.
            screenFrame += 1 + in.byte() % 3;
        } else if (op == 5) {
            receiver.stopReceiving();
        }
        // Checked after each operation, so an excess that a later one would clear is still caught.
        checkLimits(receiver.assembler(), ClassicVideoPackets::maxBufferedBytes, ClassicVideoPackets::maxFragments);
    }
    return 0;
}
