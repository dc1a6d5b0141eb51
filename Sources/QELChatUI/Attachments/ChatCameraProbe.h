#pragma once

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

}  // namespace qel
