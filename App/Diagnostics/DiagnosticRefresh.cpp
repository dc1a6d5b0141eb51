/*
 * Keeps a chain of background runs going: one task is registered at launch, the next run is
 * requested when the scene leaves the front and again inside each armed run, and a run writes its
 * measurements to the journal. Runs take their turn on the serial work_ queue, while the expiry
 * comes in on a scheduler thread and meets the run only in the shared Run object. registerFrom has
 * to come first, because schedule takes the identifier from the registration record and submits
 * nothing without one. Launch lines, scene requests and runs look for the armed marker before they
 * write.
 */
#include "DiagnosticRefresh.h"

#include "DiagnosticText.h"

#include <sys/stat.h>

namespace qel {

// One launch of the task: reported finished exactly once, by the run or by
// the expiry, whichever comes first.
class DiagBackground::Run {
public:
    explicit Run(std::shared_ptr<DiagBackgroundTask> task) : task_(std::move(task)) {}

    // The run on the work queue and the expiry on its own thread can both arrive here. The first
    // flips the flag under the lock and the second returns. The task is called after the lock is
    // released, so no outside code runs while it is held.
    void complete(bool success) {
        {
            const std::lock_guard hold(lock_);
            if (completed_) return;
            completed_ = true;
        }
        // The handler holds this run and the run holds the task, so a task that keeps its handler
        // would keep itself alive. Clearing the handler breaks that ring.
        task_->setExpirationHandler({});
        task_->setTaskCompleted(success);
    }
    void markExpired() {
        const std::lock_guard hold(lock_);
        expired_ = true;
    }
    bool expired() const {
        const std::lock_guard hold(lock_);
        return expired_;
    }

private:
    std::shared_ptr<DiagBackgroundTask> task_;
    mutable std::mutex lock_;
    bool completed_ = false;
    bool expired_ = false;
};

// protection_ is built from parts_, not from the moved-out parameter, so parts_ has to stay
// declared before it in the class.
DiagBackground::DiagBackground(Parts parts)
    : parts_(std::move(parts)), protection_(parts_.journal->paths(), parts_.keychain) {}

DiagBackground::~DiagBackground() = default;

bool DiagBackground::armed() const {
    // lstat looks at the name itself, so even a dangling link counts as armed; any error counts as
    // not armed.
    struct stat info {};
    return ::lstat(parts_.journal->paths().armed().c_str(), &info) == 0;
}

void DiagBackground::drain() {
    work_.sync([] {});
}

void DiagBackground::registerFrom(const std::string& place) {
    if (parts_.registration->hasAttempt()) return;
    const DiagTaskIdentifier::Choice choice = DiagTaskIdentifier::choose(
        parts_.bundle->value("BGTaskSchedulerPermittedIdentifiers"), parts_.bundle->identifier());
    // Stays false when no identifier could be chosen. The attempt is recorded all the same,
    // together with the choice.
    bool result = false;
    if (const std::optional<std::string> identifier = choice.identifier()) {
        result = parts_.scheduler->registerTask(
            *identifier, [this](std::shared_ptr<DiagBackgroundTask> task) { handle(std::move(task)); });
    }
    parts_.registration->record(place, result, choice);
}

void DiagBackground::logLaunch() {
    const double now = parts_.system->now();
    const std::string line = DiagTime::stamp(now) + " [процесс] запуск QEL, сборка " +
                             DiagDevice::build(*parts_.bundle) + ", система: " + parts_.system->systemVersion() +
                             "; фоновая задача зарегистрирована: " +
                             (parts_.registration->anySucceeded() ? "да" : "НЕТ") + "; " +
                             parts_.registration->summary();
    // The line is composed at the call, so it carries the launch time even if the queue is busy;
    // the marker is looked up only when the block runs.
    work_.async([this, line] {
        if (armed()) parts_.journal->append({line});
    });
}

void DiagBackground::sceneDidEnterBackground() {
    // Read before the hop to the queue, so the line shows the conditions as the scene left.
    const DiagSystemState state = parts_.state->read();
    work_.async([this, state] {
        if (armed()) parts_.journal->append({schedule("уход в фон", state)});
    });
}

std::string DiagBackground::schedule(const std::string& reason, const DiagSystemState& state) {
    const double now = parts_.system->now();
    std::string line = DiagTime::stamp(now) + " [заявка] " + reason + ": ";
    DiagRegistration& record = *parts_.registration;
    const std::optional<std::string> identifier = record.registeredIdentifier();
    if (!identifier) {
        record.setLastRequest("не подана — не зарегистрирована (" + DiagTime::clock(now) + ")");
        return line + "не подана — фоновая задача не зарегистрирована; " + record.summary() + "; " + state.conditions();
    }
    // Seconds since 1970: with now at 1000 the run may start at 1900 or later. The system chooses
    // the actual moment.
    const double earliest = now + requestDelay;
    if (const std::optional<DiagScheduler::Refusal> refusal = parts_.scheduler->submit(*identifier, earliest)) {
        record.setLastRequest("ОШИБКА " + std::to_string(refusal->code) + " (" + DiagTime::clock(now) + ")");
        return line + "ОШИБКА " + submitError(*refusal) + "; " + state.conditions();
    }
    record.setLastRequest("принята в " + DiagTime::clock(now) + ", не раньше " + DiagTime::clock(earliest));
    return line + "принята, не раньше " + DiagTime::stamp(earliest) + "; " + state.conditions();
}

void DiagBackground::cancel() {
    parts_.scheduler->cancelAll();
    const std::string clock = DiagTime::clock(parts_.system->now());
    parts_.registration->setLastRequest(parts_.registration->registeredIdentifier()
                                            ? "отозвана при стирании (" + clock + ")"
                                            : "нечего отзывать — не зарегистрирована (" + clock + ")");
}

std::string DiagBackground::submitError(const DiagScheduler::Refusal& refusal) {
    std::string text = "другая";
    // The three codes have names only in the scheduler's own domain. Code 2 there gives
    // "tooManyPendingTaskRequests, BGTaskSchedulerErrorDomain 2"; code 7, or any code of another
    // domain, starts with "другая".
    if (refusal.domain == DiagScheduler::Refusal().domain) {
        if (refusal.code == 1) text = "unavailable (обновление контента выключено или недоступно)";
        if (refusal.code == 2) text = "tooManyPendingTaskRequests";
        if (refusal.code == 3) text = "notPermitted (идентификатор или режим fetch не разрешены)";
    }
    return text + ", " + refusal.domain + " " + std::to_string(refusal.code);
}

void DiagBackground::handle(std::shared_ptr<DiagBackgroundTask> task) {
    auto run = std::make_shared<Run>(task);
    // Set before the run is queued, so that time running out while the run still waits its turn is
    // reported too.
    task->setExpirationHandler([this, run] { expire(run); });
    work_.async([this, run] { perform(run); });
}

void DiagBackground::appendAndWait(std::vector<std::string> lines) {
    parts_.journal->append(std::move(lines));
    parts_.journal->flush();
}

void DiagBackground::perform(const std::shared_ptr<Run>& run) {
    if (!armed()) {
        // An unarmed run ends as a success without a journal line or a new request, so the chain
        // stops here.
        run->complete(true);
        return;
    }
    const double now = parts_.system->now();
    const double start = parts_.system->uptime();
    // Holds the work queue until the main thread has answered, so the main thread must not be
    // waiting for this queue meanwhile.
    const DiagSystemState state = parts_.state->read();
    // Stores this run's time and hands back the one before: 1000 stored earlier and 4600 now give
    // an interval of 3600 s.
    const std::optional<double> previous = parts_.journal->paths().replaceLastBackgroundRun(now, now);
    // Written and flushed before the probes, with the next request already submitted, so a run cut
    // short later still leaves this block and a successor.
    appendAndWait({
        "",
        DiagTime::stamp(now) + " [фон] начало фонового запуска",
        "  с прошлого фонового запуска: " + (previous ? DiagTime::interval(now - *previous) : "это первый"),
        "  система дала: " + (state.backgroundTimeRemaining > 1'000'000
                                  ? std::string("без ограничения (программа на экране)")
                                  : DiagTime::fixed(state.backgroundTimeRemaining, 1) + " с"),
        std::string("  данные под защитой доступны (isProtectedDataAvailable): ") +
            (state.protectedDataAvailable ? "да" : "нет"),
        "  " + schedule("следующая", state),
    });
    std::vector<std::string> second = {"  код-пароль: " + DiagPasscode::state(*parts_.passcode)};
    for (const std::string& line : protection_.probe().lines) second.push_back("  " + line);
    second.push_back("  конец: длилось " + DiagTime::fixed(parts_.system->uptime() - start, 2) +
                     " с; время истекло: " + (run->expired() ? "да" : "нет"));
    appendAndWait(std::move(second));
    // Has no effect if the expiry has already reported the run as unsuccessful; the expiry does
    // not stop the probes, it only changes the closing line.
    run->complete(true);
}

void DiagBackground::expire(const std::shared_ptr<Run>& run) {
    run->markExpired();
    if (armed()) {
        appendAndWait({"  " + DiagTime::stamp(parts_.system->now()) + " [фон] система прервала запуск: время истекло"});
    }
    run->complete(false);
}

}  // namespace qel
