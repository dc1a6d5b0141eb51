/*
 * Runs real x264 encoding and libavcodec decoding on drawn pictures, and checks the helpers for
 * sizes, cropping and Annex B packing against literal values. picture() draws the input, submit()
 * and stream() collect what the encoder hands to its callback, and the decoder tests feed those
 * frames back in. Substitute engine factories misstate the profile or make no engine at all, which
 * reaches the fallback and failure paths. Results are read right after each call, so the tests
 * depend on callbacks running before submit or decode returns.
 */
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"

#include <gtest/gtest.h>

#include <map>

namespace qel {
namespace {

using Level = ClassicH264EngineFactory::Level;

// Left half red, right half blue, with a grey square that moves with `step`.
ClassicVideoImage picture(int width, int height, int step = 0) {
    // Four bytes per pixel, R, G, B, A. The cast comes first so that the product is computed in
    // size_t and not in int.
    ClassicVideoImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            // A 32 by 32 square in rows 8 to 39 that moves four pixels a step: at step 3 it covers
            // columns 12 to 43. The movement makes successive frames differ.
            const bool square = x >= step * 4 && x < step * 4 + 32 && y >= 8 && y < 40;
            p[0] = square ? 128 : (x < width / 2 ? 230 : 20);
            p[1] = square ? 128 : 20;
            p[2] = square ? 128 : (x < width / 2 ? 20 : 230);
            p[3] = 255;
        }
    }
    return image;
}

// `calls` tells a callback that delivered no frame from one that never ran.
struct Result {
    std::optional<Bytes> frame;
    bool key = false;
    int calls = 0;
};

Result submit(ClassicX264VideoEncoder& encoder, const ClassicVideoImage& image, double time, bool force = false) {
    Result r;
    // The lambda writes to a local by reference, so it must not be kept and called after submit
    // returns.
    encoder.submit(image, time, force, [&](std::optional<Bytes> frame, bool key) {
        r.frame = std::move(frame);
        r.key = key;
        ++r.calls;
    });
    return r;
}

// Reads the profile from the SPS in a key frame: byte 0 is the NAL header and byte 1 is
// profile_idc, where 100 is High, 77 Main and 66 Baseline. Gives -1 when the frame does not parse
// or has no SPS.
int profileIDC(const Bytes& keyFrame) {
    const auto nal = ClassicVideoNAL::parse(keyFrame, true, ClassicVideoNAL::Limits::camera());
    return nal && nal->sps ? (*nal->sps)[1] : -1;
}

TEST(H264Sizes, ProfilesAndOrientation) {
    EXPECT_EQ(videoSize(ClassicVideoProfile::high, false), (std::pair{404, 720}));
    EXPECT_EQ(videoSize(ClassicVideoProfile::low, true), (std::pair{360, 202}));
    EXPECT_EQ(videoSize(ClassicVideoProfile::standard, true), (std::pair{480, 270}));
    EXPECT_EQ(videoProfileNamed("720p30"), ClassicVideoProfile::high);
    EXPECT_FALSE(videoProfileNamed("1080p30").has_value());

    // Both sides ask for the same scale, 480 / 1280 = 270 / 720 = 0.375, so nothing is cut off.
    const auto same = ClassicH264Codec::coverCrop(1280, 720, 480, 270);
    EXPECT_DOUBLE_EQ(same.scale, 0.375);
    EXPECT_EQ(same.width, 1280);
    EXPECT_EQ(same.height, 720);
    // The larger ratio wins, so the target is covered: 480 / 720 is 2/3, while 270 / 1280 is only
    // about 0.21. At 2/3 the target shows 720 by 405 source pixels, centred vertically at (1280 -
    // 405) / 2 = 437 in integer division.
    const auto portrait = ClassicH264Codec::coverCrop(720, 1280, 480, 270);
    EXPECT_NEAR(portrait.scale, 2.0 / 3.0, 1e-12);
    EXPECT_EQ(portrait.width, 720);
    EXPECT_EQ(portrait.height, 405);
    EXPECT_EQ(portrait.x, 0);
    EXPECT_EQ(portrait.y, (1280 - 405) / 2);
}

