/*
 * Forwards the registration screen's two requests to the shared account session and draws random
 * numbers from the operating system's generator.
 */
#include "QELChatUI/Registration/ClassicRegistrationAccount.h"

#include "QELClassicAccount/ClassicAccount.h"

#include <QRandomGenerator>

namespace qel {

asio::awaitable<std::optional<std::vector<std::string>>> LiveRegistrationAccount::registrationWords(
    std::string login, SecretText password) {
    auto op = account_->registrationWords(std::move(login), std::move(password));
    co_return co_await std::move(op);
}

asio::awaitable<void> LiveRegistrationAccount::registerAccount(std::string login, SecretText password,
                                                               std::optional<std::vector<std::string>> words,
                                                               std::string claim) {
    // The optional here holds a value in every case: an empty code goes on as an empty string, not
    // as an absent one.
    auto op = account_->registerAccount(std::move(login), std::move(password), std::move(words),
                                        std::optional<std::string>(std::move(claim)));
    co_await std::move(op);
}

std::size_t SystemRegistrationRandom::below(std::size_t bound) {
    // The result lies from 0 to bound - 1, so a bound of 12 gives 0 to 11.
    return static_cast<std::size_t>(QRandomGenerator::system()->bounded(static_cast<quint64>(bound)));
}

}  // namespace qel
