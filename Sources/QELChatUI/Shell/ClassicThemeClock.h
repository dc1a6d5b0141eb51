#pragma once

// The hour of day the automatic look follows, refreshed by the root view
// when it is first shown, when the stored mode changes and at every change
// of the scene's activity. In automatic mode while active it wakes itself at
// the next switch-over (21:00 while it is light, 07:00 while it is dark) and
// publishes the new hour; a clock in the background, or in light or dark
// mode, has no wake-up pending and keeps its last hour.

#include "QELChatUI/Shell/ClassicThemeMode.h"
#include "QELChatUI/Shell/ClassicThemeTime.h"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qel {

class ClassicThemeClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int hour READ hour NOTIFY hourChanged)
    Q_PROPERTY(bool wakePending READ wakePending NOTIFY wakePendingChanged)

public:
    // On the system clock.
    explicit ClassicThemeClock(QObject* parent = nullptr);
    ClassicThemeClock(std::shared_ptr<ClassicThemeTime> time, QObject* parent = nullptr);
    ~ClassicThemeClock() override;

    // 0...23 in the calendar's zone; the current hour when made.
    int hour() const { return hour_; }
    bool wakePending() const { return wake_ != nullptr; }

    // Cancels the pending wake-up; when `active`, publishes the current
    // hour and, in automatic mode, schedules the next switch-over.
    Q_INVOKABLE void refresh(int mode, bool active);

    // The hour of `instant` in `zone`.
    static int hourIn(const QDateTime& instant, const QTimeZone& zone);
    // The first instant after `after` whose local hour in `zone` is `hour`
    // at minute 0: when that local time is skipped by a clock change, the
    // first existing time after the gap; when it repeats, its first
    // occurrence. None when nothing is found within a few days.
    static std::optional<QDateTime> nextHour(const QDateTime& after, int hour, const QTimeZone& zone);
    // The switch-over hour after `hour`: 21 from 07 to 20, otherwise 07.
    static int nextSwitchHour(int hour) { return hour >= 7 && hour <= 20 ? 21 : 7; }

Q_SIGNALS:
    void hourChanged();
    void wakePendingChanged();

private:
    void setHour(int hour);
    void setWake(std::unique_ptr<ClassicThemeWake> wake);

    std::shared_ptr<ClassicThemeTime> time_;
    int hour_ = 0;
    std::unique_ptr<ClassicThemeWake> wake_;
};

}  // namespace qel
