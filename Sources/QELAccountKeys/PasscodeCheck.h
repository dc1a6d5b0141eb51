#pragma once

#include <optional>
#include <string>
#include <utility>

namespace qel {

enum class PasscodeState { set, notSet, unknown };

// An error as the platform reports it: a domain and a code.
struct PlatformError {
    std::string domain;
    long code = 0;
    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

// The local-authentication error domain and its "no passcode set" code.
inline constexpr const char* localAuthenticationErrorDomain = "LAErrorDomain";
inline constexpr long localAuthenticationPasscodeNotSet = -5;

// Whether the device owner can authenticate, asked without a prompt.
class OwnerAuthenticationPolicy {
public:
    virtual ~OwnerAuthenticationPolicy() = default;
    virtual std::pair<bool, std::optional<PlatformError>> canEvaluateDeviceOwnerAuthentication() const = 0;
};

// The Linux policy: the owner can authenticate when the user running the
// program has a usable password in the shadow database. A locked or empty
// entry answers "passcode not set"; an unreadable database (the usual case
// for a user who is not root) answers with no error, which reads as unknown.
class SystemOwnerAuthentication final : public OwnerAuthenticationPolicy {
public:
    SystemOwnerAuthentication();
    SystemOwnerAuthentication(std::string shadowPath, std::string user);
    std::pair<bool, std::optional<PlatformError>> canEvaluateDeviceOwnerAuthentication() const override;

private:
    std::string shadowPath_;
    std::string user_;
};

class PasscodeCheck {
public:
    explicit PasscodeCheck(const OwnerAuthenticationPolicy& policy) : policy_(policy) {}

    PasscodeState state() const;
    static PasscodeState state(bool allowed, const std::optional<PlatformError>& error);

private:
    const OwnerAuthenticationPolicy& policy_;
};

}  // namespace qel
