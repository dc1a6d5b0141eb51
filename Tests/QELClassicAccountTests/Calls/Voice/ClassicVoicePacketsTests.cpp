/*
 * Checks the sealed voice packet of a call from both of its sides: layout, keys, replay window,
 * number ranges and refusals. A caller and a callee built from the same call ID and shares
 * exchange packets, and the tests read the header bytes by offset. CallKeySchedule derives the
 * keys a second time, outside the class, to check them. Both sides carry state, the sender its
 * next number and the receiver the numbers it has seen, so the order of seal and open calls in a
 * test is part of what it checks.
 */
#include "../CallKeySchedule.h"
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace qel {
namespace {

using Code = ClassicVoiceError::Code;

// The bytes count up from start and wrap at 256, so filled(32, 40) is 40 to 71 and filled(32, 90)
// is 90 to 121. The two shares have no byte in common, which makes a swap visible.
Bytes filled(std::size_t n, std::uint8_t start) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
    return out;
}

// Both sides take the shares in the same order, the caller's first. The last argument alone tells
// which side an object is.
struct Pair {
    ClassicVoicePackets caller{filled(16, 1), filled(32, 40), filled(32, 90), true};
    ClassicVoicePackets callee{filled(16, 1), filled(32, 40), filled(32, 90), false};
};

// An exception of another type passes through and fails the test. When nothing is thrown the
// failure is recorded here, and the code returned is one no test expects, so the comparison fails
// too.
Code codeOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ClassicVoiceError& e) {
        return e.code();
    }
    ADD_FAILURE() << "nothing thrown";
    return Code::audio;
}

TEST(ClassicVoicePackets, TheTwoSidesOpenEachOthersPacketsButNotTheirOwn) {
    Pair p;
    const Bytes frame = filled(640, 7);
    const Bytes sealed = p.caller.seal(frame);
    // 18 bytes of header (4 of marks and flag, 8 of tag, 6 of sequence), 640 of frame and 16 of
    // authentication make 674.
    ASSERT_EQ(sealed.size(), 674u);
    EXPECT_EQ(sealed[0], 'Z');
    EXPECT_EQ(sealed[3], 0);
    auto opened = p.callee.open(sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->sequence, 0u);
    EXPECT_EQ(opened->frame, frame);
    EXPECT_FALSE(p.caller.open(p.caller.seal(frame))) << "a side's own packet opened";
    // Each direction numbers its own packets.
    auto back = p.caller.open(p.callee.seal(frame));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequence, 0u);
}

// The keys the other phone derives from the two shares, caller's first:
// the caller's audio opens under the caller's direction, and a packet the
// callee seals opens at the caller only under the callee's direction.
TEST(ClassicVoicePackets, TheKeysAreThoseThePeerDerivesFromTheShares) {
    const Bytes callID = filled(16, 1);
    const Bytes callerShare = filled(32, 40);
    const Bytes calleeShare = filled(32, 90);
    const testing::CallKeySchedule schedule(callID, callerShare, calleeShare);
    ClassicVoicePackets caller(callID, callerShare, calleeShare, true);
    const Bytes frame = filled(640, 5);
    const Bytes packet = caller.seal(frame);
    ASSERT_EQ(packet.size(), 674u);
    EXPECT_EQ(Bytes(packet.begin() + 4, packet.begin() + 12), schedule.tag());
    EXPECT_EQ(schedule.open(schedule.direction("yelto-call-audio-1|c2s"), packet, 18, 12), frame);

    // Builds a packet by hand so that only the key label varies. The sequence is six bytes, high
    // byte first, so the trailing 7 reads as 7.
    auto sealedByCallee = [&](const std::string& label) {
        Bytes header = {'Z', 'C', 1, 0};
        const Bytes tag = schedule.tag();
        header.insert(header.end(), tag.begin(), tag.end());
        header.insert(header.end(), {0, 0, 0, 0, 0, 7});  // sequence
        return schedule.seal(schedule.direction(label), header, 12, frame);
    };
    // These refused packets carry sequence 7, as does the good one below, so the test also shows
    // that a failed open does not mark its number as seen.
    for (const char* wrong : {"yelto-call-audio-1|c2s", "yelto-screen-1|s2c|camera"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(caller.open(sealedByCallee(wrong)).has_value());
    }
    const auto opened = caller.open(sealedByCallee("yelto-call-audio-1|s2c"));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->sequence, 7u);
    EXPECT_EQ(opened->frame, frame);
}

