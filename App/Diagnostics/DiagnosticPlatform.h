#pragma once

// The system side of the background check on Linux: a scheduler of the
// program's own that runs a due request's handler off the main thread once
// the application is not in front, gives it 30 s, then expires it; and the
// background conditions read from the application's state.

#include "DiagnosticRefresh.h"

#include <QObject>
#include <QTimer>

#include <functional>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

// What the scheduler and the conditions read of the application.
class DiagAppState {
public:
    virtual ~DiagAppState() = default;
    virtual bool active() = 0;  // in front
    virtual DiagSystemState::Refresh refresh() = 0;
    virtual bool lowPower() = 0;
    virtual bool protectedDataAvailable() = 0;
};

// Requests live with the process. Thread-safe; tick() runs on the main thread.
class DiagTaskScheduler final : public DiagScheduler {
public:
    static constexpr double budget = 30;
    static constexpr std::size_t pendingLimit = 10;

    DiagTaskScheduler(std::shared_ptr<const DiagBundle> bundle, std::shared_ptr<DiagAppState> app,
                      std::shared_ptr<DiagSystem> clock);
    // Waits for the launches still starting.
    ~DiagTaskScheduler() override;

    bool registerTask(const std::string& identifier, Handler handler) override;
    std::optional<Refusal> submit(const std::string& identifier, double earliestSince1970) override;
    void cancelAll() override;

    // Launches what is due while the application is not in front and
    // expires launches past their budget.
    void tick();
    // The background time left: a huge value in front, the running launch's
    // time otherwise, 0 when none runs.
    double remaining();
    std::size_t pending();
    // Threads started and not yet joined; finished ones are joined first.
    std::size_t threads();

private:
    class Launch;
    // A thread and whether its work has returned.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Called with lock_ held.
    void startThread(std::function<void()> work);
    void joinFinished();

    std::shared_ptr<const DiagBundle> bundle_;
    std::shared_ptr<DiagAppState> app_;
    std::shared_ptr<DiagSystem> clock_;
    std::mutex lock_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, double> requests_;  // identifier → earliest start
    std::vector<std::shared_ptr<Launch>> running_;
    std::vector<Worker> threads_;
};

// Ticks the scheduler every second and when the application's state changes.
class DiagSchedulerTicker : public QObject {
    Q_OBJECT

public:
    DiagSchedulerTicker(std::shared_ptr<DiagTaskScheduler> scheduler, QObject* parent = nullptr);

private:
    std::shared_ptr<DiagTaskScheduler> scheduler_;
    QTimer timer_;
};

// The application's state: Qt's application state, the refresh preference
// ("diagnostics/backgroundRefresh": "available", "denied" or "restricted"
// in the application's settings), the power-profiles daemon's
// "power-saver", and the shell's answer whether protected data is readable.
class QtDiagAppState final : public DiagAppState {
public:
    explicit QtDiagAppState(std::function<bool()> protectedData) : protectedData_(std::move(protectedData)) {}
    bool active() override;
    DiagSystemState::Refresh refresh() override;
    bool lowPower() override;
    bool protectedDataAvailable() override;

private:
    std::function<bool()> protectedData_;
};

// The conditions, always read on the main thread. Once closed (the
// application is ending and its main thread no longer runs events) a
// reader elsewhere stops waiting and gets an empty snapshot.
class MainThreadDiagState final : public DiagStateSource {
public:
    MainThreadDiagState(std::shared_ptr<DiagAppState> app, std::shared_ptr<DiagTaskScheduler> scheduler)
        : app_(std::move(app)), scheduler_(std::move(scheduler)) {}
    DiagSystemState read() override;
    void close() { closed_ = true; }

private:
    static DiagSystemState readHere(DiagAppState& app, DiagTaskScheduler& scheduler);
    std::shared_ptr<DiagAppState> app_;
    std::shared_ptr<DiagTaskScheduler> scheduler_;
    std::atomic<bool> closed_ = false;
};

}  // namespace qel
