/*
 * Turns one queued draft into a sealed letter and hands it to the chat store. The constructor
 * looks up the contact in the vault, lets the trust rules settle the pin, and matches the
 * recipient bundle against that pin, the draft's cache and the clock before it builds, pads and
 * seals the plaintext. commitOutgoing then passes the result to the store together with a guard
 * that ties the write to the vault borrow. The persona and both plaintext buffers are wiped by
 * scope objects, so a throw at a later step wipes them as well.
 */
#include "QELOutgoing/OutgoingPreparation.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"
#include "QELLetters/SealedLetter.h"
#include "QELWire/PlainJSON.h"
#include "QELWire/WireError.h"


#include <atomic>
#include <chrono>
#include <functional>

namespace qel {

namespace {

// The vault is read into a tree that wipes what it releases.
using Json = PlainJSON;

// A missing key gives an empty list. A key that is present with another type, null included, is a
// decoding error.
std::vector<std::string> stringList(const Json& object, const char* key) {
    std::vector<std::string> out;
    const auto found = object.find(key);
    if (found == object.end()) return out;
    if (!found->is_array()) throw VaultContacts::DecodingError();
    for (const Json& item : *found) {
        if (!item.is_string()) throw VaultContacts::DecodingError();
        out.emplace_back(plainText(item));
    }
    return out;
}

// Wipes the persona on every path out of the preparation.
struct WipePersona {
    // Held by reference, so the guard has to be declared after the persona: locals are destroyed
    // in reverse order, and the wipe must run while the persona still exists.
    Persona& persona;
    ~WipePersona() { persona.wipe(); }
};

// Overwrites a plaintext copy on every path out of a scope.
struct WipePlaintext {
    // Refers to the variable rather than to its present storage, so a guard set over an empty
    // buffer also covers what is assigned to it later.
    Bytes& bytes;
    ~WipePlaintext() { wipeBytes(bytes); }
};

// Lets the store write only while the vault borrow is current, holding the
// borrow's lock for the whole write; remembers a refusal so that the commit
// reports it as "locked".
class BorrowWriteGuard final : public ChatStoreWriteGuard {
public:
    explicit BorrowWriteGuard(std::shared_ptr<VaultBorrow> borrow) : borrow_(std::move(borrow)) {}

    bool run(const std::function<void()>& write) override {
        // Tells two sources of WireError apart: still false means whileCurrent refused before the
        // write began, true means the error came out of the write.
        bool ran = false;
        try {
            borrow_->whileCurrent([&] {
                ran = true;
                write();
            });
        } catch (const WireError&) {
            if (ran) throw;  // the write's own failure
            refused_ = true;
            return false;
        }
        return true;
    }

