#pragma once

#include <asio/awaitable.hpp>

#include <memory>

namespace qel {

// Whether the device has a camera the photo path could shoot with.
class ChatCameraProbe {
public:
    virtual ~ChatCameraProbe() = default;
    virtual bool hasCamera() = 0;
};

// True when one of /dev/video0 ... /dev/video63 opens and says it captures
// video (single- or multi-planar).
class V4L2CameraProbe final : public ChatCameraProbe {
public:
    bool hasCamera() override;
};

// The camera choice's two questions: is there a camera at all, and may this
// program capture video from it. The answer comes back on the caller's
// executor.
class ChatCameraAccess {
public:
    virtual ~ChatCameraAccess() = default;
    virtual bool hasCamera() = 0;
    virtual asio::awaitable<bool> requestVideo() = 0;
};

// The system has no per-program camera permission: access is granted when
// a capture device opens for this user at the moment of asking (the device
// node's permissions decide), refused otherwise.
class V4L2CameraAccess final : public ChatCameraAccess {
public:
    explicit V4L2CameraAccess(std::shared_ptr<ChatCameraProbe> probe = std::make_shared<V4L2CameraProbe>());
    bool hasCamera() override;
    asio::awaitable<bool> requestVideo() override;

private:
    const std::shared_ptr<ChatCameraProbe> probe_;
};

}  // namespace qel
