/*
 * Decides whether a contact's signed key bundle may be used, by holding its fingerprint against
 * the pinned one and its epoch against the one recorded for that fingerprint. Bundles enter
 * through received or trustNewKey and are served again by cached, each time after passing the
 * signature check. For an ordinary contact, received caches a first bundle without pinning it; pin
 * or trustNewKey sets the pin. The developer login, unless the server family is foreign, is
 * instead held to a fixed list and may move between listed keys without a question. Some refusals
 * change the cache or the event before they throw, so the caller has to keep the state after a
 * failure too.
 */
#include "QELLetters/TrustRules.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELBundleVerifier/VerifiedBundleCache.h"
#include "QELLetters/DeveloperKeys.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <cstdint>

namespace qel {

namespace {

constexpr std::size_t maxEpochs = 4;
constexpr std::size_t maxRejected = 4;

using Code = TrustRules::Refusal::Code;

// The value must not be a view of an element of the same list, because erasing moves the strings
// it would point at.
void removeAll(std::vector<std::string>& list, std::string_view value) {
    std::erase_if(list, [&](const std::string& s) { return s == value; });
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

using Json = nlohmann::json;

// The result refers into the given object and lives only as long as it does. A missing key and a
// value that is not an object fail alike.
const Json& required(const Json& object, const char* key) {
    if (!object.is_object()) throw WireError::format;
    const auto found = object.find(key);
    if (found == object.end()) throw WireError::format;
    return *found;
}

bool flag(const Json& object, const char* key) {
    const Json& v = required(object, key);
    if (!v.is_boolean()) throw WireError::format;
    return v.get<bool>();
}

std::vector<std::string> strings(const Json& object, const char* key) {
    const Json& v = required(object, key);
    if (!v.is_array()) throw WireError::format;
    std::vector<std::string> out;
    for (const Json& item : v) {
        if (!item.is_string()) throw WireError::format;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Only absence gives none; a key that is present with another type, null included, is a format
// error.
std::optional<Bytes> optionalBytes(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (!found->is_string()) throw WireError::format;
    return Base64::decode(found->get_ref<const std::string&>());
}

}  // namespace

nlohmann::json TrustRules::Contact::encoded() const {
    Json out = {{"verified", verified}, {"proved", proved}, {"confirmed", confirmed},
                {"conflict", conflict}, {"rejected", rejected}};
    if (fingerprint) out["fingerprint"] = *fingerprint;
    return out;
}

TrustRules::Contact TrustRules::Contact::decoded(const nlohmann::json& value) {
    Contact c;
    if (!value.is_object()) throw WireError::format;
    // The fingerprint is the one optional key: left out, it means that nothing is pinned yet.
    if (const auto fp = value.find("fingerprint"); fp != value.end()) {
        if (!fp->is_string()) throw WireError::format;
        c.fingerprint = fp->get<std::string>();
    }
    c.verified = flag(value, "verified");
    c.proved = flag(value, "proved");
    c.confirmed = flag(value, "confirmed");
    c.conflict = strings(value, "conflict");
    c.rejected = strings(value, "rejected");
    return c;
}

nlohmann::json TrustRules::Cache::encoded() const {
    Json list = Json::array();
    for (const Epoch& e : epochs) list.push_back({{"fingerprint", e.fingerprint}, {"number", e.number}});
    Json out = {{"fetchedAt", fetchedAt}, {"epochs", list}};
    if (bundle) out["bundle"] = Base64::encode(*bundle);
    if (pending) out["pending"] = Base64::encode(*pending);
    return out;
}

TrustRules::Cache TrustRules::Cache::decoded(const nlohmann::json& value) {
    Cache c;
    // Read first because required also rejects a value that is not an object, before the optional
    // keys are looked up.
    const Json& fetched = required(value, "fetchedAt");
    if (!fetched.is_number_integer()) throw WireError::format;
    // The library counts unsigned numbers as integers too, so a value above INT64_MAX would pass
    // the test above and turn negative in the conversion below.
    if (fetched.is_number_unsigned() && fetched.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw WireError::format;
    }
    c.fetchedAt = fetched.get<std::int64_t>();
    c.bundle = optionalBytes(value, "bundle");
    c.pending = optionalBytes(value, "pending");
    const Json& list = required(value, "epochs");
    if (!list.is_array()) throw WireError::format;
    for (const Json& item : list) {
        const Json& fp = required(item, "fingerprint");
        const Json& number = required(item, "number");
        // The range is tested before the narrowing cast: 4294967296 would otherwise become epoch 0
        // and disarm the check against older epochs.
        if (!fp.is_string() || !number.is_number_unsigned() || number.get<std::uint64_t>() > UINT32_MAX) {
            throw WireError::format;
        }
        c.epochs.push_back(Epoch{fp.get<std::string>(), static_cast<std::uint32_t>(number.get<std::uint64_t>())});
    }
    return c;
}

// what() hands out the data pointer of this view, so each result has to be a string literal, which
// ends in a null byte.
std::string_view TrustRules::Refusal::codeText() const noexcept {
    switch (code_) {
    case Code::keys: return "keys";
    case Code::expired: return "expired";
    case Code::invalid: return "invalid";
    case Code::unknown: return "unknown";
    case Code::keyChanged: return "key_changed";
    case Code::keyMismatch: return "key_mismatch";
    case Code::developerMismatch: return "key_mismatch";
    case Code::backend: return "backend";
    }
    return "keys";
}

TrustRules::Developer TrustRules::Developer::builtIn() {
    return Developer{std::string(DeveloperKeys::login), DeveloperKeys::fingerprints()};
}

TrustRules::TrustRules(std::string_view login, ServerFamily family, Contact contact, Cache cache)
    : TrustRules(login, family, std::move(contact), std::move(cache), Developer::builtIn()) {}

// An empty check is replaced by verifierCheck, so check_ can be called without testing it.
TrustRules::TrustRules(std::string_view login, ServerFamily family, Contact contact, Cache cache,
                       Developer developer, BundleCheck check)
    : login_(AccountLogin::normalize(login)),
      stored_(std::move(contact)),
      cache_(std::move(cache)),
      developer_(std::move(developer)),
      check_(check ? std::move(check) : verifierCheck()) {
    // Set in the body because developer_ is declared after developerGate_ and would not be
    // constructed yet in the initializer list. An undetermined family keeps the gate on; only a
    // foreign one lifts it. The developer login is compared as given, so it has to be in
    // normalized form.
    developerGate_ = login_ == developer_.login && family != ServerFamily::foreign;
}

TrustRules::BundleCheck TrustRules::verifierCheck() {
    return [](ByteView bundle, std::string_view login, const BundleVerificationTime& now) {
        // A contact's cached bundle is checked for every letter to or from
        // it; bytes that verified once are not verified again.
        return VerifiedBundleCache::shared().verify(bundle, login, now, std::nullopt);
    };
}

// Exactly 64 hex characters, which is 32 bytes. Whatever the decoder throws becomes false, so
// callers can test stored text without handling errors.
bool TrustRules::isFingerprint(std::string_view text) {
    if (text.size() != 64) return false;
    try {
        (void)Hex::decode(text, 32);
        return true;
    } catch (...) {
        return false;
    }
}

TrustRules::Contact TrustRules::contact() const {
    Contact out = stored_;
    // Only the returned copy loses its flags; the stored record keeps them and they count again if
    // the pin is listed later.
    if (developerGate_ && out.fingerprint && !listed(*out.fingerprint)) {
        out.verified = out.proved = out.confirmed = false;
    }
    return out;
}

// Malformed entries are passed over, so an entry such as "abc" neither blocks sending nor raises a
// key change.
bool TrustRules::anyValidConflict() const {
    return std::any_of(stored_.conflict.begin(), stored_.conflict.end(), [](const auto& f) { return isFingerprint(f); });
}

// Epochs are compared per fingerprint, and an equal one passes: with 7 recorded, a bundle of the
// same key at 7 is accepted and one at 6 is not. A fingerprint without a record passes at any
// epoch.
bool TrustRules::epochWentBack(const VerifiedBundle& bundle) const {
    return std::any_of(cache_.epochs.begin(), cache_.epochs.end(), [&](const Epoch& e) {
        return e.fingerprint == bundle.fingerprint && e.number > bundle.epoch;
    });
}

// Turns verification errors into refusals. Expiry and a backend failure keep their own codes
// because callers treat them differently; the rest become "keys".
VerifiedBundle TrustRules::verified(ByteView bundle, std::int64_t now) const {
    try {
        return check_(bundle, login_, BundleVerificationTime::fromUnixSeconds(now));
    } catch (const BundleVerificationError& e) {
        switch (e.code()) {
        case BundleVerificationError::Code::expired: throw Refusal(Code::expired);
        case BundleVerificationError::Code::backend: throw Refusal(Code::backend);
        default: throw Refusal(Code::keys);
        }
    }
}

std::optional<VerifiedBundle> TrustRules::verifiedQuietly(const std::optional<Bytes>& bundle) const {
    if (!bundle) return std::nullopt;
    try {
        // Time 0 is passed instead of the current time, so the answer for a held bundle does not
        // vary with the clock.
        return verified(*bundle, 0);
    } catch (const Refusal&) {
        return std::nullopt;
    }
}

// Replaces the record of this fingerprint and puts it at the end, which keeps the list ordered
// from oldest to newest.
void TrustRules::observeEpoch(const VerifiedBundle& bundle) {
    if (epochWentBack(bundle)) throw Refusal(Code::keys);
    std::erase_if(cache_.epochs, [&](const Epoch& e) { return e.fingerprint == bundle.fingerprint; });
    cache_.epochs.push_back(Epoch{bundle.fingerprint, bundle.epoch});
    while (cache_.epochs.size() > maxEpochs) {
        // Drops the oldest entry that is not the pinned key, since losing the pin's epoch would
        // let an older bundle of that key back in. With the pin P and the list P, A, B, C, adding
        // D removes A.
        auto victim = std::find_if(cache_.epochs.begin(), cache_.epochs.end(), [&](const Epoch& e) {
            return !stored_.fingerprint || e.fingerprint != *stored_.fingerprint;
        });
        if (victim == cache_.epochs.end()) break;
        cache_.epochs.erase(victim);
    }
}

// An explicitly expected fingerprint only has to be well formed and bypasses the conflict test.
// Without one, a valid conflict entry stops a pinned ordinary contact. The last event is cleared
// here, so each lookup starts without an old one.
void TrustRules::checkConflict(const std::optional<std::string>& expect) {
    lastEvent_.reset();
    if (expect) {
        if (!isFingerprint(*expect)) throw Refusal(Code::invalid);
        return;
    }
    if (developerGate_ || !stored_.fingerprint) return;
    if (anyValidConflict()) {
        lastEvent_ = Event::keyChanged;
        throw Refusal(Code::keyChanged);
    }
}

void TrustRules::choose(const std::string& fingerprint, bool verifiedFlag) {
    if (stored_.fingerprint == fingerprint) {
        // For the same key the flag can only rise; a choice made without verification does not
        // take an earlier one away.
        stored_.verified = stored_.verified || verifiedFlag;
    } else {
        stored_.fingerprint = fingerprint;
        stored_.verified = verifiedFlag;
        // Proof belonged to the previous key and must not carry over to the new one.
        stored_.proved = false;
    }
    stored_.confirmed = true;
    removeAll(stored_.conflict, fingerprint);
    removeAll(stored_.rejected, fingerprint);
}

// Clearing the pending bundle also lifts the block it puts on pinnedForSending, so this is called
// only for a bundle that has been accepted.
void TrustRules::store(const VerifiedBundle& bundle, std::int64_t now) {
    cache_.bundle = bundle.raw;
    cache_.fetchedAt = now;
    cache_.pending.reset();
}

bool TrustRules::freshAt(std::int64_t fetchedAt, std::int64_t now) noexcept {
    // A fetch time in the future, as after the clock was set back, counts as stale. It also
    // ensures that the difference below is not negative.
    if (now < fetchedAt) return false;
    // Subtracting as unsigned avoids signed overflow for times far apart. A bundle fetched at 1000
    // is fresh at 1299 (age 299) and stale at 1300.
    const std::uint64_t age = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(fetchedAt);
    return age <= static_cast<std::uint64_t>(freshSeconds);
}

// An empty result means that the cache cannot answer and the caller needs a bundle from elsewhere;
// a refusal means that the operation must stop.
std::optional<VerifiedBundle> TrustRules::cached(std::int64_t now, bool fresh, bool afterNetworkFailure,
                                                 const std::optional<std::string>& expect) {
    checkConflict(expect);
    if (fresh || !cache_.bundle) return std::nullopt;
    // Without a gate or an expected fingerprint there must be a pin to compare with, and no
    // changed key waiting for a decision.
    if (!(developerGate_ || expect || (stored_.fingerprint && !cache_.pending))) return std::nullopt;
    std::optional<VerifiedBundle> v;
    try {
        v = verified(*cache_.bundle, now);
    } catch (const Refusal& r) {
        // A backend failure says nothing about the bundle, so it is passed on instead of being
        // taken for a cache miss.
        if (r.code() == Code::backend) throw;
        return std::nullopt;
    }
    if (epochWentBack(*v)) return std::nullopt;
    if (expect) {
        if (v->fingerprint != *expect) return std::nullopt;
    } else if (!developerGate_) {
        if (v->fingerprint != stored_.fingerprint) return std::nullopt;
    }
    if (developerGate_ && !listed(v->fingerprint)) return std::nullopt;
    // After a network failure the age limit is waived, but the bundle has still been verified for
    // the current time above.
    if (!afterNetworkFailure && !freshAt(cache_.fetchedAt, now)) return std::nullopt;
    if (developerGate_) choose(v->fingerprint, false);
    return v;
}

VerifiedBundle TrustRules::received(ByteView bundle, std::int64_t now, const std::optional<std::string>& expect) {
    checkConflict(expect);
    VerifiedBundle v = verified(bundle, now);
    // Recorded before the fingerprint is compared, so the epoch counts even if the bundle is
    // refused further down.
    observeEpoch(v);
    if (!developerGate_) {
        if (expect) {
            if (v.fingerprint != *expect) throw Refusal(Code::keyMismatch);
            // The caller asked for a key other than the pinned one. It gets the bundle, but the
            // cached one stays in place for the pin.
            if (stored_.fingerprint && *stored_.fingerprint != *expect) return v;
            store(v, now);
            return v;
        }
        if (!stored_.fingerprint || *stored_.fingerprint == v.fingerprint) {
            store(v, now);
            return v;
        }
        // The new bundle is set aside rather than stored, so the old one and the pin survive.
        // While it waits, pinnedForSending refuses and changedFingerprint can report it.
        cache_.pending = Bytes(bundle.begin(), bundle.end());
        lastEvent_ = Event::keyChanged;
        throw Refusal(Code::keyChanged);
    }
    if (expect && v.fingerprint != *expect) throw Refusal(Code::keyMismatch);
    if (listed(v.fingerprint)) {
        // Being listed is enough to replace an earlier pin, so a change between listed developer
        // keys raises no key change.
        choose(v.fingerprint, false);
        store(v, now);
        return v;
    }
    lastEvent_ = Event::developerMismatch;
    throw Refusal(Code::developerMismatch);
}

// Records that a bundle was used, without touching the cache. It can set a first pin, but for an
// ordinary contact it does not replace a different one; that takes trustNewKey.
void TrustRules::pin(const VerifiedBundle& bundle, PinEvidence evidence) {
    lastEvent_.reset();
    if (bundle.login != login_) throw Refusal(Code::invalid);
    if (epochWentBack(bundle)) throw Refusal(Code::keys);
    if (developerGate_) {
        if (!listed(bundle.fingerprint)) {
            lastEvent_ = Event::developerMismatch;
            throw Refusal(Code::developerMismatch);
        }
        choose(bundle.fingerprint, false);
    } else if (!stored_.fingerprint) {
        stored_.fingerprint = bundle.fingerprint;
        // A new pin starts with no standing; only the evidence applied below can raise a flag.
        stored_.verified = stored_.proved = stored_.confirmed = false;
    } else if (*stored_.fingerprint != bundle.fingerprint) {
        lastEvent_ = Event::keyChanged;
        throw Refusal(Code::keyChanged);
    }
    if (evidence.kind == PinEvidence::Kind::confirmed) {
        stored_.confirmed = true;
    } else {
        stored_.proved = stored_.proved || evidence.proved;
    }
}

// The gate for sending: a pin must exist and be well formed, and no pending bundle, valid conflict
// or rejection of the pin itself may stand against it.
std::string TrustRules::pinnedForSending() const {
    if (!stored_.fingerprint || !isFingerprint(*stored_.fingerprint)) throw Refusal(Code::unknown);
    const std::string& pin = *stored_.fingerprint;
    if (developerGate_ && !listed(pin)) throw Refusal(Code::developerMismatch);
    if (cache_.pending) throw Refusal(Code::keyChanged);
    if (anyValidConflict()) throw Refusal(Code::keyChanged);
    if (contains(stored_.rejected, pin)) throw Refusal(Code::keyChanged);
    return pin;
}

bool TrustRules::vouched() const {
    if (!stored_.fingerprint || cache_.pending) return false;
    if (developerGate_ && !listed(*stored_.fingerprint)) return false;
    if (anyValidConflict()) return false;
    // Uses the effective record rather than the stored one, so flags that contact() suppresses do
    // not count.
    const Contact effective = contact();
    return effective.verified || effective.proved || effective.confirmed;
}

// A pending bundle that verifies takes precedence. Otherwise the conflict list is read from its
// end and the last well-formed entry wins.
std::optional<std::string> TrustRules::changedFingerprint() const {
    if (developerGate_ || !stored_.fingerprint) return std::nullopt;
    if (const auto v = verifiedQuietly(cache_.pending)) return v->fingerprint;
    for (auto it = stored_.conflict.rbegin(); it != stored_.conflict.rend(); ++it) {
        if (isFingerprint(*it)) return *it;
    }
    return std::nullopt;
}

std::optional<Bytes> TrustRules::pendingForConfirmation(std::string_view fingerprint) const {
    const auto v = verifiedQuietly(cache_.pending);
    // The bytes are handed out only if they verify to the very fingerprint the caller names, so a
    // bundle that replaced it in the meantime is not confirmed by mistake.
    if (!v || v->fingerprint != fingerprint) return std::nullopt;
    return cache_.pending;
}

void TrustRules::trustNewKey(std::string_view fingerprint, ByteView raw, std::int64_t now, bool verifiedByOwner) {
    lastEvent_.reset();
    if (!isFingerprint(fingerprint)) throw Refusal(Code::invalid);
    const std::string fp(fingerprint);
    if (developerGate_ && !listed(fp)) {
        lastEvent_ = Event::developerMismatch;
        throw Refusal(Code::developerMismatch);
    }
    const VerifiedBundle v = verified(raw, now);
    observeEpoch(v);
    // The bytes must carry the fingerprint that was agreed to; otherwise neither the pin nor the
    // cached bundle changes.
    if (v.fingerprint != fp) throw Refusal(Code::keyChanged);
    choose(fp, verifiedByOwner);
    store(v, now);
}

void TrustRules::distrustKey(std::string_view fingerprint) {
    lastEvent_.reset();
    if (!isFingerprint(fingerprint)) throw Refusal(Code::invalid);
    if (!stored_.fingerprint) throw Refusal(Code::unknown);
    // The pinned key cannot be distrusted here; another key has to be pinned first.
    if (*stored_.fingerprint == fingerprint) throw Refusal(Code::invalid);
    // Only a pending bundle with this fingerprint is dropped. One for another key stays and goes
    // on blocking sending.
    if (const auto v = verifiedQuietly(cache_.pending); v && v->fingerprint == fingerprint) cache_.pending.reset();
    // Removing before appending avoids duplicates and moves a repeated entry to the newest place.
    // From a, b, c, d, distrusting b gives a, c, d, b; distrusting e next drops a.
    removeAll(stored_.rejected, fingerprint);
    stored_.rejected.emplace_back(fingerprint);
    while (stored_.rejected.size() > maxRejected) stored_.rejected.erase(stored_.rejected.begin());
    removeAll(stored_.conflict, fingerprint);
}

}  // namespace qel
