/*
 * One thread drives io_, so work runs in posting order, and guard_ keeps run() from returning
 * while the queue is idle, until the destructor drops it and joins.
 */
#include "DiagSerialQueue.h"

#include <asio/post.hpp>

#include <exception>
#include <future>
#include <pthread.h>

namespace qel {

DiagSerialQueue::DiagSerialQueue(std::string threadName) : guard_(asio::make_work_guard(io_)) {
    thread_ = std::thread([this, name = std::move(threadName)] {
        // Linux keeps 15 bytes of a thread's name.
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        io_.run();
    });
}

DiagSerialQueue::~DiagSerialQueue() {
    guard_.reset();
    thread_.join();
}

void DiagSerialQueue::async(std::function<void()> work) { asio::post(io_, std::move(work)); }

void DiagSerialQueue::sync(const std::function<void()>& work) {
    std::promise<void> done;
    asio::post(io_, [&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            // Handing the exception to the waiting caller keeps it from leaving io_.run(), which
            // would end the process.
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

}  // namespace qel
