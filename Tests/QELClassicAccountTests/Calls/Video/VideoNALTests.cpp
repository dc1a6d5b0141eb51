/*
 * Builds small H.264 frames bit by bit and checks what the parser takes, refuses and returns.
 * BitWriter produces the payloads, spsUnit and slice turn them into units with a header byte, and
 * annexB joins units with start codes into the frame given to parse. The tables mostly change one
 * thing in an otherwise accepted input, so that a refusal points at that one rule. Many rows come
 * in pairs on both sides of a limit, and these need to move together when a limit changes.
 */
#include "QELClassicAccount/Calls/Video/ClassicVideoNAL.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using Limits = ClassicVideoNAL::Limits;

// Writes H.264 syntax elements bit by bit.
class BitWriter {
public:
    // Writes the lowest n bits of value, highest bit first. With n of 0 it writes nothing, which
    // ue relies on for the value 0.
    BitWriter& bits(std::uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) put(((value >> i) & 1) != 0);
        return *this;
    }
    // Unsigned Exp-Golomb: value + 1 in binary, preceded by one zero for each digit after its
    // leading 1. The value 4 becomes 5, binary 101, and is written as 00101; the value 0 is the
    // single bit 1.
    BitWriter& ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        bits(0, length);
        return bits(code, length + 1);
    }
    BitWriter& zeros(int n) { return bits(0, n); }
    // The stop bit and alignment, then emulation prevention.
    Bytes payload() {
        // The stop bit goes into a copy, so the writer itself is unchanged and can still be
        // extended.
        BitWriter copy = *this;
        copy.put(true);
        while (copy.count_ % 8 != 0) copy.put(false);
        Bytes out;
        int zeros = 0;
        for (std::uint8_t b : copy.bytes_) {
            // After two zero bytes a byte of 0 to 3 could be read as part of a start code, so a 3
            // goes in between: 00 00 01 becomes 00 00 03 01. The count of zeros restarts after the
            // inserted byte.
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }
    // The bits as written, without stop bit or emulation prevention; unused low bits of the last
    // byte are zero.
    Bytes raw() const { return bytes_; }

private:
    // Starts a new zero byte at every eighth bit and then sets bits from the top down. The bit
    // with count_ at 10 lands in the second byte as 0x20.
    void put(bool bit) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
        ++count_;
    }
    Bytes bytes_;
    // Counts bits, not bytes; bytes_ holds this number divided by 8 and rounded up.
    std::size_t count_ = 0;
};

// The values to write into a sequence parameter set. The defaults give an accepted High profile
// picture of 30 by 17 macroblocks, which is 480 by 272 pixels, so a test changes just the field it
// is about.
struct SPS {
    int profile = 100;
    int chroma = 1;
    int lumaDepth = 0;
    int chromaDepth = 0;
    bool scaling = false;
    int pocType = 0;
    int refs = 1;
    int width = 30;   // macroblocks
    int height = 17;
    int frameMBsOnly = 1;
    int spsID = 0;
    int frameNumBits = 0;    // log2_max_frame_num_minus4
    int orderCountBits = 2;  // log2_max_pic_order_cnt_lsb_minus4
    int orderCycle = 2;      // num_ref_frames_in_pic_order_cnt_cycle
    int scalingCode = 1;     // the code of the scaling list's first delta
};