TEST(H264AnnexB, KeepsSlicesAndPutsParameterSetsBeforeAKeyFrame) {
    const Bytes sps{0x67, 0x64, 0x00, 0x1f};
    const Bytes pps{0x68, 0xee};
    // Each unit carries a four-byte length, which the output replaces with the start code 0, 0, 0,
    // 1. The low five bits of the first byte give the type: 0x65 is 5, a key slice, and 0x06 is 6,
    // SEI.
    const Bytes sample{0, 0, 0, 3, 0x06, 0x05, 0x80,  // SEI: dropped
                       0, 0, 0, 3, 0x65, 0x88, 0x84};
    const auto key = ClassicH264Codec::annexB(sample, 4, sps, pps);
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->keyframe);
    EXPECT_EQ(key->data, (Bytes{0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1f, 0, 0, 0, 1, 0x68, 0xee, 0, 0, 0, 1, 0x65, 0x88,
                                0x84}));
    const Bytes delta{0, 0, 0, 2, 0x41, 0x9a};
    // 0x41 has type 1, an ordinary slice, so empty parameter sets are accepted and none are
    // written.
    const auto p = ClassicH264Codec::annexB(delta, 4, {}, {});
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->keyframe);
    EXPECT_EQ(p->data, (Bytes{0, 0, 0, 1, 0x41, 0x9a}));

    // Each row spoils one thing, and the whole sample is then refused, not repaired. After the
    // zero length a valid slice still follows, the length of 9 has only two bytes behind it, and
    // the three bytes left over cannot hold another length.
    struct Case {
        const char* name;
        Bytes sample;
        int lengthSize;
        Bytes sps;
    } refused[] = {
        {"two-byte lengths", sample, 2, sps},
        {"zero length", Bytes{0, 0, 0, 0, 0x65, 0, 0, 0, 1, 0x65}, 4, sps},
        {"length past the end", Bytes{0, 0, 0, 9, 0x65, 0x88}, 4, sps},
        {"bytes left over", Bytes{0, 0, 0, 2, 0x41, 0x9a, 0, 0, 0}, 4, sps},
        {"no slice", Bytes{0, 0, 0, 2, 0x06, 0x80}, 4, sps},
        {"SPS above 4,096 bytes", sample, 4, [] {
             // One byte above the limit, with the correct type in the first byte, so that only the
             // size can cause the refusal.
             Bytes big(4097, 0x11);
             big[0] = 0x67;
             return big;
         }()},
        {"SPS of the wrong type", sample, 4, Bytes{0x68, 0x64}},
        {"one-byte SPS", sample, 4, Bytes{0x67}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ClassicH264Codec::annexB(c.sample, c.lengthSize, c.sps, pps).has_value());
    }
}

TEST(H264Encoder, ProvesHighOnRealOutputAndForcesKeyFramesEveryFourSeconds) {
    auto encoder = ClassicX264VideoEncoder::make(ClassicVideoProfile::standard, true, false);
    ASSERT_NE(encoder, nullptr);
    EXPECT_FALSE(encoder->usingMain());
    const auto first = submit(*encoder, picture(1280, 720, 0), 10.0);
    ASSERT_EQ(first.calls, 1);
    ASSERT_TRUE(first.frame.has_value());
    EXPECT_TRUE(first.key);
    EXPECT_TRUE(encoder->proven());
    EXPECT_EQ(profileIDC(*first.frame), 100);

    // 3.9 seconds after the key frame at 10.0 is too early for another; 14.0 is exactly four
    // seconds and gives one. The frame at 14.1 is a key frame only because it was asked for.
    const auto early = submit(*encoder, picture(1280, 720, 1), 13.9);
    ASSERT_TRUE(early.frame.has_value());
    EXPECT_FALSE(early.key);
    EXPECT_TRUE(ClassicVideoNAL::parse(*early.frame, false, ClassicVideoNAL::Limits::camera()).has_value());
    const auto due = submit(*encoder, picture(1280, 720, 2), 14.0);
    ASSERT_TRUE(due.frame.has_value());
    EXPECT_TRUE(due.key);
    const auto asked = submit(*encoder, picture(1280, 720, 3), 14.1, true);
    EXPECT_TRUE(asked.key);

    auto main = ClassicX264VideoEncoder::make(ClassicVideoProfile::low, false, true);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->usingMain());
    const auto m = submit(*main, picture(640, 360), 0);
    ASSERT_TRUE(m.frame.has_value());
    EXPECT_EQ(profileIDC(*m.frame), 77);
    // A 2 by 2 RGBA picture needs 16 bytes. With only 3 the encoder delivers no frame.
    EXPECT_FALSE(submit(*main, ClassicVideoImage{2, 2, Bytes(3)}, 0.1).frame.has_value());
}

