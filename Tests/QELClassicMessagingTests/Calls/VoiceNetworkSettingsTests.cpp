// The camera setting of the live call network: which values pick the
// synthetic camera, which the system's, and which are refused.
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace qel {
namespace {

TEST(VoiceNetworkSettings, TheCameraSettingPicksTheSourceOrIsRefused) {
    struct Case {
        const char* value;
        std::optional<bool> synthetic;  // none: refused
    };
    const Case cases[] = {
        {nullptr, false}, {"", false},         {"system", false},  {"synthetic", true},
        {"Synthetic", {}}, {"synthetic ", {}}, {"1", {}},          {"v4l2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        if (c.synthetic) {
            const ClassicCameraSettings settings = ClassicVoiceNetwork::cameraSettings(c.value);
            EXPECT_EQ(settings.synthetic, *c.synthetic);
            // Only the source changes; the devices and size stay the defaults.
            const ClassicCameraSettings defaults;
            EXPECT_EQ(settings.frontDevice, defaults.frontDevice);
            EXPECT_EQ(settings.width, defaults.width);
            EXPECT_EQ(settings.height, defaults.height);
        } else {
            EXPECT_THROW((void)ClassicVoiceNetwork::cameraSettings(c.value), std::invalid_argument);
        }
    }
}

}  // namespace
}  // namespace qel
