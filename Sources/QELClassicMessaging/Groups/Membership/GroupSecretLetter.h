#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// A "group-invite" or "group-key" payload as the member reads it: its kind,
// group (32 lower-case hex digits), epoch (a whole number from 1) and
// secret (64 lower-case hex digits); the rest stays in the document.
struct GroupSecretLetter {
    bool invitation = false;  // "k" is "group-invite"; any other kind is a key
    std::string group;
    std::int64_t epoch = 0;
    PlainString secret;
    std::shared_ptr<const GroupJSON> document;

    // The raw "title" and "roster" values, or none.
    const GroupJSON* title() const noexcept { return (*document)["title"]; }
    const GroupJSON* roster() const noexcept { return (*document)["roster"]; }
    // An invitation of a group with a signed roster: "features" is an array
    // holding "group-roster-1" and "roster" an object.
    bool rostered() const noexcept;

    // None for a payload that is not a JSON object (depth 64) or whose
    // group, epoch or secret breaks its rule. Never throws.
    static std::optional<GroupSecretLetter> read(ByteView payload) noexcept;
};

// The rules of a group secret letter over the vault, pure so that the same
// rule serves the dry run and the write that follows it.
namespace GroupSecretPath {

// Who the letter is from and for, and the time in whole seconds.
struct Parties {
    std::string sender;
    std::string fingerprint;  // of the sender's verified bundle
    std::string me;
    std::string myFingerprint;
    std::int64_t now = 0;
};

// What a letter did to the vault: whether a secret or invitation was
// stored, the bytes to store (the input bytes when nothing was), the notice
// it leaves, and whether the letter's binding names a newer roster.
struct Outcome {
    bool stored = false;
    Bytes vault;
    std::optional<std::string> notice;
    bool lag = false;
};

// Settles a letter that needs no word from the server: the outcome (never
// stored), or none when the server's view of the group is to be asked.
// Throws GroupJSONError for a vault that is not an object.
std::optional<Outcome> early(ByteView vault, const GroupSecretLetter& letter, const Parties& parties);

// The letter taken against the server's view of the group. Throws
// GroupJSONError for a vault that is not an object and the vault's size
// error.
Outcome apply(ByteView vault, const GroupSecretLetter& letter, const Parties& parties,
              const std::map<std::string, std::string>& members, std::int64_t serverEpoch);

}  // namespace GroupSecretPath

namespace GroupPins {

// Whether the vault's "blocks" array lists the login.
bool blocked(std::string_view login, const GroupJSON& vault) noexcept;

}  // namespace GroupPins

}  // namespace qel
