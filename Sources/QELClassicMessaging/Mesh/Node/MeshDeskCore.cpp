/*
 * Switches one MeshNode on and off for the owner on show and keeps that owner's choices in the
 * preferences. Starts made here go through run(), which turns a thrown error into the text shown,
 * while stops call the node directly. Listeners are notified after the fields are set, so a
 * handler reads the new values.
 */
#include "QELClassicMessaging/Mesh/Node/MeshDeskCore.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"

namespace qel {

MeshDeskCore::MeshDeskCore(MeshNode& node, MeshDeskPreferences& preferences) : node_(node), preferences_(preferences) {}

std::string MeshDeskCore::key(const std::string& name, const std::string& scope) {
    return "org.qel.mesh." + name + "." + MeshBytes::hex(MeshBytes::sha256(bytesOf(scope)));
}

void MeshDeskCore::attach(const Owner& owner) {
    if (owner_ && *owner_ == owner) return;
    if (!owner_ && last_ && *last_ == owner) {
        // The same account back after a close: shown again with its error,
        // and the node stays as the close left it.
        owner_ = owner;
        notify();
        return;
    }
    node_.stop();
    owner_.reset();
    error_.reset();
    owner_ = owner;
    last_ = owner;
    relay_ = preferences_.readBool(key("relay", owner.scope)).value_or(true);
    notify();
    // With nothing stored the relay counts as on and the node as off, so a new account starts
    // nothing by itself.
    if (preferences_.readBool(key("enabled", owner.scope)).value_or(false)) run([this] { startAction(); });
}

void MeshDeskCore::startAction() {
    node_.start(owner_->scope, owner_->name, relay_);
    // Written only after start() returned: a start that throws leaves the stored switch as it was.
    preferences_.writeBool(key("enabled", owner_->scope), true);
}

void MeshDeskCore::setEnabled(bool on) {
    if (!owner_) return;
    if (on) {
        run([this] { startAction(); });
        return;
    }
    preferences_.writeBool(key("enabled", owner_->scope), false);
    node_.stop();
    error_.reset();
    notify();
}

void MeshDeskCore::setRelay(bool on) {
    if (!owner_ || relay_ == on) return;
    // The node takes the relay flag only in start(), so a running node is stopped and started
    // again, while an idle one gets the flag at its next start.
    const bool wasEnabled = node_.enabled();
    if (wasEnabled) node_.stop();
    relay_ = on;
    notify();
    preferences_.writeBool(key("relay", owner_->scope), on);
    if (wasEnabled) run([this] { startAction(); });
}

void MeshDeskCore::run(const std::function<void()>& action) {
    error_.reset();
    notify();
    try {
        action();
    } catch (const MeshNodeError& e) {
        error_ = std::string(e.text());
        notify();
    } catch (...) {
        error_ = "Не удалось выполнить действие Bluetooth.";
        notify();
    }
}

void MeshDeskCore::clearOwner() {
    // The error stays with the owner: shown again if that owner comes back.
    owner_.reset();
    notify();
}

}  // namespace qel
