#pragma once

#include "QELAccountKeys/LocalAccountExit.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qel {

// Why a server switched this device off. The raw value is the case name.
enum class DeviceOffReason { revoked, displaced, denied };

std::string_view rawValue(DeviceOffReason reason) noexcept;
// Exactly "revoked", "displaced" or "denied"; nothing for any other text.
std::optional<DeviceOffReason> deviceOffReason(std::string_view rawValue) noexcept;

// Why the core is offline.
struct OfflineReason {
    // The next round starts after this many seconds of backoff.
    struct Waiting {
        double seconds = 0;
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    struct NoNetwork {
        friend bool operator==(const NoNetwork&, const NoNetwork&) = default;
    };
    // The lists could not be read; the core waits before its next round.
    struct ListsUnavailable {
        friend bool operator==(const ListsUnavailable&, const ListsUnavailable&) = default;
    };

    std::variant<Waiting, NoNetwork, ListsUnavailable> value;

    static OfflineReason waiting(double seconds) { return {Waiting{seconds}}; }
    static OfflineReason noNetwork() { return {NoNetwork{}}; }
    static OfflineReason listsUnavailable() { return {ListsUnavailable{}}; }

    friend bool operator==(const OfflineReason&, const OfflineReason&) = default;
};

// Why the core stopped connecting; a retry by the user clears it.
struct HaltReason {
    enum class Kind {
        unverifiedDeviceOff,
        denied,
        update,
        forbidden,
        phraseOnly,
        listsDamaged,
        loginNotBuilt,
        deviceKeyMissing,
    };

    static HaltReason unverifiedDeviceOff(DeviceOffReason reason) { return HaltReason(Kind::unverifiedDeviceOff, reason); }
    static HaltReason of(Kind kind) {
        return HaltReason(kind, kind == Kind::unverifiedDeviceOff ? std::optional(DeviceOffReason::revoked)
                                                                  : std::nullopt);
    }

    Kind kind() const noexcept { return kind_; }
    // The payload of unverifiedDeviceOff; nothing for the other cases.
    std::optional<DeviceOffReason> deviceOff() const noexcept { return deviceOff_; }

    friend bool operator==(const HaltReason&, const HaltReason&) = default;

private:
    HaltReason(Kind kind, std::optional<DeviceOffReason> reason) : kind_(kind), deviceOff_(reason) {}

    Kind kind_;
    std::optional<DeviceOffReason> deviceOff_;
};

// Where the core stands.
struct MessagingPhase {
    struct Online {
        std::string server;
        friend bool operator==(const Online&, const Online&) = default;
    };
    struct NoAccount {
        friend bool operator==(const NoAccount&, const NoAccount&) = default;
    };
    struct Locked {
        friend bool operator==(const Locked&, const Locked&) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };

    // In declaration order: offline, online, halted, noAccount, locked, connecting.
    std::variant<OfflineReason, Online, HaltReason, NoAccount, Locked, Connecting> value;

    static MessagingPhase offline(OfflineReason reason) { return {std::move(reason)}; }
    static MessagingPhase online(std::string server) { return {Online{std::move(server)}}; }
    static MessagingPhase halted(HaltReason reason) { return {reason}; }
    static MessagingPhase noAccount() { return {NoAccount{}}; }
    static MessagingPhase locked() { return {Locked{}}; }
    static MessagingPhase connecting() { return {Connecting{}}; }

    const OfflineReason* offlineReason() const noexcept { return std::get_if<OfflineReason>(&value); }
    const HaltReason* haltReason() const noexcept { return std::get_if<HaltReason>(&value); }
    // The server of an online phase.
    const std::string* onlineServer() const noexcept {
        const Online* online = std::get_if<Online>(&value);
        return online ? &online->server : nullptr;
    }

    friend bool operator==(const MessagingPhase&, const MessagingPhase&) = default;
};

// What the core publishes for its host.
struct MessagingSnapshot {
    MessagingPhase phase = MessagingPhase::noAccount();
    std::optional<std::string> notice;
    bool clockBehind = false;
    std::int64_t failedRounds = 0;

    friend bool operator==(const MessagingSnapshot&, const MessagingSnapshot&) = default;
};

enum class LetterRejection { staleKey, authentication };

// One event on the core's event stream. Not comparable: the exit report
// it may carry holds errors.
struct CoreEvent {
    struct Phase {
        MessagingPhase phase;
    };
    struct Incoming {
        std::string chat;
        Bytes id;
    };
    struct KeyChanged {
        std::string login;
        std::string fingerprint;
    };
    struct Rejected {
        std::string login;
        LetterRejection reason;
    };
    struct DeveloperMismatch {
        std::string login;
    };
    struct Skipped {
        std::string kind;
    };
    struct Alert {
        std::string kind;
        std::int64_t count = 0;
    };
    struct DeviceOff {
        DeviceOffReason reason;
        bool wipe = false;
        bool verified = false;
        std::optional<LocalExitReport> report;
    };

    std::variant<Phase, Incoming, KeyChanged, Rejected, DeveloperMismatch, Skipped, Alert, DeviceOff> value;
};

// The result of one daily cross-check round.
struct DailyRoundOutcome {
    struct Done {
        std::string server;
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct Failed {
        std::string text;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    enum class Plain { notBuilt, notOnline, alreadyRunning, noOtherServer, cancelled };

    std::variant<Done, Failed, Plain> value;

    static DailyRoundOutcome done(std::string server) { return {Done{std::move(server)}}; }
    static DailyRoundOutcome failed(std::string text) { return {Failed{std::move(text)}}; }
    static DailyRoundOutcome of(Plain plain) { return {plain}; }

    friend bool operator==(const DailyRoundOutcome&, const DailyRoundOutcome&) = default;
};

// The core's own error; its codes are 0 to 6 in case order.
class MessagingError : public std::exception {
public:
    enum class Code {
        deviceLoginNotBuilt = 0,
        accountMismatch = 1,
        random = 2,
        loginRequest = 3,
        loginReply = 4,
        serverLeftList = 5,
        listStoreMismatch = 6,
        partMissing = 7,
    };

    explicit MessagingError(Code code) noexcept : code_(code) {}

    Code code() const noexcept { return code_; }
    int number() const noexcept { return static_cast<int>(code_); }
    const char* what() const noexcept override;

    friend bool operator==(const MessagingError& a, const MessagingError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

// The steps of the core's close-down, in order.
enum class ClosingStep { stopped, keysWiped, storeClosed, receipts, flight, channelClosed, storeConfirmed, done, expired };

std::string_view rawValue(ClosingStep step) noexcept;

}  // namespace qel

template <>
struct std::hash<qel::MessagingError> {
    std::size_t operator()(const qel::MessagingError& error) const noexcept {
        return std::hash<int>{}(error.number());
    }
};