// Real libx264 engines whose SPS is rewritten to claim a profile.
class ProfileLie final : public ClassicH264Engine {
public:
    ProfileLie(std::unique_ptr<ClassicH264Engine> inner, std::uint8_t profile) : inner_(std::move(inner)) {
        // Copied so that the profile byte can be changed. The encoded slices still come from the
        // inner engine untouched, so only the claim in the SPS is false.
        sps_.assign(inner_->sps().begin(), inner_->sps().end());
        sps_[1] = profile;
    }
    std::optional<Output> encode(const std::uint8_t* const planes[3], const int strides[3], bool key,
                                 std::int64_t pts) override {
        return inner_->encode(planes, strides, key, pts);
    }
    ByteView sps() const override { return sps_; }
    ByteView pps() const override { return inner_->pps(); }
    int nalLengthSize() const override { return inner_->nalLengthSize(); }

private:
    std::unique_ptr<ClassicH264Engine> inner_;
    Bytes sps_;
};

class LyingFactory final : public ClassicH264EngineFactory {
public:
    // The profile to claim for a level; a level without an entry gets its engine unwrapped.
    std::map<Level, std::uint8_t> claims;
    // Counts requests by level and `constant`, including those that yield no engine, so that tests
    // can see which attempts were made and how often.
    std::map<std::pair<Level, bool>, int> made;
    std::unique_ptr<ClassicH264Engine> make(Level level, int w, int h, int rate, bool constant) override {
        ++made[{level, constant}];
        // A Main stream has the Baseline layout, so profile 66 still parses.
        auto inner = x264EngineFactory()->make(Level::main, w, h, rate, constant);
        if (!inner) return nullptr;
        const auto claim = claims.find(level);
        if (claim == claims.end()) return inner;
        return std::make_unique<ProfileLie>(std::move(inner), claim->second);
    }
};

TEST(H264Encoder, ProvingFrameOfTheWrongProfileFallsBackToMainOnce) {
    auto factory = std::make_shared<LyingFactory>();
    factory->claims[Level::high] = 66;
    auto encoder = ClassicX264VideoEncoder::make(ClassicVideoProfile::low, true, false, factory);
    ASSERT_NE(encoder, nullptr);
    const auto r = submit(*encoder, picture(640, 360), 0);
    ASSERT_TRUE(r.frame.has_value());
    EXPECT_TRUE(encoder->usingMain());
    // One High engine with `constant` set, then one Main engine without it. The fallback happens
    // inside a single submit, which still delivers a frame. A pair that was never requested reads
    // as zero, because operator[] inserts it.
    EXPECT_EQ((factory->made[std::pair{Level::high, true}]), 1);
    EXPECT_EQ((factory->made[std::pair{Level::main, false}]), 1);
    EXPECT_EQ((factory->made[std::pair{Level::main, true}]), 0);

    auto liar = std::make_shared<LyingFactory>();
    liar->claims[Level::high] = 66;
    liar->claims[Level::main] = 66;
    auto failing = ClassicX264VideoEncoder::make(ClassicVideoProfile::low, true, false, liar);
    ASSERT_NE(failing, nullptr);
    // Once Main has failed its proof as well, every submit still calls back once, but with no
    // frame. Neither a forced key frame nor a time past the four-second interval makes it try
    // another engine, so the Main count stays at 1.
    for (double t : {0.0, 0.1, 5.0}) {
        SCOPED_TRACE(t);
        const auto f = submit(*failing, picture(640, 360), t, true);
        EXPECT_EQ(f.calls, 1);
        EXPECT_FALSE(f.frame.has_value());
        EXPECT_FALSE(f.key);
    }
    EXPECT_FALSE(failing->hasSession());
    EXPECT_EQ((liar->made[std::pair{Level::main, false}]), 1);
}

class NoEngines final : public ClassicH264EngineFactory {
public:
    std::unique_ptr<ClassicH264Engine> make(Level, int, int, int, bool) override { return nullptr; }
};

// A factory that returns null makes the encoder's own make return null, so the caller learns of it
// before submitting anything.
TEST(H264Encoder, NoCompressorGivesNoEncoder) {
    EXPECT_EQ(ClassicX264VideoEncoder::make(ClassicVideoProfile::low, true, false, std::make_shared<NoEngines>()),
              nullptr);
}

std::vector<ClassicH264Codec::Encoded> stream(ClassicVideoProfile profile, int frames) {
    auto encoder = ClassicX264VideoEncoder::make(profile, true, false);
    std::vector<ClassicH264Codec::Encoded> out;
    for (int i = 0; i < frames; ++i) {
        // Frames are 1/30 second apart and none is forced, so a short stream has its key frame
        // first and ordinary frames after it.
        encoder->submit(picture(640, 360, i), i / 30.0, false, [&](std::optional<Bytes> f, bool key) {
            // Missing frames are skipped, not stored as empty, so callers have to check the size
            // before they index.
            if (f) out.push_back({std::move(*f), key});
        });
    }
    return out;
}

