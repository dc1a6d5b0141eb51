/*
 * Supplies the account's real clock and runs password derivations on a thread pool. A caller
 * awaits password(); the work is spawned on the pool, and its result or exception comes back to
 * the awaiting coroutine.
 */
#include "QELClassicAccount/ClassicServices.h"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <openssl/crypto.h>

#include <chrono>

namespace qel {

std::uint64_t SystemClassicAccountClock::unixSeconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number: -1 would become 18446744073709551615.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

asio::awaitable<void> SystemClassicAccountClock::sleep(std::uint64_t nanoseconds) {
    // The timer uses the awaiting coroutine's executor, so the sleep blocks no thread; a cancelled
    // wait throws.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::nanoseconds(nanoseconds));
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::shared_ptr<ClassicPassword>> PooledClassicKeyWork::password(std::string login,
                                                                                 SecretText password) {
    auto derive = [login = std::move(login),
                   password = std::move(password)]() mutable -> asio::awaitable<std::shared_ptr<ClassicPassword>> {
        auto keys = std::make_shared<ClassicPassword>(login, password.view());
        password.wipe();
        // The process's pool outlives OpenSSL's cleanup at exit, which then
        // no longer frees a thread's state when the thread ends: give it back
        // after every derivation instead.
        OPENSSL_thread_stop();
        co_return keys;
    };
    auto work = asio::co_spawn(pool_.get_executor(), std::move(derive), asio::use_awaitable);
    co_return co_await std::move(work);
}

std::shared_ptr<PooledClassicKeyWork> PooledClassicKeyWork::shared() {
    // Created on first use, and C++ guarantees a single initialisation even when several threads
    // call at once. At most two derivations run on it together.
    static const std::shared_ptr<PooledClassicKeyWork> pool = std::make_shared<PooledClassicKeyWork>(2);
    return pool;
}

}  // namespace qel
