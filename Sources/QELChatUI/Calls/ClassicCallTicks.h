#pragma once

// A repeating tick on the main thread at a fixed rate that does not drift:
// each tick is planned from the start, not from the last tick, so a rate of
// 18 a second gives 18 ticks a second although a millisecond timer cannot
// hold 1/18 s exactly. The screens pull pictures on it.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

namespace qel {

class ClassicCallTicks : public QObject {
    Q_OBJECT

public:
    explicit ClassicCallTicks(int perSecond, QObject* parent = nullptr);

    int perSecond() const noexcept { return perSecond_; }
    bool running() const noexcept { return running_; }
    // Starts from now; nothing while running.
    void start();
    void stop();

Q_SIGNALS:
    void tick();

private:
    void planNext();

    int perSecond_;
    bool running_ = false;
    std::uint64_t count_ = 0;
    QElapsedTimer since_;
    QTimer timer_;
};

}  // namespace qel
