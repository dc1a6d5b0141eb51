#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

// What opening one video device node tells this user.
struct ChatCameraNode {
    enum class State {
        absent,   // no such node, or it went away
        refused,  // the node is there, but this user may not open it
        opened,   // it opened; `capabilities` says what it does
    };
    State state = State::absent;
    // The node's own V4L2 capabilities (device_caps where the driver gives
    // them), read once it opened.
    unsigned capabilities = 0;
};

// The video device nodes /dev/video0 ... /dev/video63.
class ChatCameraNodes {
public:
    static constexpr int count = 64;
    virtual ~ChatCameraNodes() = default;
    virtual ChatCameraNode open(int index) = 0;
    static std::string path(int index);
    static std::shared_ptr<ChatCameraNodes> system();
};

// Where the camera is. The still camera and the camera choice ask the same
// question, so that a device one of them takes the other takes too.
struct ChatCameraLookup {
    // The first node that opens and captures single-planar video with
    // streaming, the only kind the camera source reads.
    std::optional<int> capture;
    // Whether some node this user may not open is there.
    bool refused = false;

    // A camera is there when one captures or one refuses: a device the user
    // may not open is a camera whose access is refused.
    bool present() const { return capture.has_value() || refused; }
};

class ChatCameraProbe {
public:
    explicit ChatCameraProbe(std::shared_ptr<ChatCameraNodes> nodes = ChatCameraNodes::system());
    ChatCameraLookup look() const;

private:
    const std::shared_ptr<ChatCameraNodes> nodes_;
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
    explicit V4L2CameraAccess(ChatCameraProbe probe = ChatCameraProbe());
    bool hasCamera() override;
    asio::awaitable<bool> requestVideo() override;

private:
    const ChatCameraProbe probe_;
};

}  // namespace qel
