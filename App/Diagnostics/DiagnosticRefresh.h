#pragma once

// The background-refresh check: one refresh task registered at launch, a
// request for a run no earlier than 900 s ahead, and on each run a block in
// the journal with the time since the last run, the time granted, the
// storage probes and the next request. It acts only while the folder holds
// the "armed" marker.

#include "DiagSerialQueue.h"
#include "DiagnosticBackground.h"
#include "DiagnosticJournal.h"
#include "DiagnosticProbes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qel {

// One launch of the refresh task, as the scheduler hands it over.
class DiagBackgroundTask {
public:
    virtual ~DiagBackgroundTask() = default;
    // Called at most once, on a thread of the scheduler, when the time is up.
    virtual void setExpirationHandler(std::function<void()> handler) = 0;
    virtual void setTaskCompleted(bool success) = 0;
};

// The system's scheduler of background work.
class DiagScheduler {
public:
    // A refused request: 1 refresh off, 2 too many pending, 3 not permitted.
    struct Refusal {
        std::string domain = "BGTaskSchedulerErrorDomain";
        long code = 0;
    };
    using Handler = std::function<void(std::shared_ptr<DiagBackgroundTask>)>;

    virtual ~DiagScheduler() = default;
    // The handler runs off the main thread for every launch of `identifier`.
    virtual bool registerTask(const std::string& identifier, Handler handler) = 0;
    virtual std::optional<Refusal> submit(const std::string& identifier, double earliestSince1970) = 0;
    virtual void cancelAll() = 0;
};

class DiagBackground {
public:
    struct Parts {
        std::shared_ptr<DiagJournal> journal;
        std::shared_ptr<DiagRegistration> registration;
        std::shared_ptr<const DiagBundle> bundle;
        std::shared_ptr<DiagSystem> system;
        std::shared_ptr<DiagStateSource> state;
        std::shared_ptr<DiagScheduler> scheduler;
        std::shared_ptr<KeychainItems> keychain;
        std::shared_ptr<const OwnerAuthenticationPolicy> passcode;
    };
    explicit DiagBackground(Parts parts);
    ~DiagBackground();

    static constexpr double requestDelay = 900;

    // At launch, on the main thread: registers the task at the first call.
    void registerFrom(const std::string& place);
    // The launch line, written on the work queue when armed.
    void logLaunch();
    // The scene went to the background: a request, when armed.
    void sceneDidEnterBackground();
    // Submits the next request; its journal line (not written).
    std::string schedule(const std::string& reason, const DiagSystemState& state);
    // Withdraws every pending request.
    void cancel();
    static std::string submitError(const DiagScheduler::Refusal& refusal);

    bool armed() const;
    // The serial queue every blocking step of the diagnostics runs on.
    DiagSerialQueue& work() { return work_; }
    // Waits until the work queue has run everything given to it so far.
    void drain();

private:
    class Run;
    void handle(std::shared_ptr<DiagBackgroundTask> task);
    void perform(const std::shared_ptr<Run>& run);
    void expire(const std::shared_ptr<Run>& run);
    void appendAndWait(std::vector<std::string> lines);

    Parts parts_;
    DiagProtection protection_;
    DiagSerialQueue work_{"qeldiag.work"};
};

}  // namespace qel
