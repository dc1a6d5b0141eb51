/*
 * Holds the decrypted vault of one login together with the keys that opened it. Each open derives
 * or copies its keys, decrypts into locals, and only then lets install replace the session's
 * state, so a wrong password or a damaged vault leaves the earlier state in place. Borrows handed
 * out for the current contents are ended whenever those contents are replaced, resealed or wiped.
 */
#include "QELAccountKeys/VaultSession.h"
#include "QELWire/Secret.h"

#include "QELAccountKeys/Backend.h"

namespace qel {

namespace {

// Copies a live key; "locked" when it was wiped.
AccountKey copyOf(const AccountKey& key) {
    Bytes bytes = key.copyBytes();
    // AccountKey cannot be copied, so its bytes pass through this temporary buffer, which is
    // cleared even if the constructor throws.
    WipeOnExit guard{bytes};
    return AccountKey(bytes);
}

}  // namespace

VaultSession::VaultSession(std::string login) : login_(std::move(login)) {
    if (login_.empty()) throw WireError::format;
}

VaultSession::~VaultSession() { wipe(); }

std::optional<Bytes> VaultSession::vault() const {
    if (!opened_) return std::nullopt;
    const ByteView view = opened_->view();
    return Bytes(view.begin(), view.end());
}

// The pointer refers into the session, so it is valid only until the next successful open or a
// wipe. A session opened with a bare account key has no signing key and yields null.
const AccountSigningKey* VaultSession::signingKey() const noexcept {
    if (password_) return &*password_;
    if (phrase_) return &*phrase_;
    return nullptr;
}

void VaultSession::install(AccountKey key, Bytes& plain, std::int64_t rev) {
    WipeOnExit guard{plain};
    // Made before wipe, so that if this copy throws the old session is still intact.
    Secret opened(plain);
    wipe();
    accountKey_.emplace(std::move(key));
    opened_.emplace(std::move(opened));
    rev_ = rev;
}

void VaultSession::open(std::string_view password, ByteView wrapPW, ByteView vault, std::int64_t rev) {
    (void)Vault::aad(login_, rev);
    PasswordKeys keys = PasswordKeys::derive(login_, password);
    AccountKey key = KeyWrap::open(wrapPW, keys, login_);
    Bytes plain = Vault::open(vault, key, login_, rev);
    install(std::move(key), plain, rev);
    // Must follow install, whose wipe drops both kinds of signing keys; stored earlier, these
    // would be lost.
    password_.emplace(std::move(keys));
}

void VaultSession::open(const std::vector<std::string>& phrase, ByteView wrapSeed, ByteView vault,
                        std::int64_t rev) {
    (void)Vault::aad(login_, rev);
    PhraseKeys keys = PhraseKeys::derive(login_, phrase);
    AccountKey key = KeyWrap::open(wrapSeed, keys, login_);
    Bytes plain = Vault::open(vault, key, login_, rev);
    install(std::move(key), plain, rev);
    phrase_.emplace(std::move(keys));
}

void VaultSession::open(const AccountKey& accountKey, ByteView vault, std::int64_t rev) {
    (void)Vault::aad(login_, rev);
    if (accountKey.isWiped()) throw WireError::locked;
    AccountKey copy = copyOf(accountKey);
    Bytes plain = Vault::open(vault, copy, login_, rev);
    install(std::move(copy), plain, rev);
}

AccountKey VaultSession::copyAccountKey() const {
    if (!accountKey_ || accountKey_->isWiped()) throw WireError::locked;
    return copyOf(*accountKey_);
}

// Seals the new text and makes it the session's current contents under the same account key.
// Everything that can refuse the input runs before endBorrowing, so a rejected text leaves the old
// contents, revision and borrow untouched.
Bytes VaultSession::seal(ByteView plain, std::int64_t rev) {
    if (!accountKey_) throw WireError::locked;
    const Bytes nonce = Backend::random(12);
    Bytes sealed = Vault::seal(plain, *accountKey_, login_, rev, nonce);
    Secret opened(plain);
    endBorrowing();
    opened_.emplace(std::move(opened));
    rev_ = rev;
    return sealed;
}

Bytes VaultSession::wrap(const PasswordKeys& password) const {
    if (!accountKey_) throw WireError::locked;
    return KeyWrap::seal(*accountKey_, password, login_);
}

Bytes VaultSession::wrap(const PhraseKeys& phrase) const {
    if (!accountKey_) throw WireError::locked;
    return KeyWrap::seal(*accountKey_, phrase, login_);
}

// Grants a permit only to a caller holding the same account key; a different key is "auth", a
// closed session "locked". Repeated calls return the same object until it is ended, after which a
// new one is made.
std::shared_ptr<VaultBorrow> VaultSession::borrow(const AccountKey& key) {
    if (!isOpen() || accountKey_->isWiped() || key.isWiped()) throw WireError::locked;
    const ByteView mine = accountKey_->secret()->view();
    const ByteView given = key.secret()->view();
    // The comparison reads 32 bytes from each pointer, so both lengths are settled first.
    if (mine.size() != AccountKey::length || given.size() != AccountKey::length ||
        qel_crypto_equal32(mine.data(), given.data()) != 1) {
        throw WireError::auth;
    }
    if (!outgoingBorrow_) outgoingBorrow_ = std::make_shared<VaultBorrow>();
    return outgoingBorrow_;
}

void VaultSession::endBorrowing() {
    if (!outgoingBorrow_) return;
    // Blocks until a running work has finished. A work that reached this call on its own thread
    // would be locking a mutex it already holds.
    outgoingBorrow_->end();
    outgoingBorrow_.reset();
}

void VaultSession::wipe() noexcept {
    // Comes first, so no borrowed work is still running when the keys are cleared. login_ is kept,
    // which lets the session be opened again.
    endBorrowing();
    if (accountKey_) accountKey_->wipe();
    accountKey_.reset();
    if (password_) password_->wipe();
    password_.reset();
    if (phrase_) phrase_->wipe();
    phrase_.reset();
    opened_.reset();
    rev_.reset();
}

}  // namespace qel
