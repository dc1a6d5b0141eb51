#pragma once

#include "QELAccountKeys/LocalAccountExit.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELMessaging/core/MessagingSeams.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace qel {

// Cancellable sleeping on the caller's executor, one wait at most an hour.
class SystemMessagingTimer final : public MessagingTimer {
public:
    static constexpr double longestWait = 3600;

    // 0 for NaN, zero and negative waits; at most an hour; rounded to the
    // nearest nanosecond, halves away from zero.
    static std::int64_t nanoseconds(double seconds) noexcept;

    // A wait of 0 does not suspend; it only throws when the task was cancelled.
    asio::awaitable<void> sleep(double seconds) override;
};

// Uniform numbers and random bytes from the system generator.
class SystemMessagingRandom final : public MessagingRandom {
public:
    // Fills the bytes; false when the generator failed.
    using Fill = std::function<bool(std::uint8_t* out, std::size_t count)>;

    // The kernel's generator unless another is given.
    explicit SystemMessagingRandom(Fill fill = {});

    // 53 random bits over 2^53: never 1.
    double unit() override;
    // Empty for a count below 1 without touching the generator;
    // MessagingError::random when the generator fails.
    Bytes bytes(std::int64_t count) override;

private:
    Fill fill_;
};

// Opens the account's chat store on the given executor.
class SystemChatStoreOpener final : public ChatStoreOpener {
public:
    explicit SystemChatStoreOpener(asio::any_io_executor executor) : executor_(std::move(executor)) {}
    asio::awaitable<std::shared_ptr<ChatStore>> open(ChatStoreFiles files, ChatStoreKeys keys) override;

private:
    asio::any_io_executor executor_;
};

// The account's chat history as the local exit erases it: the store's files.
class StoreHistory final : public LocalHistory {
public:
    explicit StoreHistory(ChatStoreFiles files) : files_(std::move(files)) {}
    const ChatStoreFiles& files() const noexcept { return files_; }
    // The store's own erase; its errors pass through.
    void erase() override;

private:
    ChatStoreFiles files_;
};

}  // namespace qel
