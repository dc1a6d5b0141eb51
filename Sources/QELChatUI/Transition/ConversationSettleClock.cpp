#include "QELChatUI/Transition/ConversationSettleClock.h"

#include "QELActor/Actor.h"

#include <QCoreApplication>
#include <QTimer>

#include <ctime>
#include <limits>

namespace qel {

double SystemConversationSettleClock::uptime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

asio::awaitable<void> SystemConversationSettleClock::sleep(std::uint64_t nanoseconds) {
    constexpr std::uint64_t perMS = 1'000'000;
    const std::uint64_t ms = nanoseconds / perMS + (nanoseconds % perMS != 0 ? 1 : 0);
    const int interval = ms > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                             ? std::numeric_limits<int>::max()
                             : static_cast<int>(ms);
    auto install = [interval](Continuation<bool> done) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        // A cancelled sleep has already failed its continuation; the
        // timer's resume then does nothing.
        QTimer::singleShot(interval, Qt::PreciseTimer, application, [done] { done.resume(true); });
    };
    co_await suspend<bool>(std::move(install));
}

}  // namespace qel
