#pragma once

#include "QELAccountKeys/AccountKeyStore.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/VaultSession.h"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The steps of an exit, in the order they run; pendingMark names failures
// of writing or clearing the pending-exit record.
enum class LocalExitStep {
    memoryKeys,
    accountKey,
    deviceKey,
    vaultCache,
    history,
    notifications,
    backgroundCheck,
    shownUIDs,
    notificationSetting,
    pendingMark,
};
inline constexpr std::array<LocalExitStep, 10> allLocalExitSteps = {
    LocalExitStep::memoryKeys,    LocalExitStep::accountKey,      LocalExitStep::deviceKey,
    LocalExitStep::vaultCache,    LocalExitStep::history,         LocalExitStep::notifications,
    LocalExitStep::backgroundCheck, LocalExitStep::shownUIDs,     LocalExitStep::notificationSetting,
    LocalExitStep::pendingMark,
};
std::string_view rawValue(LocalExitStep step) noexcept;

// Why the account leaves.
enum class LocalExitCase { signOut, signOutOffline, revokedWipe, revokedKeep, displaced, denied };
std::string_view rawValue(LocalExitCase event) noexcept;
std::optional<LocalExitCase> localExitCase(std::string_view text) noexcept;

struct LocalExitFailure {
    LocalExitStep step;
    std::exception_ptr error;
};

struct LocalExitReport {
    LocalExitCase event;
    std::vector<LocalExitStep> done;
    std::vector<LocalExitFailure> failures;
    bool deviceStillListed = false;
    bool exitPending = false;

    std::vector<LocalExitStep> failed() const;
    bool isComplete() const noexcept { return failures.empty(); }
    bool historyErased() const noexcept;
    // Some step failed because the keychain was locked.
    bool keychainUnavailable() const noexcept;
};

struct PendingExit {
    std::string account;
    LocalExitCase event;
    bool eraseHistory;
    friend bool operator==(const PendingExit&, const PendingExit&) = default;
};

class VaultCacheFile {
public:
    virtual ~VaultCacheFile() = default;
    virtual void remove() = 0;
};

class LocalHistory {
public:
    virtual ~LocalHistory() = default;
    virtual void erase() = 0;
};

class SignOutSideEffects {
public:
    virtual ~SignOutSideEffects() = default;
    virtual void removeNotifications() noexcept = 0;
    virtual void cancelBackgroundCheck() noexcept = 0;
    virtual void forgetShownUIDs() = 0;
    virtual void resetNotificationSetting() = 0;
};

class PendingExitStore {
public:
    virtual ~PendingExitStore() = default;
    virtual std::vector<PendingExit> pending() = 0;
    // The account's own record, or nothing; throws only when that record
    // cannot be read, whatever the state of other accounts' records.
    virtual std::optional<PendingExit> pendingFor(std::string_view account) = 0;
    // Replaces the account's earlier record, keeping a recorded request to
    // erase the history; an earlier record that cannot be read refuses the write.
    virtual void write(const PendingExit& exit) = 0;
    virtual void clear(std::string_view account) = 0;
};

// Removes what one account left on this device, restart-proof: a record is
// written first, every step runs even when others fail, and the record goes
// only when all of them succeeded.
class LocalAccountExit {
public:
    LocalAccountExit(std::string account, std::shared_ptr<VaultSession> session, DeviceKeyStore& deviceKeys,
                     AccountKeyStore& accountKeys, VaultCacheFile& vaultCache, LocalHistory& history,
                     SignOutSideEffects& effects, PendingExitStore& pendingExits);

    // A session of another login throws WireError "format" and keeps the old one.
    void attach(std::shared_ptr<VaultSession> session);
    const std::shared_ptr<VaultSession>& session() const noexcept { return session_; }
    const std::string& account() const noexcept { return account_; }

    LocalExitReport signOut(bool eraseHistory);
    LocalExitReport signOutOffline(bool eraseHistory);
    LocalExitReport revoked(bool wipe);
    LocalExitReport displaced();
    LocalExitReport denied();
    // The resumed run, or nothing when no record names this account; throws
    // when this account's record cannot be read. Other accounts' records are
    // not looked at.
    std::optional<LocalExitReport> resumePendingExit();

private:
    LocalExitReport run(LocalExitCase event, bool eraseHistory, bool deviceStillListed);

    std::string account_;
    std::shared_ptr<VaultSession> session_;
    DeviceKeyStore& deviceKeys_;
    AccountKeyStore& accountKeys_;
    VaultCacheFile& vaultCache_;
    LocalHistory& history_;
    SignOutSideEffects& effects_;
    PendingExitStore& pendingExits_;
};

// One JSON file per account, "<login>.pending-exit", in one folder.
class FilePendingExitStore final : public PendingExitStore {
public:
    static constexpr std::string_view suffix = ".pending-exit";

    explicit FilePendingExitStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    std::vector<PendingExit> pending() override;
    std::optional<PendingExit> pendingFor(std::string_view account) override;
    // A recorded request to erase the history is kept when the new record
    // does not ask for it; an earlier record that cannot be read refuses the write.
    void write(const PendingExit& exit) override;
    void clear(std::string_view account) override;

    // The file's bytes for a record: sorted keys, no whitespace.
    static Bytes encode(const PendingExit& exit);
    // The record a file named for `login` holds; damaged content reads as a
    // plain sign-out of that login.
    static PendingExit decode(std::string_view login, ByteView bytes);

private:
    std::filesystem::path file(std::string_view account) const;
    std::filesystem::path directory_;
};

class InstallMarker {
public:
    virtual ~InstallMarker() = default;
    virtual bool exists() = 0;
    virtual void create() = 0;
};

class FileInstallMarker final : public InstallMarker {
public:
    static constexpr std::string_view contents = "qel-install-1\n";

    // Folders the system empties by itself: the temporary folders, the
    // runtime folder and the user's cache folder.
    static std::vector<std::filesystem::path> systemVolatileRoots();

    explicit FileInstallMarker(std::filesystem::path url,
                               std::vector<std::filesystem::path> volatileRoots = systemVolatileRoots())
        : url_(std::move(url)), volatileRoots_(std::move(volatileRoots)) {}

    const std::filesystem::path& url() const noexcept { return url_; }
    // Any entry at the path, a dangling link included; other errors throw.
    bool exists() override;
    void create() override;
    // False when the marker lies in a folder the system empties by itself.
    bool isDurable() const;

private:
    std::filesystem::path url_;
    std::vector<std::filesystem::path> volatileRoots_;
};

namespace FirstLaunch {

struct Outcome {
    enum class Kind { keychainFailed, markerPresent, cleared, keychainUnavailable, markerFailed, markerLocation };
    Kind kind;
    std::int32_t status = 0;  // the keychain status of keychainFailed
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline const std::vector<std::string> ownServices = {"net.qel.device-key", "net.qel.account-key"};

// On the first launch after a fresh install (no marker, no local account)
// deletes every item of the services, then writes the marker. Never throws.
Outcome clearKeychainAfterReinstall(InstallMarker& marker, KeychainItems& items,
                                    const std::vector<std::string>& services,
                                    const std::function<bool()>& hasLocalAccount);

}  // namespace FirstLaunch

}  // namespace qel
