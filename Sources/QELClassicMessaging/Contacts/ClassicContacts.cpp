/*
 * Reads and edits the contacts of a vault document that comes in as bytes and, for the writers,
 * goes out as bytes; no state is kept between calls. Both writers first run the pin check, which
 * reads every contact strictly, and only then parse the document again and change single members
 * of the peer's entry. The listing and blocking questions are lenient instead and answer false
 * where the strict path throws. The last two functions convert between the stored key cache and
 * the form the trust rules work on.
 */
#include "QELClassicMessaging/Contacts/ClassicContacts.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELWire/OrderedJSON.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <limits>

namespace qel::ClassicContacts {

namespace {

using Kind = OrderedJSON::Kind;

[[noreturn]] void unreadable() { throw ClassicLocalError(ClassicLocalError::Code::vault); }

// Turns a parse failure into the local vault error, so callers do not see a WireError for the
// user's own document.
OrderedJSON document(ByteView vault) {
    try {
        return OrderedJSON::parse(vault, vaultDepth);
    } catch (const WireError&) {
        unreadable();
    }
}

// A member that must be of `kind` or null; false when absent or null.
bool present(const OrderedJSON& entry, std::string_view key, Kind kind) {
    // Null counts as absent, but a wrong type fails the read: "verified": null gives no value,
    // while "verified": 1 throws.
    const std::optional<Kind> found = entry.kind(key);
    if (!found || *found == Kind::null) return false;
    if (*found != kind) unreadable();
    return true;
}

std::optional<bool> flag(const OrderedJSON& entry, std::string_view key) {
    if (!present(entry, key, Kind::boolean)) return std::nullopt;
    return entry.boolean(key);
}

// An empty array gives an empty list, distinct from no value for an absent member. A single
// element that is not a string fails the whole read.
std::optional<std::vector<std::string>> strings(const OrderedJSON& entry, std::string_view key) {
    if (!present(entry, key, Kind::array)) return std::nullopt;
    std::vector<std::string> out;
    const std::vector<ByteView> elements = *entry.array(key);
    for (const ByteView element : elements) {
        std::optional<std::string> text = OrderedJSON::stringOf(element);
        if (!text) unreadable();
        out.push_back(std::move(*text));
    }
    return out;
}

// Members not read here, such as "contact" and "added", are not type-checked, so an odd value in
// them does not make the vault unreadable.
Record record(const OrderedJSON& entry) {
    Record r;
    if (present(entry, "fp", Kind::string)) r.fp = entry.string("fp");
    r.verified = flag(entry, "verified");
    r.proved = flag(entry, "proved");
    r.confirmed = flag(entry, "confirmed");
    r.conflict = strings(entry, "conflict");
    r.rejected = strings(entry, "rejected");
    return r;
}

// The difference between an absent member and a false or empty one ends here; the trust rules see
// only the defaults.
TrustRules::Contact mapped(const Record& r) {
    TrustRules::Contact c;
    c.fingerprint = r.fp;
    c.verified = r.verified.value_or(false);
    c.proved = r.proved.value_or(false);
    c.confirmed = r.confirmed.value_or(false);
    c.conflict = r.conflict.value_or(std::vector<std::string>{});
    c.rejected = r.rejected.value_or(std::vector<std::string>{});
    return c;
}

// The entry of `login` in a readable document, or nothing.
std::optional<OrderedJSON> entryOf(const OrderedJSON& doc, std::string_view login) {
    const std::optional<OrderedJSON> contacts = doc.object("contacts");
    if (!contacts) return std::nullopt;
    return contacts->object(login);
}

// The pin check both writers begin with; answers the new contact.
struct PinCheck {
    TrustRules::Contact old;
    TrustRules::Contact fresh;
};

// Throws keyChanged before anything is written if the contact has an open conflict, has rejected
// this key or has another key pinned. A login without a pin passes, as does the same key again.
// The old contact is returned beside the new one so that the writers can tell whether the pin
// changed anything.
PinCheck pinCheck(ByteView vault, std::string_view peer, const VerifiedBundle& bundle, TrustRules::PinEvidence evidence,
                  TrustRules::ServerFamily family, const TrustRules::Developer& developer) {
    TrustRules::Contact old = contact(peer, vault);
    const bool refusedKey =
        std::find(old.rejected.begin(), old.rejected.end(), bundle.fingerprint) != old.rejected.end();
    if (!old.conflict.empty() || refusedKey || (old.fingerprint && *old.fingerprint != bundle.fingerprint)) {
        throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
    }
    TrustRules rules(peer, family, old, TrustRules::Cache{}, developer);
    rules.pin(bundle, evidence);
    return {std::move(old), rules.storedContact()};
}

// Without a fingerprint the member is removed, so no earlier key stays behind in the entry.
void writeKey(OrderedJSON& entry, const TrustRules::Contact& c) {
    if (c.fingerprint) {
        entry.setString("fp", *c.fingerprint);
    } else {
        entry.remove("fp");
    }
}

// Whether a number's integer part is not zero, from its text alone, so that
// no spelling is lost to a conversion: some digit stands before the point.
bool integerPartNonZero(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    std::string digits;
    std::int64_t point = 0;  // digits before the decimal point
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits.push_back(text[i]);
    point = static_cast<std::int64_t>(digits.size());
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits.push_back(text[i]);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        std::int64_t exponent = 0;
        // The cap keeps a very long exponent from overflowing: the largest step, 1'000'000'000 *
        // 10 + 9, still fits in 64 bits. The characters left must be digits, which holds for the
        // text of a parsed JSON number.
        for (; i < text.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        point += negative ? -exponent : exponent;
    }
    // The first non-zero digit must stand before the shifted point. "0.5e1" gives digits "05" and
    // point 2, and 1 < 2 is true; "12e-2" gives "12" and point 0, and 0 < 0 is false. With only
    // zeros there is no such digit, whatever the exponent.
    const std::size_t first = digits.find_first_not_of('0');
    return first != std::string::npos && static_cast<std::int64_t>(first) < point;
}

// A missing, non-numeric or zero time, or a fraction below one such as 0.5, does not count as a
// time worth keeping.
bool keepsAdded(const OrderedJSON& entry) {
    if (entry.kind("added") != Kind::number) return false;
    return integerPartNonZero(textOf(*entry.value("added")));
}

// Works from the inside out: the entry must be in `contacts` before `contacts` goes into `doc`, or
// the encoded document would lack the edit.
Bytes putBack(OrderedJSON& doc, OrderedJSON& contacts, std::string_view peer, const OrderedJSON& entry) {
    contacts.setObject(peer, entry);
    doc.setObject("contacts", contacts);
    return doc.encode();
}

}  // namespace

Book book(ByteView vault) {
    const OrderedJSON doc = document(vault);
    Book out;
    // Absent or null contacts leave the map unset, which differs from an empty map.
    if (!present(doc, "contacts", Kind::object)) return out;
    const OrderedJSON contacts = *doc.object("contacts");
    std::map<std::string, Record> entries;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        const std::string login(contacts.key(i));
        const std::optional<OrderedJSON> entry = contacts.object(login);
        // One entry that does not read as an object fails the whole book, not just that login.
        if (!entry) unreadable();
        entries.emplace(login, record(*entry));
    }
    out.contacts = std::move(entries);
    return out;
}

