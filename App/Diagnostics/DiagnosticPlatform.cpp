/*
 * Plays the part of a system background scheduler inside the process. A handler is registered, a
 * request is submitted, and a periodic tick on the main thread starts due requests on their own
 * threads while the application is not in front. Each launch carries a deadline; the tick drops it
 * once completed or, past the deadline, runs its expiration handler on another thread. One mutex
 * covers handlers, requests, launches and threads, and work always runs outside it, so a handler
 * may call back into the scheduler. The rest reads the application's conditions and carries them
 * to readers on other threads.
 */
#include "DiagnosticPlatform.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <future>

namespace qel {

// One launch of a task: completion and expiry each happen at most once.
class DiagTaskScheduler::Launch final : public DiagBackgroundTask {
public:
    explicit Launch(double deadline) : deadline_(deadline) {}

    // The launched work calls this from its own thread while a tick may be calling expire(), hence
    // the lock.
    void setExpirationHandler(std::function<void()> handler) override {
        const std::lock_guard hold(lock_);
        expiration_ = std::move(handler);
    }
    void setTaskCompleted(bool) override {
        const std::lock_guard hold(lock_);
        completed_ = true;
    }
    bool completed() {
        const std::lock_guard hold(lock_);
        return completed_;
    }
    double deadline() const { return deadline_; }
    // The expiration handler the first time the budget is found spent.
    std::function<void()> expire() {
        const std::lock_guard hold(lock_);
        // A completed launch has nothing to expire. If no handler was set, the launch is still
        // marked expired and an empty function comes back, which tick() tests before starting a
        // thread.
        if (expired_ || completed_) return {};
        expired_ = true;
        return std::move(expiration_);
    }

private:
    const double deadline_;
    std::mutex lock_;
    std::function<void()> expiration_;
    bool completed_ = false;
    bool expired_ = false;
};

namespace {

// A value that is not an array lists nothing, and entries that are not strings are skipped before
// get_ref, which would throw on them.
bool listed(const nlohmann::json& list, const std::string& item) {
    return list.is_array() && std::any_of(list.begin(), list.end(), [&](const nlohmann::json& v) {
               return v.is_string() && v.get_ref<const std::string&>() == item;
           });
}

}  // namespace

DiagTaskScheduler::DiagTaskScheduler(std::shared_ptr<const DiagBundle> bundle, std::shared_ptr<DiagAppState> app,
                                     std::shared_ptr<DiagSystem> clock)
    : bundle_(std::move(bundle)), app_(std::move(app)), clock_(std::move(clock)) {}

DiagTaskScheduler::~DiagTaskScheduler() {
    std::vector<Worker> threads;
    {
        const std::lock_guard hold(lock_);
        threads.swap(threads_);
    }
    // The threads are moved out and joined without lock_, because a handler still running may call
    // submit() or remaining(), and joining it under the lock would deadlock.
    for (Worker& w : threads) w.thread.join();
}

bool DiagTaskScheduler::registerTask(const std::string& identifier, Handler handler) {
    if (!listed(bundle_->value("BGTaskSchedulerPermittedIdentifiers"), identifier)) return false;
    const std::lock_guard hold(lock_);
    // emplace keeps the first handler: registering an identifier again returns false and changes
    // nothing.
    return handlers_.emplace(identifier, std::move(handler)).second;
}

// Refuses with code 1 when refresh is not available, 3 when the bundle does not permit the
// identifier or the fetch mode or no handler is registered, and 2 when too many requests wait.
std::optional<DiagScheduler::Refusal> DiagTaskScheduler::submit(const std::string& identifier, double earliest) {
    if (app_->refresh() != DiagSystemState::Refresh::available) return Refusal{.code = 1};
    if (!listed(bundle_->value("BGTaskSchedulerPermittedIdentifiers"), identifier) ||
        !listed(bundle_->value("UIBackgroundModes"), "fetch")) {
        return Refusal{.code = 3};
    }
    const std::lock_guard hold(lock_);
    if (!handlers_.count(identifier)) return Refusal{.code = 3};
    // Only a new identifier counts against the limit. With ten pending, submitting one of those
    // ten again replaces its time, while an eleventh identifier is refused.
    if (!requests_.count(identifier) && requests_.size() >= pendingLimit) return Refusal{.code = 2};
    requests_[identifier] = earliest;  // a new request replaces the one pending
    return std::nullopt;
}

void DiagTaskScheduler::cancelAll() {
    const std::lock_guard hold(lock_);
    requests_.clear();
}

void DiagTaskScheduler::startThread(std::function<void()> work) {
    joinFinished();
    // Shared between the thread and its Worker entry, so joinFinished can tell without blocking
    // whether the work has returned.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), finished] {
        work();
        finished->store(true);
    });
    threads_.push_back(Worker{std::move(thread), std::move(finished)});
}

void DiagTaskScheduler::joinFinished() {
    // A finished thread has only its return left, so the join is brief.
    std::erase_if(threads_, [](Worker& w) {
        if (!w.finished->load()) return false;
        // The join must come before the erase, since destroying a std::thread that is still
        // joinable terminates the process.
        w.thread.join();
        return true;
    });
}

