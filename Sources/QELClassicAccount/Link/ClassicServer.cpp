/*
 * Reads the server's settings from the environment and packs them into a function that opens a new
 * link on each call.
 */
#include "QELClassicAccount/Link/ClassicServer.h"

#include "QELClassicAccount/ClassicAccountError.h"

#include <cstdlib>

namespace qel {

const ClassicServerSettings& ClassicServerSettings::current() {
    // The static is initialised once, even with several threads; later changes to the environment
    // go unnoticed. An unset variable leaves its string empty, which connectClassic refuses.
    static const ClassicServerSettings settings = [] {
        ClassicServerSettings s;
        if (const char* host = std::getenv("QEL_CLASSIC_HOST")) s.host = host;
        if (const char* pin = std::getenv("QEL_CLASSIC_PIN")) s.pin = pin;
        return s;
    }();
    return settings;
}

// Without a dot, find gives npos and the whole host is returned; "a.b.c" gives "a".
std::string ClassicServerSettings::firstHostLabel() const { return host.substr(0, host.find('.')); }

namespace {

asio::awaitable<ClassicLink> connectClassic(asio::any_io_executor executor, ClassicServerSettings settings,
                                            std::shared_ptr<ChannelClock> clock) {
    if (settings.host.empty() || settings.pin.empty()) {
        throw ClassicAccountError(ClassicAccountError::Code::address);
    }
    AccountTLSConfiguration configuration(settings.host, settings.serverPort, AccountTLSTrust::system(),
                                          {settings.pin}, 15, 15, std::nullopt, false, false);
    auto opening = ClassicLink::open(executor, std::move(configuration), std::move(clock));
    co_return co_await std::move(opening);
}

}  // namespace

ClassicConnect classicConnect(asio::any_io_executor executor, ClassicServerSettings settings,
                              std::shared_ptr<ChannelClock> clock) {
    // The lambda is no coroutine itself. It copies the settings into connectClassic's parameters,
    // so a running connect does not depend on the function object staying alive.
    return [executor, settings = std::move(settings), clock] { return connectClassic(executor, settings, clock); };
}

}  // namespace qel
