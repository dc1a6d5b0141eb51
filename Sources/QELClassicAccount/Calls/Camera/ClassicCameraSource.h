#pragma once

#include "QELClassicAccount/Calls/Video/ClassicVideoProfile.h"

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
