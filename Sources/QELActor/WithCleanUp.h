#pragma once

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace qel {

// Runs `work` (a function returning an awaitable) and, when it fails (its
// cancellation included), runs `cleanUp(error)` (a function returning
// awaitable<void>) with the calling task's cancellation checks off, so that
// the clean-up owed by a cancelled task runs to its end instead of failing
// at its first suspension; then the checks are set back as they were and
// the work's failure passes on (or the clean-up's own, when it failed).
//
// The clean-up cannot simply be awaited after the failure: a task that is
// being cancelled fails at the very co_await that would start it, before
// any of it runs. Await this while the task may still be checked, that is
// where the work starts.
template <class Work, class CleanUp>
auto withCleanUp(Work work, CleanUp cleanUp) -> std::invoke_result_t<Work&> {
    using T = typename std::invoke_result_t<Work&>::value_type;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        auto running = work();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(running);
            result.emplace(true);
        } else {
            result.emplace(co_await std::move(running));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const bool checked = co_await asio::this_coro::throw_if_cancelled();
        co_await asio::this_coro::throw_if_cancelled(false);
        std::exception_ptr cleanUpFailure;
        try {
            auto cleaning = cleanUp(failure);
            co_await std::move(cleaning);
        } catch (...) {
            cleanUpFailure = std::current_exception();
        }
        co_await asio::this_coro::throw_if_cancelled(checked);
        std::rethrow_exception(cleanUpFailure ? cleanUpFailure : failure);
    }
    if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace qel
