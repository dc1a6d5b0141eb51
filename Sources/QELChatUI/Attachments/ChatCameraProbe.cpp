/*
 * Finds a camera by opening the video nodes in index order and reading what each one can do. The
 * system nodes sit behind ChatCameraNodes, so the scan in look() works with whatever
 * implementation it is handed. No result is kept: hasCamera and requestVideo each scan again, so a
 * changed permission shows in the next answer.
 */
#include "QELChatUI/Attachments/ChatCameraProbe.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qel {
namespace {

class SystemNodes final : public ChatCameraNodes {
public:
    ChatCameraNode open(int index) override {
        const std::string node = path(index);
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const bool refused = errno == EACCES || errno == EPERM;
            return {refused ? ChatCameraNode::State::refused : ChatCameraNode::State::absent, 0};
        }
        v4l2_capability capability{};
        // The descriptor is closed before the answer is judged, so a failed query leaks nothing.
        const bool asked = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        ::close(fd);
        // Zero capabilities fail the mask test in look(), so such a node counts neither as a
        // camera nor as refused.
        if (!asked) return {ChatCameraNode::State::opened, 0};
        const unsigned caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
        return {ChatCameraNode::State::opened, caps};
    }
};

}  // namespace

std::string ChatCameraNodes::path(int index) { return "/dev/video" + std::to_string(index); }

std::shared_ptr<ChatCameraNodes> ChatCameraNodes::system() { return std::make_shared<SystemNodes>(); }

ChatCameraProbe::ChatCameraProbe(std::shared_ptr<ChatCameraNodes> nodes) : nodes_(std::move(nodes)) {}

ChatCameraLookup ChatCameraProbe::look() const {
    ChatCameraLookup found;
    if (!nodes_) return found;
    constexpr unsigned wanted = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    for (int n = 0; n < ChatCameraNodes::count; ++n) {
        const ChatCameraNode node = nodes_->open(n);
        if (node.state == ChatCameraNode::State::refused) found.refused = true;
        // Both bits must be set. With node 0 refused and node 2 capturing, the result is capture 2
        // with refused still true.
        if (node.state == ChatCameraNode::State::opened && (node.capabilities & wanted) == wanted) {
            found.capture = n;
            return found;
        }
    }
    return found;
}

V4L2CameraAccess::V4L2CameraAccess(ChatCameraProbe probe) : probe_(std::move(probe)) {}

bool V4L2CameraAccess::hasCamera() { return probe_.look().present(); }

asio::awaitable<bool> V4L2CameraAccess::requestVideo() { co_return probe_.look().capture.has_value(); }

}  // namespace qel