// Writes the fields in the order the H.264 syntax demands. Each is read relative to the ones
// before it, so a field left out or moved shifts everything after it.
Bytes spsUnit(const SPS& s) {
    BitWriter w;
    w.bits(static_cast<std::uint64_t>(s.profile), 8).bits(0, 8).bits(31, 8).ue(static_cast<std::uint64_t>(s.spsID));
    // The chroma, bit depth and scaling fields exist in the stream only for profile 100 here.
    // Changing them together with another profile has no effect on the unit.
    if (s.profile == 100) {
        w.ue(static_cast<std::uint64_t>(s.chroma)).ue(static_cast<std::uint64_t>(s.lumaDepth));
        w.ue(static_cast<std::uint64_t>(s.chromaDepth)).bits(0, 1).bits(s.scaling ? 1 : 0, 1);
        if (s.scaling) {
            // The first list present with deltas +1 then 0 (nextScale stays
            // nonzero for all 16 entries); the other seven absent.
            w.bits(1, 1);
            for (int j = 0; j < 16; ++j) w.ue(j == 0 ? static_cast<std::uint64_t>(s.scalingCode) : 0);
            w.bits(0, 7);
        }
    }
    w.ue(static_cast<std::uint64_t>(s.frameNumBits)).ue(static_cast<std::uint64_t>(s.pocType));
    // Type 0 carries the size of the order count and type 1 a cycle of offsets. Types 2 and 3
    // write nothing more, so the type 3 row differs from the accepted type 2 row by the type
    // alone.
    if (s.pocType == 0) w.ue(static_cast<std::uint64_t>(s.orderCountBits));
    if (s.pocType == 1) {
        w.bits(0, 1).ue(0).ue(0).ue(static_cast<std::uint64_t>(s.orderCycle));
        for (int k = 0; k < s.orderCycle; ++k) w.ue(static_cast<std::uint64_t>(1 + 2 * (k % 2)));
    }
    w.ue(static_cast<std::uint64_t>(s.refs)).bits(0, 1);
    // Sizes are stored minus one, so 30 macroblocks are written as 29. A width or height of 0
    // can't be expressed.
    w.ue(static_cast<std::uint64_t>(s.width - 1)).ue(static_cast<std::uint64_t>(s.height - 1));
    w.bits(static_cast<std::uint64_t>(s.frameMBsOnly), 1).bits(1, 1).bits(0, 1).bits(0, 1);
    // The header byte, 0x60 with unit type 7, is added after payload has run, so emulation
    // prevention covers the body only.
    Bytes unit{0x67};
    const Bytes body = w.payload();
    unit.insert(unit.end(), body.begin(), body.end());
    return unit;
}

const Bytes pps{0x68, 0xce, 0x3c, 0x80};

// A slice: header byte (type 5 or 1), first_mb_in_slice, slice_type,
// pic_parameter_set_id, then some slice data.
Bytes slice(int nalType, int sliceType, int firstMB = 0, int ppsID = 0) {
    BitWriter w;
    w.ue(static_cast<std::uint64_t>(firstMB)).ue(static_cast<std::uint64_t>(sliceType));
    w.ue(static_cast<std::uint64_t>(ppsID)).bits(0x2a5, 10);
    // The unit type fills the low five bits: type 5 gives 0x65 and type 1 gives 0x61.
    Bytes unit{static_cast<std::uint8_t>(0x60 | nalType)};
    const Bytes body = w.payload();
    unit.insert(unit.end(), body.begin(), body.end());
    return unit;
}
Bytes idrSlice(int firstMB = 0) { return slice(5, 7, firstMB); }
Bytes pSlice() { return slice(1, 5); }

