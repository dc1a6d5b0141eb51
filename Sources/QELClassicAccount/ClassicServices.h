#pragma once

#include "QELAccountKeys/ClassicPassword.h"
#include "QELWire/SecretText.h"

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qel {

// Wall-clock seconds and the hourly sleep of the account.
class ClassicAccountClock {
public:
    virtual ~ClassicAccountClock() = default;
    // Whole seconds since 1970; 0 for a clock set before 1970.
    virtual std::uint64_t unixSeconds() = 0;
    // Returns after `nanoseconds`; throws when the waiting task is cancelled.
    virtual asio::awaitable<void> sleep(std::uint64_t nanoseconds) = 0;
};

class SystemClassicAccountClock final : public ClassicAccountClock {
public:
    std::uint64_t unixSeconds() override;
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override;
};

// The password derivation (scrypt, 128 MiB each), off the caller's threads.
class ClassicKeyWork {
public:
    virtual ~ClassicKeyWork() = default;
    // The classic password keys of a normalised login; the derivation's errors pass.
    virtual asio::awaitable<std::shared_ptr<ClassicPassword>> password(std::string login, SecretText password) = 0;
};

// A small fixed pool of worker threads, so that at most `threads`
// derivations hold their memory at once; the rest wait their turn.
class PooledClassicKeyWork final : public ClassicKeyWork {
public:
    explicit PooledClassicKeyWork(std::size_t threads = 2) : pool_(threads) {}
    ~PooledClassicKeyWork() override { pool_.join(); }
    asio::awaitable<std::shared_ptr<ClassicPassword>> password(std::string login, SecretText password) override;

    // The process's pool.
    static std::shared_ptr<PooledClassicKeyWork> shared();

private:
    asio::thread_pool pool_;
};

}  // namespace qel
