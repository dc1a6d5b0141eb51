#pragma once

#include "QELClassicMessaging/Mesh/Node/MeshNode.h"

#include <functional>
#include <optional>
#include <string>

namespace qel {

// Where the desk keeps each owner's two switches.
class MeshDeskPreferences {
public:
    virtual ~MeshDeskPreferences() = default;
    // The value under `key` when it is a Bool; nothing when missing or of
    // another type.
    virtual std::optional<bool> readBool(const std::string& key) const = 0;
    virtual void writeBool(const std::string& key, bool value) = 0;
};

// The rules of the mesh desk without its Qt face: which account owns the
// node, that owner's "enabled" and "relay" switches, starting and stopping
// the node, and the one error text of the last user action.
class MeshDeskCore {
public:
    struct Owner {
        std::string name;
        std::string scope;
        friend bool operator==(const Owner&, const Owner&) = default;
    };

    MeshDeskCore(MeshNode& node, MeshDeskPreferences& preferences);

    void attach(const Owner& owner);
    void setEnabled(bool on);
    void setRelay(bool on);
    // Runs one user action and publishes its error text (or none).
    void run(const std::function<void()>& action);
    // Shows no owner and no error until the next attach. The desk still
    // keeps its last owner and that owner's error: attaching that one again
    // only shows them, so a node stopped meanwhile stays stopped and the
    // error keeps its text; another account replaces both.
    void clearOwner();

    // "org.qel.mesh." + switch + "." + hex SHA-256 of the owner's scope.
    static std::string key(const std::string& name, const std::string& scope);

    const std::optional<Owner>& owner() const noexcept { return owner_; }
    bool relay() const noexcept { return relay_; }
    // None while no owner is shown.
    const std::optional<std::string>& error() const noexcept { return owner_ ? error_ : hidden_; }
    MeshNode& node() noexcept { return node_; }
    // Runs after each change of owner, relay or error.
    std::function<void()> changed;

private:
    void startAction();
    void notify() {
        if (changed) changed();
    }

    MeshNode& node_;
    MeshDeskPreferences& preferences_;
    std::optional<Owner> owner_;
    // The owner last attached, kept while none is shown.
    std::optional<Owner> last_;
    bool relay_ = true;
    std::optional<std::string> error_;
    static inline const std::optional<std::string> hidden_;
};

}  // namespace qel