// An unknown login gives an empty contact without a fingerprint, whereas an unreadable vault
// throws, so the two cannot be confused.
TrustRules::Contact contact(std::string_view login, ByteView vault) {
    const Book all = book(vault);
    if (!all.contacts) return {};
    const auto found = all.contacts->find(std::string(login));
    return found == all.contacts->end() ? TrustRules::Contact{} : mapped(found->second);
}

// Only an explicit true counts. Other entries are not validated, and any exception, which must not
// leave a noexcept function, becomes false.
bool listed(std::string_view login, ByteView vault) noexcept {
    try {
        const std::optional<OrderedJSON> entry = entryOf(OrderedJSON::parse(vault, vaultDepth), login);
        return entry && entry->boolean("contact") == true;
    } catch (...) {
        return false;
    }
}

bool blocked(std::string_view login, ByteView vault) noexcept {
    try {
        const OrderedJSON doc = OrderedJSON::parse(vault, vaultDepth);
        // Two shapes are accepted. In an object the key's presence is enough and its value is
        // ignored; in an array one element must be a string equal to the login.
        if (const std::optional<OrderedJSON> blocks = doc.object("blocks")) return blocks->contains(login);
        if (const std::optional<std::vector<ByteView>> blocks = doc.array("blocks")) {
            return std::any_of(blocks->begin(), blocks->end(),
                               [&](ByteView element) { return OrderedJSON::stringOf(element) == login; });
        }
        return false;
    } catch (...) {
        return false;
    }
}

