// Sign-in, restore, install with the vault check, and logout.

#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Detail/Refusal.h"
#include "QELClassicAccount/Link/ClassicGreeting.h"
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"
#include "QELWire/WireHash.h"

namespace qel {

using Code = ClassicAccountError::Code;

using detail::refusedWith;

// Result of loginKeys(): the unwrapped account key, the device token and what the reply said about
// the cloud. signInHere() owns it, moves the token into NewLogin and wipes the key once install()
// has ended.
struct ClassicAccount::LoginKeys {
    AccountKey key;
    Secret device;
    ClassicCloudAccess access;
    bool proof;
};

// MARK: - Opening steps

asio::awaitable<std::optional<ClassicLoginRecord>> ClassicAccount::savedLoginHere(const UUID& id) {
    std::optional<ClassicLoginRecord> record;
    std::exception_ptr failure;
    try {
        // An earlier session may still be closing, so the saved login is read only after that has
        // ended. The wait can suspend and let a logout run, hence the check of the opening's id
        // before local data is touched.
        co_await waitForClosing();
        co_await checkOpeningHere(id);
        record = local_.current();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure ends the opening here, so callers let the exception pass without a second
        // endHere(). On success the opening stays in progress and the caller must end it.
        endHere(id);
        std::rethrow_exception(failure);
    }
    co_return record;
}

asio::awaitable<ClassicLink> ClassicAccount::connectOpeningHere(const UUID& id, AccountKey* key) {
    // Gives back a connected link or throws with the clean-up done: the channel is closed, the
    // opening ended and the caller's key wiped if one was passed. Callers add no handler of their
    // own around it.
    std::optional<ClassicLink> link;
    std::exception_ptr failure;
    try {
        auto connecting = connect_();
        link = co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (key != nullptr) key->wipe();
        endHere(id);
        // Connection errors can be of many kinds and are mapped; an error of the check further
        // down is passed on as it is.
        throw ClassicAccountError::mapped(failure);
    }
    try {
        co_await checkOpeningHere(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The channel is not in openingChannel_ yet, so a logout cannot reach it and it has to be
        // closed here.
        link->channel->close();
        if (key != nullptr) key->wipe();
        endHere(id);
        std::rethrow_exception(failure);
    }
    // From now on logoutHere() can close this channel while the opening is still waiting for the
    // server.
    openingChannel_ = link->channel;
    co_return std::move(*link);
}

// MARK: - Sign-in

asio::awaitable<void> ClassicAccount::signIn(std::string login, SecretText password) {
    // The lambda's copy of self keeps the account alive until the work on the strand has ended,
    // even if the caller drops its last reference.
    auto self = shared_from_this();
    auto body = [self, login = std::move(login), password = std::move(password)]() mutable -> asio::awaitable<void> {
        auto op = self->signInHere(std::move(login), std::move(password));
        co_await std::move(op);
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> ClassicAccount::signInHere(std::string typed, SecretText password) {
    std::string login;
    try {
        // Both input checks come before beginHere(), so a mistyped login or an empty password
        // throws without an opening that would have to be ended.
        login = AccountLogin::normalize(typed);
    } catch (...) {
        throw ClassicAccountError(Code::login);
    }
    if (password.empty()) throw ClassicAccountError(Code::password);
    const UUID id = beginHere();

    auto reading = savedLoginHere(id);
    const std::optional<ClassicLoginRecord> record = co_await std::move(reading);
    Bytes label;
    try {
        // A device with a saved login accepts only that login: with "anna" saved, typing "boris"
        // ends in busy. The normalised form is compared. With the same login the record travels on
        // to install() as the previous one.
        if (record && record->login != login) throw ClassicAccountError(Code::busy);
        label = local_.installLabel();
    } catch (...) {
        endHere(id);
        throw;
    }

    auto connecting = connectOpeningHere(id, nullptr);
    const ClassicLink link = co_await std::move(connecting);

    std::exception_ptr failure;
    std::optional<LoginKeys> keys;
    try {
        auto asking = loginKeys(login, password, label, link, id);
        keys.emplace(co_await std::move(asking));
    } catch (...) {
        failure = std::current_exception();
    }
    // The keys are derived: the password is not needed any more.
    password.wipe();
    if (failure) {
        link.channel->close();
        endHere(id);
        throw ClassicAccountError::mapped(failure);
    }
    try {
        // Passing NewLogin is what makes install() save credentials; restoreHere() passes nothing
        // there because its login is saved already.
        auto installing = install(link, keys->key, login, id, keys->access, keys->proof, std::nullopt,
                                  NewLogin{std::move(keys->device), record});
        co_await std::move(installing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Wiped on success and failure alike. The active session is not affected, since install()
    // gives it a key made from its own copy of the bytes.
    keys->key.wipe();
    if (failure) {
        link.channel->close();
        endHere(id);
        throw ClassicAccountError::mapped(failure);
    }
    // Ends the opening, not the session, which lives on in active_. restoreHere() tells the two
    // apart by looking at opening_ as well.
    endHere(id);
}

asio::awaitable<ClassicAccount::LoginKeys> ClassicAccount::loginKeys(const std::string& login,
                                                                     const SecretText& password, ByteView label,
                                                                     const ClassicLink& link, const UUID& id) {
    // Derives the password keys, asks the server for a device token and the wrapped account key,
    // and unwraps the latter. The derivation gets a copy of the password, so signInHere() still
    // has its own to wipe.
    auto deriving = services_.keyWork->password(login, password.copy());
    std::shared_ptr<ClassicPassword> keys = co_await std::move(deriving);
    // The derivation runs elsewhere and takes time, so the opening is checked again before
    // anything is sent to the server.
    co_await checkOpeningHere(id);
    CanonicalValue::Object fields;
    fields["login"] = CanonicalValue(login);
    fields["dev"] = CanonicalValue(Hex::encode(label));
    ChannelRequest::SecretFields secrets;
    secrets["auth"] = keys->proof();
    auto sending = link.entering("login", std::move(fields), true, cloudRegistry_.has_value(), std::move(secrets));
    const Reply reply = co_await std::move(sending);
    co_await checkOpeningHere(id);
    std::optional<Bytes> device = ClassicReplyFields::hex(reply.fields, "device", 32);
    // The device token is wiped on every way out, a refused reply included.
    Bytes none;
    // Both arms of the conditional are lvalues, so the guard receives the token itself and not a
    // temporary copy; `none` stands in when the reply has no token.
    const WipeOnExit wipeDevice{device ? *device : none};
    std::optional<Bytes> wrap = ClassicReplyFields::hex(reply.fields, "wrap_pw", 60);
    // Tested only after the guard exists, so a token that came with a missing or malformed wrap_pw
    // is still wiped.
    if (!device || !wrap) throw ClassicAccountError(Code::invalidReply);
    std::optional<AccountKey> key;
    try {
        key.emplace(keys->unwrap(*wrap, login));
    } catch (...) {
        // The server has accepted the login by now, so a key that cannot be unwrapped is reported
        // as an unopened vault and not as a wrong password.
        throw ClassicAccountError(Code::noVault);
    }
    const ClassicCloudAccess access = cloudAccess(reply, link);
    const bool proof = cloudProof(reply, access);
    // The Secret takes its bytes while the result is being built, before the guard wipes the local
    // token.
    co_return LoginKeys{std::move(*key), Secret(*device), access, proof};
}

// MARK: - Restore

asio::awaitable<bool> ClassicAccount::restore() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<bool> {
        auto op = self->restoreHere();
        co_return co_await std::move(op);
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<bool> ClassicAccount::restoreHere() {
    // install() fills active_ before its last steps are done, so a session counts as restored only
    // when no opening is running. With one still running the answer is busy.
    if (active_) {
        if (!opening_) co_return true;
        throw ClassicAccountError(Code::busy);
    }
    const UUID id = beginHere();
    auto reading = savedLoginHere(id);
    const std::optional<ClassicLoginRecord> record = co_await std::move(reading);
    // No saved login is an ordinary result: false tells the caller to show the sign-in, and no
    // connection is made.
    if (!record) {
        endHere(id);
        co_return false;
    }
    std::optional<std::pair<AccountKey, Bytes>> saved;
    try {
        saved.emplace(local_.credentials(*record));
    } catch (...) {
        endHere(id);
        throw;
    }
    // Both names refer into `saved`, so no second copy of either secret arises. The token is wiped
    // by its guard on each way out, while the key is wiped by hand, on a failed connection by
    // connectOpeningHere().
    AccountKey& key = saved->first;
    WipeOnExit wipeToken{saved->second};

    auto connecting = connectOpeningHere(id, &key);
    const ClassicLink link = co_await std::move(connecting);

    const auto mappedFailure = [](std::exception_ptr error) {
        // No password is sent on a resume, so "denied" here concerns the device token. It becomes
        // displaced, where the general mapping would tell the user that the login or password is
        // wrong.
        if (refusedWith(error, "denied")) return ClassicAccountError(Code::displaced);
        return ClassicAccountError::mapped(error);
    };
    std::exception_ptr failure;
    std::optional<Reply> reply;
    try {
        CanonicalValue::Object fields;
        fields["login"] = CanonicalValue(record->login);
        ChannelRequest::SecretFields secrets;
        secrets["device"] = Hex::encodePlain(saved->second);
        auto sending =
            link.entering("resume", std::move(fields), true, cloudRegistry_.has_value(), std::move(secrets));
        reply = co_await std::move(sending);
        co_await checkOpeningHere(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        link.channel->close();
        key.wipe();
        endHere(id);
        throw mappedFailure(failure);
    }
    const ClassicCloudAccess access = cloudAccess(*reply, link);
    const bool proof = cloudProof(*reply, access);
    try {
        auto installing = install(link, key, record->login, id, access, proof, std::nullopt, std::nullopt);
        co_await std::move(installing);
    } catch (...) {
        failure = std::current_exception();
    }
    key.wipe();
    if (failure) {
        link.channel->close();
        endHere(id);
        throw mappedFailure(failure);
    }
    endHere(id);
    co_return true;
}

// MARK: - Install

ClassicAnchor ClassicAccount::accept(const Reply& reply, const std::string& login, const AccountKey& key,
                                     ByteView keyID, const std::optional<ClassicAnchor>& previous,
                                     VaultSession& into) {
    // Checks the fetched vault against the saved anchor and its own contents, then returns the new
    // anchor. It writes nothing to local storage; install() does that. `into` is opened only after
    // the checks have passed, so a rejected vault never reaches the session.
    const std::optional<std::int64_t> rev = ClassicReplyFields::revision(reply.fields);
    if (!rev) throw ClassicAccountError(Code::invalidReply);
    if (*rev == 0) throw ClassicAccountError(Code::noVault);
    if (!reply.body || reply.body->size() < 28 || reply.body->size() > std::size_t(maxVaultBytes)) {
        throw ClassicAccountError(Code::noVault);
    }
    const Bytes digest = WireHash::sha256(*reply.body);
    if (previous) {
        // With revision 7 saved, a reply with 6 is refused, and so is a 7 whose digest differs. An
        // unchanged 7 or a higher revision goes on to the checks below.
        if (*rev < previous->rev) throw ClassicAccountError(Code::vaultChanged);
        if (*rev == previous->rev && digest != previous->digest) throw ClassicAccountError(Code::vaultChanged);
    }
    std::string fingerprint;
    {
        // The trial runs in a session of its own, limited to this block, so the decrypted vault is
        // gone before the real session is opened.
        VaultSession checking(login);
        std::optional<Bytes> plain;
        try {
            checking.open(key, *reply.body, *rev);
            plain = checking.vault();
        } catch (...) {
            throw ClassicAccountError(Code::noVault);
        }
        if (!plain) throw ClassicAccountError(Code::noVault);
        WipeOnExit wipe{*plain};
        std::optional<Persona> persona;
        try {
            persona.emplace(*plain);
        } catch (...) {
            throw ClassicAccountError(Code::noVault);
        }
        // The wipe comes first and login() and fingerprint() are read afterwards, so
        // Persona::wipe() must leave those two readable.
        persona->wipe();
        if (persona->login() != login) throw ClassicAccountError(Code::noVault);
        fingerprint = persona->fingerprint();
    }
    // A newer revision may change the vault's contents but not the identity: the fingerprint has
    // to equal the one saved for this login and key.
    if (previous && previous->fingerprint != fingerprint) throw ClassicAccountError(Code::vaultChanged);
    into.open(key, *reply.body, *rev);
    std::optional<Bytes> pending;
    // The pending bytes belong to one revision: saved at 7, they are kept when the server still
    // has 7 and dropped when it has 8.
    if (previous && previous->rev == *rev) pending = previous->pending;
    return ClassicAnchor{Bytes(keyID.begin(), keyID.end()), *rev, digest, fingerprint, std::move(pending)};
}

asio::awaitable<void> ClassicAccount::install(const ClassicLink& link, const AccountKey& key,
                                              const std::string& login, const UUID& id,
                                              ClassicCloudAccess cloudAccess, bool cloudProof,
                                              std::optional<ExpectedRegistration> expectedRegistration,
                                              std::optional<NewLogin> newLogin) {
    // Fetches and checks the vault, opens the chat store, makes the session active, runs a round
    // of identity maintenance and, for a new sign-in, saves the credentials. On failure it undoes
    // the session and closes the store, but leaves the link's channel and the opening to the
    // caller.
    ChannelRequest get("vault_get");
    auto fetching = link.channel->request(std::move(get), std::nullopt, maxVaultBytes, ChannelPriority::service);
    const Reply reply = co_await std::move(fetching);
    co_await checkOpeningHere(id);
    // Right after a registration, revision 1 must be byte for byte the vault that was sent. A
    // later revision may differ, so there only the fingerprint comparison below applies.
    if (expectedRegistration && ClassicReplyFields::revision(reply.fields) == 1) {
        if (!reply.body || *reply.body != expectedRegistration->vault) {
            throw ClassicRegistrationError(ClassicRegistrationError::Code::identity);
        }
    }
    Bytes keyBytes = key.copyBytes();
    WipeOnExit wipeKey{keyBytes};
    const Bytes keyID = anchorKeyID(keyBytes);
    auto vault = std::make_unique<VaultSession>(login);
    const std::optional<ClassicAnchor> previous = local_.anchor(login, keyID);
    const ClassicAnchor anchor = accept(reply, login, key, keyID, previous, *vault);
    if (expectedRegistration && expectedRegistration->fingerprint != anchor.fingerprint) {
        // accept() has already opened this vault, so it is wiped before the exception leaves.
        vault->wipe();
        throw ClassicRegistrationError(ClassicRegistrationError::Code::identity);
    }
    const ChatStoreFiles files = local_.chatFiles(login, keyID);
    auto opening = ChatStore::open(executor_, files, ChatStoreKeys{login, keyBytes}, services_.storeClock);
    const std::shared_ptr<ChatStore> store = co_await std::move(opening);

    // The store is open from here on, so each failure has to reach the clean-up below. That
    // clean-up awaits, which C++ forbids inside a catch handler, so the exception is kept and
    // handled after the block.
    std::exception_ptr failure;
    try {
        co_await checkOpeningHere(id);
        // Saved before the session becomes active, so the next opening is measured against this
        // revision even if a later step fails.
        local_.saveAnchor(login, anchor);
        AccountKey owned(keyBytes);
        ClassicSession session(id, login, anchor.fingerprint, link.channel, store, link.attachmentChunk,
                               link.attachmentLimit, cloudAccess, cloudProof);
        // Moves the vault into active_ and leaves the local pointer null, which the clean-up uses
        // to see who owns it.
        active_.emplace(Active{std::move(session), link, std::move(owned), std::move(vault), keyID});
        auto round = maintainIdentityHere(id);
        co_await std::move(round);
        // Maintenance can suspend long enough for a logout to run. Without this check the
        // credentials of a session that has ended would be saved again.
        co_await checkOpeningHere(id);
        // Comes after maintenance, so a sign-in that fails there leaves no new credentials behind.
        // The old record's secrets go only once the new ones are saved.
        if (newLogin) {
            (void)local_.newLogin(login, key, newLogin->device.view());
            if (newLogin->previous) {
                try {
                    local_.deleteSecrets(*newLogin->previous);
                } catch (...) {
                    // The new credential is saved; an old item left behind is harmless.
                }
            }
        }
        scheduleMaintenance(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // A logout may have replaced or cleared the session meanwhile; only the one installed by this
    // call is torn down.
    if (active_ && active_->session.id == id) {
        try {
            // The lock's tear-down runs before anything suspends: a task that
            // is being cancelled fails at its next co_await, and a lock started
            // by one would never have begun.
            teardown();
            co_await waitForClosing();
        } catch (...) {
        }
    }
    // Non-null only if the failure came before the vault was moved into active_.
    if (vault) vault->wipe();
    try {
        // Errors while closing are swallowed, so the caller gets the failure that started the
        // clean-up.
        auto closeOp = store->close();
        (void)co_await std::move(closeOp);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

// MARK: - Logout

asio::awaitable<void> ClassicAccount::logout() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        auto op = self->logoutHere();
        co_await std::move(op);
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> ClassicAccount::logoutHere() {
    // Ends the session in memory first, then records and completes the logout on the device, and
    // only then asks the server to revoke the token. Nothing suspends before the first wait for
    // closing, so no other work on the strand sees a half-ended session.
    maintenance_.cancel();
    logoutRequested_ = true;
    std::shared_ptr<ChatStore> store;
    if (active_) {
        active_->session.voiceScope->close();
        active_->session.canvasScope->close();
        if (active_->vault) active_->vault->wipe();
        active_->key.wipe();
        active_->link.channel->close();
        // Keeps the store alive past active_.reset(), since it still has to be closed.
        store = active_->session.store;
    }
    if (store) store->closeDraftAdmission();
    active_.reset();
    updateID_.reset();
    if (openingChannel_) {
        // Cuts off a sign-in or restore that is waiting for the server.
        openingChannel_->close();
        openingChannel_.reset();
    }
    const UUID id = randomUUID();
    // Replaces the id of an opening in progress, so that opening no longer holds the current one
    // when it resumes.
    opening_ = id;
    if (store) startClosing(store);

    Bytes token;
    bool haveToken = false;
    // Captures by reference and runs only when called, so each way out below has to call it: it
    // wipes the token and ends this opening.
    const auto finish = [&] {
        Secret::wipe(token);
        endHere(id);
    };

    // Each local step runs once the one before it has succeeded; the first
    // that fails ends the logout with its code.
    std::optional<Code> stopped;
    try {
        // The marker precedes each deletion. If it cannot be written, the saved login is left
        // untouched and the user is told to repeat the logout.
        local_.writeLogoutMarker();
    } catch (...) {
        stopped = Code::logoutUnrecorded;
    }
    std::optional<ClassicLoginRecord> record;
    if (!stopped) {
        try {
            local_.prepare();
            record = local_.current();
        } catch (...) {
            stopped = Code::logoutPending;
        }
    }
    // The token is read whenever a login is saved, signed in or not, so that
    // signing out from the locked screen still revokes this device.
    if (record) {
        try {
            token = local_.deviceToken(*record);
            haveToken = true;
        } catch (...) {
            // An unreadable token does not stop the local logout; it only makes the result
            // revokeUnconfirmed further down.
            haveToken = false;
        }
    }
    if (!stopped) {
        try {
            // The record and the token are in memory by now, so the request to the server no
            // longer needs the saved login.
            local_.completePendingLogout();
        } catch (...) {
            stopped = Code::logoutPending;
        }
    }
    if (stopped) {
        // The store finishes closing on this path too, before the opening ends and another one can
        // begin.
        co_await waitForClosingQuietly();
        finish();
        throw ClassicAccountError(*stopped);
    }
    // Cleared only after the local steps have succeeded; on the stopped path above the flag stays
    // set.
    logoutRequested_ = false;
    co_await waitForClosingQuietly();

    // Without a saved login there is no token to revoke, so the logout ends successfully without a
    // connection.
    if (!record) {
        finish();
        co_return;
    }
    if (!haveToken) {
        finish();
        throw ClassicAccountError(Code::revokeUnconfirmed);
    }
    bool confirmed = false;
    std::shared_ptr<ServersChannel> channel;
    try {
        co_await checkOpeningHere(id);
        auto connecting = connect_();
        ClassicLink link = co_await std::move(connecting);
        channel = link.channel;
        co_await checkOpeningHere(id);
        openingChannel_ = channel;
        bool denied = false;
        try {
            CanonicalValue::Object fields;
            fields["login"] = CanonicalValue(record->login);
            ChannelRequest::SecretFields secrets;
            secrets["device"] = Hex::encodePlain(token);
            auto resuming = link.entering("resume", std::move(fields), false, false, std::move(secrets));
            (void)co_await std::move(resuming);
        } catch (...) {
            // A denied resume means the server no longer accepts this token, which is what the
            // logout wanted, so it counts as confirmed. Other errors go to the outer handler and
            // leave the revocation unconfirmed.
            if (!refusedWith(std::current_exception(), "denied")) throw;
            denied = true;
        }
        if (!denied) {
            co_await checkOpeningHere(id);
            ChannelRequest request("logout");
            auto sending = channel->request(std::move(request), std::nullopt, 0, ChannelPriority::service);
            (void)co_await std::move(sending);
        }
        confirmed = true;
    } catch (...) {
        confirmed = false;
    }
    if (channel) channel->close();
    finish();
    // The device is already signed out at this point; the exception only reports that the server
    // did not confirm.
    if (!confirmed) throw ClassicAccountError(Code::revokeUnconfirmed);
}

}  // namespace qel
