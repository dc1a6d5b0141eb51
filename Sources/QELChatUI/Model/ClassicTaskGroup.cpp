#include "QELChatUI/Model/ClassicTaskGroup.h"

#include "QELChatUI/Tasks/MainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace qel {

// `open`, `queue` and `live` are guarded by `lock`; `tasks` and `stopped`
// are the main thread's. Work is never destroyed or run while `lock` is
// held: destroying a coroutine posts again, to this same queue.
struct ClassicTaskGroup::State {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    std::deque<std::function<void()>> queue;
    std::size_t live = 0;

    std::vector<std::weak_ptr<ClassicTask>> tasks;
    bool stopped = false;

    // Runs the oldest queued step, unless the group was closed meanwhile.
    void runOne() {
        std::function<void()> work;
        {
            std::lock_guard hold(lock);
            if (!open || queue.empty()) return;
            work = std::move(queue.front());
            queue.pop_front();
        }
        work();
    }
};

namespace {

// Counts one coroutine of the group for as long as its body exists.
class Life {
public:
    explicit Life(std::shared_ptr<void> state, std::mutex& lock, std::condition_variable& changed, std::size_t& live)
        : state_(std::move(state)), lock_(lock), changed_(changed), live_(live) {
        std::lock_guard hold(lock_);
        ++live_;
    }
    ~Life() {
        {
            std::lock_guard hold(lock_);
            --live_;
        }
        changed_.notify_all();
    }
    Life(const Life&) = delete;
    Life& operator=(const Life&) = delete;

private:
    std::shared_ptr<void> state_;  // keeps the references below valid
    std::mutex& lock_;
    std::condition_variable& changed_;
    std::size_t& live_;
};

// A task's body with its count. Members go in reverse order, so the body
// and all it holds are gone before the count drops and a stop that waits
// for the group wakes.
struct Counted {
    std::shared_ptr<Life> life;
    ClassicTask::Body body;
    asio::awaitable<void> operator()() const { return body(); }
};

}  // namespace

asio::execution_context& ClassicTaskGroup::Executor::query(asio::execution::context_t) const noexcept {
    return MainExecutor::context();
}

void ClassicTaskGroup::Executor::post(std::function<void()> work) const {
    QCoreApplication* application = QCoreApplication::instance();
    {
        std::unique_lock hold(state_->lock);
        if (!state_->open || application == nullptr) {
            hold.unlock();
            work = nullptr;  // dropped, outside the lock
            return;
        }
        state_->queue.push_back(std::move(work));
    }
    const std::weak_ptr<State> weak = state_;
    QMetaObject::invokeMethod(
        application,
        [weak] {
            if (const std::shared_ptr<State> state = weak.lock()) state->runOne();
        },
        Qt::QueuedConnection);
}

ClassicTaskGroup::ClassicTaskGroup() : state_(std::make_shared<State>()) {}

ClassicTaskGroup::~ClassicTaskGroup() { stop(); }

std::shared_ptr<ClassicTask> ClassicTaskGroup::spawn(ClassicTask::Body body) {
    ClassicTask::Body counted =
        Counted{std::make_shared<Life>(state_, state_->lock, state_->changed, state_->live), std::move(body)};
    const asio::any_io_executor executor = Executor(state_);
    std::shared_ptr<ClassicTask> task = ClassicTask::spawn(std::move(counted), executor);
    if (state_->stopped) {
        task->cancel();
        task->finish();
        return task;
    }
    std::erase_if(state_->tasks, [](const std::weak_ptr<ClassicTask>& weak) { return weak.expired(); });
    state_->tasks.push_back(task);
    return task;
}

void ClassicTaskGroup::stop() {
    if (state_->stopped) return;
    state_->stopped = true;
    // Cancelling first: a task parked on the main thread fails its wait, and
    // that hand-back is queued, then dropped below with the rest.
    std::vector<std::shared_ptr<ClassicTask>> cancelled;
    for (const std::weak_ptr<ClassicTask>& weak : std::exchange(state_->tasks, {})) {
        if (std::shared_ptr<ClassicTask> task = weak.lock()) {
            task->cancel();
            cancelled.push_back(std::move(task));
        }
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard hold(state_->lock);
        state_->open = false;
        dropped.swap(state_->queue);
    }
    dropped.clear();
    // What is left are operations on the actors' strands finishing their
    // cancellation; each hands back to the closed queue, which frees it.
    {
        std::unique_lock hold(state_->lock);
        state_->changed.wait(hold, [this] { return state_->live == 0; });
    }
    // A freed task never reported its end: it ends now, waking whoever
    // waits for it.
    for (const std::shared_ptr<ClassicTask>& task : cancelled) task->finish();
}

bool ClassicTaskGroup::stopped() const noexcept { return state_->stopped; }

std::size_t ClassicTaskGroup::live() const {
    std::lock_guard hold(state_->lock);
    return state_->live;
}

}  // namespace qel
