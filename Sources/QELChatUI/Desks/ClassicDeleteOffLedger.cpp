#include "QELChatUI/Desks/ClassicDeleteOffLedger.h"

#include "QELClassicMessaging/ClassicMailboxError.h"

namespace qel {

asio::awaitable<bool> ClassicEmptyDeleteOffLedger::apply(std::string, Action) { co_return true; }

std::set<std::string> ClassicEmptyDeleteOffLedger::merged(const std::string&) { return {}; }

asio::awaitable<bool> ClassicEmptyDeleteOffLedger::switchOff(std::string, std::string, Attempt attempt,
                                                             std::function<bool()>) {
    if (attempt) {
        try {
            auto op = attempt();
            // An answer of false still counts as done and is returned; only an exception leads to
            // the refusal below.
            co_return co_await std::move(op);
        } catch (const ClassicDeleteRefusal&) {
            throw;
        } catch (...) {
            // Nothing can be kept owed: refused below.
        }
    }
    throw ClassicDeleteRefusal(std::string(ClassicDeleteCopy::consentFailed));
}

asio::awaitable<void> ClassicMissingDeleteConsents::keepOff(std::shared_ptr<ClassicMailbox>, std::string) {
    throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    // Never reached, but it makes this function a coroutine, so the error is thrown when the
    // result is awaited, not at the call.
    co_return;
}

asio::awaitable<bool> ClassicMissingDeleteConsents::setOff(std::shared_ptr<ClassicMailbox>, std::string) {
    throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    co_return false;
}

}  // namespace qel
