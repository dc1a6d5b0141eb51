/*
 * Chooses the video step to send from the viewer's reports and the encoder's load. `report` and
 * `encoder` collect evidence over time and, once it suffices, change `current` through `move`,
 * which stays at or below `ceiling`. They return a reason only when `current` really changed.
 * `useSupported` fills `steps`; while that list is empty, nothing moves.
 */
#include "QELClassicMessaging/Calls/ClassicVideoQuality.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

std::optional<std::size_t> position(const std::vector<ClassicVideoProfile>& steps, ClassicVideoProfile profile) {
    const auto found = std::find(steps.begin(), steps.end(), profile);
    if (found == steps.end()) return std::nullopt;
    return static_cast<std::size_t>(found - steps.begin());
}

}  // namespace

// With `cap`, the ceiling follows the step down: from index 2 to 1, a later +1 is clamped back to
// 1 and returns false. Evidence is cleared even when the step stays the same, so the next move
// needs fresh evidence.
bool ClassicVideoQuality::move(int step, bool cap, double now) {
    if (steps.empty()) return false;
    const std::optional<std::size_t> at = position(steps, current);
    const std::optional<std::size_t> top = position(steps, ceiling);
    if (!at || !top) return false;
    const long target = std::clamp(static_cast<long>(*at) + step, 0L, static_cast<long>(*top));
    resetEvidence();
    if (step > 0) cleanSince = now;
    const ClassicVideoProfile chosen = steps[static_cast<std::size_t>(target)];
    if (cap) ceiling = chosen;
    if (chosen == current) return false;
    current = chosen;
    return true;
}

void ClassicVideoQuality::resetEvidence() {
    networkStrikes = 0;
    viewerStrikes = 0;
    cleanSince.reset();
    slowSince.reset();
}

std::optional<std::string> ClassicVideoQuality::report(long long received, long long lost, double assembleMS,
                                                       double decodedFPS, double sentFPS, double now) {
    if (received == 0 && lost == 0) return std::nullopt;
    // With 1000 received, 21 lost counts as bad and 19 does not. Two bad reports in a row are
    // needed; an empty report in between changes nothing.
    if (static_cast<double>(lost) > 0.02 * static_cast<double>(received) || assembleMS > maxAssembleMS) {
        ++networkStrikes;
        viewerStrikes = 0;
        cleanSince.reset();
        if (networkStrikes < 2) return std::nullopt;
        if (move(-1, false, now)) return "network";
        return std::nullopt;
    }
    networkStrikes = 0;
    if (received <= 0) return std::nullopt;
    if (sentFPS > 0) {
        // The cap at 30 means 60 frames sent require 21 decoded, not 42; 20 sent require 14.
        if (decodedFPS < 0.7 * std::min(sentFPS, 30.0)) {
            ++viewerStrikes;
            cleanSince.reset();
            if (viewerStrikes < 2) return std::nullopt;
            if (move(-1, true, now)) return "cpu";
            return std::nullopt;
        }
        viewerStrikes = 0;
    }
    if (!cleanSince) {
        cleanSince = now;
        return std::nullopt;
    }
    if (now - *cleanSince >= climbAfter && move(+1, false, now)) return "network";
    return std::nullopt;
}

std::optional<std::string> ClassicVideoQuality::encoder(double load, double now) {
    // NaN needs its own test, since `load <= heavyLoad` is false for it and it would pass as
    // heavy.
    if (std::isnan(load) || load <= heavyLoad) {
        slowSince.reset();
        return std::nullopt;
    }
    if (!slowSince) {
        slowSince = now;
        return std::nullopt;
    }
    if (now - *slowSince >= slowAfter && move(-1, true, now)) return "cpu";
    return std::nullopt;
}

void ClassicVideoQuality::useSupported(const std::vector<ClassicVideoProfile>& profiles) {
    std::vector<ClassicVideoProfile> kept;
    // Walking the fixed table gives `steps` its order and drops duplicates, however the caller
    // lists them.
    for (const ClassicVideoProfile profile : classicVideoProfiles) {
        if (std::find(profiles.begin(), profiles.end(), profile) != profiles.end()) kept.push_back(profile);
    }
    steps = kept;
    if (steps.empty()) return;
    if (!position(steps, ceiling)) ceiling = steps.back();
    if (!position(steps, current)) {
        std::optional<ClassicVideoProfile> chosen;
        for (const ClassicVideoProfile step : steps) {
            // The last step that fits wins; if none does, the first step is used.
            if (longSide(step) <= longSide(ceiling)) chosen = step;
        }
        current = chosen.value_or(steps.front());
    }
}

}  // namespace qel
