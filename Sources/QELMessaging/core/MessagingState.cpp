/*
 * Turns the messaging enums into fixed texts and reads a device-off reason back from its text. The
 * reverse lookup runs through the forward one, so each reason's spelling stands in one place.
 * Every text is a string literal: the returned views and pointers stay valid for the whole run,
 * and nothing here allocates.
 */
#include "QELMessaging/core/MessagingState.h"

namespace qel {

std::string_view rawValue(DeviceOffReason reason) noexcept {
    switch (reason) {
    case DeviceOffReason::revoked:
        return "revoked";
    case DeviceOffReason::displaced:
        return "displaced";
    case DeviceOffReason::denied:
        return "denied";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "revoked";
}

std::optional<DeviceOffReason> deviceOffReason(std::string_view text) noexcept {
    // Compares whole texts with case, so "Revoked" or an empty text gives nothing. A new reason
    // must be added to this list too, or its text will not be read back.
    for (DeviceOffReason reason : {DeviceOffReason::revoked, DeviceOffReason::displaced, DeviceOffReason::denied}) {
        if (rawValue(reason) == text) return reason;
    }
    return std::nullopt;
}

const char* MessagingError::what() const noexcept {
    switch (code_) {
    case Code::deviceLoginNotBuilt:
        return "device login not built";
    case Code::accountMismatch:
        return "parts of another account";
    case Code::random:
        return "random source failed";
    case Code::loginRequest:
        return "login request could not be prepared";
    case Code::loginReply:
        return "login reply refused";
    case Code::serverLeftList:
        return "server left the list";
    case Code::listStoreMismatch:
        return "list synchronisation and targets do not share one list store";
    case Code::partMissing:
        return "a required part is missing";
    }
    // Keeps what() from returning null for a code outside the enumeration.
    return "messaging error";
}

std::string_view rawValue(ClosingStep step) noexcept {
    switch (step) {
    case ClosingStep::stopped:
        return "stopped";
    case ClosingStep::keysWiped:
        return "keysWiped";
    case ClosingStep::storeClosed:
        return "storeClosed";
    case ClosingStep::receipts:
        return "receipts";
    case ClosingStep::flight:
        return "flight";
    case ClosingStep::channelClosed:
        return "channelClosed";
    case ClosingStep::storeConfirmed:
        return "storeConfirmed";
    case ClosingStep::done:
        return "done";
    case ClosingStep::expired:
        return "expired";
    }
    return "stopped";
}

}  // namespace qel
