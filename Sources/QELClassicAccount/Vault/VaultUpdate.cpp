// The one read-modify-write of the account vault.

#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Vault/VaultDocument.h"
#include "QELChatStore/ChatDraftEdits.h"
#include "QELLetters/Persona.h"
#include "QELWire/Secret.h"
#include "QELWire/WireHash.h"

namespace qel {

using Code = ClassicAccountError::Code;

namespace {

// The last revision that still has a next one within 2^53 - 1.
constexpr std::int64_t lastUpdatableRevision = 9007199254740990;

// Whether `vault` reads as a persona of `login` with `fingerprint`.
bool samePersona(ByteView vault, const std::string& login, const std::string& fingerprint) {
    // The login and fingerprint are read after the wipe, so Persona must keep them through it. A
    // vault that cannot be read as a persona counts as a mismatch.
    try {
        Persona persona(vault);
        persona.wipe();
        return persona.login() == login && persona.fingerprint() == fingerprint;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Confirms that the update still owns the account. It has to be repeated after each suspension and
// before active_ is used again, since a lock or a new session may have come in between. The caller
// passes in the cancellation flag, because reading it needs a co_await.
void ClassicAccount::checkMutation(const UUID& session, const UUID& operation, bool cancelled) const {
    if (!active_ || active_->session.id != session || updateID_ != operation || cancelled) {
        throw ClassicAccountError(Code::locked);
    }
}

asio::awaitable<void> ClassicAccount::updateVault(UUID session, VaultChange change) {
    auto self = shared_from_this();
    auto body = [self, session, change = std::move(change)]() mutable -> asio::awaitable<void> {
        auto op = self->updateVaultHere(session, std::move(change));
        co_await std::move(op);
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

// Sends the sealed vault held in anchor.pending as the next revision and returns the confirmed
// anchor. session and operation are references, so the caller must keep them alive until this
// finishes, as updateVaultHere does by awaiting it.
asio::awaitable<ClassicAnchor> ClassicAccount::putPending(ClassicAnchor anchor, const UUID& session,
                                                          const UUID& operation) {
    checkMutation(session, operation, co_await detail::taskCancelled());
    // The revision bound guarantees that rev + 1 stays within 2^53 - 1.
    if (!anchor.pending || anchor.rev > lastUpdatableRevision || anchor.pending->size() < 28 ||
        anchor.pending->size() > std::size_t(maxVaultBytes)) {
        throw ClassicAccountError(Code::vaultChanged);
    }
    const std::string login = active_->session.login;
    const std::int64_t next = anchor.rev + 1;
    {
        Bytes plain;
        try {
            // The pending bytes are opened and matched to this persona before they are sent, so a
            // damaged or foreign blob does not replace the host's copy. The plaintext is wiped at
            // the end of this block, before the request suspends.
            plain = Vault::open(*anchor.pending, active_->key, login, next);
        } catch (...) {
            throw ClassicAccountError(Code::vaultChanged);
        }
        WipeOnExit wipe{plain};
        if (!samePersona(plain, login, anchor.fingerprint)) throw ClassicAccountError(Code::vaultChanged);
    }
    CanonicalValue::Object fields;
    fields["rev"] = CanonicalValue(next);
    ChannelRequest put("vault_put", std::move(fields));
    auto sending = active_->link.channel->request(std::move(put), *anchor.pending, 0, ChannelPriority::service);
    (void)co_await std::move(sending);
    checkMutation(session, operation, co_await detail::taskCancelled());
    // Local state moves on only after the host has taken the write: the open vault is replaced
    // first, then the anchor is saved with the new hash and no pending copy. If the request fails,
    // the saved anchor keeps its pending bytes.
    active_->vault->open(active_->key, *anchor.pending, next);
    ClassicAnchor confirmed{anchor.keyID, next, WireHash::sha256(*anchor.pending), anchor.fingerprint, std::nullopt};
    local_.saveAnchor(login, confirmed);
    co_return confirmed;
}

asio::awaitable<void> ClassicAccount::updateVaultHere(UUID session, VaultChange change) {
    if (!active_ || active_->session.id != session) throw ClassicAccountError(Code::locked);
    // Thrown before the try block, so a refused second update does not lock the session that the
    // first one is using.
    if (updateID_) throw ClassicAccountError(Code::busy);
    const UUID operation = randomUUID();
    // Set before the first suspension, so on the strand no other update can pass the check above.
    updateID_ = operation;
    active_->vault->endBorrowing();

    std::exception_ptr failure;
    try {
        ChannelRequest get("vault_get");
        auto fetching = active_->link.channel->request(std::move(get), std::nullopt, maxVaultBytes,
                                                       ChannelPriority::service);
        const Reply reply = co_await std::move(fetching);
        checkMutation(session, operation, co_await detail::taskCancelled());
        const std::string login = active_->session.login;
        const std::optional<ClassicAnchor> previous = local_.anchor(login, active_->keyID);
        ClassicAnchor anchor = accept(reply, login, active_->key, active_->keyID, previous, *active_->vault);
        local_.saveAnchor(login, anchor);
        // A write left over from an interrupted update goes out first; the change is then applied
        // on top of that revision.
        if (anchor.pending) {
            auto sending = putPending(anchor, session, operation);
            anchor = co_await std::move(sending);
        }
        if (anchor.rev > lastUpdatableRevision) throw ClassicAccountError(Code::noVault);
        std::optional<Bytes> document = active_->vault->vault();
        if (!document) throw ClassicAccountError(Code::noVault);
        WipeOnExit wipeDocument{*document};
        Bytes changed = change(*document);
        WipeOnExit wipeChanged{changed};
        // Equal bytes mean no change, and the update ends without a new revision.
        if (changed != *document) {
            if (!samePersona(changed, login, anchor.fingerprint)) throw ClassicAccountError(Code::vaultChanged);
            // All uses of the revision must agree. From anchor revision 7 the text is stamped 8
            // and sealed for 8, and putPending opens it with 7 + 1.
            Bytes text = VaultDocument::stamped(changed, anchor.rev + 1, services_.clock->unixSeconds());
            WipeOnExit wipeText{text};
            Bytes sealed = Vault::seal(text, active_->key, login, anchor.rev + 1);
            if (sealed.size() > std::size_t(maxVaultBytes)) throw ClassicAccountError(Code::noVault);
            anchor.pending = std::move(sealed);
            // Saved before sending, so that if the request is interrupted the next update finds
            // the pending bytes and can finish the write.
            local_.saveAnchor(login, anchor);
            auto sending = putPending(std::move(anchor), session, operation);
            (void)co_await std::move(sending);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Has to be computed before updateID_ is reset, or it would be false on each failure. When it
    // is false, another task has already taken over or ended the session, and this one must not
    // tear that down.
    const bool stillOurs = updateID_ == operation && active_ && active_->session.id == session;
    if (updateID_ == operation) updateID_.reset();
    if (!failure) co_return;
    if (stillOurs) {
        try {
            // The lock's tear-down runs before anything suspends: a task that
            // is being cancelled fails at its next co_await, and a lock started
            // by one would never have begun.
            teardown();
            co_await waitForClosing();
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}

}  // namespace qel
