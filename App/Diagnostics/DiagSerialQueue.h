#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <functional>
#include <string>
#include <thread>

namespace qel {

// Work run one piece at a time, in order, on a named thread of its own.
class DiagSerialQueue {
public:
    explicit DiagSerialQueue(std::string threadName);
    // Runs what is queued, then stops the thread.
    ~DiagSerialQueue();
    DiagSerialQueue(const DiagSerialQueue&) = delete;
    DiagSerialQueue& operator=(const DiagSerialQueue&) = delete;

    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it; never call it from the queue.
    void sync(const std::function<void()>& work);
    // For coroutines that step onto the queue.
    asio::io_context::executor_type executor() { return io_.get_executor(); }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace qel
