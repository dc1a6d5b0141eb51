/*
 * Turns a login and password into two independent 32-byte keys with one scrypt run, then uses one
 * as the login proof and the other to seal or open the account key. The derivation happens once,
 * in the constructor; the password isn't kept, and neither is the login, which `wrap` and `unwrap`
 * therefore take again.
 */
#include "QELAccountKeys/ClassicPassword.h"
#include "QELWire/Secret.h"

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/AccountLogin.h"
#include "QELAccountKeys/Backend.h"
#include "QELAccountKeys/Detail/Unicode.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <algorithm>

namespace qel {

namespace {

struct Derived {
    Secret auth;
    Secret wrapping;
};

Derived derive(std::string_view login, std::string_view password) {
    if (password.empty()) throw WireError::format;
    // A login that is valid but not in normal form, such as "Alice", is refused rather than
    // converted, since the salt depends on its exact bytes. An invalid one already throws
    // "login_invalid" inside `normalize`.
    if (AccountLogin::normalize(login) != login) throw WireError::format;
    std::string composed = detail::nfc(password);
    const WipeTextOnExit wipeComposed{composed};
    Bytes pw(composed.begin(), composed.end());
    // The composed text isn't needed once `pw` holds it, so it is wiped before the slow scrypt
    // run.
    Secret::wipe(composed);
    WipeOnExit pwGuard{pw};
    const Bytes salt = AccountSalt::of(login);
    Bytes out = Backend::scrypt(pw, salt, PasswordKeys::scryptN, PasswordKeys::scryptR, PasswordKeys::scryptP, 64);
    WipeOnExit outGuard{out};
    return Derived{Secret(ByteView(out).first(32)), Secret(ByteView(out).subspan(32, 32))};
}

}  // namespace

ClassicPassword::ClassicPassword(std::string_view login, std::string_view password) {
    Derived keys = derive(login, password);
    auth_ = std::move(keys.auth);
    wrapping_ = std::move(keys.wrapping);
}

PlainString ClassicPassword::proof() const { return Hex::encodePlain(auth_.view()); }

Bytes ClassicPassword::wrap(const AccountKey& key, std::string_view login) const {
    Bytes wrappingKey(wrapping_.view().begin(), wrapping_.view().end());
    WipeOnExit guard{wrappingKey};
    return KeyWrap::seal(key, wrappingKey, login, WrapPurpose::pw, Backend::random(12));
}

AccountKey ClassicPassword::unwrap(ByteView wrap, std::string_view login) const {
    Bytes wrappingKey(wrapping_.view().begin(), wrapping_.view().end());
    WipeOnExit guard{wrappingKey};
    return KeyWrap::open(wrap, wrappingKey, login, WrapPurpose::pw);
}

}  // namespace qel
