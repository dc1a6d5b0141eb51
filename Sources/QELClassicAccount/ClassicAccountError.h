#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The one error vocabulary of the account session, each case with the text
// shown to the user. `limit` carries the server's retry delay in seconds.
class ClassicAccountError : public std::exception {
public:
    enum class Code {
        address,
        unsupported,
        login,
        password,
        denied,
        phraseOnly,
        displaced,
        invalidReply,
        noVault,
        vaultChanged,
        storage,
        busy,
        locked,
        network,
        revokeUnconfirmed,
        logoutPending,
        logoutUnrecorded,
        protectedDataUnavailable,
        savedCredentialMissing,
        limit,
    };

    explicit ClassicAccountError(Code code, std::optional<std::int64_t> retryAfter = std::nullopt)
        : code_(code), retryAfter_(code == Code::limit ? retryAfter : std::nullopt) {}

    Code code() const noexcept { return code_; }
    const std::optional<std::int64_t>& retryAfter() const noexcept { return retryAfter_; }
    // The Russian text shown to the user; never empty.
    std::string message() const;
    const char* what() const noexcept override;

    // The account error any error stands for; never passes another kind on.
    static ClassicAccountError mapped(std::exception_ptr error);
    // Only a fresh sign-in with login and password helps after these.
    static bool requiresSignIn(std::exception_ptr error);
    static std::string userMessage(std::exception_ptr error);

    static std::string_view rawValue(Code code) noexcept;

    friend bool operator==(const ClassicAccountError& a, const ClassicAccountError& b) noexcept {
        return a.code_ == b.code_ && a.retryAfter_ == b.retryAfter_;
    }

private:
    Code code_;
    std::optional<std::int64_t> retryAfter_;
};

}  // namespace qel
