/*
 * Serves one asio context on an owned thread; the work guard keeps run() from returning while
 * idle.
 */
#include "QELChatUI/Model/ClassicClientRuntime.h"

namespace qel {

ClassicClientRuntime::ClassicClientRuntime() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

ClassicClientRuntime::~ClassicClientRuntime() {
    work_.reset();
    io_.stop();
    thread_.join();
}

}  // namespace qel
