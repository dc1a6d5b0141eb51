#pragma once

// What the registration screen asks of the account session, and where it
// draws the two check positions from.

#include "QELWire/SecretText.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicAccount;

class ClassicRegistrationAccount {
public:
    virtual ~ClassicRegistrationAccount() = default;
    // Twelve new recovery words, or none when a registration started on this
    // device for the login opens with the password. Throws
    // ClassicRegistrationError or ClassicAccountError.
    virtual asio::awaitable<std::optional<std::vector<std::string>>> registrationWords(std::string login,
                                                                                     SecretText password) = 0;
    // Creates the account from the words (none: finishes the started one)
    // with the owner code as typed (empty when none). On success the device
    // keeps the new account's credential.
    virtual asio::awaitable<void> registerAccount(std::string login, SecretText password,
                                                  std::optional<std::vector<std::string>> words,
                                                  std::string claim) = 0;
};

// The process's account session.
class LiveRegistrationAccount final : public ClassicRegistrationAccount {
public:
    explicit LiveRegistrationAccount(std::shared_ptr<ClassicAccount> account) : account_(std::move(account)) {}
    asio::awaitable<std::optional<std::vector<std::string>>> registrationWords(std::string login,
                                                                             SecretText password) override;
    asio::awaitable<void> registerAccount(std::string login, SecretText password,
                                          std::optional<std::vector<std::string>> words, std::string claim) override;

private:
    std::shared_ptr<ClassicAccount> account_;
};

// A uniform draw below a bound (at least 1).
class ClassicRegistrationRandom {
public:
    virtual ~ClassicRegistrationRandom() = default;
    virtual std::size_t below(std::size_t bound) = 0;
};

// The system's random source.
class SystemRegistrationRandom final : public ClassicRegistrationRandom {
public:
    std::size_t below(std::size_t bound) override;
};

}  // namespace qel