std::size_t DiagTaskScheduler::threads() {
    const std::lock_guard hold(lock_);
    joinFinished();
    return threads_.size();
}

// Expiry is handled first and also applies while the application is in front; only new launches
// wait for it to leave. A launch made at 100 has its deadline at 130: a tick at 129 keeps it, a
// tick at 130 expires it and removes it from the running list.
void DiagTaskScheduler::tick() {
    const double now = clock_->now();
    const bool inFront = app_->active();
    const std::lock_guard hold(lock_);
    joinFinished();
    // Runs past their budget are expired on a thread of their own.
    std::erase_if(running_, [&](const std::shared_ptr<Launch>& launch) {
        if (launch->completed()) return true;
        if (now < launch->deadline()) return false;
        if (std::function<void()> handler = launch->expire()) startThread(std::move(handler));
        return true;
    });
    if (inFront) return;
    for (auto request = requests_.begin(); request != requests_.end();) {
        const auto handler = handlers_.find(request->first);
        if (request->second > now || handler == handlers_.end()) {
            ++request;
            continue;
        }
        auto launch = std::make_shared<Launch>(now + budget);
        running_.push_back(launch);
        // The new thread may submit the same identifier again straight away, but that call waits
        // for lock_ until this tick ends. The erase below therefore removes only the old request,
        // not the new one.
        startThread([run = handler->second, launch] { run(launch); });
        request = requests_.erase(request);
    }
}

double DiagTaskScheduler::remaining() {
    if (app_->active()) return 1e9;
    const double now = clock_->now();
    const std::lock_guard hold(lock_);
    double left = 0;
    for (const auto& launch : running_) {
        // Takes the longest time left among unfinished launches: at 110, deadlines of 118 and 130
        // give 20. Starting from 0 keeps a launch that is overdue but not yet expired from giving
        // a negative time.
        if (!launch->completed()) left = std::max(left, launch->deadline() - now);
    }
    return left;
}

std::size_t DiagTaskScheduler::pending() {
    const std::lock_guard hold(lock_);
    return requests_.size();
}

DiagSchedulerTicker::DiagSchedulerTicker(std::shared_ptr<DiagTaskScheduler> scheduler, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { scheduler_->tick(); });
    timer_.start();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Ticking on the state change starts due work as soon as the application leaves the front,
        // without waiting for the next second. Without a QGuiApplication the timer alone drives
        // the scheduler.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this] { scheduler_->tick(); });
    }
}

// Without a QGuiApplication nothing can be in front, so the answer is false and due requests may
// launch.
bool QtDiagAppState::active() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// A missing setting counts as available; an unrecognised value becomes unknown, which submit()
// refuses just as it does denied.
DiagSystemState::Refresh QtDiagAppState::refresh() {
    const QString value = QSettings().value(QStringLiteral("diagnostics/backgroundRefresh"), QStringLiteral("available"))
                              .toString();
    if (value == QLatin1String("available")) return DiagSystemState::Refresh::available;
    if (value == QLatin1String("denied")) return DiagSystemState::Refresh::denied;
    if (value == QLatin1String("restricted")) return DiagSystemState::Refresh::restricted;
    return DiagSystemState::Refresh::unknown;
}

bool QtDiagAppState::lowPower() {
    QDBusInterface daemon(QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
                          QStringLiteral("net.hadess.PowerProfiles"), QDBusConnection::systemBus());
    // Where the daemon cannot be reached, low power is reported as off.
    if (!daemon.isValid()) return false;
    return daemon.property("ActiveProfile").toString() == QLatin1String("power-saver");
}

bool QtDiagAppState::protectedDataAvailable() { return protectedData_ && protectedData_(); }

DiagSystemState MainThreadDiagState::readHere(DiagAppState& app, DiagTaskScheduler& scheduler) {
    DiagSystemState state;
    state.protectedDataAvailable = app.protectedDataAvailable();
    state.backgroundTimeRemaining = scheduler.remaining();
    state.refreshStatus = app.refresh();
    state.lowPowerMode = app.lowPower();
    return state;
}

DiagSystemState MainThreadDiagState::read() {
    QCoreApplication* application = QCoreApplication::instance();
    // On the main thread the read is direct: queueing it and then waiting would block the very
    // thread that has to run it.
    if (application != nullptr && QThread::currentThread() == application->thread()) return readHere(*app_, *scheduler_);
    const DiagSystemState closing{false, 0, DiagSystemState::Refresh::unknown, false};
    if (application == nullptr || closed_) return closing;
    auto answer = std::make_shared<std::promise<DiagSystemState>>();
    std::future<DiagSystemState> state = answer->get_future();
    QMetaObject::invokeMethod(
        application, [answer, app = app_, scheduler = scheduler_] { answer->set_value(readHere(*app, *scheduler)); },
        Qt::QueuedConnection);
    // Waits in slices of 100 ms so that close() is noticed soon even when the queued call is never
    // run.
    while (state.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (closed_) return closing;
    }
    return state.get();
}

}  // namespace qel
