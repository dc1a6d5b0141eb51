/*
 * Implements the ticker with one precise QTimer that passes each timeout to the stored callback;
 * start replaces both the callback and the period.
 */
#include "QELChatUI/Notes/ClassicNoteTicker.h"

#include <QTimer>

namespace qel {

namespace {

class QtTicker final : public ClassicNoteTicker {
public:
    QtTicker() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            // A copy: the tick may stop or restart the ticker.
            const std::function<void()> tick = tick_;
            if (tick) tick();
        });
    }
    void start(int milliseconds, std::function<void()> tick) override {
        tick_ = std::move(tick);
        timer_.start(milliseconds);
    }
    void stop() override {
        timer_.stop();
        // Releases what the callback captured, or leaves that to the copy if a tick is running
        // now.
        tick_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> tick_;
};

}  // namespace

std::unique_ptr<ClassicNoteTicker> makeQtTicker() { return std::make_unique<QtTicker>(); }

}  // namespace qel
