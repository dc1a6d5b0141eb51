// One sealed direct letter: the sender's keys, the opening inside a borrow
// of the vault, the key question that may hold it, and its payload.
#include "QELAccountKeys/AccountLogin.h"
#include "QELBundleVerifier/VerifiedBundleCache.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELClassicMessaging/Receiving/DirectLetters.h"
#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <limits>

namespace qel {

namespace {

// A conflict, a listed rejection or a different pinned fingerprint each suffice to refuse. A
// contact with no pin passes, which lets a first letter be opened; the check after pinning in
// take() tests for a missing pin separately.
bool refuses(const TrustRules::Contact& contact, const std::string& fingerprint) {
    return !contact.conflict.empty() ||
           std::find(contact.rejected.begin(), contact.rejected.end(), fingerprint) != contact.rejected.end() ||
           (contact.fingerprint && *contact.fingerprint != fingerprint);
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined; callers make
// sure a failure was caught.
bool isUnopened(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicUnopened&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether the error is a verification failure of the crypto layer itself.
bool isVerifierBackend(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BundleVerificationError& e) {
        return e.code() == BundleVerificationError::Code::backend;
    } catch (...) {
        return false;
    }
}

bool isStoreCorrupt(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChatStoreError& e) {
        return e.code() == ChatStoreError::Code::corrupt;
    } catch (...) {
        return false;
    }
}

// Verifies a cached bundle; none for a bundle that does not verify, and
// TrustRules::Refusal backend when the verifier itself failed.
std::optional<VerifiedBundle> candidate(const Bytes& raw, const std::string& login, std::int64_t now) {
    try {
        return VerifiedBundleCache::shared().verify(raw, login, BundleVerificationTime::fromUnixSeconds(now),
                                                    std::nullopt);
    } catch (...) {
        // Only a fault of the verifier itself leaves this function, as a refusal that
        // transientReceiveFailure counts as temporary. Otherwise a broken verifier would look like
        // a bad bundle and could cost the letter.
        if (isVerifierBackend(std::current_exception())) throw TrustRules::Refusal(TrustRules::Refusal::Code::backend);
        return std::nullopt;
    }
}

}  // namespace

namespace ClassicDirectLetters {

// An edit or delete concerns the record it targets, and other letters concern their own ID. A
// missing or undecodable target also falls back to the letter's ID, so there is always a value for
// the held frame and the tombstone question.
Bytes concerns(const OpenedLetter& letter) {
    const std::optional<std::string> kind = Payload::kindOf(letter.payload);
    std::optional<std::string> target;
    if (kind == "edit") {
        if (auto edit = Payload::edit(letter.payload)) target = edit->reply;
    } else if (kind == "delete") {
        target = Payload::deleted(letter.payload);
    }
    if (target && Payload::isReplyID(*target)) {
        try {
            return Hex::decode(*target, 16);
        } catch (...) {
        }
    }
    return letter.messageID;
}

// Joins text and raw ID bytes: a login of four characters gives 12 bytes of text before the ID.
// With the sender in the key, equal IDs from two peers do not count as the same letter.
Bytes seenKey(const std::string& sender, ByteView messageID) {
    const std::string prefix = "direct|" + sender + "|";
    Bytes key(prefix.begin(), prefix.end());
    key.insert(key.end(), messageID.begin(), messageID.end());
    return key;
}

// Limits how far a sender's clock can push a record into the future: 300000 ms past now. With now
// at 1000000, a stated 2000000 becomes 1300000, while 900000 stays as it is. Times in the past are
// not raised.
std::int64_t storedTime(std::uint64_t stated, std::int64_t now) {
    constexpr std::int64_t ahead = 300000;
    // The sum is guarded because signed overflow is undefined: near the top of the range the limit
    // saturates, and a negative now gives 300000. The limit is thus never negative, which the
    // unsigned comparison below depends on.
    const std::int64_t limit = now < 0 ? ahead : (now > std::numeric_limits<std::int64_t>::max() - ahead
                                                      ? std::numeric_limits<std::int64_t>::max()
                                                      : now + ahead);
    return stated > static_cast<std::uint64_t>(limit) ? limit : static_cast<std::int64_t>(stated);
}

// Clips only to the signed range. Unlike storedTime it does not compare with the clock, so a time
// far ahead is kept.
std::int64_t featureTime(std::uint64_t stated) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(stated, top));
}

}  // namespace ClassicDirectLetters