TEST(H264Decoder, SessionPerParameterSetPairAndPicturesOut) {
    const auto low = stream(ClassicVideoProfile::low, 3);
    const auto standard = stream(ClassicVideoProfile::standard, 1);
    ASSERT_EQ(low.size(), 3u);
    ASSERT_TRUE(low[0].keyframe);
    ASSERT_FALSE(low[1].keyframe);

    ClassicAVCodecVideoDecoder decoder(ClassicVideoNAL::Limits::camera());
    int pictures = 0;
    ClassicVideoImage last;
    auto out = [&](const ClassicVideoImage& image) {
        ++pictures;
        last = image;
    };
    // An ordinary frame carries no parameter sets, so a decoder without a session has to refuse it
    // and creates none.
    EXPECT_FALSE(decoder.decode(low[1].data, false, out));
    EXPECT_FALSE(decoder.hasSession());
    EXPECT_EQ(pictures, 0);

    EXPECT_TRUE(decoder.decode(low[0].data, true, out));
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(last.width, 360);
    EXPECT_EQ(last.height, 202);
    // Left red, right blue survive the round trip.
    const auto at = [&](int x, int y) { return &last.rgba[(static_cast<std::size_t>(y) * last.width + x) * 4]; };
    // Both points lie well away from the middle at column 180 and below the square, which ends
    // near row 22 after scaling. The limits are loose (230 has to stay above 150, 20 below 100)
    // because the coding is lossy.
    EXPECT_GT(at(60, 150)[0], 150);
    EXPECT_LT(at(60, 150)[2], 100);
    EXPECT_GT(at(300, 150)[2], 150);
    EXPECT_TRUE(decoder.decode(low[1].data, false, out));
    EXPECT_EQ(decoder.sessionsMade(), 1u);
    // The same parameter sets again, so the session is kept even though a new key frame arrives.
    EXPECT_TRUE(decoder.decode(low[0].data, true, out));
    EXPECT_EQ(decoder.sessionsMade(), 1u);

    EXPECT_TRUE(decoder.decode(standard[0].data, true, out));
    EXPECT_EQ(decoder.sessionsMade(), 2u);
    EXPECT_EQ(last.width, 480);

    // The sender's key flag must agree with the frame.
    EXPECT_FALSE(decoder.decode(low[0].data, false, out));
    EXPECT_FALSE(decoder.hasSession());
    EXPECT_FALSE(decoder.decode(low[2].data, false, out));
    // Two from the first key frame and its successor, one from the repeated key frame and one from
    // the 480-wide stream; the refused calls add none.
    EXPECT_EQ(pictures, 4);
}

TEST(H264Decoder, RefusesA1088LineKeyFrameAndDropsTheSession) {
    auto big = x264EngineFactory()->make(Level::main, 1920, 1088, 4'000'000, false);
    ASSERT_NE(big, nullptr);
    // Planar 4:2:0: 1920 * 1088 bytes of luma, then two chroma planes of 960 * 544 each, which is
    // 3/2 of the luma size in total.
    Bytes planes(1920 * 1088 * 3 / 2, 100);
    const std::uint8_t* const p[3] = {planes.data(), planes.data() + 1920 * 1088,
                                      planes.data() + 1920 * 1088 + 960 * 544};
    const int strides[3] = {1920, 960, 960};
    const auto out = big->encode(p, strides, true, 0);
    ASSERT_TRUE(out.has_value());
    const auto frame = ClassicH264Codec::annexB(out->sample, 4, big->sps(), big->pps());
    ASSERT_TRUE(frame.has_value());

    ClassicAVCodecVideoDecoder camera(ClassicVideoNAL::Limits::camera());
    const auto low = stream(ClassicVideoProfile::low, 1);
    // Gives the decoder a session first; otherwise its absence after the refusal would prove
    // nothing.
    ASSERT_TRUE(camera.decode(low[0].data, true, [](const ClassicVideoImage&) {}));
    EXPECT_FALSE(camera.decode(frame->data, true, [](const ClassicVideoImage&) {}));
    EXPECT_FALSE(camera.hasSession());

    ClassicAVCodecVideoDecoder screen(ClassicVideoNAL::Limits::screen());
    int width = 0;
    // The same bytes decode under the screen limits, so it was the camera limits that refused them
    // and not a malformed frame.
    EXPECT_TRUE(screen.decode(frame->data, true, [&](const ClassicVideoImage& image) { width = image.width; }));
    EXPECT_EQ(width, 1920);
}

}  // namespace
}  // namespace qel
