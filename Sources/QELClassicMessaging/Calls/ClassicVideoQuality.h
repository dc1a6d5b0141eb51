#pragma once

#include "QELClassicAccount/Calls/Video/ClassicVideoProfile.h"

#include <optional>
#include <string>
#include <vector>

namespace qel {

// The own camera's quality ladder while the peer watches: steps down after
// two bad peer reports in a row or three seconds of heavy encoder load,
// steps up after fifteen seconds of clean reports. A step down for the
// processor also lowers the ceiling for the rest of the camera session.
// Times are seconds of system uptime. A plain value owned by the call.
class ClassicVideoQuality {
public:
    static constexpr double climbAfter = 15;       // seconds of clean reports
    static constexpr double slowAfter = 3;         // seconds of heavy load
    static constexpr double heavyLoad = 0.8;
    static constexpr double maxAssembleMS = 150;

    // One peer report; answers "network", "cpu" or nothing when the ladder
    // did not move.
    std::optional<std::string> report(long long received, long long lost, double assembleMS, double decodedFPS,
                                      double sentFPS, double now);
    // The own encoder's smoothed load; answers "cpu" or nothing.
    std::optional<std::string> encoder(double load, double now);
    // Keeps only the steps the camera device supports.
    void useSupported(const std::vector<ClassicVideoProfile>& profiles);
    // Forgets strikes and timers, keeping the profile, ceiling and steps.
    void resetEvidence();

    ClassicVideoProfile current = ClassicVideoProfile::standard;
    ClassicVideoProfile ceiling = ClassicVideoProfile::high;
    int networkStrikes = 0;
    int viewerStrikes = 0;
    std::optional<double> cleanSince;
    std::optional<double> slowSince;
    std::vector<ClassicVideoProfile> steps{ClassicVideoProfile::low, ClassicVideoProfile::standard,
                                           ClassicVideoProfile::high};

private:
    bool move(int step, bool cap, double now);
};

}  // namespace qel