// Carries one letter from keys to result: find the sender's bundle, open the letter, let it wait
// behind an unsettled key or older held letters, then apply it through take(). Final failures
// become a held or rejected disposition; temporary ones are thrown to the caller, unless the
// record is already stored.
asio::awaitable<ClassicDisposition> ClassicMailbox::direct(std::int64_t seq, const std::string& peer,
                                                           const Bytes& body, const ServerEvent& event,
                                                           std::optional<ClassicReplaySource> replay) {
    std::optional<VerifiedBundle> bundle;
    std::exception_ptr failure;
    const auto failed = lookupFailures_.find(peer);
    const auto unpinnable = unpinnable_.find(peer);
    // The answers noted by the lane serve live letters only; a replayed frame resolves the
    // sender's keys anew.
    if (failed != lookupFailures_.end() && !replay) {
        // The lane's lookup of the sender failed: its answer stands for this
        // letter, set aside or come since.
        failure = failed->second;
    } else if (unpinnable != unpinnable_.end() && !replay) {
        // The key the lane fetched and the vault refuses to pin: the letter
        // meets that refusal when it is opened.
        bundle = unpinnable->second;
    } else {
        try {
            bundle = co_await resolveHere(peer, false);
        } catch (...) {
            // Failures are stored and dealt with after the handler, here and below, because
            // co_await is not allowed inside a catch block.
            failure = std::current_exception();
        }
    }
    if (failure) co_return co_await keysRefused(seq, peer, body, failure);

    std::optional<Opened> opened;
    try {
        opened = co_await openDirect(peer, *bundle, body, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // A letter this bundle cannot open may be sealed with newer keys, so the peer is resolved
    // again. Other failures say nothing of that kind and go to keysRefused, which sorts them by
    // cause.
    if (failure && isUnopened(failure)) co_return co_await changedKeys(seq, peer, body);
    if (failure) co_return co_await keysRefused(seq, peer, body, failure);
    // The opened payload (a group secret, a file key) lives in wiping
    // storage: it goes wiped on every way out.

    auto settledAsk = session_.store->chatKeySettled(peer, bundle->fingerprint);
    // An opened letter must not change anything while the store reports its key as unsettled. It
    // waits under that fingerprint, or is dropped if waiting has no use.
    if (!co_await std::move(settledAsk)) co_return co_await waitOrDrop(seq, peer, opened->letter, bundle->fingerprint);

    // Frames that come from the held ones skip this block, so they neither start another release
    // nor queue behind the held list.
    if (replay != ClassicReplaySource::heldFrame) {
        auto anyHeld = session_.store->heldExistsForPeer(peer);
        if (co_await std::move(anyHeld)) {
            // The release runs before the list is read, so only frames that are still held
            // afterwards can block this letter.
            co_await releaseHeldLocked(peer);
            std::vector<ClassicHeldFrame> held;
            try {
                auto list = session_.store->classicHeld();
                held = co_await std::move(list);
            } catch (...) {
                failure = std::current_exception();
            }
            // transientReceiveFailure treats corrupt as final, which would reject this letter over
            // a fault in the held list. Thrown as backend, the error counts as temporary.
            if (failure && isStoreCorrupt(failure)) throw ChatStoreError(ChatStoreError::Code::backend);
            if (failure) std::rethrow_exception(failure);
            const std::string& key = bundle->fingerprint;
            // A frame held without a key blocks as well, because the key it waits for is unknown.
            // One held for a different fingerprint does not block.
            const bool older = std::any_of(held.begin(), held.end(), [&](const ClassicHeldFrame& frame) {
                return frame.peer == peer && (!frame.key || *frame.key == key);
            });
            // This letter must not overtake an older one still held.
            if (older) co_return co_await waitOrDrop(seq, peer, opened->letter, key);
        }
    }

    // take() sets this through a reference as soon as the record is stored, so the value survives
    // when take() throws later on.
    bool kept = false;
    std::optional<ClassicDisposition> result;
    try {
        result = co_await take(opened->letter, seq, peer, *bundle, opened->permit, event, replay, kept);
    } catch (...) {
        failure = std::current_exception();
    }
    if (result) co_return *result;

    const Bytes record = ClassicDirectLetters::concerns(opened->letter);
    // A stored record is never rejected afterwards: it waits, and its seen
    // key keeps it from being stored twice when it is released.
    if (kept) co_return ClassicDisposition::held(seq, peer, record, bundle->fingerprint);
    // No record was stored if this point is reached, so a temporary failure can be passed on for
    // another attempt.
    if (transientReceiveFailure(failure)) std::rethrow_exception(failure);
    bool settled = true;
    try {
        // The key's state may have changed while take() was suspended, so it is asked again; a
        // letter that failed over an unsettled key should wait and not be rejected. If the
        // question itself fails, the key counts as settled and the original error decides.
        auto again = session_.store->chatKeySettled(peer, bundle->fingerprint);
        settled = co_await std::move(again);
    } catch (...) {
        settled = true;
    }
    if (!settled || ClassicReceiving::namesNewKeys(failure)) {
        co_return co_await waitOrDrop(seq, peer, opened->letter, bundle->fingerprint);
    }
    co_return ClassicDisposition::rejected(seq);
}

// Opens the body with exactly the given bundle while the vault is borrowed. With pinned set, a
// contact that refuses the key stops the opening; keysRefused and changedKeys pass false because
// they try keys that are not accepted yet. The borrow is returned with the letter so that take()
// can tie its store write to it.
asio::awaitable<ClassicMailbox::Opened> ClassicMailbox::openDirect(const std::string& peer,
                                                                   const VerifiedBundle& bundle, const Bytes& body,
                                                                   bool pinned) {
    const std::string ownLogin = session_.login;
    auto open = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        if (pinned && refuses(ClassicContacts::contact(peer, vault), bundle.fingerprint)) {
            throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
        }
        std::optional<Persona> persona;
        try {
            persona.emplace(vault);
        } catch (...) {
            // The user's own vault does not hold a readable persona.
            throw ClassicLocalError(ClassicLocalError::Code::vault);
        }
        // Wipes the persona on return and on every throw below. It is declared after the persona
        // and so destroyed before it, while the reference still holds.
        struct Wipe {
            Persona& persona;
            ~Wipe() { persona.wipe(); }
        } wipe{*persona};
        // Not reported as ClassicUnopened, since a login mismatch in the user's own vault should
        // not start a search for the peer's new keys.
        if (persona->login() != ownLogin) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
        // The answer is the same bundle whatever login is asked for, so success proves that this
        // key fits and no other was tried.
        const SealedLetter::Resolve resolver = [&](const std::string&) -> std::optional<VerifiedBundle> {
            return bundle;
        };
        try {
            return Opened{SealedLetter::open(*persona, body, peer, resolver), borrow};
        } catch (const WireError& e) {
            // A backend error keeps its type and so stays temporary. The remaining errors become
            // ClassicUnopened, which callers take to mean that these keys do not open the letter.
            if (e.code() == WireError::Code::backend) throw;
            throw ClassicUnopened();
        } catch (...) {
            throw ClassicUnopened();
        }
    };
    auto op = overVault<Opened>(std::move(open));
    co_return co_await std::move(op);
}

// Decides for a letter that was opened but cannot be applied yet. Dropping answers taken and not
// rejected, so the user sees no authenticity notice for a genuine letter.
asio::awaitable<ClassicDisposition> ClassicMailbox::waitOrDrop(std::int64_t seq, const std::string& peer,
                                                               const OpenedLetter& letter, const std::string& key) {
    // Reactions that cannot be applied now are dropped, as is anything about
    // a record that is already gone.
    if (Payload::kindOf(letter.payload) == "react") co_return ClassicDisposition::taken(seq);
    auto tombstone = aboutTombstone(letter, peer);
    if (co_await std::move(tombstone)) co_return ClassicDisposition::taken(seq);
    co_return ClassicDisposition::held(seq, peer, ClassicDirectLetters::concerns(letter), key);
}

asio::awaitable<bool> ClassicMailbox::aboutTombstone(const OpenedLetter& letter, const std::string& peer) {
    bool gone = false;
    try {
        auto ask = session_.store->recordTombstoned(peer, ClassicDirectLetters::concerns(letter));
        gone = co_await std::move(ask);
    } catch (...) {
        // A failed question counts as not gone: at worst a useless letter is held, whereas the
        // opposite answer would lose one.
        gone = false;
    }
    co_return gone;
}

// Applies an opened payload by its kind. Reactions, deletes, consents, edits and group secrets go
// to their own receivers and return early; text and files become stored records; the rest is
// noted, ignored or kept with a label. Errors pass to direct(), which reads kept to learn whether
// a record already exists.
asio::awaitable<ClassicDisposition> ClassicMailbox::take(const OpenedLetter& letter, std::int64_t seq,
                                                         const std::string& peer, const VerifiedBundle& bundle,
                                                         const std::shared_ptr<VaultBorrow>& permit,
                                                         const ServerEvent& event,
                                                         std::optional<ClassicReplaySource> replay,
                                                         bool& kept) {
    const std::int64_t now = nowMS();
    const std::optional<std::string> kind = Payload::kindOf(letter.payload);
    if (kind == "react") {
        co_await receiveReaction(letter, peer, bundle.fingerprint, now);
        co_return ClassicDisposition::taken(seq);
    }
    if (kind == "delete") {
        co_await receiveDelete(letter, peer, bundle.fingerprint);
        co_return ClassicDisposition::taken(seq);
    }
    if (kind == "delete-consent") {
        auto hear = receiveDeleteConsent(letter, peer, bundle.fingerprint, ClassicEditRules::serverTime(event), now);
        // A true answer puts the peer's login into the disposition, which asks for the consent to
        // be offered again after the acknowledgement.
        const bool answer = co_await std::move(hear);
        co_return ClassicDisposition::taken(seq, false, std::nullopt,
                                            answer ? std::optional<std::string>(peer) : std::nullopt);
    }
    if (kind == "edit") {
        co_await receiveEdit(letter, peer, bundle.fingerprint, ClassicEditRules::serverTime(event), now);
        co_return ClassicDisposition::taken(seq);
    }
    if (kind == "group-invite" || kind == "group-key") {
        auto secret = receiveGroupSecret(letter.payload, peer, bundle.fingerprint);
        // The sender is pinned only when the secret was accepted, so a group letter that is turned
        // down leaves no pin behind.
        if (co_await std::move(secret)) co_await pinGroupSender(peer, bundle);
        co_return ClassicDisposition::taken(seq);
    }

    const PeerLetterFeatures features{Payload::letterFeatures(letter.payload),
                                      ClassicDirectLetters::featureTime(letter.timestampMS)};
    const Payload payload = Payload::parse(letter.payload);
    if (payload.kind == Payload::Kind::text || payload.kind == Payload::Kind::file) {
        MessageContent content;
        if (payload.kind == Payload::Kind::text) {
            content.kind = "text";
            content.text = payload.text;
        } else {
            const ClassicFileDescriptor descriptor = ClassicFileDescriptor::received(*payload.file);
            content.kind = "file";
            // The file name doubles as the record's text, while the encoded descriptor travels in
            // the payload.
            content.text = descriptor.name;
            content.payload = descriptor.encode();  // ClassicLocalError encoding: kept, not refused
        }
        content.reply = Payload::replyID(letter.payload);
        content.arrived = now;
        IncomingRecord record;
        record.peer = peer;
        record.id = letter.messageID;
        record.direction = RecordDirection::incoming;
        // The sender's stated time, capped, dates the record; the arrival fields keep the local
        // clock.
        record.at = ClassicDirectLetters::storedTime(letter.timestampMS, now);
        record.content = std::move(content);
        record.countsUnread = true;
        IncomingLetter incoming;
        incoming.receivedAt = now;
        incoming.record = std::move(record);
        incoming.seen = ClassicDirectLetters::seenKey(peer, letter.messageID);

        // The letter is written only while the vault it was opened under is
        // still the current one, under the borrow's lock.
        const auto guard = std::make_shared<ClassicBorrowGuard>(permit);
        auto keep = session_.store->keepClassicIncoming(std::move(incoming), bundle.fingerprint, features, now, guard);
        co_await guardedStoreWrite(guard, std::move(keep));
        // Set straight after the write and before the next step that can throw. From here an error
        // leads to a held letter and no longer to rejection.
        kept = true;

        // Pinning follows the write, so a letter that could not be stored does not pin its
        // sender's key.
        co_await pinHere(peer, bundle, false);
        const std::string fingerprint = bundle.fingerprint;
        // The vault may have changed during the awaits above, so the contact is read again. A pin
        // must now exist and match this letter's key; otherwise keyChanged is thrown and, with
        // kept set, direct() holds the letter.
        auto recheck = [peer, fingerprint](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
            const TrustRules::Contact contact = ClassicContacts::contact(peer, vault);
            if (!contact.fingerprint || refuses(contact, fingerprint)) {
                throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
            }
            return borrow;
        };
        auto op = overVault<std::shared_ptr<VaultBorrow>>(std::move(recheck));
        const std::shared_ptr<VaultBorrow> fresh = co_await std::move(op);
        // Uses the borrow from the recheck, since the letter's own permit dates from before the
        // pin.
        co_await observeCanvas(letter, peer, bundle.fingerprint, fresh);
        co_return ClassicDisposition::taken(seq);
    }

    // A kept frame that is replayed skips this, so its old features are not written with the
    // current time.
    if (kind == "profile" && replay != ClassicReplaySource::keptFrame) {
        const auto guard = std::make_shared<ClassicBorrowGuard>(permit);
        auto observe = session_.store->observeLetterFeatures(peer, features, bundle.fingerprint, now, guard);
        co_await guardedStoreWrite(guard, std::move(observe));
    }
    const bool canvas = co_await observeCanvas(letter, peer, bundle.fingerprint, permit);
    // Canvas letters, quiet unknown kinds and read receipts end here without a trace. Anything
    // else is taken with keep set, so its raw frame remains for a later replay and its label can
    // be shown.
    if (canvas || Payload::quietUnknown(letter.payload) || kind == "read") co_return ClassicDisposition::taken(seq);
    co_return ClassicDisposition::taken(seq, true, std::string(ClassicRetainedCopy::direct(kind.value_or(""))));
}

// Sorts a failure to get or use the sender's keys. Temporary errors go back to the caller, errors
// unrelated to new keys reject the letter, and the others hold it. The cached bundles are tried
// only to learn which record and key the held letter belongs to; its payload is not applied.
asio::awaitable<ClassicDisposition> ClassicMailbox::keysRefused(std::int64_t seq, const std::string& peer,
                                                                const Bytes& body, std::exception_ptr cause) {
    if (transientReceiveFailure(cause)) std::rethrow_exception(cause);
    if (!ClassicReceiving::namesNewKeys(cause)) co_return ClassicDisposition::rejected(seq);

    auto read = session_.store->bundle(peer);
    const std::optional<CachedBundleRow> row = co_await std::move(read);
    // Without a cached bundle there is nothing to try, so record and key stay empty. In direct()
    // such a frame blocks later letters from this peer whatever their key.
    if (!row) co_return ClassicDisposition::held(seq, peer, std::nullopt, std::nullopt);
    const std::int64_t now = nowMS() / 1000;
    // The pending bundle at the current time, then the pinned one at time
    // zero, so that its expiry does not count.
    const std::pair<const std::optional<Bytes>*, std::int64_t> candidates[] = {{&row->entry.pending, now},
                                                                                {&row->entry.bundle, 0}};
    for (const auto& [raw, at] : candidates) {
        if (!*raw) continue;
        const std::optional<VerifiedBundle> verified = candidate(**raw, peer, at);
        if (!verified) continue;
        std::optional<Opened> opened;
        std::exception_ptr failure;
        try {
            opened = co_await openDirect(peer, *verified, body, false);
        } catch (...) {
            failure = std::current_exception();
        }
        // Failing to open rules out only this bundle, so the next one is tried. Any other error
        // comes from the vault or the crypto layer and says nothing about the key, so it is
        // thrown.
        if (failure && isUnopened(failure)) continue;
        if (failure) std::rethrow_exception(failure);
        if (Payload::kindOf(opened->letter.payload) == "react") co_return ClassicDisposition::taken(seq);
        co_return ClassicDisposition::held(seq, peer, ClassicDirectLetters::concerns(opened->letter),
                                           verified->fingerprint);
    }
    // Neither bundle gave an answer, but the key question is still open, so the letter waits and
    // is not rejected.
    co_return ClassicDisposition::held(seq, peer, std::nullopt, std::nullopt);
}

// Looks for newer keys after the bundle in hand failed to open the letter. Only a refusal that
// names new keys leads on to the pending bundle, and the letter is held only if that bundle opens
// it. This is stricter than keysRefused, which also holds letters that no bundle opens.
asio::awaitable<ClassicDisposition> ClassicMailbox::changedKeys(std::int64_t seq, const std::string& peer,
                                                                const Bytes& body) {
    std::exception_ptr failure;
    try {
        co_await resolveHere(peer, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // The current bundle is accepted and still does not open the letter.
    if (!failure) co_return ClassicDisposition::rejected(seq);
    if (transientReceiveFailure(failure)) std::rethrow_exception(failure);
    if (!ClassicReceiving::namesNewKeys(failure)) co_return ClassicDisposition::rejected(seq);

    auto read = session_.store->bundle(peer);
    const std::optional<CachedBundleRow> row = co_await std::move(read);
    if (!row || !row->entry.pending) co_return ClassicDisposition::rejected(seq);
    const std::optional<VerifiedBundle> pending = candidate(*row->entry.pending, peer, nowMS() / 1000);
    if (!pending) co_return ClassicDisposition::rejected(seq);
    const TrustRules::Contact contact = co_await vaultContact(peer);
    // If the pending key is already the pinned one, there is no key question left to wait for. A
    // contact without a pin compares unequal and goes on.
    if (contact.fingerprint == pending->fingerprint) co_return ClassicDisposition::rejected(seq);

    std::optional<Opened> opened;
    try {
        opened = co_await openDirect(peer, *pending, body, false);
    } catch (...) {
        failure = std::current_exception();
    }
    // failure still holds the refusal from resolveHere when the opening succeeds, so opened has to
    // be tested first; testing failure alone would throw away a letter that did open.
    if (!opened && isUnopened(failure)) co_return ClassicDisposition::rejected(seq);
    if (!opened) std::rethrow_exception(failure);
    if (Payload::kindOf(opened->letter.payload) == "react") co_return ClassicDisposition::taken(seq);
    co_return ClassicDisposition::held(seq, peer, ClassicDirectLetters::concerns(opened->letter),
                                       pending->fingerprint);
}

}  // namespace qel
