#include "QELChatUI/Attachments/ChatCameraProbe.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace qel {

bool V4L2CameraProbe::hasCamera() {
    for (int n = 0; n < 64; ++n) {
        const std::string device = "/dev/video" + std::to_string(n);
        const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability capability{};
        const bool asked = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        ::close(fd);
        if (!asked) continue;
        const unsigned caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
        if ((caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0) return true;
    }
    return false;
}

}  // namespace qel

namespace qel {

V4L2CameraAccess::V4L2CameraAccess(std::shared_ptr<ChatCameraProbe> probe) : probe_(std::move(probe)) {}

bool V4L2CameraAccess::hasCamera() { return probe_ && probe_->hasCamera(); }

asio::awaitable<bool> V4L2CameraAccess::requestVideo() { co_return probe_ && probe_->hasCamera(); }

}  // namespace qel
