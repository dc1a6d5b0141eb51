#pragma once

#include "QELClassicAccount/Calls/Video/ClassicVideoNAL.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoProfile.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qel {

// The rules shared by the H.264 encoder and decoder of calls.
namespace ClassicH264Codec {

// An encoded frame in Annex-B form and whether it is a key frame.
struct Encoded {
    Bytes data;
    bool keyframe = false;
};

inline constexpr std::size_t maxFrameBytes = 524'288;

// Turns an encoder's length-prefixed sample into an Annex-B frame: only the
// slices are kept, each after 00 00 00 01; a key frame gets the SPS and PPS
// in front. None for a length field other than 4 bytes, a broken walk, more
// than 128 units, no slice, parameter sets outside 2..4,096 bytes or of the
// wrong type, or a result above 524,288 bytes.
std::optional<Encoded> annexB(ByteView sample, int nalLengthSize, ByteView sps, ByteView pps);

// The source rectangle that, scaled uniformly to cover dstW x dstH and
// centred, fills the target exactly; what lies outside is cut off.
struct Crop {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 0;
};
Crop coverCrop(int srcW, int srcH, int dstW, int dstH);

}  // namespace ClassicH264Codec

// One H.264 compressor at a fixed size, profile and rate: the platform
// layer under the call encoder, so that its logic runs against substitutes.
class ClassicH264Engine {
public:
    struct Output {
        Bytes sample;  // the frame's NAL units, each after its length
        bool keyframe = false;
    };
    virtual ~ClassicH264Engine() = default;
    // Encodes one 4:2:0 picture (planes Y, U, V with their strides); none
    // when no frame came out.
    virtual std::optional<Output> encode(const std::uint8_t* const planes[3], const int strides[3], bool forceKey,
                                         std::int64_t pts) = 0;
    // The SPS and PPS, without start codes or lengths.
    virtual ByteView sps() const = 0;
    virtual ByteView pps() const = 0;
    // The size of the length field in front of each unit of a sample.
    virtual int nalLengthSize() const = 0;
};

class ClassicH264EngineFactory {
public:
    enum class Level { high, main };
    virtual ~ClassicH264EngineFactory() = default;
    // None when no compressor can be made with these settings.
    virtual std::unique_ptr<ClassicH264Engine> make(Level level, int width, int height, int bitsPerSecond,
                                                    bool constantRate) = 0;
};

// libx264: zero latency, no B frames, a key frame at least every 120 frames
// (4 s at 30 fps), the VBV at the profile's rate (constant rate where asked),
// one thread.
std::shared_ptr<ClassicH264EngineFactory> x264EngineFactory();

// The camera's H.264 encoder: scales each picture to cover the profile's
// size, encodes at 30 fps without reordering, proves on its first frame that
// the stream is High or Main within the camera limits, and forces a key
// frame on request and at least every 4 s of presentation time. Not
// thread-safe; the owner calls it from one serial context.
class ClassicX264VideoEncoder {
public:
    using Finished = std::function<void(std::optional<Bytes> frame, bool keyframe)>;

    // None when no compressor can be made (High first unless mainOnly, then
    // Main; each with a constant rate first).
    static std::unique_ptr<ClassicX264VideoEncoder> make(
        ClassicVideoProfile profile, bool landscape, bool mainOnly,
        std::shared_ptr<ClassicH264EngineFactory> factory = x264EngineFactory());
    ~ClassicX264VideoEncoder();
    ClassicX264VideoEncoder(const ClassicX264VideoEncoder&) = delete;
    ClassicX264VideoEncoder& operator=(const ClassicX264VideoEncoder&) = delete;

    // Calls `finished` exactly once, before returning: with the Annex-B frame
    // and its key flag, or with none and false on any failure.
    void submit(const ClassicVideoImage& picture, double time, bool forceIDR, const Finished& finished);

    ClassicVideoProfile profile() const { return profile_; }
    bool landscape() const { return landscape_; }
    bool usingMain() const { return usingMain_; }
    bool proven() const { return proven_; }
    bool hasSession() const { return engine_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    ClassicX264VideoEncoder(ClassicVideoProfile profile, bool landscape,
                            std::shared_ptr<ClassicH264EngineFactory> factory);
    std::unique_ptr<ClassicH264Engine> makeSession(ClassicH264EngineFactory::Level level, bool tryConstantRate);
    bool scale(const ClassicVideoImage& picture);
    std::optional<ClassicH264Codec::Encoded> encode(bool key);

    ClassicVideoProfile profile_;
    bool landscape_;
    int width_;
    int height_;
    std::shared_ptr<ClassicH264EngineFactory> factory_;
    std::unique_ptr<ClassicH264Engine> engine_;
    bool usingMain_ = false;
    bool proven_ = false;
    double lastForcedIDR_ = -std::numeric_limits<double>::infinity();
    std::int64_t pts_ = 0;
    Bytes planes_;
    SwsContext* scaler_ = nullptr;
    int scalerW_ = 0;
    int scalerH_ = 0;
};

// What the viewers need of a decoder: one frame in, at most one picture out
// through `output` before it returns; and a reset to no session.
class ClassicVideoDecoding {
public:
    using Output = std::function<void(const ClassicVideoImage& picture)>;
    virtual ~ClassicVideoDecoding() = default;
    virtual bool decode(ByteView frame, bool key, const Output& output) = 0;
    virtual void reset() = 0;
};

// The H.264 decoder of the peer's camera or shared screen: only frames that
// pass the stream gate under its limits reach libavcodec; one decoding
// context per SPS/PPS pair; decoding is synchronous. Not thread-safe.
class ClassicAVCodecVideoDecoder final : public ClassicVideoDecoding {
public:
    explicit ClassicAVCodecVideoDecoder(ClassicVideoNAL::Limits limits);
    ~ClassicAVCodecVideoDecoder() override;
    ClassicAVCodecVideoDecoder(const ClassicAVCodecVideoDecoder&) = delete;
    ClassicAVCodecVideoDecoder& operator=(const ClassicAVCodecVideoDecoder&) = delete;

    // Decodes one Annex-B frame; calls `output` with the picture before it
    // returns and answers true when one was produced. A refused frame or a
    // failed decode drops the session, so decoding resumes at a key frame.
    bool decode(ByteView frame, bool key, const Output& output) override;
    // Forgets the session and its parameter sets.
    void reset() override;

    bool hasSession() const { return context_ != nullptr; }
    // How many sessions were configured over the decoder's life.
    std::uint64_t sessionsMade() const { return sessionsMade_; }
    const ClassicVideoNAL::Limits& limits() const { return limits_; }

private:
    bool configure(const ClassicVideoNAL& nal);

    ClassicVideoNAL::Limits limits_;
    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* converter_ = nullptr;
    Bytes parameters_;  // the SPS then the PPS of the current session
    std::int64_t frame_ = 0;
    std::uint64_t sessionsMade_ = 0;
    Bytes scratch_;
};

}  // namespace qel
