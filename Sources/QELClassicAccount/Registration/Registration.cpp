// Registration of a new account, restartable from its pending file.

#include "QELAccountKeys/AccountLogin.h"
#include "QELAccountKeys/Phrase.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Detail/Refusal.h"
#include "QELClassicAccount/Link/ClassicGreeting.h"
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"
#include "QELClassicAccount/Registration/RegistrationRecords.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"

namespace qel {

using Code = ClassicAccountError::Code;
using RegistrationCode = ClassicRegistrationError::Code;
using detail::refusedWith;

namespace {

// A pending registration ready for use, whether just made or loaded: the stored envelope, the
// unwrapped account key and the draft opened with it. The holder must wipe the key when done.
struct Prepared {
    RegistrationEnvelope envelope;
    AccountKey key;
    RegistrationDraft draft;
};

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a Cyrillic word of
        // 6 letters counts as 6 although it takes 12 bytes.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The login and password rule; the normalised login.
std::string registrationLogin(const std::string& typed, const SecretText& password) {
    std::string login;
    try {
        login = AccountLogin::normalize(typed);
    } catch (...) {
        throw ClassicAccountError(Code::login);
    }
    if (scalarCount(password.view()) < 10) throw ClassicRegistrationError(RegistrationCode::password);
    try {
        // Both sides are compared in normalised form, so a password that differs from the login
        // only in ways normalisation removes is refused as well. The refusal has to be rethrown by
        // its own handler, or the catch-all would swallow it.
        std::string normalized = AccountLogin::normalize(password.view());
        WipeTextOnExit wipeNormalized{normalized};
        if (normalized == login) throw ClassicRegistrationError(RegistrationCode::password);
    } catch (const ClassicRegistrationError&) {
        throw;
    } catch (...) {
        // Not a login at all, so not this one.
    }
    return login;
}

// The draft and the vault inside it are sealed with the same key and the same revision 1; this
// prefix gives the draft a login text of its own. Sealing and loading must use the same form, such
// as "register|anna" for "anna".
std::string draftLogin(const std::string& login) { return "register|" + login; }

// Opens a pending file layer by layer, and the error tells which layer failed. An unreadable
// envelope is storage; a key that the password does not unwrap is pending, since the registration
// was begun with another password; a draft that fails after the key was unwrapped is storage
// again. On success the caller owns the key.
Prepared loadRegistration(ByteView saved, const std::string& login, const ClassicPassword& keys) {
    RegistrationEnvelope envelope;
    try {
        envelope = RegistrationEnvelope::decode(saved);
    } catch (...) {
        throw ClassicAccountError(Code::storage);
    }
    std::optional<AccountKey> key;
    try {
        key.emplace(keys.unwrap(envelope.wrappedKey, login));
    } catch (...) {
        throw ClassicRegistrationError(RegistrationCode::pending);
    }
    try {
        Bytes text = Vault::open(envelope.ciphertext, *key, draftLogin(login), 1);
        WipeOnExit wipe{text};
        RegistrationDraft draft = RegistrationDraft::decode(text);
        if (!draft.valid()) throw ClassicAccountError(Code::storage);
        return Prepared{std::move(envelope), std::move(*key), std::move(draft)};
    } catch (...) {
        key->wipe();
        throw ClassicAccountError(Code::storage);
    }
}

// Chooses the error shown to the user and returns it instead of throwing, so the caller can finish
// its clean-up first. Registration errors pass unchanged, the server's claim and "full" refusals
// get their own codes, and the rest goes through the general mapping.
std::exception_ptr translated(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicRegistrationError&) {
        return error;
    } catch (...) {
    }
    if (refusedWith(error, "claim_required") || refusedWith(error, "claim_invalid")) {
        return std::make_exception_ptr(ClassicRegistrationError(RegistrationCode::claim));
    }
    if (refusedWith(error, "full")) return std::make_exception_ptr(ClassicRegistrationError(RegistrationCode::full));
    return std::make_exception_ptr(ClassicAccountError::mapped(error));
}

}  // namespace

