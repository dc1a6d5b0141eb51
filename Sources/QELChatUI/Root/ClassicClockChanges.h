#pragma once

// Word that the wall clock jumped or the time zone changed, so that the
// automatic look reads the hour again at once. Tests emit `changed` by hand.

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace qel {

class ClassicClockChanges : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // The system clock was set, or the time zone changed; on the main thread.
    void changed();
};

// The system's: a realtime timer armed far in the future that the kernel
// cancels whenever the clock is set (timerfd with TFD_TIMER_CANCEL_ON_SET),
// and a watch on /etc/localtime, which names the zone.
class SystemClockChanges final : public ClassicClockChanges {
    Q_OBJECT

public:
    explicit SystemClockChanges(QObject* parent = nullptr);
    ~SystemClockChanges() override;

private:
    void arm();
    void readTimer();
    void watchZone();

    int timer_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QFileSystemWatcher zone_;
};

}  // namespace qel
