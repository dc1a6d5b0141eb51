#pragma once

// Everything the LAN desk reaches outside itself: the device's sealed
// store, the link's runtime and dialler, the TCP listener, the Wi-Fi
// address and the stored accept switch. One production form; tests put
// their own in its place.

#include "QELClassicAccount/Lan/LanAccept.h"
#include "QELClassicAccount/Lan/LanLink.h"
#include "QELClassicAccount/Lan/LanStore.h"

#include <asio/any_io_executor.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicLanPlace {
public:
    virtual ~ClassicLanPlace() = default;

    // The device's store; throws while it cannot be opened (keychain locked).
    virtual std::shared_ptr<LanStore> openStore() = 0;
    // A link over this store and identity, reporting to `events` from any thread.
    virtual std::shared_ptr<LanLink> makeLink(std::shared_ptr<LanStore> store, const LanIdentity& identity,
                                              LanLink::Events events) = 0;
    virtual std::shared_ptr<LanListener> makeListener() = 0;
    // Where link operations started for the listener run.
    virtual asio::any_io_executor executor() = 0;
    virtual std::optional<std::string> wifiAddress() = 0;
    // The stored "qel.lan.accepting" switch, none when never stored.
    virtual std::optional<bool> storedAccepting() = 0;
    virtual void storeAccepting(bool on) = 0;
};

// The device: the store on the Secret Service, the link on an io_context
// thread of its own with file work on another, the TCP dialler and
// listener, the user's settings.
class ClassicLanSystemPlace final : public ClassicLanPlace {
public:
    static constexpr const char* acceptingKey = "qel.lan.accepting";

    ClassicLanSystemPlace();
    ~ClassicLanSystemPlace() override;
    ClassicLanSystemPlace(const ClassicLanSystemPlace&) = delete;
    ClassicLanSystemPlace& operator=(const ClassicLanSystemPlace&) = delete;

    std::shared_ptr<LanStore> openStore() override;
    std::shared_ptr<LanLink> makeLink(std::shared_ptr<LanStore> store, const LanIdentity& identity,
                                      LanLink::Events events) override;
    std::shared_ptr<LanListener> makeListener() override;
    asio::any_io_executor executor() override;
    std::optional<std::string> wifiAddress() override;
    std::optional<bool> storedAccepting() override;
    void storeAccepting(bool on) override;

private:
    struct Runtime;
    std::unique_ptr<Runtime> runtime_;
};

}  // namespace qel
