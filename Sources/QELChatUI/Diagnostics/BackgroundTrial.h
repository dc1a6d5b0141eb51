#pragma once

// One run of the background trial: for up to three minutes the app keeps a
// silent audio stream and a small window running while the tester leaves
// it; the record adds up, from a tick every half second, how long the
// process really ran in the background. A plain value without I/O.

#include "QELChatUI/Diagnostics/BackgroundTrialStop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class BackgroundTrial {
public:
    enum class End { stopped, limit, call, interruption, account, failure };

    static constexpr const char* title = "Проба фона";
    static constexpr const char* notice = "Проба для разработки: записанного звука нет, в сеть ничего не уходит";
    static constexpr const char* busy = "Закончите звонок, общий холст или голосовое, затем начните пробу.";
    static constexpr double step = 0.5;
    static constexpr double gap = 2;
    static constexpr double limit = 180;
    static constexpr std::size_t noteLimit = 24;

    static std::string text(End end);
    // Exactly the six texts.
    static std::optional<End> endOf(const std::string& text);
    static bool mayStart(bool onScreen, bool callOrCanvas, bool running);
    // "<label>: ошибка <domain> <code>".
    static std::string error(const std::string& label, const std::string& domain, long code);

    explicit BackgroundTrial(double startedAt) : startedAt_(startedAt), last_(startedAt) {}

    double startedAt() const noexcept { return startedAt_; }
    const std::optional<End>& end() const noexcept { return end_; }

    // Counts one tick; `limit` once the run has reached its length.
    std::optional<End> tick(double at, std::int64_t samples, bool background, bool pip);
    void note(const std::string& text, double at);
    // The first reason wins.
    void finish(End reason, double at);
    std::vector<std::string> lines() const;

    friend bool operator==(const BackgroundTrial&, const BackgroundTrial&) = default;

private:
    double startedAt_;
    double last_;
    std::int64_t ticks_ = 0;
    bool inBackground_ = false;
    double backgroundWall_ = 0;
    double backgroundRunning_ = 0;
    double longestStop_ = 0;
    std::int64_t samples_ = 0;
    std::int64_t backgroundSamples_ = 0;
    double pipBackground_ = 0;
    std::vector<std::string> notes_;
    std::int64_t notesDropped_ = 0;
    std::optional<End> end_;
};

}  // namespace qel