asio::awaitable<std::optional<std::vector<std::string>>> ClassicAccount::registrationWords(std::string login,
                                                                                         SecretText password) {
    // Holding self keeps the account alive until the work on the strand is done.
    auto self = shared_from_this();
    auto body = [self, login = std::move(login),
                 password = std::move(password)]() mutable -> asio::awaitable<std::optional<std::vector<std::string>>> {
        auto op = self->registrationWordsHere(std::move(login), std::move(password));
        co_return co_await std::move(op);
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

// Decides whether a registration starts afresh or resumes. With no pending file it returns new
// recovery words; with one it returns nothing, after proving that the password opens it. New words
// are not stored here, so the caller must pass them to registerAccount.
asio::awaitable<std::optional<std::vector<std::string>>> ClassicAccount::registrationWordsHere(std::string typed,
                                                                                             SecretText password) {
    // Checked before beginHere, so a bad login or password throws with no opening to end.
    const std::string login = registrationLogin(typed, password);
    const UUID opening = beginHere();
    std::optional<std::vector<std::string>> words;
    std::exception_ptr failure;
    try {
        co_await checkOpeningHere(opening);
        if (local_.current()) throw ClassicRegistrationError(RegistrationCode::savedAccount);
        const std::filesystem::path file = local_.registrationFile(login);
        bool exists = false;
        Bytes saved;
        try {
            exists = local_.files().exists(file);
            if (exists) saved = local_.files().read(file);
        } catch (...) {
            throw ClassicAccountError(Code::storage);
        }
        if (!exists) {
            words = ClassicPhrase::generate();
        } else {
            auto deriving = services_.keyWork->password(login, std::move(password));
            std::shared_ptr<ClassicPassword> keys = co_await std::move(deriving);
            // Deriving the keys suspends, and other work may run on the strand meanwhile, so the
            // opening is checked again before its result is used.
            co_await checkOpeningHere(opening);
            Prepared loaded = loadRegistration(saved, login, *keys);
            // The file was loaded only to test the password, so the key is wiped at once and words
            // stays empty.
            loaded.key.wipe();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike, because the error was caught above; each beginHere
    // needs this matching call.
    endHere(opening);
    if (failure) std::rethrow_exception(failure);
    co_return words;
}

asio::awaitable<void> ClassicAccount::registerAccount(std::string login, SecretText password,
                                                      std::optional<std::vector<std::string>> words,
                                                      std::optional<std::string> claim) {
    auto self = shared_from_this();
    auto body = [self, login = std::move(login), password = std::move(password), words = std::move(words),
                 claim = std::move(claim)]() mutable -> asio::awaitable<void> {
        auto op = self->registerHere(std::move(login), std::move(password), std::move(words), std::move(claim));
        co_await std::move(op);
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

// Registers in three phases: keys and the first vault go into a pending file, then a link is
// opened, then the server is brought to match the file. A retry reuses the saved key and vault, so
// it can finish an attempt that was cut short at any step. The login is stored on the device near
// the end, after the vault is installed.
asio::awaitable<void> ClassicAccount::registerHere(std::string typed, SecretText password,
                                                   std::optional<std::vector<std::string>> words,
                                                   std::optional<std::string> claim) {
    // The recovery words serve only to make or check the phrase keys; they
    // go wiped on every way out.
    struct WipeWords {
        // Refers to the coroutine's own parameter, so the wipe covers the very strings used below,
        // even when an exception ends the call.
        std::optional<std::vector<std::string>>& words;
        ~WipeWords() {
            if (words) {
                for (std::string& word : *words) Secret::wipe(word);
            }
        }
    } wipeWords{words};
    const std::string login = registrationLogin(typed, password);
    const UUID opening = beginHere();

    // Phase 1: every key and the first vault, sealed into the pending file.
    Bytes label;
    std::optional<Bytes> saved;
    std::shared_ptr<ClassicPassword> keys;
    std::optional<Prepared> prepared;
    std::exception_ptr failure;
    try {
        co_await waitForClosing();
        co_await checkOpeningHere(opening);
        if (local_.current()) throw ClassicRegistrationError(RegistrationCode::savedAccount);
        // The same label goes out as "dev" in both the register request and the later login
        // request.
        label = local_.installLabel();
        const std::filesystem::path file = local_.registrationFile(login);
        try {
            if (local_.files().exists(file)) saved = local_.files().read(file);
        } catch (...) {
            throw ClassicAccountError(Code::storage);
        }
        auto deriving = services_.keyWork->password(login, std::move(password));
        keys = co_await std::move(deriving);
        co_await checkOpeningHere(opening);
        if (saved) {
            Prepared loaded = loadRegistration(*saved, login, *keys);
            // Words are optional when resuming. If given, they must yield the recovery proof saved
            // in the draft; other words are refused as pending and the loaded key is wiped.
            if (words) {
                try {
                    ClassicPhrase::Registration check = ClassicPhrase::registration(login, *words, loaded.key);
                    Secret::wipe(check.wrap);
                    if (check.proof != loaded.draft.recovery) {
                        throw ClassicRegistrationError(RegistrationCode::pending);
                    }
                } catch (...) {
                    loaded.key.wipe();
                    throw;
                }
            }
            prepared.emplace(std::move(loaded));
        } else {
            // Without a file there is nothing to resume, and a new registration needs the words
            // for its recovery proof and wrap.
            if (!words) throw ClassicRegistrationError(RegistrationCode::pending);
            AccountKey key = AccountKey::generate();
            try {
                ClassicPhrase::Registration phrase = ClassicPhrase::registration(login, *words, key);
                const std::uint64_t created = services_.clock->unixSeconds();
                Bytes vaultText = Persona::newClassicVault(login, created);
                WipeOnExit wipeVault{vaultText};
                std::string fingerprint;
                {
                    // The bundle is built only to see whether it throws, so a vault that cannot
                    // produce one is never saved or sent. The fingerprint is kept for the check at
                    // install, and the persona is wiped on both paths.
                    Persona persona(vaultText);
                    try {
                        (void)persona.bundle(created);
                    } catch (...) {
                        persona.wipe();
                        throw;
                    }
                    fingerprint = persona.fingerprint();
                    persona.wipe();
                }
                // The vault is sealed once, and these exact bytes are uploaded and later compared
                // with the server's copy. Sealing it anew for a retry could break that comparison.
                RegistrationDraft draft{phrase.proof, phrase.wrap, Vault::seal(vaultText, key, login, 1), fingerprint};
                Bytes draftText = draft.encode();
                WipeOnExit wipeDraft{draftText};
                RegistrationEnvelope envelope{keys->wrap(key, login), Vault::seal(draftText, key, draftLogin(login), 1)};
                // Saved before any request is sent: if the server creates the account but its
                // reply is lost, this file holds what is needed to recognise the account and carry
                // on.
                local_.saveRegistration(envelope.encode(), login);
                prepared.emplace(Prepared{std::move(envelope), std::move(key), std::move(draft)});
            } catch (...) {
                key.wipe();
                throw;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // No link exists yet in this phase, so ending the opening is all the clean-up needed here.
    if (failure) {
        endHere(opening);
        std::rethrow_exception(failure);
    }
    AccountKey& key = prepared->key;
    const RegistrationDraft& draft = prepared->draft;
    const RegistrationEnvelope& envelope = prepared->envelope;

    // Phase 2: the link.
    auto connecting = connectOpeningHere(opening, &key);
    const ClassicLink link = co_await std::move(connecting);
    const std::shared_ptr<ServersChannel> channel = link.channel;

    // Phase 3: the server.
    try {
        CanonicalValue::Object fields;
        fields["login"] = CanonicalValue(login);
        fields["dev"] = CanonicalValue(Hex::encode(label));
        fields["wrap_pw"] = CanonicalValue(Hex::encode(envelope.wrappedKey));
        fields["wrap_seed"] = CanonicalValue(Hex::encode(draft.seedWrap));
        // An empty claim is left out, the same as none.
        if (claim && !claim->empty()) fields["claim"] = CanonicalValue(*claim);
        std::optional<Reply> entered;
        bool taken = false;
        try {
            ChannelRequest::SecretFields secrets;
            secrets["auth"] = keys->proof();
            secrets["recovery"] = Hex::encodePlain(draft.recovery);
            auto registering = link.entering("register", std::move(fields), false, false, std::move(secrets));
            entered = co_await std::move(registering);
        } catch (...) {
            // Only "taken" is handled further; any other failure goes to the common clean-up
            // below.
            if (!refusedWith(std::current_exception(), "taken")) throw;
            taken = true;
        }
        // A taken login can mean two things. If no pending file existed before this call, the
        // login belongs to someone else, and the file just written is removed. If one did, an
        // earlier attempt may have reached the server, so the steps below test whether the account
        // is this one.
        if (taken) {
            co_await checkOpeningHere(opening);
            if (!saved) {
                local_.saveRegistration(std::nullopt, login);
                throw ClassicRegistrationError(RegistrationCode::taken);
            }
            CanonicalValue::Object recover;
            recover["login"] = CanonicalValue(login);
            ChannelRequest::SecretFields recoverSecrets;
            recoverSecrets["recovery"] = Hex::encodePlain(draft.recovery);
            std::optional<Reply> started;
            bool denied = false;
            try {
                ChannelRequest request("recover_start", std::move(recover), std::move(recoverSecrets));
                auto sending = channel->request(std::move(request), std::nullopt, 0, ChannelPriority::service);
                started = co_await std::move(sending);
            } catch (...) {
                // A denied recovery proof means the account was not made from this draft, so the
                // login is reported as taken.
                if (!refusedWith(std::current_exception(), "denied")) throw;
                denied = true;
            }
            if (denied) throw ClassicRegistrationError(RegistrationCode::taken);
            co_await checkOpeningHere(opening);
            const std::optional<Bytes> seed = ClassicReplyFields::hex(started->fields, "wrap_seed", 60);
            // The proof was accepted, but the server must also hold the very seed wrap of the
            // draft, 60 bytes in lower-case hex; otherwise its account has different contents.
            if (started->body || !seed || *seed != draft.seedWrap) {
                throw ClassicRegistrationError(RegistrationCode::identity);
            }
            CanonicalValue::Object loginFields;
            loginFields["login"] = CanonicalValue(login);
            loginFields["dev"] = CanonicalValue(Hex::encode(label));
            ChannelRequest::SecretFields loginSecrets;
            loginSecrets["auth"] = keys->proof();
            // This login replaces the register reply in entered, so the code below treats both
            // paths alike. Unlike register, it offers the cloud, and the proof only when a cloud
            // registry is set.
            auto signing = link.entering("login", std::move(loginFields), true, cloudRegistry_.has_value(),
                                         std::move(loginSecrets));
            entered = co_await std::move(signing);
            const std::optional<Bytes> wrap = ClassicReplyFields::hex(entered->fields, "wrap_pw", 60);
            // The password wrap must match as well, or the account was given another one since the
            // file was written.
            if (!wrap || *wrap != envelope.wrappedKey) throw ClassicRegistrationError(RegistrationCode::identity);
        }
        co_await checkOpeningHere(opening);
        std::optional<Bytes> device = ClassicReplyFields::hex(entered->fields, "device", 32);
        if (!device) throw ClassicAccountError(Code::invalidReply);
        // The device secret is wiped when the try block ends, whether or not newLogin has used it.
        WipeOnExit wipeDevice{*device};

        ChannelRequest get("vault_get");
        auto fetching = channel->request(std::move(get), std::nullopt, maxVaultBytes, ChannelPriority::service);
        const Reply stored = co_await std::move(fetching);
        co_await checkOpeningHere(opening);
        bool put = false;
        const StrictJSONValue* rev = stored.fields.find("rev");
        const std::string* revText = rev != nullptr ? rev->numberText() : nullptr;
        // Revision 0 without a body means that no vault is stored yet, so ours is uploaded. A 0
        // that comes with a body falls to the other branch and is refused, as its revision is
        // below 1.
        if (revText != nullptr && *revText == "0" && (!stored.body || stored.body->empty())) {
            put = true;
        } else {
            const std::optional<std::int64_t> revision = ClassicReplyFields::revision(stored.fields);
            if (!revision || *revision < 1) throw ClassicRegistrationError(RegistrationCode::identity);
            // At revision 1 the server's bytes must equal the draft's vault. A higher revision,
            // say 3, cannot be compared this way and is left to install, which receives the
            // expected vault and fingerprint.
            if (*revision == 1 && (!stored.body || *stored.body != draft.vault)) {
                throw ClassicRegistrationError(RegistrationCode::identity);
            }
        }
        // Skipped when an earlier attempt already stored the vault, so a retry does not upload it
        // twice.
        if (put) {
            CanonicalValue::Object putFields;
            putFields["rev"] = CanonicalValue(1);
            ChannelRequest request("vault_put", std::move(putFields));
            auto sending = channel->request(std::move(request), draft.vault, 0, ChannelPriority::service);
            (void)co_await std::move(sending);
            co_await checkOpeningHere(opening);
        }
        const ClassicCloudAccess access = cloudAccess(*entered, link);
        const bool proof = cloudProof(*entered, access);
        // The vault is installed before newLogin saves the login, so a failure up to here leaves
        // no saved login and the pending file stays for another try.
        auto installing = install(link, key, login, opening, access, proof,
                                  ExpectedRegistration{draft.vault, draft.fingerprint}, std::nullopt);
        co_await std::move(installing);
        co_await checkOpeningHere(opening);
        (void)local_.newLogin(login, key, *device);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        channel->close();
        // The session can already be active if the failure came during or after install; the id
        // check keeps a session of another opening from being torn down. Errors of the tear-down
        // are dropped so that the first failure is the one reported.
        if (active_ && active_->session.id == opening) {
            try {
                // The lock's tear-down runs before anything suspends: a task that
                // is being cancelled fails at its next co_await, and a lock started
                // by one would never have begun.
                teardown();
                co_await waitForClosing();
            } catch (...) {
            }
        }
        // Translated while the original error is still held; the key is then wiped and the opening
        // ended before the caller sees anything.
        const std::exception_ptr reported = translated(failure);
        key.wipe();
        endHere(opening);
        std::rethrow_exception(reported);
    }
    // Runs only once newLogin has stored the login, because until then the pending file is the
    // only local copy of the wrapped key that this function has saved.
    try {
        // A pending file left behind only offers to finish an account that is already done.
        local_.saveRegistration(std::nullopt, login);
    } catch (...) {
    }
    key.wipe();
    endHere(opening);
}

}  // namespace qel