    bool refused() const { return refused_; }

private:
    std::shared_ptr<VaultBorrow> borrow_;
    std::atomic<bool> refused_{false};
};

}  // namespace

std::int64_t SystemOutgoingClock::nowMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A vault without "contacts" is valid and yields an empty book; a vault that is no object is an
// error.
VaultContacts VaultContacts::read(ByteView vault) {
    const std::optional<Json> read = readVaultDocument(vault);
    if (!read || !read->is_object()) throw DecodingError();
    const Json& root = *read;
    VaultContacts out;
    const auto contacts = root.find("contacts");
    if (contacts == root.end()) return out;
    if (!contacts->is_object()) throw DecodingError();
    for (const auto& [login, value] : contacts->items()) {
        if (!value.is_object()) throw DecodingError();
        Record record;
        // An absent "fp" leaves the record without a fingerprint, while a present one must be a
        // string, so null is refused instead of being read as absent.
        if (const auto fp = value.find("fp"); fp != value.end()) {
            if (!fp->is_string()) throw DecodingError();
            record.fp = std::string(plainText(*fp));
        }
        record.conflict = stringList(value, "conflict");
        record.rejected = stringList(value, "rejected");
        out.contacts.emplace(login, std::move(record));
    }
    return out;
}

OutgoingPreparation::OutgoingPreparation(const OutgoingDraft& draft, ByteView vault,
                                         const std::optional<VerifiedBundle>& recipientBundle,
                                         TrustRules::ServerFamily family, std::optional<std::int64_t> nowMS,
                                         bool canvas, const std::optional<std::vector<std::string>>& features,
                                         bool includeReply, const OutgoingEnvironment& environment)
    : id(draft.id), source(draft.source), peer(draft.peer), recipient(recipientBundle) {
    // A peer the book does not know keeps an empty contact, and the trust rules decide what that
    // means for sending.
    const VaultContacts book = VaultContacts::read(vault);
    TrustRules::Contact contact;
    if (const auto found = book.contacts.find(draft.peer); found != book.contacts.end()) {
        contact.fingerprint = found->second.fp;
        contact.conflict = found->second.conflict;
        contact.rejected = found->second.rejected;
    }
    const TrustRules rules = environment.developer
                                 ? TrustRules(draft.peer, family, contact, {}, *environment.developer)
                                 : TrustRules(draft.peer, family, contact, {});
    // The pin has to be settled first, because the chat's pin, the bundle's fingerprint and the
    // cached epoch are all checked against it.
    pin = rules.pinnedForSending();
    if (draft.chatPin && *draft.chatPin != pin) throw TrustRules::Refusal(TrustRules::Refusal::Code::keyChanged);
    // A missing bundle passes here, since a draft with nothing to send needs none; it is refused
    // further down once there is content.
    if (recipient && (recipient->login != draft.peer || recipient->fingerprint != pin)) {
        throw TrustRules::Refusal(TrustRules::Refusal::Code::keyMismatch);
    }

    Persona persona(vault);
    WipePersona wipe{persona};
    senderLogin = persona.login();
    senderPin = persona.fingerprint();
    if (persona.login() != draft.owner) throw ChatStoreError(ChatStoreError::Code::invalid);
    // Leaves `letter` empty, but the id, pins and peer are already filled in, so the preparation
    // can still be committed.
    if (!draft.text && !draft.attachment) return;

    using Refusal = TrustRules::Refusal;
    if (!recipient || !draft.cache) throw Refusal(Refusal::Code::keys);
    // The cache must hold the very bytes of the bundle being sealed to and, under the pin, the
    // same epoch.
    if (!draft.cache->bundle || *draft.cache->bundle != recipient->raw) throw Refusal(Refusal::Code::keys);
    const auto cachedEpoch = draft.cache->epochs.find(pin);
    if (cachedEpoch == draft.cache->epochs.end() || cachedEpoch->second != static_cast<std::int64_t>(recipient->epoch)) {
        throw Refusal(Refusal::Code::keys);
    }
    SystemOutgoingClock systemClock;
    // An explicit time wins over the environment's clock, and that one over the system clock.
    const std::int64_t now = nowMS ? *nowMS : (environment.clock ? environment.clock : &systemClock)->nowMS();
    // Milliseconds are cut down to whole seconds, so a bundle with notAfter 100 still passes at
    // 100999 and is expired at 101000. The negative test comes first because the cast would turn a
    // negative time into a huge one.
    if (now < 0 || recipient->notAfter.value < static_cast<std::uint64_t>(now / 1000)) {
        throw Refusal(Refusal::Code::expired);
    }
    // `draft.at` is cast to unsigned for sealing, where a negative value would wrap.
    if (draft.at < 0) throw ChatStoreError(ChatStoreError::Code::invalid);

    const std::optional<std::string> reply = includeReply ? draft.reply : std::nullopt;
    Bytes payload;
    WipePlaintext wipePayload{payload};
    // Only an attachment that parses as a file takes this branch. Any other kind falls through to
    // the text branch and is invalid without text.
    if (draft.attachment && Payload::parse(*draft.attachment).kind == Payload::Kind::file) {
        if (features) {
            auto rewritten = Payload::fileBytes(*draft.attachment, *features, reply);
            if (!rewritten) throw ChatStoreError(ChatStoreError::Code::invalid);
            payload = std::move(*rewritten);
        } else {
            // Without a feature list the attachment goes out byte for byte, and `reply` is not
            // applied.
            payload.assign(draft.attachment->begin(), draft.attachment->end());
        }
    } else {
        if (!draft.text) throw ChatStoreError(ChatStoreError::Code::invalid);
        payload = features ? Payload::textBytes(*draft.text, *features, reply) : Payload::textBytes(*draft.text, canvas);
    }
    LetterRandom& random = environment.random ? *environment.random : systemLetterRandom();
    Bytes padded = Payload::padded(payload, persona.login(), random);
    WipePlaintext wipePadded{padded};
    auto sealed = SealedLetter::seal(persona, *recipient, padded, static_cast<std::uint64_t>(draft.at), draft.id, random);
    letter = std::move(sealed.second);
}

asio::awaitable<std::optional<Bytes>> commitOutgoing(ChatStore& store, OutgoingPreparation preparation,
                                                     std::shared_ptr<VaultBorrow> borrow) {
    // Fails early, before anything is moved out of the preparation; the guard tests the borrow
    // again at the moment of the write.
    if (!borrow || !borrow->isCurrent()) throw WireError::locked;
    std::optional<std::uint32_t> epoch;
    std::optional<Bytes> bundle;
    if (preparation.recipient) {
        epoch = preparation.recipient->epoch;
        bundle = preparation.recipient->raw;
    }
    // Kept in a local as well as given to the store, because the handler below has to ask it about
    // a refusal.
    auto guard = std::make_shared<BorrowWriteGuard>(std::move(borrow));
    // Named before awaiting: g++ 12 destroys temporaries of a co_await
    // expression twice when the awaited operation throws.
    auto op = store.prepareQueuedLetter(std::move(preparation.id), std::move(preparation.senderLogin),
                                        std::move(preparation.senderPin), std::move(preparation.peer),
                                        std::move(preparation.pin), epoch, std::move(bundle),
                                        std::move(preparation.source), std::move(preparation.letter), guard);
    try {
        co_return co_await std::move(op);
    } catch (const ChatStoreError&) {
        // The borrow ended between the check above and the write.
        if (guard->refused()) throw WireError::locked;
        throw;
    }
}

}  // namespace qel
