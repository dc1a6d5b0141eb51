#pragma once

#include "QELClassicAccount/Calls/Video/ClassicVideoProfile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The picture turn the call screen reports.
enum class ClassicCameraTurn { portrait, landscapeLeft, landscapeRight };
constexpr bool isLandscape(ClassicCameraTurn turn) { return turn != ClassicCameraTurn::portrait; }

// One opened camera: delivers pictures from its own thread to the handler
// given to start() until stop() returns.
class ClassicCameraSource {
public:
    using Handler = std::function<void(ClassicVideoImage picture)>;
    virtual ~ClassicCameraSource() = default;
    // False when the camera cannot start delivering.
    virtual bool start(Handler handler) = 0;
    // After it returns the handler is never called again.
    virtual void stop() = 0;
    virtual void setTurn(ClassicCameraTurn turn) = 0;
};

// The cameras of this machine.
class ClassicCameraSources {
public:
    virtual ~ClassicCameraSources() = default;
    // Whether this process may use a camera.
    virtual bool authorized() const = 0;
    // None when no camera can be opened.
    virtual std::unique_ptr<ClassicCameraSource> open(bool front, ClassicCameraTurn turn) = 0;
};

// Where pictures come from: a V4L2 device where one exists, else (or when
// `synthetic` asks) a moving test pattern with its frame number drawn in.
struct ClassicCameraSettings {
    bool synthetic = false;
    std::string frontDevice = "/dev/video0";
    std::string backDevice = "/dev/video2";
    int width = 1280;
    int height = 720;
};

std::shared_ptr<ClassicCameraSources> systemCameraSources(ClassicCameraSettings settings = {});

// Motion-JPEG frames as a camera sends them (many leave out the Huffman
// tables, which the decoder then takes as the standard ones), decoded to
// RGBA pictures. A frame that does not decode, or not at the stream's
// size, gives none.
class ClassicMotionJpeg {
public:
    ClassicMotionJpeg(int width, int height);
    ~ClassicMotionJpeg();
    ClassicMotionJpeg(const ClassicMotionJpeg&) = delete;
    ClassicMotionJpeg& operator=(const ClassicMotionJpeg&) = delete;

    std::optional<ClassicVideoImage> decode(const std::uint8_t* data, std::size_t size);

private:
    struct Codec;
    int width_;
    int height_;
    std::unique_ptr<Codec> codec_;
};

// The synthetic camera's pattern: diagonal bars that move with the frame
// number, under a band of 20 black or white cells: white, black, the 16 bits
// of the frame number (most significant first), white, black. The band
// survives scaling and lossy coding, so the number reads back.
namespace ClassicSyntheticCamera {
ClassicVideoImage draw(std::uint32_t frame, int width, int height);
// The frame number drawn in a picture of the same aspect, or none.
std::optional<std::uint16_t> read(const ClassicVideoImage& picture);
// A source that draws `fps` pictures a second on its own thread.
std::unique_ptr<ClassicCameraSource> source(int width, int height, int fps = 30);
}  // namespace ClassicSyntheticCamera

}  // namespace qel