// Puts a start code before every unit, the first included. An empty unit therefore yields two
// start codes in a row, which the table uses.
Bytes annexB(const std::vector<Bytes>& units, const Bytes& startCode = {0, 0, 0, 1}) {
    Bytes out;
    for (const auto& u : units) {
        out.insert(out.end(), startCode.begin(), startCode.end());
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// The expected form of a sample: each unit after its size in four bytes, highest first, not
// counting those four. A unit of 300 bytes starts with 00 00 01 2c.
Bytes lengthPrefixed(const std::vector<Bytes>& units) {
    Bytes out;
    for (const auto& u : units) {
        const auto n = u.size();
        out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

TEST(VideoNAL, KeyFrameSplitsIntoParameterSetsAndALengthPrefixedSample) {
    const Bytes sps = spsUnit({});
    const Bytes a = idrSlice(0);
    // The picture has 30 * 17 = 510 macroblocks, so the second slice starts halfway through it.
    const Bytes b = idrSlice(255);
    const auto nal = ClassicVideoNAL::parse(annexB({sps, pps, a, b}), true, Limits::camera());
    ASSERT_TRUE(nal.has_value());
    EXPECT_TRUE(nal->idr);
    EXPECT_EQ(nal->sps, sps);
    EXPECT_EQ(nal->pps, pps);
    EXPECT_EQ(nal->sample, lengthPrefixed({a, b}));
    EXPECT_EQ(nal->widthMBs, 30);
    EXPECT_EQ(nal->heightMBs, 17);

    // Three-byte start codes go in, yet the sample still has four-byte lengths. A delta frame
    // brings no parameter sets, so sps stays empty.
    const auto delta = ClassicVideoNAL::parse(annexB({pSlice()}, {0, 0, 1}), false, Limits::camera());
    ASSERT_TRUE(delta.has_value());
    EXPECT_FALSE(delta->sps.has_value());
    EXPECT_EQ(delta->sample, lengthPrefixed({pSlice()}));
}

// One row of the frame table: keyframe is what the caller claims about the frame, which may
// contradict its bytes, and accepted says whether parse returns a result.
struct FrameCase {
    const char* name;
    Bytes frame;
    bool keyframe;
    bool accepted;
};

TEST(VideoNAL, FrameStructureTable) {
    const Bytes sps = spsUnit({});
    const Bytes key = annexB({sps, pps, idrSlice()});
    Bytes trailingZeros = key;
    trailingZeros.insert(trailingZeros.end(), {0, 0, 0});
    Bytes endsInStartCode = key;
    endsInStartCode.insert(endsInStartCode.end(), {0, 0, 1});
    Bytes otherOpening = key;
    // The extra byte goes in front of the first start code, so the frame no longer opens with one.
    otherOpening.insert(otherOpening.begin(), 0x09);
    Bytes mixedStartCodes = annexB({sps}, {0, 0, 1});
    const Bytes rest = annexB({pps, idrSlice()}, {0, 0, 0, 1});
    mixedStartCodes.insert(mixedStartCodes.end(), rest.begin(), rest.end());
    Bytes shortStart{0, 1};
    const Bytes p = pSlice();
    shortStart.insert(shortStart.end(), p.begin(), p.end());
    // 127 skipped units and one slice make 128, the most a frame may have. The delimiter added to
    // tooMany makes 129, so skipped units count too.
    std::vector<Bytes> many(127, Bytes{0x06, 0x05, 0x01, 0x00, 0x80});
    many.push_back(pSlice());
    std::vector<Bytes> tooMany = many;
    tooMany.insert(tooMany.begin(), Bytes{0x09, 0x10});
    // This is the header of a P slice, 0x61, with the top bit set as well.
    const Bytes forbidden{0xe1, 0x88};
    // Parameter sets grown by bytes nobody reads, to the whole unit's size.
    auto grown = [](Bytes unit, std::size_t size) {
        // Keeps the unit's own bytes and pads with 0xff, which can't form a start code or an
        // emulation sequence. The size includes the header byte.
        unit.resize(size, 0xff);
        return unit;
    };

    // The two macroblock rows use 80 * 45 = 3,600 although the parameter set describes only 510
    // macroblocks. Macroblock 3,599 passes, so the bound comes from the camera limits and not from
    // the picture in the frame.
    const FrameCase cases[] = {
        {"key frame", key, true, true},
        {"key frame said to be delta", key, false, false},
        {"delta said to be key", annexB({pSlice()}), true, false},
        {"trailing zeros dropped", trailingZeros, true, true},
        {"three-byte and four-byte start codes", mixedStartCodes, true, true},
        {"ends in a start code", endsInStartCode, true, false},
        {"opens with another byte", otherOpening, true, false},
        {"two-byte prefix is no start code", shortStart, false, false},
        {"back to back start codes", annexB({sps, pps, Bytes{}, idrSlice()}), true, false},
        {"delta frame with an SPS", annexB({sps, pSlice()}), false, false},
        {"key frame without PPS", annexB({sps, idrSlice()}), true, false},
        {"key frame without SPS", annexB({pps, idrSlice()}), true, false},
        {"mixed slice kinds", annexB({sps, pps, idrSlice(), slice(1, 7)}), true, false},
        {"SEI and delimiter skipped", annexB({Bytes{0x09, 0x10}, Bytes{0x06, 0x05, 0x01, 0x00, 0x80}, pSlice()}),
         false, true},
        {"filler skipped", annexB({pSlice(), Bytes{0x0c, 0xff, 0xff, 0x80}}), false, true},
        {"type 2", annexB({Bytes{0x62, 0x80}, pSlice()}), false, false},
        {"type 14", annexB({Bytes{0x6e, 0x80}, pSlice()}), false, false},
        {"type 20", annexB({Bytes{0x74, 0x80}, pSlice()}), false, false},
        {"forbidden bit", annexB({forbidden}), false, false},
        {"SPS after a slice", annexB({pps, idrSlice(), sps}), true, false},
        {"second SPS", annexB({sps, sps, pps, idrSlice()}), true, false},
        {"second PPS", annexB({sps, pps, pps, idrSlice()}), true, false},
        {"one-byte PPS", annexB({sps, Bytes{0x68}, idrSlice()}), true, false},
        {"SPS of 4,096 bytes", annexB({grown(sps, 4096), pps, idrSlice()}), true, true},
        {"SPS of 4,097 bytes", annexB({grown(sps, 4097), pps, idrSlice()}), true, false},
        {"PPS of 4,096 bytes", annexB({sps, grown(pps, 4096), idrSlice()}), true, true},
        {"PPS of 4,097 bytes", annexB({sps, grown(pps, 4097), idrSlice()}), true, false},
        {"one-byte slice", annexB({Bytes{0x41}}), false, false},
        {"no slice", annexB({Bytes{0x09, 0x10}}), false, false},
        {"B slice", annexB({slice(1, 1)}), false, false},
        {"B slice (6)", annexB({slice(1, 6)}), false, false},
        {"P slice 0", annexB({slice(1, 0)}), false, true},
        {"P slice in an IDR frame", annexB({sps, pps, slice(5, 5)}), true, false},
        {"SP slice", annexB({slice(1, 3)}), false, false},
        {"slice type 10", annexB({slice(1, 10)}), false, false},
        {"first macroblock outside the picture", annexB({sps, pps, idrSlice(80 * 45)}), true, false},
        {"last macroblock of the picture", annexB({sps, pps, idrSlice(80 * 45 - 1)}), true, true},
        {"picture parameter set 255", annexB({slice(1, 5, 0, 255)}), false, true},
        {"picture parameter set 256", annexB({slice(1, 5, 0, 256)}), false, false},
        {"128 units", annexB(many), false, true},
        {"129 units", annexB(tooMany), false, false},
        {"empty", Bytes{}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicVideoNAL::parse(c.frame, c.keyframe, Limits::camera()).has_value(), c.accepted);
    }
}

TEST(VideoNAL, SequenceParameterSetTable) {
    struct Case {
        const char* name;
        SPS sps;
        Limits limits;
        bool accepted;
    };
    // Returns a default SPS after applying the given change, so each row states only how it
    // differs from an accepted one.
    auto with = [](auto change) {
        SPS s;
        change(s);
        return s;
    };
    // The size rows limit more than one measure. For the screen, 240 * 135 = 32,400 macroblocks
    // pass with 5 reference frames and fail with 6, while 241 by 100 is smaller in area and has
    // one reference but fails on width. For the camera, 80 by 45 passes both ways round.
    const Case cases[] = {
        {"high 4:2:0 8-bit", SPS{}, Limits::camera(), true},
        {"main", with([](SPS& s) { s.profile = 77; }), Limits::camera(), true},
        {"baseline", with([](SPS& s) { s.profile = 66; }), Limits::camera(), true},
        {"profile 88", with([](SPS& s) { s.profile = 88; }), Limits::camera(), false},
        {"4:4:4", with([](SPS& s) { s.chroma = 3; }), Limits::camera(), false},
        {"10-bit luma", with([](SPS& s) { s.lumaDepth = 2; }), Limits::camera(), false},
        {"10-bit chroma", with([](SPS& s) { s.chromaDepth = 2; }), Limits::camera(), false},
        {"interlaced", with([](SPS& s) { s.frameMBsOnly = 0; }), Limits::camera(), false},
        {"scaling matrix", with([](SPS& s) { s.scaling = true; }), Limits::camera(), true},
        {"picture order type 1", with([](SPS& s) { s.pocType = 1; }), Limits::camera(), true},
        {"picture order type 2", with([](SPS& s) { s.pocType = 2; }), Limits::camera(), true},
        {"picture order type 3", with([](SPS& s) { s.pocType = 3; }), Limits::camera(), false},
        {"17 reference frames", with([](SPS& s) { s.refs = 17; }), Limits::camera(), false},
        {"16 reference frames", with([](SPS& s) { s.refs = 16; }), Limits::camera(), true},
        {"set id 31", with([](SPS& s) { s.spsID = 31; }), Limits::camera(), true},
        {"set id 32", with([](SPS& s) { s.spsID = 32; }), Limits::camera(), false},
        {"frame number of 16 bits", with([](SPS& s) { s.frameNumBits = 12; }), Limits::camera(), true},
        {"frame number of 17 bits", with([](SPS& s) { s.frameNumBits = 13; }), Limits::camera(), false},
        {"order count of 16 bits", with([](SPS& s) { s.orderCountBits = 12; }), Limits::camera(), true},
        {"order count of 17 bits", with([](SPS& s) { s.orderCountBits = 13; }), Limits::camera(), false},
        {"order cycle of 255", with([](SPS& s) { s.pocType = 1; s.orderCycle = 255; }), Limits::camera(), true},
        {"order cycle of 256", with([](SPS& s) { s.pocType = 1; s.orderCycle = 256; }), Limits::camera(), false},
        {"scaling delta code 255", with([](SPS& s) { s.scaling = true; s.scalingCode = 255; }), Limits::camera(),
         true},
        {"scaling delta code 256", with([](SPS& s) { s.scaling = true; s.scalingCode = 256; }), Limits::camera(),
         false},
        {"720p", with([](SPS& s) { s.width = 80; s.height = 45; }), Limits::camera(), true},
        {"720p portrait", with([](SPS& s) { s.width = 45; s.height = 80; }), Limits::camera(), true},
        {"1080p camera", with([](SPS& s) { s.width = 120; s.height = 68; }), Limits::camera(), false},
        {"1080p screen, 16 refs", with([](SPS& s) { s.width = 120; s.height = 68; s.refs = 16; }), Limits::screen(),
         true},
        {"2160p screen, 5 refs", with([](SPS& s) { s.width = 240; s.height = 135; s.refs = 5; }), Limits::screen(),
         true},
        {"2160p screen, 6 refs", with([](SPS& s) { s.width = 240; s.height = 135; s.refs = 6; }), Limits::screen(),
         false},
        {"wider than 2160p", with([](SPS& s) { s.width = 241; s.height = 100; s.refs = 1; }), Limits::screen(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes unit = spsUnit(c.sps);
        // boundedSPS takes the unit without its header byte, hence subspan(1). The same unit is
        // then sent through parse in a full key frame, and both must give the same answer.
        EXPECT_EQ(ClassicVideoNAL::boundedSPS(ByteView(unit).subspan(1), c.limits).has_value(), c.accepted);
        const bool whole = ClassicVideoNAL::parse(annexB({unit, pps, idrSlice()}), true, c.limits).has_value();
        EXPECT_EQ(whole, c.accepted);
    }
}

TEST(VideoNAL, ParameterSetEmulationPreventionIsStrict) {
    const Bytes sps = spsUnit({});
    // Drops the header byte but keeps any emulation bytes. The additions below follow the last
    // field, so the strict check has to cover the whole unit and not just the part whose fields
    // are read.
    Bytes rbsp(sps.begin() + 1, sps.end());
    Bytes badFollow = rbsp;
    badFollow.insert(badFollow.end(), {0, 0, 3, 4});
    Bytes endsInThree = rbsp;
    endsInThree.insert(endsInThree.end(), {0, 0, 3});
    Bytes fine = rbsp;
    fine.insert(fine.end(), {0, 0, 3, 1});
    EXPECT_FALSE(ClassicVideoNAL::boundedSPS(badFollow, Limits::camera()).has_value());
    EXPECT_FALSE(ClassicVideoNAL::boundedSPS(endsInThree, Limits::camera()).has_value());
    EXPECT_TRUE(ClassicVideoNAL::boundedSPS(fine, Limits::camera()).has_value());
    // A slice header is read leniently: the same bytes there pass.
    Bytes sliceBytes = slice(1, 5);
    sliceBytes.insert(sliceBytes.end(), {0, 0, 3, 4});
    // The false marks a frame that is not a key frame, as the P slice needs.
    EXPECT_TRUE(ClassicVideoNAL::allowedSlice(ByteView(sliceBytes).subspan(1), false, Limits::camera()));
}

TEST(VideoNAL, ExpGolombTakesTwentyFourLeadingZerosAndNoMore) {
    struct Case {
        const char* name;
        int zeros;
        bool read;
    } cases[] = {{"none", 0, true}, {"24", 24, true}, {"25", 25, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        // The n zeros, a 1 and n more zeros encode 2^n - 1, which is 16,777,215 for 24. The eight
        // ones at the end keep data available, so 25 zeros fail by the rule and not by running out
        // of bits.
        w.zeros(c.zeros).bits(1, 1).bits(0, c.zeros).bits(0xff, 8);
        const Bytes raw = w.raw();
        ClassicVideoNAL::Bits bits(raw);
        const auto value = bits.ue();
        EXPECT_EQ(value.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(*value, (std::int64_t{1} << c.zeros) - 1);
        } else {
            // A refused read must leave the position where it was.
            EXPECT_EQ(bits.position(), 0u);
        }
    }
    // The bits are 1010 0000: reading three gives 101, which is 5. Five remain, so a read of six
    // fails and the position stays at 3; reading zero bits gives 0 and moves nothing.
    const Bytes two{0xa0};
    ClassicVideoNAL::Bits bits(two);
    EXPECT_EQ(bits.read(0), 0);
    EXPECT_EQ(bits.read(3), 5);
    EXPECT_FALSE(bits.read(6).has_value());
    EXPECT_EQ(bits.position(), 3u);
}

TEST(VideoNAL, FrameSizeIsBoundedByTheLimits) {
    Bytes big = annexB({spsUnit({}), pps, idrSlice()});
    Bytes filler{0x0c};
    // Sized so that big, the four-byte start code added by annexB and this filler make exactly
    // 524,288 bytes. The filler is skipped as a unit but still counts toward the frame size, and
    // one more byte is too many for the camera but not for the screen.
    filler.resize(524'288 - big.size() - 4, 0xff);
    Bytes exact = big;
    const Bytes tail = annexB({filler});
    exact.insert(exact.end(), tail.begin(), tail.end());
    ASSERT_EQ(exact.size(), 524'288u);
    EXPECT_TRUE(ClassicVideoNAL::parse(exact, true, Limits::camera()).has_value());
    exact.push_back(0xff);
    EXPECT_FALSE(ClassicVideoNAL::parse(exact, true, Limits::camera()).has_value());
    EXPECT_TRUE(ClassicVideoNAL::parse(exact, true, Limits::screen()).has_value());
}

}  // namespace
}  // namespace qel
