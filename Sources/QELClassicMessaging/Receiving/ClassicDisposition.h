#pragma once

#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"
#include "QELWire/Bytes.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qel {

// What became of one received letter.
class ClassicOutcome {
public:
    // The letter was used, or is ignored without a trace.
    struct Taken {
        friend bool operator==(const Taken&, const Taken&) = default;
    };
    // The letter is discarded with the authenticity notice.
    struct Rejected {
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };
    // The letter waits among the held frames behind a key question.
    struct Held {
        std::string peer;
        std::optional<Bytes> record;     // 16 bytes: the record it concerns
        std::optional<std::string> key;  // the fingerprint it was sealed for
        friend bool operator==(const Held&, const Held&) = default;
    };

    static ClassicOutcome taken() { return ClassicOutcome(Taken{}); }
    static ClassicOutcome rejected() { return ClassicOutcome(Rejected{}); }
    static ClassicOutcome held(std::string peer, std::optional<Bytes> record, std::optional<std::string> key) {
        return ClassicOutcome(Held{std::move(peer), std::move(record), std::move(key)});
    }

    bool isTaken() const noexcept { return std::holds_alternative<Taken>(value_); }
    bool isRejected() const noexcept { return std::holds_alternative<Rejected>(value_); }
    const Held* held() const noexcept { return std::get_if<Held>(&value_); }
    friend bool operator==(const ClassicOutcome&, const ClassicOutcome&) = default;

private:
    explicit ClassicOutcome(std::variant<Taken, Rejected, Held> value) : value_(std::move(value)) {}
    std::variant<Taken, Rejected, Held> value_;
};

// The decision for one letter: what became of it, whether its raw frame is
// kept for a later replay, the label of a kind this version cannot show and
// the login whose delete consent is offered again after the acknowledgement.
// Rejected and held dispositions keep nothing and carry neither.
struct ClassicDisposition {
    std::int64_t sequence = 0;
    ClassicOutcome outcome = ClassicOutcome::taken();
    bool keep = false;
    std::optional<std::string> label;
    std::optional<std::string> consentPeer;

    static ClassicDisposition taken(std::int64_t sequence, bool keep = false,
                                    std::optional<std::string> label = std::nullopt,
                                    std::optional<std::string> consentPeer = std::nullopt) {
        return {sequence, ClassicOutcome::taken(), keep, std::move(label), std::move(consentPeer)};
    }
    static ClassicDisposition rejected(std::int64_t sequence) {
        return {sequence, ClassicOutcome::rejected(), false, std::nullopt, std::nullopt};
    }
    static ClassicDisposition held(std::int64_t sequence, std::string peer, std::optional<Bytes> record,
                                   std::optional<std::string> key) {
        return {sequence, ClassicOutcome::held(std::move(peer), std::move(record), std::move(key)), false,
                std::nullopt, std::nullopt};
    }
    friend bool operator==(const ClassicDisposition&, const ClassicDisposition&) = default;
};

// Where a re-processed letter comes from; a live letter has none.
enum class ClassicReplaySource { keptFrame, heldFrame };

namespace ClassicReceiving {

// Server refusal codes that mean the request may succeed later.
inline constexpr std::array<std::string_view, 5> waitRefusals{"network", "closed", "busy", "auth", "limit"};

// The texts receiving shows.
inline constexpr std::string_view storeIssue =
    "Не удалось сохранить входящие данные на устройстве. Они остались на сервере.";
inline constexpr std::string_view pendingIssue = "Одно входящее письмо пока нельзя подтвердить. Оно осталось на сервере.";
inline constexpr std::string_view replayIssue = "Не удалось обработать сохранённые входящие данные.";
// The retained notice: its texts are the retained copy's.
inline constexpr std::string_view rejectedNotice = ClassicRetainedCopy::rejected;
inline std::string retainedNotice(std::string_view label) { return ClassicRetainedCopy::notice(label); }

// Whether a failure to receive a letter is temporary: the letter is then
// kept and left on the server instead of being acknowledged as rejected.
// Temporary: cancellation; ChannelError timeout, closed, protocol, tooLarge
// and refusals with a code of waitRefusals; ClassicMailboxError
// disconnected; ChatStoreError except corrupt, unboundLetter, invalid and
// tooLarge; TrustRules::Refusal and BundleVerificationError backend;
// WireError "locked" and "backend"; every ClassicLocalError (the user's own
// vault or a record built here, never the sender's fault). The account
// session's errors and the group features' "not now" errors are temporary
// too; their owners extend this test when they are linked in.
bool transientReceiveFailure(const std::exception_ptr& error) noexcept;

// True for ClassicMailboxError keyChanged and for TrustRules::Refusal
// keyChanged, keyMismatch and developerMismatch.
bool namesNewKeys(const std::exception_ptr& error) noexcept;

}  // namespace ClassicReceiving

}  // namespace qel