TEST(ClassicVoicePackets, AnEmptyFrameIsThirtyFourBytesWithTheFlag) {
    Pair p;
    const Bytes sealed = p.caller.seal({});
    ASSERT_EQ(sealed.size(), 34u);
    EXPECT_EQ(sealed[3], 1);
    auto opened = p.callee.open(sealed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->frame.empty());
    // A frame is 640 bytes or none. The empty one above took number 0 and this refused one takes
    // none, so 1 is still next.
    EXPECT_EQ(codeOf([&] { p.caller.seal(Bytes(639)); }), Code::invalidFrame);
    EXPECT_EQ(p.caller.next(), 1u) << "a refused frame used up a number";
}

TEST(ClassicVoicePackets, EveryChangedByteAndEveryRepeatIsRefused) {
    Pair p;
    const Bytes sealed = p.caller.seal(filled(640, 3));
    // The offsets touch each part: marks and flag (0, 2, 3), both ends of the tag (4, 11), both
    // ends of the sequence (12, 17), then the first, a middle and the last of the sealed bytes
    // (18, 400, 673).
    for (std::size_t at : {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{11},
                           std::size_t{12}, std::size_t{17}, std::size_t{18}, std::size_t{400}, std::size_t{673}}) {
        SCOPED_TRACE(at);
        Bytes bad = sealed;
        bad[at] ^= 0x01;
        EXPECT_FALSE(p.callee.open(bad));
    }
    Bytes longer = sealed;
    longer.push_back(0);
    EXPECT_FALSE(p.callee.open(longer));
    // The unchanged packet must still open after all those refusals. With byte 12 flipped it had
    // claimed sequence 2 to the power 40, so a window that moved before authentication would now
    // find number 0 too old.
    EXPECT_TRUE(p.callee.open(sealed));
    EXPECT_FALSE(p.callee.open(sealed)) << "a repeat opened";
}

TEST(ClassicVoicePackets, TheReplayWindowHoldsSixtyFourPackets) {
    Pair p;
    // Seal sequences 0..1100 once; feed the callee in a chosen order.
    std::vector<Bytes> sealed;
    // The caller starts at 0 and seals in order, so an index into the vector is also the packet's
    // sequence.
    for (int i = 0; i <= 1100; ++i) sealed.push_back(p.caller.seal({}));
    struct Step {
        std::uint64_t sequence;
        bool admitted;
    };
    // With 100 the highest seen, 37 is 63 behind and still fits, while 36 is 64 behind and does
    // not. After 200 the same edge falls at 136, and 150 passes once.
    const Step steps[] = {
        {100, true}, {37, true},  {36, false}, {37, false}, {200, true}, {150, true},
        {150, false}, {136, false}, {10, false}, {1000, true}, {950, true}, {950, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sequence);
        EXPECT_EQ(p.callee.open(sealed[s.sequence]).has_value(), s.admitted);
    }
    // A jump of 64 or more forgets the window.
    Pair q;
    std::vector<Bytes> more;
    for (int i = 0; i <= 1000; ++i) more.push_back(q.caller.seal({}));
    // Going from 10 to 1000 passes all 64 places, so no old mark may carry over: 950, only 50
    // behind, must count as unseen.
    EXPECT_TRUE(q.callee.open(more[10]));
    EXPECT_TRUE(q.callee.open(more[1000]));
    EXPECT_TRUE(q.callee.open(more[950]));
}

