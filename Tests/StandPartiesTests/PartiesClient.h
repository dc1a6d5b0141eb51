#pragma once

// A client of a running qel-stand for the parties' tests: the pinned TLS
// connection, the session start and the framed channel, with short ways to
// ask, to expect a refusal and to take the next event.

#include "QELAccountTLS/Connection.h"
#include "QELChannel/FrameChannel.h"
#include "QELChannel/Transport.h"

#include "StandProcess.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qel::testing {

inline AccountTLSConfiguration standConfig(const StandProcess& stand) {
    return AccountTLSConfiguration("localhost", stand.port(), AccountTLSTrust::customPEM(bytesOf(stand.caPEM())),
                                   {stand.pin()}, 10, 10, std::nullopt, true, true);
}

// Hex of bytes that are all `byte`: stand-in proofs, labels and wraps.
inline std::string filled(unsigned char byte, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t k = 0; k < count; ++k) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

// The string member of a reply or event, or "" when it is not a string.
inline std::string member(const StrictJSONObject& fields, std::string_view key) {
    const auto* value = fields.find(key);
    return value != nullptr && value->stringValue() != nullptr ? *value->stringValue() : std::string();
}

// The wire integer member, or -1.
inline std::int64_t number(const StrictJSONObject& fields, std::string_view key) {
    const auto* value = fields.find(key);
    if (value == nullptr) return -1;
    return wireInteger(*value).value_or(-1);
}

class PartiesClient {
public:
    PartiesClient(asio::io_context& io, const StandProcess& stand, double replyTimeout = 15) : io_(io) {
        auto config = standConfig(stand);
        auto executor = io.get_executor();
        std::set<std::string>& features = features_;
        channel_ = runToEnd(io, [executor, config, replyTimeout, &features]() mutable -> asio::awaitable<std::shared_ptr<FrameChannel>> {
            asio::any_io_executor any = executor;
            auto connection = co_await AccountTLSConnection::connect(any, std::move(config));
            TLSConnectionLink link(connection);
            auto start = co_await link.openSession();
            features = start.features;
            std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
            const ChannelOptions options{4096, 64 * 1024 * 1024, 15, 15, replyTimeout};
            auto channel = co_await FrameChannel::start(any, start.transport, clock, options);
            co_return channel;
        });
    }
    ~PartiesClient() { channel_->close(); }
    PartiesClient(const PartiesClient&) = delete;
    PartiesClient& operator=(const PartiesClient&) = delete;

    Reply ask(const std::string& op, CanonicalValue::Object fields = {}, std::optional<Bytes> body = std::nullopt,
              std::int64_t limit = 4194304) {
        auto channel = channel_;
        ChannelRequest request(op, std::move(fields));
        return runToEnd(io_, [channel, request, body, limit]() mutable -> asio::awaitable<Reply> {
            co_return co_await channel->request(std::move(request), std::move(body), limit, ChannelPriority::service);
        });
    }

    // The refusal code of a request the stand must refuse.
    std::string refusal(const std::string& op, CanonicalValue::Object fields = {}, std::optional<Bytes> body = std::nullopt) {
        try {
            ask(op, std::move(fields), std::move(body));
        } catch (const ChannelError& e) {
            if (e.code() == ChannelError::Code::refused) return e.refusal()->code;
            return std::string("channel error ") + e.what();
        }
        return "accepted";
    }

    // The channel error a request ends with, or nothing when it succeeds.
    std::optional<ChannelError::Code> failure(const std::string& op, CanonicalValue::Object fields = {},
                                              std::optional<Bytes> body = std::nullopt) {
        try {
            ask(op, std::move(fields), std::move(body));
        } catch (const ChannelError& e) {
            return e.code();
        }
        return std::nullopt;
    }

    // The next event; nothing once the channel has ended.
    std::optional<ServerEvent> event() {
        auto events = channel_->events();
        return runToEnd(io_, [events]() { return events->next(); });
    }

    // Signs in as `login` through the test mode (the account made when missing).
    void sessionAs(const std::string& login) { ask("test_session_as", {{"login", CanonicalValue(login)}}); }

    const std::shared_ptr<FrameChannel>& channel() const { return channel_; }
    // The feature words of the stand's greeting.
    const std::set<std::string>& features() const { return features_; }

private:
    asio::io_context& io_;
    std::set<std::string> features_;
    std::shared_ptr<FrameChannel> channel_;
};

// Lets the handlers of the clients just closed run to their end.
inline void settle(asio::io_context& io) {
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
}

// One stand in test mode for every test of a suite, and clients of it.
class SharedStandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new StandProcess({"--test-mode"}); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void TearDown() override { settle(io); }
    std::unique_ptr<PartiesClient> client(double replyTimeout = 15) {
        return std::make_unique<PartiesClient>(io, *stand_, replyTimeout);
    }

    static inline StandProcess* stand_ = nullptr;
    asio::io_context io;
};

// Register fields of a login whose proofs are the bytes `seed`, `seed + 1` …
inline CanonicalValue::Object registration(const std::string& login, unsigned char seed) {
    return {
        {"login", CanonicalValue(login)},
        {"auth", CanonicalValue(filled(seed, 32))},
        {"dev", CanonicalValue(filled(static_cast<unsigned char>(seed + 1), 16))},
        {"recovery", CanonicalValue(filled(static_cast<unsigned char>(seed + 2), 32))},
        {"wrap_pw", CanonicalValue(filled(static_cast<unsigned char>(seed + 3), 60))},
        {"wrap_seed", CanonicalValue(filled(static_cast<unsigned char>(seed + 4), 60))},
    };
}

inline CanonicalValue::Object signIn(const std::string& login, unsigned char seed) {
    return {
        {"login", CanonicalValue(login)},
        {"auth", CanonicalValue(filled(seed, 32))},
        {"dev", CanonicalValue(filled(static_cast<unsigned char>(seed + 9), 16))},
    };
}

inline CanonicalValue::Object resumeOf(const std::string& login, const std::string& device) {
    return {{"login", CanonicalValue(login)}, {"device", CanonicalValue(device)}};
}

// A key bundle as far as the stand reads one: "ZB", version 1, the login.
inline Bytes bundleOf(const std::string& login, std::size_t size = 9000, char filler = 'k') {
    Bytes out = bytesOf("ZB\x01");
    out.push_back(static_cast<std::uint8_t>(login.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(login.size() & 0xff));
    out.insert(out.end(), login.begin(), login.end());
    out.resize(size, static_cast<std::uint8_t>(filler));
    return out;
}

}  // namespace qel::testing
