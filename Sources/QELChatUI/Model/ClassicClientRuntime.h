#pragma once

// The thread the actors of the live stack run on: one io_context served by
// a thread of its own for the life of the runtime. The account session and
// every mailbox sit on strands of it.

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <thread>

namespace qel {

class ClassicClientRuntime {
public:
    ClassicClientRuntime();
    // Stops the context and joins its thread; work still queued is dropped.
    ~ClassicClientRuntime();
    ClassicClientRuntime(const ClassicClientRuntime&) = delete;
    ClassicClientRuntime& operator=(const ClassicClientRuntime&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace qel
