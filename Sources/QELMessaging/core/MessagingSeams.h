#pragma once

#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountTLS/Connection.h"
#include "QELChannel/FrameChannel.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStore.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELMessaging/core/ChatsCommand.h"
#include "QELMessaging/core/NetworkPathState.h"
#include "QELServersSession/Login.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The interfaces through which the messaging core reaches everything
// outside it, and the records that cross them.

namespace qel {

// One way to reach one listed server.
struct MessagingTarget {
    std::string id;
    std::string host;
    std::vector<int> ports;  // in order of preference
    std::vector<std::string> pins;

    friend bool operator==(const MessagingTarget&, const MessagingTarget&) = default;
};

// A target source's answer for one round.
struct TargetList {
    struct Targets {
        std::vector<MessagingTarget> targets;
        std::int64_t listSeq = 0;
        bool clockBehind = false;
        friend bool operator==(const Targets&, const Targets&) = default;
    };
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Damaged {
        friend bool operator==(const Damaged&, const Damaged&) = default;
    };

    std::variant<Targets, Unavailable, Damaged> value;

    friend bool operator==(const TargetList&, const TargetList&) = default;
};

// A server greeting after verification.
struct VerifiedGreeting {
    std::string server;
    std::int64_t epoch = 0;
    std::int64_t seq = 0;
    Bytes list;  // the 32-byte fingerprint of the server's list
    Bytes challenge;
    Bytes nonce;
    Bytes tls;
    std::int64_t at = 0;
    std::vector<std::string> features;

    friend bool operator==(const VerifiedGreeting&, const VerifiedGreeting&) = default;
};

// A device login ready to send.
struct PreparedLogin {
    ChannelRequest request;
    std::optional<Bytes> body;
    std::int64_t replyLimit = 0;
    std::optional<LoginVia> via;
};

// A framed channel after the session start.
struct StartedChannel {
    std::shared_ptr<ServersChannel> channel;
    std::vector<std::string> lineFeatures;
};

// What the online work gets for one session.
struct WorkContext {
    std::uint64_t generation = 0;
    std::string server;
    std::shared_ptr<ServersChannel> channel;
    std::shared_ptr<ChatStore> store;
    std::vector<std::string> features;
    std::optional<ChatEventToken> chatEventToken;
};

// What to do about lists after a greeting.
struct ListSyncPlan {
    // Ask for the server's list, and first its revocations when set.
    struct Get {
        bool revocations = false;
        friend bool operator==(const Get&, const Get&) = default;
    };
    // Send these bytes, the device's own list file.
    struct Put {
        Bytes file;
        friend bool operator==(const Put&, const Put&) = default;
    };
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };

    std::variant<Get, Put, Nothing> value;

    friend bool operator==(const ListSyncPlan&, const ListSyncPlan&) = default;
};

// What a received list file did.
enum class ListReceipt { nothing, stored, damaged };

// An open pinned transport to one server.
class MessagingLink {
public:
    virtual ~MessagingLink() = default;
    virtual int port() const = 0;
    virtual asio::awaitable<AccountTLSPeer> verifiedPeer() = 0;
    // Sends the session start and starts the framed channel.
    virtual asio::awaitable<StartedChannel> startChannel() = 0;
    virtual void close() = 0;
};

class ChannelOpener {
public:
    virtual ~ChannelOpener() = default;
    // Opens a pinned transport to the target's host, its ports in order.
    virtual asio::awaitable<std::shared_ptr<MessagingLink>> connect(MessagingTarget target) = 0;
};

class MessagingTimer {
public:
    virtual ~MessagingTimer() = default;
    // Throws when the waiting task is cancelled.
    virtual asio::awaitable<void> sleep(double seconds) = 0;
};

class MessagingRandom {
public:
    virtual ~MessagingRandom() = default;
    // Uniform in [0, 1).
    virtual double unit() = 0;
    // `count` random bytes, none for a count below 1; MessagingError::random.
    virtual Bytes bytes(std::int64_t count) = 0;
};

class NetworkPathSource {
public:
    virtual ~NetworkPathSource() = default;
    // Starts watching; every change is handed to `onChange` on the source's
    // own thread.
    virtual void start(std::function<void(NetworkPathState)> onChange) = 0;
    virtual std::optional<NetworkPathState> current() const = 0;
    virtual void stop() = 0;
};

class ChatStoreOpener {
public:
    virtual ~ChatStoreOpener() = default;
    virtual asio::awaitable<std::shared_ptr<ChatStore>> open(ChatStoreFiles files, ChatStoreKeys keys) = 0;
};

class TargetSource {
public:
    virtual ~TargetSource() = default;
    virtual TargetList targets() = 0;
    // The transport binding the greeting must carry; throws to refuse.
    virtual Bytes acceptTransport(const MessagingTarget& target, int port, const AccountTLSPeer& peer) = 0;
    virtual void sessionEstablished(const std::string& server) = 0;
    // After a new list was stored: whether the current server still belongs.
    virtual bool listChanged(const std::string& server, const MessagingTarget& target, int port, ByteView tls) = 0;
};

class GreetingVerifier {
public:
    virtual ~GreetingVerifier() = default;
    virtual VerifiedGreeting verify(ByteView greeting, const MessagingTarget& target, int port, ByteView nonce,
                                    ByteView tls) = 0;
};

class DeviceLogin {
public:
    virtual ~DeviceLogin() = default;
    virtual PreparedLogin prepare(const std::string& account, const VerifiedGreeting& greeting, std::int64_t listSeq,
                                  DeviceKeyStore& deviceKeys) = 0;
    virtual void accepted(const Reply& reply) = 0;
};

class ListSync {
public:
    virtual ~ListSync() = default;
    virtual ListSyncPlan plan(const VerifiedGreeting& after) = 0;
    virtual void revocations(const std::optional<Bytes>& file) = 0;
    virtual ListReceipt received(ByteView file, const VerifiedGreeting& after) = 0;
};

class MessagingWork {
public:
    virtual ~MessagingWork() = default;
    virtual asio::awaitable<void> run(WorkContext context) = 0;
    virtual asio::awaitable<void> receive(ServerEvent event, WorkContext context) = 0;
    virtual asio::awaitable<void> flushReceipts(std::shared_ptr<ServersChannel> channel) = 0;
};

class DailyRoundWork {
public:
    virtual ~DailyRoundWork() = default;
    virtual asio::awaitable<void> runDaily(std::shared_ptr<ServersChannel> channel, VerifiedGreeting greeting) = 0;
};

// The stand-by online work: does nothing.
class NoMessagingWork final : public MessagingWork {
public:
    asio::awaitable<void> run(WorkContext) override { co_return; }
    asio::awaitable<void> receive(ServerEvent, WorkContext) override { co_return; }
    asio::awaitable<void> flushReceipts(std::shared_ptr<ServersChannel>) override { co_return; }
};

// The stand-by device login: refuses every login with
// MessagingError::deviceLoginNotBuilt.
class DeviceLoginNotBuilt final : public DeviceLogin {
public:
    PreparedLogin prepare(const std::string& account, const VerifiedGreeting& greeting, std::int64_t listSeq,
                          DeviceKeyStore& deviceKeys) override;
    void accepted(const Reply& reply) override;
};

}  // namespace qel
