// What every message action shares: its letter is sealed to a freshly
// resolved bundle inside a vault borrow and sent at once with "send",
// outside the outgoing queue, under that borrow's write authorisation.
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELClassicMessaging/Sending/ClassicSendingCopy.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"

#include <algorithm>

namespace qel {

// Seals one action letter while the vault is borrowed. admit sees the vault once the contact's key
// is confirmed and can stop the action by throwing; check sees the padded plaintext just before
// sealing and can do the same. Both may be empty.
asio::awaitable<ClassicMailbox::ActionLetter> ClassicMailbox::sealAction(const std::string& peer,
                                                                         const VerifiedBundle& bundle,
                                                                         const Bytes& payload, std::uint64_t t,
                                                                         std::function<void(ByteView vault)> admit,
                                                                         std::function<void(ByteView padded)> check) {
    const std::string ownLogin = session_.login;
    auto seal = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        const TrustRules::Contact contact = ClassicContacts::contact(peer, vault);
        const bool rejected = std::find(contact.rejected.begin(), contact.rejected.end(), bundle.fingerprint) !=
                              contact.rejected.end();
        // The bundle must carry the fingerprint stored for this contact, with no open conflict and
        // no earlier rejection of it. A contact without a stored fingerprint is refused too.
        if (!contact.fingerprint || *contact.fingerprint != bundle.fingerprint || !contact.conflict.empty() ||
            rejected) {
            throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
        }
        if (admit) admit(vault);
        Persona persona(vault);
        // The destructor wipes the persona on return and on every throw below.
        struct Wipe {
            Persona& persona;
            ~Wipe() { persona.wipe(); }
        } wipe{persona};
        if (persona.login() != ownLogin) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
        const Bytes padded = Payload::padded(payload, persona.login());
        if (check) check(padded);
        auto [id, sealed] = SealedLetter::seal(persona, bundle, padded, t);
        // The borrow travels with the letter, because sendAction builds its write authorisation
        // from it.
        return ActionLetter{std::move(id), std::move(sealed), borrow};
    };
    auto op = overVault<ActionLetter>(std::move(seal));
    co_return co_await std::move(op);
}

// Takes a letter made by sealAction and completes once the request is answered. The reply is
// ignored; a refusal or a lost connection reaches the caller as an exception.
asio::awaitable<void> ClassicMailbox::sendAction(const std::string& peer, const ActionLetter& letter) {
    CanonicalValue::Object fields;
    fields.emplace("to", CanonicalValue(peer));
    fields.emplace("id", CanonicalValue(Hex::encode(letter.id)));
    const ChannelRequest request =
        ChannelRequest("send", std::move(fields)).authorized(std::make_shared<ClassicWriteScope>(letter.permit));
    auto sending = session_.channel->request(request, letter.sealed, 0, ChannelPriority::letters);
    co_await std::move(sending);
}

// Refreshes the note from the store's journal. The note is changed only after the answer is in, so
// the old one stays visible during the wait.
asio::awaitable<void> ClassicMailbox::updateWipeNote() {
    bool owed = false;
    try {
        auto ask = session_.store->journalWipeOwed();
        owed = co_await std::move(ask);
    } catch (...) {
        // A store that cannot answer counts as owing nothing, which clears the note instead of
        // failing the caller.
        owed = false;
    }
    if (owed) {
        wipeNote_ = std::string(ClassicSendingCopy::journalWipe);
    } else {
        wipeNote_.reset();
    }
}

}  // namespace qel
