#pragma once

#include "QELWire/Secret.h"
#include "QELAccountKeys/Vault.h"

#include <string>
#include <string_view>

namespace qel {

// The two keys of the live account service from a login and a password:
// bytes 0...31 of scrypt (2^17, 8, 1) authenticate, bytes 32...63 wrap the
// account key (purpose pw).
class ClassicPassword {
public:
    // The login must already be normalised; the password is recomposed (NFC).
    ClassicPassword(std::string_view login, std::string_view password);

    // 64 lower-case hex digits of the authentication key, in storage that
    // wipes what it releases.
    PlainString proof() const;
    Bytes wrap(const AccountKey& key, std::string_view login) const;
    AccountKey unwrap(ByteView wrap, std::string_view login) const;

private:
    Secret auth_;
    Secret wrapping_;
};

}  // namespace qel
