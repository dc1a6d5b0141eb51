/*
 * Keeps the local hour of day and, in automatic mode, sleeps until the next hour at which light
 * and dark switch. Each refresh drops the pending wake-up, publishes the current hour, finds the
 * next switch instant and schedules one wake-up, whose firing calls refresh again. The instant,
 * the zone and the timer all come through ClassicThemeTime. Clock changes are dealt with in
 * nextHour, which works in UTC seconds.
 */
#include "QELChatUI/Shell/ClassicThemeClock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace qel {
namespace {

// The timer's signal only queues the wake-up, so the wake-up may destroy
// this object (as every refresh does) without deleting a timer inside its
// own signal; a wake-up destroyed before the queued call runs does nothing.
class TimerWake final : public ClassicThemeWake {
public:
    TimerWake(std::chrono::milliseconds delay, std::function<void()> fire) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        std::weak_ptr<bool> alive = alive_;
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [alive, fire = std::move(fire)] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [alive, fire] {
                if (!alive.expired()) fire();
            }, Qt::QueuedConnection);
        });
        timer_.start(delay);
    }

private:
    // The only lasting strong reference, so the weak copy in the queued call expires together with
    // this object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QTimer timer_;
};

}  // namespace

QDateTime SystemThemeTime::now() const { return QDateTime::currentDateTimeUtc(); }

QTimeZone SystemThemeTime::zone() const { return QTimeZone::systemTimeZone(); }

std::unique_ptr<ClassicThemeWake> SystemThemeTime::wake(std::chrono::milliseconds delay, std::function<void()> fire) {
    return std::make_unique<TimerWake>(delay, std::move(fire));
}

ClassicThemeClock::ClassicThemeClock(QObject* parent)
    : ClassicThemeClock(std::make_shared<SystemThemeTime>(), parent) {}

// time_ is declared before hour_, so it is already set when the hour is worked out from it; the
// time given must not be null.
ClassicThemeClock::ClassicThemeClock(std::shared_ptr<ClassicThemeTime> time, QObject* parent)
    : QObject(parent), time_(std::move(time)), hour_(hourIn(time_->now(), time_->zone())) {}

ClassicThemeClock::~ClassicThemeClock() = default;

int ClassicThemeClock::hourIn(const QDateTime& instant, const QTimeZone& zone) {
    return instant.toTimeZone(zone).time().hour();
}

std::optional<QDateTime> ClassicThemeClock::nextHour(const QDateTime& after, int hour, const QTimeZone& zone) {
    const qint64 now = after.toSecsSinceEpoch();
    const QDate today = after.toTimeZone(zone).date();
    for (int day = 0; day <= 3; ++day) {
        const QDate date = today.addDays(day);
        // The wall time as if it were UTC; an instant t shows it when
        // t + offset(t) equals it.
        const qint64 wall = QDateTime(date, QTime(hour, 0), Qt::UTC).toSecsSinceEpoch();
        // The offset at the wanted instant is not known yet, so those in force around it are
        // tried: the probes a day either side catch the offsets before and after a clock change. A
        // candidate counts only if the zone really has that offset at the resulting instant.
        std::vector<qint64> offsets;
        for (qint64 probe : {wall - 86400, wall, wall + 86400}) {
            offsets.push_back(zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(probe, Qt::UTC)));
        }
        const qint64 widest = *std::max_element(offsets.begin(), offsets.end());
        std::vector<qint64> shows;
        for (qint64 offset : offsets) {
            const qint64 instant = wall - offset;
            if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, Qt::UTC)) == offset)
                shows.push_back(instant);
        }
        std::sort(shows.begin(), shows.end());
        shows.erase(std::unique(shows.begin(), shows.end()), shows.end());
        std::optional<qint64> found;
        if (!shows.empty()) {
            // When clocks go back from UTC+2 to UTC+1 at 01:00 UTC, 02:00 local matches both 00:00
            // and 01:00 UTC; the earlier one is taken.
            found = shows.front();
        } else {
            // The wall time falls in a gap: the first existing time after it
            // is the moment of the change itself.
            const QTimeZone::OffsetData change =
                zone.nextTransition(QDateTime::fromSecsSinceEpoch(wall - widest - 1, Qt::UTC));
            // When clocks go forward from UTC+1 to UTC+2 at 01:00 UTC, 02:00 local matches
            // nothing. The widest offset puts the search start at 23:59:59 UTC, before the change,
            // so the change at 01:00 UTC (03:00 local) is found.
            if (change.atUtc.isValid()) found = change.atUtc.toSecsSinceEpoch();
        }
        // Strictly later: asked for hour 21 at 21:00:00, the search moves on to the next day.
        if (found && *found > now) return QDateTime::fromSecsSinceEpoch(*found, Qt::UTC);
    }
    return std::nullopt;
}

void ClassicThemeClock::refresh(int mode, bool active) {
    setWake(nullptr);
    if (!active) return;
    // Instant and zone are read once, so the published hour and the next switch are worked out
    // from the same moment.
    const QDateTime now = time_->now();
    const QTimeZone zone = time_->zone();
    setHour(hourIn(now, zone));
    if (mode != ClassicThemeMode::Automatic) return;
    const std::optional<QDateTime> next = nextHour(now, nextSwitchHour(hour_), zone);
    if (!next) return;
    const qint64 delay = std::max<qint64>(0, now.msecsTo(*next));
    QPointer<ClassicThemeClock> self(this);
    // A wake-up that comes early, say at 20:59:59.900, still finds hour 20, and refresh schedules
    // the remaining 100 ms.
    setWake(time_->wake(std::chrono::milliseconds(delay), [self] {
        if (self != nullptr) self->refresh(ClassicThemeMode::Automatic, true);
    }));
}

void ClassicThemeClock::setHour(int hour) {
    if (hour_ == hour) return;
    hour_ = hour;
    Q_EMIT hourChanged();
}

void ClassicThemeClock::setWake(std::unique_ptr<ClassicThemeWake> wake) {
    const bool before = wake_ != nullptr;
    wake_ = std::move(wake);
    // Replacing a wake-up through refresh notifies twice, since the old one is cleared before the
    // new one is set.
    if (before != (wake_ != nullptr)) Q_EMIT wakePendingChanged();
}

}  // namespace qel
