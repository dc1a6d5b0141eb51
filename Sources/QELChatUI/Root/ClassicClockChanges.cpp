#include "QELChatUI/Root/ClassicClockChanges.h"

#include <QFileInfo>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace qel {

namespace {

const QString zoneFile = QStringLiteral("/etc/localtime");
const QString zoneFolder = QStringLiteral("/etc");

}  // namespace

SystemClockChanges::SystemClockChanges(QObject* parent) : ClassicClockChanges(parent) {
    timer_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ >= 0) {
        arm();
        notifier_ = std::make_unique<QSocketNotifier>(timer_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readTimer(); });
    }
    // The zone file is usually a link that tools replace rather than edit,
    // so the folder is watched too, and the file again after each change.
    connect(&zone_, &QFileSystemWatcher::fileChanged, this, [this] {
        watchZone();
        Q_EMIT changed();
    });
    connect(&zone_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!zone_.files().contains(zoneFile) && QFileInfo::exists(zoneFile)) {
            watchZone();
            Q_EMIT changed();
        }
    });
    watchZone();
}

SystemClockChanges::~SystemClockChanges() {
    notifier_.reset();
    if (timer_ >= 0) ::close(timer_);
}

void SystemClockChanges::arm() {
    itimerspec deadline{};
    // An absolute expiry no clock will reach (the year 2255, inside what the
    // kernel accepts): only a clock change wakes it.
    static_assert(sizeof(time_t) >= 8);
    deadline.it_value.tv_sec = 9'000'000'000;
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &deadline, nullptr);
}

void SystemClockChanges::readTimer() {
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(timer_, &expirations, sizeof expirations);
    if (got < 0 && errno == ECANCELED) {
        arm();
        Q_EMIT changed();
    } else if (got < 0 && errno == EAGAIN) {
        return;
    } else {
        arm();
    }
}

void SystemClockChanges::watchZone() {
    if (QFileInfo::exists(zoneFile) && !zone_.files().contains(zoneFile)) zone_.addPath(zoneFile);
    if (QFileInfo::exists(zoneFolder) && !zone_.directories().contains(zoneFolder)) zone_.addPath(zoneFolder);
}

}  // namespace qel
