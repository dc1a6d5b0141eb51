#pragma once

#include "QELChatStore/ChatStoreValues.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qel {

// The chat commands the chats model produces and a handler carries out.
struct ChatsCommand {
    struct Lookup {
        std::string login;
        friend bool operator==(const Lookup&, const Lookup&) = default;
    };
    struct Retry {
        Bytes id;
        friend bool operator==(const Retry&, const Retry&) = default;
    };
    struct CancelQueued {
        Bytes id;
        friend bool operator==(const CancelQueued&, const CancelQueued&) = default;
    };
    struct TrustNewKey {
        std::string login;
        std::string fingerprint;
        friend bool operator==(const TrustNewKey&, const TrustNewKey&) = default;
    };
    struct DistrustKey {
        std::string login;
        std::string fingerprint;
        friend bool operator==(const DistrustKey&, const DistrustKey&) = default;
    };
    struct Logout {
        friend bool operator==(const Logout&, const Logout&) = default;
    };
    struct BackgroundCheck {
        friend bool operator==(const BackgroundCheck&, const BackgroundCheck&) = default;
    };

    std::variant<Lookup, Retry, CancelQueued, TrustNewKey, DistrustKey, Logout, BackgroundCheck> value;

    friend bool operator==(const ChatsCommand&, const ChatsCommand&) = default;
};

// The chat errors.
class ChatsError : public std::exception {
public:
    enum class Code { locked, unavailable, unknownLogin, invalidFingerprint, developerKey, superseded };

    explicit ChatsError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;

    friend bool operator==(const ChatsError& a, const ChatsError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

// Names one open chat life: the core instance, its life counter and the
// live session's generation, if any.
struct ChatEventToken {
    UUID owner;
    std::uint64_t life = 0;
    std::optional<std::uint64_t> connection;

    friend bool operator==(const ChatEventToken&, const ChatEventToken&) = default;
};

// What a core offers to the commands it runs: the check that a command is
// still current, and the commit of its effects under that check.
class ChatCommandGate {
public:
    virtual ~ChatCommandGate() = default;
    // Throws ChatsError when the command is no longer current.
    virtual asio::awaitable<void> checkChatCommand(UUID id) = 0;
    // Runs `body` on the core after the same check; its error passes through.
    virtual asio::awaitable<void> commitChatCommand(UUID id, std::function<void()> body) = 0;
};

// Handed to the command handler with each command.
class ChatsCommandContext {
public:
    ChatsCommandContext(std::weak_ptr<ChatCommandGate> core, UUID id) : core_(std::move(core)), id_(id) {}

    const UUID& id() const noexcept { return id_; }
    const std::weak_ptr<ChatCommandGate>& core() const noexcept { return core_; }

    // ChatsError::superseded when the core is gone; then the core's check.
    asio::awaitable<void> check() const;
    // Runs `body` through the core's commit and returns its result;
    // ChatsError::superseded when the core is gone.
    template <typename Body>
    asio::awaitable<std::invoke_result_t<Body&>> commit(Body body) const {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            auto op = commitVoid(std::function<void()>(std::move(body)));
            co_await std::move(op);
        } else {
            std::optional<Result> result;
            auto op = commitVoid(std::function<void()>([&result, &body] { result.emplace(body()); }));
            co_await std::move(op);
            co_return std::move(*result);
        }
    }

private:
    asio::awaitable<void> commitVoid(std::function<void()> body) const;

    std::weak_ptr<ChatCommandGate> core_;
    UUID id_;
};

// Carries out chat commands for the core.
class ChatsCommandHandler {
public:
    virtual ~ChatsCommandHandler() = default;
    virtual asio::awaitable<void> perform(ChatsCommand command, ChatsCommandContext context) = 0;
    // Whether the server the core talks to counts as foreign; false unless a
    // handler says otherwise.
    virtual asio::awaitable<bool> isForeignServer() { co_return false; }
};

}  // namespace qel

template <>
struct std::hash<qel::ChatEventToken> {
    std::size_t operator()(const qel::ChatEventToken& token) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
        for (std::uint8_t b : token.owner.bytes) mix(b);
        mix(token.life);
        mix(token.connection ? 1 : 0);
        if (token.connection) mix(*token.connection);
        return h;
    }
};
