#pragma once

// The clock and timer the theme clock runs on: the current instant, the
// calendar's time zone, and one-shot wake-ups. Tests substitute a fake
// clock and fire wake-ups by hand.

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>

namespace qel {

// A pending wake-up; destroying it cancels the wake-up.
class ClassicThemeWake {
public:
    virtual ~ClassicThemeWake() = default;
};

class ClassicThemeTime {
public:
    virtual ~ClassicThemeTime() = default;
    virtual QDateTime now() const = 0;
    // The time zone of the user's calendar, read at each call.
    virtual QTimeZone zone() const = 0;
    // Runs `fire` once on the main thread after `delay`, unless the returned
    // wake-up is destroyed first.
    virtual std::unique_ptr<ClassicThemeWake> wake(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The system clock and zone, and a precise single-shot Qt timer.
class SystemThemeTime final : public ClassicThemeTime {
public:
    QDateTime now() const override;
    QTimeZone zone() const override;
    std::unique_ptr<ClassicThemeWake> wake(std::chrono::milliseconds delay, std::function<void()> fire) override;
};

}  // namespace qel