Bytes added(ByteView vault, std::string_view peer, const VerifiedBundle& bundle, std::int64_t nowSeconds,
            TrustRules::ServerFamily family, const TrustRules::Developer& developer) {
    const PinCheck pin = pinCheck(vault, peer, bundle, TrustRules::PinEvidence::kept(false), family, developer);
    // Both conditions are needed: a peer pinned but not listed still has to be marked as a contact
    // below.
    if (pin.old.fingerprint && listed(peer, vault)) return Bytes(vault.begin(), vault.end());
    OrderedJSON doc = document(vault);
    OrderedJSON contacts = doc.object("contacts").value_or(OrderedJSON());
    OrderedJSON entry = contacts.object(peer).value_or(OrderedJSON());
    // An existing pin keeps its key and flags as they are; only a first pin writes them.
    if (!pin.old.fingerprint) {
        writeKey(entry, pin.fresh);
        entry.setBoolean("verified", pin.fresh.verified);
        entry.setBoolean("proved", pin.fresh.proved);
        entry.setBoolean("confirmed", pin.fresh.confirmed);
    }
    entry.setBoolean("contact", true);
    // Adding someone again keeps the earlier time, so an entry with 1700000000 does not move to
    // nowSeconds.
    if (!keepsAdded(entry)) entry.setInteger("added", nowSeconds);
    return putBack(doc, contacts, peer, entry);
}

Bytes pinned(ByteView vault, std::string_view peer, const VerifiedBundle& bundle, bool confirmed,
             TrustRules::ServerFamily family, const TrustRules::Developer& developer) {
    const TrustRules::PinEvidence evidence =
        confirmed ? TrustRules::PinEvidence::confirmed() : TrustRules::PinEvidence::kept(false);
    const PinCheck pin = pinCheck(vault, peer, bundle, evidence, family, developer);
    // A confirmed pin goes on even when the trust state is unchanged, because the entry may still
    // lack its contact mark.
    if (pin.fresh == pin.old && !confirmed) return Bytes(vault.begin(), vault.end());
    OrderedJSON doc = document(vault);
    OrderedJSON contacts = doc.object("contacts").value_or(OrderedJSON());
    OrderedJSON entry = contacts.object(peer).value_or(OrderedJSON());
    // Since the check above has returned otherwise, an unchanged pin gets here only when
    // confirmed; with the mark already set there is nothing to write.
    if (pin.fresh == pin.old && !entry.empty() && entry.boolean("contact") == true) {
        return Bytes(vault.begin(), vault.end());
    }
    // An unconfirmed pin leaves "contact" as found, so a login can have a pinned key without being
    // listed.
    if (confirmed) entry.setBoolean("contact", true);
    writeKey(entry, pin.fresh);
    entry.setBoolean("confirmed", pin.fresh.confirmed);
    entry.setBoolean("proved", pin.fresh.proved);
    entry.setBoolean("verified", pin.fresh.verified);
    return putBack(doc, contacts, peer, entry);
}

TrustRules rules(std::string_view login, const TrustRules::Contact& contact, const std::optional<CachedBundleRow>& cache,
                 TrustRules::ServerFamily family, const TrustRules::Developer& developer) {
    TrustRules::Cache rulesCache;
    if (cache) {
        rulesCache.bundle = cache->entry.bundle;
        rulesCache.pending = cache->entry.pending;
        rulesCache.fetchedAt = cache->fetchedAt;
        // The map iterates in ascending order of fingerprint.
        for (const auto& [fingerprint, number] : cache->entry.epochs) {
            // The stored number is wider than the target, so the range is checked before the cast;
            // 4294967296 would otherwise wrap to 0.
            if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
                throw ChatStoreError(ChatStoreError::Code::corrupt);
            }
            rulesCache.epochs.push_back({fingerprint, static_cast<std::uint32_t>(number)});
        }
    }
    return TrustRules(login, family, contact, std::move(rulesCache), developer);
}

// The way back from rules(), except that fetchedAt is not copied. If a fingerprint occurs twice
// the higher number wins: 5 then 3 leaves 5.
CachedBundle stored(const TrustRules::Cache& cache) {
    CachedBundle out;
    out.bundle = cache.bundle;
    out.pending = cache.pending;
    for (const TrustRules::Epoch& epoch : cache.epochs) {
        // A fingerprint seen for the first time starts at 0, which no unsigned epoch number is
        // below.
        std::int64_t& number = out.epochs[epoch.fingerprint];
        number = std::max<std::int64_t>(number, epoch.number);
    }
    return out;
}

}  // namespace qel::ClassicContacts
