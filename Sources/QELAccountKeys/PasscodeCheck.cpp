/*
 * Finds out whether the user running the program has a usable password in the shadow database and
 * turns the answer into set, notSet or unknown. When the user, the file or a matching entry is not
 * found, the policy returns no error, and PasscodeCheck reads that as unknown, not as notSet.
 */
#include "QELAccountKeys/PasscodeCheck.h"

#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace qel {

namespace {

std::string currentUser() {
    // The name is copied at once because getpwuid returns storage that a later call may overwrite.
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name) : std::string();
}

}  // namespace

SystemOwnerAuthentication::SystemOwnerAuthentication()
    : SystemOwnerAuthentication("/etc/shadow", currentUser()) {}

SystemOwnerAuthentication::SystemOwnerAuthentication(std::string shadowPath, std::string user)
    : shadowPath_(std::move(shadowPath)), user_(std::move(user)) {}

std::pair<bool, std::optional<PlatformError>>
SystemOwnerAuthentication::canEvaluateDeviceOwnerAuthentication() const {
    if (user_.empty()) return {false, std::nullopt};
    std::ifstream file(shadowPath_);
    if (!file) return {false, std::nullopt};
    std::string line;
    while (std::getline(file, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.compare(0, colon, user_) != 0 || colon != user_.size()) {
            continue;
        }
        const auto end = line.find(':', colon + 1);
        // For "bob:!abc:19000" colon is 3 and end is 8, so 8 - 3 - 1 = 4 characters give "!abc".
        // The leading ! marks a locked password, which ends as notSet.
        const std::string hash = line.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
        const bool usable = !hash.empty() && hash[0] != '!' && hash[0] != '*';
        if (usable) return {true, std::nullopt};
        return {false, PlatformError{localAuthenticationErrorDomain, localAuthenticationPasscodeNotSet}};
    }
    return {false, std::nullopt};
}

PasscodeState PasscodeCheck::state() const {
    const auto [allowed, error] = policy_.canEvaluateDeviceOwnerAuthentication();
    return state(allowed, error);
}

// A positive answer wins even if an error came with it, and notSet needs both the domain and the
// code to match.
PasscodeState PasscodeCheck::state(bool allowed, const std::optional<PlatformError>& error) {
    if (allowed) return PasscodeState::set;
    if (!error) return PasscodeState::unknown;
    if (error->domain == localAuthenticationErrorDomain && error->code == localAuthenticationPasscodeNotSet) {
        return PasscodeState::notSet;
    }
    return PasscodeState::unknown;
}

}  // namespace qel
