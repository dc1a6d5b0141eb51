#pragma once

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELLetters/TrustRules.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The contact book inside the account vault: "contacts", one entry per
// login with the pinned key and trust flags, and "blocks". Stateless
// operations over the vault document's bytes; the writers return the new
// document, and every member they do not touch keeps its text and position.
// Logins are passed normalised and matched exactly.
//
// Errors of the user's own vault (not JSON, not an object, a member of some
// entry of the wrong type) are ClassicLocalError vault: another client may
// have written the vault, and no such fault may pass for the fault of a
// letter's sender.
namespace qel::ClassicContacts {

// The typed view of an entry: members these name must have these types
// (or be null); other members are not looked at.
struct Record {
    std::optional<std::string> fp;
    std::optional<bool> verified;
    std::optional<bool> proved;
    std::optional<bool> confirmed;
    std::optional<std::vector<std::string>> conflict;
    std::optional<std::vector<std::string>> rejected;
    friend bool operator==(const Record&, const Record&) = default;
};

// The typed view of the document: "contacts" when present and not null.
struct Book {
    std::optional<std::map<std::string, Record>> contacts;
    friend bool operator==(const Book&, const Book&) = default;
};

// The deepest vault this reads; other clients may nest their parts deeply.
inline constexpr int vaultDepth = 64;

// Reads every entry; ClassicLocalError vault for any fault.
Book book(ByteView vault);

// The login's contact record; the empty contact when "contacts" or the
// entry is absent. Reads the whole book, so a wrongly typed member in any
// entry fails every lookup (ClassicLocalError vault).
TrustRules::Contact contact(std::string_view login, ByteView vault);

// True only when the document is an object, "contacts" an object, the
// login's entry an object and its "contact" the boolean true. Never fails.
bool listed(std::string_view login, ByteView vault) noexcept;

// "blocks" as an object: the login is a member name; as an array: one of
// its string elements. False otherwise and for a document that does not
// read. Never fails.
bool blocked(std::string_view login, ByteView vault) noexcept;

// The vault after adding the peer as a contact whose key is the bundle;
// the input bytes themselves when nothing needs writing. Throws
// ClassicMailboxError keyChanged (a conflict, a refused or another pinned
// fingerprint), the trust rules' refusals and ClassicLocalError vault.
Bytes added(ByteView vault, std::string_view peer, const VerifiedBundle& bundle, std::int64_t nowSeconds,
            TrustRules::ServerFamily family = TrustRules::ServerFamily::family,
            const TrustRules::Developer& developer = TrustRules::Developer::builtIn());

// The vault after pinning the bundle's key for the peer (a confirmed pin
// also lists the peer as a contact); the input itself when nothing needs
// writing. Errors as for added.
Bytes pinned(ByteView vault, std::string_view peer, const VerifiedBundle& bundle, bool confirmed,
             TrustRules::ServerFamily family = TrustRules::ServerFamily::family,
             const TrustRules::Developer& developer = TrustRules::Developer::builtIn());

// The login's trust rules from its contact and the store's cached row (an
// empty cache without one); the row's epochs become a list sorted by
// fingerprint. An epoch number outside 0...4294967295 throws
// ChatStoreError corrupt.
TrustRules rules(std::string_view login, const TrustRules::Contact& contact, const std::optional<CachedBundleRow>& cache,
                 TrustRules::ServerFamily family = TrustRules::ServerFamily::family,
                 const TrustRules::Developer& developer = TrustRules::Developer::builtIn());

// The store's cached bundle for a trust rules cache (its fetch time is kept
// beside it by the store). A fingerprint repeated in the epochs keeps its
// highest number.
CachedBundle stored(const TrustRules::Cache& cache);

}  // namespace qel::ClassicContacts
