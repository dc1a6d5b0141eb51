#pragma once

#include "QELAccountKeys/AccountKeys.h"
#include "QELWire/Secret.h"
#include "QELAccountKeys/Vault.h"
#include "QELWire/WireError.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A permit under which work prepared from an opened vault runs only while
// that vault is still the session's current one. Shared across threads.
class VaultBorrow {
public:
    VaultBorrow() = default;
    VaultBorrow(const VaultBorrow&) = delete;
    VaultBorrow& operator=(const VaultBorrow&) = delete;

    // Runs `work` on the calling thread while the borrow is current, one work
    // at a time; WireError "locked" without running it once ended. The work
    // must not suspend, nor touch this borrow or its session.
    template <typename Work>
    decltype(auto) whileCurrent(Work&& work) {
        std::lock_guard hold(lock_);
        if (ended_) throw WireError::locked;
        return std::forward<Work>(work)();
    }

    bool isCurrent() const {
        std::lock_guard hold(lock_);
        return !ended_;
    }

private:
    friend class VaultSession;
    // Waits for a running work, then ends the borrow for good.
    void end() {
        std::lock_guard hold(lock_);
        ended_ = true;
    }

    mutable std::mutex lock_;
    // Guarded by lock_; never goes back to false.
    bool ended_ = false;
};

// The opened account vault of one login. Not locked: its owner calls it one
// operation at a time. Released or wiped, it cleanses every key it held.
class VaultSession {
public:
    explicit VaultSession(std::string login);
    ~VaultSession();
    VaultSession(const VaultSession&) = delete;
    VaultSession& operator=(const VaultSession&) = delete;

    const std::string& login() const noexcept { return login_; }
    bool isOpen() const noexcept { return accountKey_.has_value() && opened_.has_value(); }
    std::optional<std::int64_t> rev() const noexcept { return rev_; }
    // A fresh copy of the opened plaintext, which the caller wipes.
    std::optional<Bytes> vault() const;
    // The password keys, else the phrase keys, else nothing.
    const AccountSigningKey* signingKey() const noexcept;

    void open(std::string_view password, ByteView wrapPW, ByteView vault, std::int64_t rev);
    void open(const std::vector<std::string>& phrase, ByteView wrapSeed, ByteView vault, std::int64_t rev);
    void open(const AccountKey& accountKey, ByteView vault, std::int64_t rev);

    AccountKey copyAccountKey() const;
    Bytes seal(ByteView plain, std::int64_t rev);
    Bytes wrap(const PasswordKeys& password) const;
    Bytes wrap(const PhraseKeys& phrase) const;

    std::shared_ptr<VaultBorrow> borrow(const AccountKey& key);
    void endBorrowing();
    bool owns(const VaultBorrow& borrow) const noexcept { return outgoingBorrow_.get() == &borrow; }
    void wipe() noexcept;

private:
    void install(AccountKey key, Bytes& plain, std::int64_t rev);

    std::string login_;
    std::optional<std::int64_t> rev_;
    std::optional<PasswordKeys> password_;
    std::optional<PhraseKeys> phrase_;
    std::optional<AccountKey> accountKey_;
    std::optional<Secret> opened_;
    std::shared_ptr<VaultBorrow> outgoingBorrow_;
};

}  // namespace qel