TEST(ClassicVoicePackets, ProofPacketsAreTheirOwnNumbers) {
    Pair p;
    constexpr std::uint64_t base = ClassicVoicePackets::proofBase;
    constexpr std::uint64_t answers = ClassicVoicePackets::responseBase;
    EXPECT_EQ(codeOf([&] { p.caller.sealProof(base + 1); }), Code::invalidFrame) << "scheme off";
    p.caller.setRetry();
    p.callee.setRetry();
    EXPECT_EQ(codeOf([&] { p.caller.sealProof(base); }), Code::invalidFrame);
    // Challenge numbers must rise but may skip: after base + 6, both base + 5 and a second base +
    // 6 are refused, while base + 9 passes.
    const Bytes challenge = p.caller.sealProof(base + 6);
    EXPECT_EQ(codeOf([&] { p.caller.sealProof(base + 5); }), Code::invalidFrame);
    EXPECT_EQ(codeOf([&] { p.caller.sealProof(base + 6); }), Code::invalidFrame);
    p.caller.sealProof(base + 9);
    // Answers count apart from challenges.
    const Bytes answer = p.caller.sealProof(answers + 1);
    EXPECT_EQ(codeOf([&] { p.caller.sealProof(answers); }), Code::invalidFrame);
    EXPECT_EQ(p.caller.next(), 0u) << "proofs used audio numbers";

    // Audio and proofs have separate ways in, and each refuses the other's packets. The refusal
    // here does not spoil the challenge, which authenticates on the next line.
    EXPECT_FALSE(p.callee.open(challenge)) << "a proof opened as audio";
    EXPECT_EQ(p.callee.authenticatedProof(challenge), base + 6);
    EXPECT_EQ(p.callee.authenticatedProof(answer), answers + 1);
    EXPECT_EQ(p.callee.authenticatedProof(p.caller.seal(Bytes(640, 0))), std::nullopt);
    Bytes bad = challenge;
    // Byte 30 lies beyond the 18-byte header, so the number still reads the same and
    // authentication has to refuse the packet.
    bad[30] ^= 1;
    EXPECT_EQ(p.callee.authenticatedProof(bad), std::nullopt);
    EXPECT_EQ(p.caller.authenticatedProof(challenge), std::nullopt) << "own proof authenticated";
}

TEST(ClassicVoicePackets, TheCounterEndsWhereTheSchemeSaysItDoes) {
    Pair p;
    // The last number is itself usable. Sealing it moves the counter to sequenceMax + 1, where
    // seal throws and leaves the counter as it is.
    p.caller.setNextForTesting(ClassicVoicePackets::sequenceMax);
    EXPECT_EQ(p.caller.seal({}).size(), 34u);
    EXPECT_EQ(codeOf([&] { p.caller.seal({}); }), Code::sequenceExhausted);
    EXPECT_EQ(p.caller.next(), ClassicVoicePackets::sequenceMax + 1) << "the counter moved";

    Pair q;
    // With proofs enabled, audio has to stop at proofBase - 1, or its numbers would run into those
    // of the challenges.
    q.caller.setRetry();
    q.caller.setNextForTesting(ClassicVoicePackets::proofBase - 1);
    q.caller.seal({});
    EXPECT_EQ(codeOf([&] { q.caller.seal({}); }), Code::sequenceExhausted);
}

TEST(ClassicVoicePackets, SequenceReadsOnlyWellFormedPackets) {
    Pair p;
    for (int i = 0; i < 5; ++i) p.caller.seal({});
    const Bytes sealed = p.caller.seal(filled(640, 1));
    // The five empty frames took 0 to 4. The call is made on the class, with no keys at hand, so a
    // number read this way is not yet authenticated.
    EXPECT_EQ(ClassicVoicePackets::sequence(sealed), 5u);
    for (std::size_t n : {std::size_t{33}, std::size_t{35}, std::size_t{675}}) {
        EXPECT_EQ(ClassicVoicePackets::sequence(Bytes(n, 'Z')), std::nullopt) << n;
    }
    Bytes wrong = sealed;
    wrong[0] = 'Y';
    EXPECT_EQ(ClassicVoicePackets::sequence(wrong), std::nullopt);
}

TEST(ClassicVoicePackets, WrongSizedInputsAreRefused) {
    // Each case puts a single length off by one from the 16-byte call ID and the 32-byte shares,
    // and the constructor itself must throw.
    EXPECT_EQ(codeOf([] { ClassicVoicePackets(filled(15, 0), filled(32, 0), filled(32, 0), true); }),
              Code::invalidFrame);
    EXPECT_EQ(codeOf([] { ClassicVoicePackets(filled(16, 0), filled(31, 0), filled(32, 0), true); }),
              Code::invalidFrame);
    EXPECT_EQ(codeOf([] { ClassicVoicePackets(filled(16, 0), filled(32, 0), filled(33, 0), false); }),
              Code::invalidFrame);
}

}  // namespace
}  // namespace qel
