/*
 * Re-arms a single-shot timer after each timeout for the next tick's instant, counted from
 * start(), so one late tick shortens the next wait.
 */
#include "QELChatUI/Calls/ClassicCallTicks.h"

#include <algorithm>

namespace qel {

ClassicCallTicks::ClassicCallTicks(int perSecond, QObject* parent)
    : QObject(parent), perSecond_(std::max(1, perSecond)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!running_) return;
        ++count_;
        // Planned before the signal, so a slot that calls stop() also cancels the next tick.
        planNext();
        Q_EMIT tick();
    });
}

void ClassicCallTicks::start() {
    if (running_) return;
    running_ = true;
    count_ = 0;
    since_.start();
    planNext();
}

void ClassicCallTicks::stop() {
    running_ = false;
    timer_.stop();
}

void ClassicCallTicks::planNext() {
    // The next tick's instant in nanoseconds from the start.
    const std::int64_t due = static_cast<std::int64_t>((count_ + 1) * 1'000'000'000ULL / perSecond_);
    const std::int64_t left = due - since_.nsecsElapsed();
    // Rounded up, so the timer is not set short: 55.2 ms left waits 56 ms, an overdue tick 0.
    timer_.start(static_cast<int>(std::max<std::int64_t>(0, (left + 999'999) / 1'000'000)));
}

}  // namespace qel
