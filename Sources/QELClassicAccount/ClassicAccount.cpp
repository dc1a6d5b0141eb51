// The account actor: construction, the opening guard, lock, vault access,
// service tickets, the mesh owner and the cloud secret gate.

#include "QELClassicAccount/ClassicAccount.h"

#include "QELAccountKeys/KeychainItems.h"
#include "QELChatStore/ChatDraftEdits.h"
#include "QELClassicAccount/ClassicTickets.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"
#include "QELWire/WireHash.h"

#include <asio/detached.hpp>
#include <asio/error.hpp>

#include <cstdlib>
#include <system_error>

namespace qel {

using Code = ClassicAccountError::Code;

// Fills in a missing clock or key worker before the services are stored, so other methods can use
// both without a null test. `executor` is copied, not moved, because the strand is built from it
// as well.
ClassicAccount::ClassicAccount(asio::any_io_executor executor, ClassicLocal local, bool cloudStand,
                               std::optional<CloudNodeRegistry> cloudRegistry, ClassicConnect connect,
                               Services services)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      local_(std::move(local)),
      connect_(std::move(connect)),
      isCloudStand_(cloudStand),
      cloudRegistry_(cloudRegistry),
      services_([&services] {
          if (!services.clock) services.clock = std::make_shared<SystemClassicAccountClock>();
          if (!services.keyWork) services.keyWork = PooledClassicKeyWork::shared();
          return services;
      }()) {}

std::filesystem::path ClassicAccount::applicationSupport() {
    // Only an absolute XDG_DATA_HOME counts: "/data" gives "/data/qel", while a relative or empty
    // one falls back to HOME. Without HOME the result is "/.local/share/qel".
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::filesystem::path(data) / "qel";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share" / "qel";
}

std::shared_ptr<ClassicAccount> ClassicAccount::create(asio::any_io_executor executor, Services services) {
    const ClassicServerSettings& server = ClassicServerSettings::current();
    // The server's host label is part of the folder name, so accounts on servers with different
    // labels do not share local files. The install marker lies in the same root.
    const std::filesystem::path root = applicationSupport() / ("qel-classic-" + server.firstHostLabel());
    ClassicLocal local(root, std::make_shared<SystemKeychain>(), ClassicKeychain::prefix(),
                       std::make_shared<FileInstallMarker>(root / ClassicLocal::installedName));
    return create(executor, std::move(local), false, ClassicCloud::release(), classicConnect(executor, server),
                  std::move(services));
}

std::shared_ptr<ClassicAccount> ClassicAccount::create(asio::any_io_executor executor, ClassicLocal local,
                                                       bool cloudStand, std::optional<CloudNodeRegistry> cloudRegistry,
                                                       ClassicConnect connect, Services services) {
    // The account has to be owned by a shared pointer from the start, as its methods call
    // shared_from_this.
    return std::shared_ptr<ClassicAccount>(new ClassicAccount(executor, std::move(local), cloudStand, cloudRegistry,
                                                              std::move(connect), std::move(services)));
}

std::shared_ptr<ClassicAccount> ClassicAccount::cloudStand(asio::any_io_executor executor,
                                                           std::optional<std::string> host, std::optional<int> port,
                                                           std::optional<Bytes> ca, std::optional<std::string> pin,
                                                           std::filesystem::path root,
                                                           std::shared_ptr<KeychainItems> items, Services services) {
    // A null `items` means the system keychain. The `true` passed on below marks the account as a
    // cloud stand, which `cloudAccess` later takes into account.
    if (!items) items = std::make_shared<SystemKeychain>();
    ClassicLocal local(root, std::move(items), "org.qel.ios.cloud-r1.qa",
                       std::make_shared<FileInstallMarker>(root / ClassicLocal::installedName));
    auto connect = ClassicCloud::standConnect(executor, std::move(host), port, std::move(ca), std::move(pin));
    return create(executor, std::move(local), true, ClassicCloud::release(), std::move(connect),
                  std::move(services));
}

// MARK: - Session and the opening guard

ClassicSession ClassicAccount::currentSession() const {
    // A running opening hides the session even if one is active. Reads strand state, so callers
    // must already be on the strand.
    if (opening_ || !active_) throw ClassicAccountError(Code::locked);
    return active_->session;
}

// The pattern of the public methods here: a body that holds `self` is run on the strand, so the
// account outlives the hop and the strand's state is touched nowhere else. Methods ending in
// `Here` are the bodies and expect to be on the strand already.
asio::awaitable<ClassicSession> ClassicAccount::session() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<ClassicSession> { co_return self->currentSession(); };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

// Claims the account for one opening and returns the identifier that later steps must show. It
// refuses with `busy` while a session or another opening exists, and finishes an outstanding
// logout first, so that a new login does not start on top of the old one's data.
UUID ClassicAccount::beginHere() {
    if (active_ || opening_) throw ClassicAccountError(Code::busy);
    local_.prepare();
    // A logout was asked for in this process, so its marker is written again before going on. If
    // that fails the opening stops and the flag stays set, which makes the next attempt try again.
    if (logoutRequested_) {
        try {
            local_.writeLogoutMarker();
        } catch (...) {
            throw ClassicAccountError(Code::logoutUnrecorded);
        }
    }
    try {
        local_.completePendingLogout();
    } catch (...) {
        throw ClassicAccountError(Code::logoutPending);
    }
    // Cleared only after the marker was written and the logout completed; an exception above
    // leaves the request standing.
    logoutRequested_ = false;
    opening_ = randomUUID();
    return *opening_;
}

asio::awaitable<void> ClassicAccount::checkOpeningHere(const UUID& id) {
    // Awaited before the comparison, so that the identifier is tested against the state after the
    // wait. An opening whose identifier was cleared by `teardown`, or replaced by a later `begin`,
    // gets `locked`.
    const bool cancelled = co_await detail::taskCancelled();
    if (!opening_ || *opening_ != id || cancelled) throw ClassicAccountError(Code::locked);
}

// Does nothing for an identifier that is no longer current, so an old opening that ends late
// cannot clear a newer one or drop its channel.
void ClassicAccount::endHere(const UUID& id) {
    if (opening_ && *opening_ == id) {
        opening_.reset();
        openingChannel_.reset();
    }
}

asio::awaitable<UUID> ClassicAccount::begin() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<UUID> { co_return self->beginHere(); };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> ClassicAccount::checkOpening(UUID id) {
    auto self = shared_from_this();
    auto body = [self, id]() -> asio::awaitable<void> { co_await self->checkOpeningHere(id); };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> ClassicAccount::end(UUID id) {
    auto self = shared_from_this();
    auto body = [self, id]() -> asio::awaitable<void> {
        self->endHere(id);
        co_return;
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

// MARK: - Lock

asio::awaitable<void> ClassicAccount::waitForClosing() {
    // Holds its own reference, because a later lock can replace `closing_` during the wait.
    // Returns at once when no close was started or the last one is done.
    std::shared_ptr<Closing> closing = closing_;
    if (!closing || closing->done) co_return;
    auto install = [closing](Continuation<bool> c) { closing->waiters.push_back(std::move(c)); };
    co_await suspend<bool>(std::move(install));
}

asio::awaitable<void> ClassicAccount::waitForClosingQuietly() {
    try {
        co_await waitForClosing();
    } catch (...) {
        // A cancelled wait leaves the close running on its own.
    }
}

// Starts the store's close in the background and publishes its state in `closing_` for those who
// want to wait. The coroutine holds the store and the state but not the account, so the close goes
// on even if the account is released.
void ClassicAccount::startClosing(std::shared_ptr<ChatStore> store) {
    auto closing = std::make_shared<Closing>();
    closing_ = closing;
    auto body = [store = std::move(store), closing]() -> asio::awaitable<void> {
        try {
            auto closeOp = store->close();
            (void)co_await std::move(closeOp);
        } catch (...) {
            // A store that fails its close has nothing left to give back.
        }
        // Set before the waiters are resumed, so that one asking again returns at once. The list
        // is swapped out first, so a change to it during the loop cannot disturb the iteration.
        closing->done = true;
        for (auto& waiter : std::exchange(closing->waiters, {})) waiter.resume(true);
    };
    asio::co_spawn(strand_, std::move(body), asio::detached);
}

// Ends an opening and the active session in one go. Nothing here suspends, so other work on the
// strand sees either the whole session or none. Safeguards elsewhere depend on the identifiers
// cleared here: an opening in progress fails its next `checkOpening`, and requests that compare
// the session identifier after a wait are refused.
void ClassicAccount::teardown() {
    maintenance_.cancel();
    opening_.reset();
    if (openingChannel_) {
        openingChannel_->close();
        openingChannel_.reset();
    }
    updateID_.reset();
    if (active_) {
        // The session is moved out and `active_` emptied before anything is closed, so code run by
        // these closes already finds the account locked.
        Active taken = std::move(*active_);
        active_.reset();
        taken.session.voiceScope->close();
        taken.session.canvasScope->close();
        // The vault may be absent; the key is wiped in either case.
        if (taken.vault) taken.vault->wipe();
        taken.key.wipe();
        taken.session.channel->close();
        // New drafts are shut out before the close begins, so that none arrives while the store is
        // closing.
        taken.session.store->closeDraftAdmission();
        startClosing(taken.session.store);
    }
}

asio::awaitable<void> ClassicAccount::lockHere() {
    // The account is locked once this line returns. The wait after it concerns only the store, and
    // a cancellation there does not bring the session back. With no active session it still waits
    // for an earlier close.
    teardown();
    co_await waitForClosing();
}

asio::awaitable<void> ClassicAccount::lock() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> { co_await self->lockHere(); };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

// MARK: - Vault access

void ClassicAccount::vaultAccess(const UUID& session,
                                 const std::function<void(ByteView, const std::shared_ptr<VaultBorrow>&)>& body) {
    // Besides a different or missing session, a set `updateID_` also refuses access, as does a
    // vault that is absent or no longer open.
    if (!active_ || active_->session.id != session || updateID_ || !active_->vault || !active_->vault->isOpen()) {
        throw ClassicAccountError(Code::locked);
    }
    std::optional<Bytes> plain = active_->vault->vault();
    if (!plain) throw ClassicAccountError(Code::locked);
    // The plaintext is wiped when `body` returns or throws, so the view handed to it must not be
    // kept. The borrow is a shared pointer and may be held longer.
    WipeOnExit wipe{*plain};
    std::shared_ptr<VaultBorrow> borrow = active_->vault->borrow(active_->key);
    body(*plain, borrow);
}

// MARK: - Capabilities and tickets

asio::awaitable<bool> ClassicAccount::supportsCanvas(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<bool> {
        // A session that is gone or replaced gives false instead of an error.
        co_return self->active_ && self->active_->session.id == session && self->active_->link.features.contains("room-1");
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<bool> ClassicAccount::supportsTranscription(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<bool> {
        co_return self->active_ && self->active_->session.id == session &&
            self->active_->link.features.contains(std::string(ClassicTranscription::feature));
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

std::optional<std::int64_t> ClassicAccount::speakingLimitHere(const UUID& session) const {
    // No value means that speaking is not available to this session; a number means it is and
    // gives the longest text.
    if (opening_ || !active_ || active_->session.id != session) return std::nullopt;
    if (!active_->link.features.contains(std::string(ClassicSpeaking::feature))) return std::nullopt;
    const std::optional<std::int64_t>& advertised = active_->link.advertisedTTSChars;
    // An advertised limit counts only within 1...100000: 1200 is used as it is, while 0, 200000 or
    // a missing value gives 5000.
    if (advertised && *advertised >= 1 && *advertised <= 100000) return *advertised;
    return 5000;
}

asio::awaitable<std::optional<std::int64_t>> ClassicAccount::speakingLimit(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<std::optional<std::int64_t>> {
        co_return self->speakingLimitHere(session);
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

// Derived from the limit, so the two answers follow the same conditions.
asio::awaitable<bool> ClassicAccount::supportsSpeaking(UUID session) {
    auto limit = speakingLimit(session);
    co_return (co_await std::move(limit)).has_value();
}

// Fetches a ticket for either speech feature: the channel asked and the error type thrown depend
// on `speaking`, the session checks are shared. The state is checked before the request and again
// after it, because a lock can run on the strand while the reply is awaited.
asio::awaitable<std::string> ClassicAccount::ticketHere(UUID session, bool speaking) {
    const auto refuse = [speaking](int reason) {
        using Heard = ClassicTranscriptProblem::Reason;
        using Spoken = ClassicSpeakProblem::Reason;
        // Both tables keep the order of the indices below (0 signed out, 1 unavailable, 2
        // cancelled); a change to one needs the same change in the others. `refuse` always throws,
        // so the lines after a call can rely on its condition.
        constexpr Heard heard[] = {Heard::signedOut, Heard::unavailable, Heard::cancelled};
        constexpr Spoken spoken[] = {Spoken::signedOut, Spoken::unavailable, Spoken::cancelled};
        if (speaking) throw ClassicSpeakProblem(spoken[reason]);
        throw ClassicTranscriptProblem(heard[reason]);
    };
    constexpr int signedOut = 0, unavailable = 1, cancelled = 2;
    if (opening_ || !active_ || active_->session.id != session) refuse(signedOut);
    const std::string word(speaking ? ClassicSpeaking::feature : ClassicTranscription::feature);
    if (!active_->link.features.contains(word)) refuse(unavailable);
    if (speaking && co_await detail::taskCancelled()) refuse(cancelled);
    // A copy of the pointer, since `active_` may be emptied during the request and must not be
    // read through then.
    std::shared_ptr<ServersChannel> channel = active_->session.channel;
    std::string ticket;
    // Declared before the request so that the text is wiped on each way out, a refusal after the
    // reply included.
    const WipeTextOnExit wipeTicket{ticket};
    if (speaking) {
        auto asking = ClassicSpeaking::ticket(channel);
        ticket = co_await std::move(asking);
    } else {
        auto asking = ClassicTranscription::ticket(channel);
        ticket = co_await std::move(asking);
    }
    const bool stopped = co_await detail::taskCancelled();
    // A ticket that arrives after the session ended is not handed out. The reason is now
    // `cancelled`, where the same state before the request gave `signedOut`.
    if (opening_ || !active_ || active_->session.id != session || stopped) refuse(cancelled);
    co_return std::move(ticket);
}

asio::awaitable<std::string> ClassicAccount::transcriptionTicket(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<std::string> {
        auto asking = self->ticketHere(session, false);
        co_return co_await std::move(asking);
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<std::string> ClassicAccount::speakingTicket(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<std::string> {
        auto asking = self->ticketHere(session, true);
        co_return co_await std::move(asking);
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

// MARK: - Anchor key identifier and mesh owner

Bytes ClassicAccount::anchorKeyID(ByteView key) {
    // The length is given explicitly because the closing zero byte belongs to the label: 20
    // characters and the zero make 21. Without it the view would stop before the zero and every
    // identifier would change.
    static constexpr std::string_view label{"yelto-vault-anchor-1\0", 21};
    Bytes input(label.begin(), label.end());
    input.insert(input.end(), key.begin(), key.end());
    // `input` now contains the key itself, so it is wiped even if hashing throws.
    WipeOnExit wipe{input};
    Bytes digest = WireHash::sha256(input);
    // Keeps the first 16 of the 32 digest bytes, which gives 32 characters where the identifier is
    // written in hex.
    digest.resize(16);
    return digest;
}

asio::awaitable<ClassicMeshOwner> ClassicAccount::meshOwner(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<ClassicMeshOwner> {
        if (!self->active_ || self->active_->session.id != session) throw ClassicAccountError(Code::locked);
        const ClassicSession& s = self->active_->session;
        // The owner string is login, key identifier in hex and fingerprint, joined by slashes.
        // `savedMeshOwnerHere` builds the same layout from saved data; the two must stay alike, or
        // one account would appear as two owners.
        co_return ClassicMeshOwner{s.login, s.login + "/" + Hex::encode(self->active_->keyID) + "/" + s.fingerprint};
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

ClassicMeshOwner ClassicAccount::savedMeshOwnerHere() const {
    // Works only from what is stored on the device, so it is refused while a session, an opening
    // or a requested logout exists. The marker test below also catches a logout left over from an
    // earlier run.
    if (logoutRequested_ || opening_ || active_) throw ClassicAccountError(Code::locked);
    if (local_.files().exists(local_.logoutMarker())) throw ClassicAccountError(Code::logoutPending);
    const std::optional<ClassicLoginRecord> record = local_.current();
    if (!record) throw ClassicAccountError(Code::locked);
    auto [key, token] = local_.credentials(*record);
    // Only the key is needed here, so the token is wiped at once. The key's byte copy has its own
    // guard, which covers the calls below that may throw.
    Secret::wipe(token);
    Bytes keyBytes = key.copyBytes();
    WipeOnExit wipe{keyBytes};
    key.wipe();
    const Bytes keyID = anchorKeyID(keyBytes);
    const std::optional<ClassicAnchor> anchor = local_.anchor(record->login, keyID);
    // Without a fingerprint the owner string would lack its last part, so an empty one is refused
    // like a missing anchor.
    if (!anchor || anchor->fingerprint.empty()) throw ClassicAccountError(Code::locked);
    return ClassicMeshOwner{record->login, record->login + "/" + Hex::encode(keyID) + "/" + anchor->fingerprint};
}

asio::awaitable<ClassicMeshOwner> ClassicAccount::savedMeshOwner() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<ClassicMeshOwner> { co_return self->savedMeshOwnerHere(); };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

// MARK: - Cloud access and the cloud secret

ClassicCloudAccess ClassicAccount::cloudAccess(const Reply& reply, const ClassicLink& link) const {
    return ClassicCloud::access(reply, link.features, isCloudStand_);
}

bool ClassicAccount::cloudProof(const Reply& reply, ClassicCloudAccess access) const {
    // Passes on only whether a node registry is present, not the registry itself.
    return ClassicCloud::proof(reply, access, cloudRegistry_.has_value());
}

// The gate in front of all cloud secret methods: it returns the saved login record only if the
// given session is the active one, has cloud access and belongs to that login. Callers must be on
// the strand.
ClassicLoginRecord ClassicAccount::cloudLogin(const UUID& session) const {
    const CloudR1Error unavailable(CloudR1Error::Code::unavailable);
    if (!active_ || active_->session.id != session || active_->session.cloudAccess == ClassicCloudAccess::disabled) {
        throw unavailable;
    }
    // Adds the opening test: `currentSession` throws `locked` while an opening runs, so this case
    // is not reported as `unavailable`.
    if (currentSession().id != session) throw unavailable;
    const std::optional<ClassicLoginRecord> record = local_.current();
    // The record is read from local storage, so it is compared with the live session; a secret is
    // not read or written under another login.
    if (!record || record->login != active_->session.login) throw unavailable;
    return *record;
}

asio::awaitable<std::optional<Bytes>> ClassicAccount::cloudSecret(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<std::optional<Bytes>> {
        // The session check runs first, as the argument of the read, so an outdated session does
        // not reach storage.
        co_return self->local_.cloudSecret(self->cloudLogin(session));
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> ClassicAccount::keepCloudSecret(Secret secret, UUID session) {
    auto self = shared_from_this();
    // Shared, so that the body stays copyable; the one copy wipes itself.
    auto kept = std::make_shared<const Secret>(std::move(secret));
    auto body = [self, session, kept]() -> asio::awaitable<void> {
        self->local_.keepCloudSecret(kept->view(), self->cloudLogin(session));
        co_return;
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

asio::awaitable<bool> ClassicAccount::cloudChecked(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<bool> {
        const ClassicLoginRecord record = self->cloudLogin(session);
        std::optional<Bytes> secret = self->local_.cloudSecret(record);
        // No stored secret simply counts as not checked, whereas `markCloudChecked` treats the
        // same case as an error.
        if (!secret) co_return false;
        WipeOnExit wipe{*secret};
        co_return self->local_.cloudChecked(*secret, record);
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> ClassicAccount::markCloudChecked(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<void> {
        const ClassicLoginRecord record = self->cloudLogin(session);
        std::optional<Bytes> secret = self->local_.cloudSecret(record);
        // There has to be a secret to attach the mark to, since the mark is made for this secret
        // and this record together.
        if (!secret) throw CloudR1Error(CloudR1Error::Code::unavailable);
        WipeOnExit wipe{*secret};
        self->local_.markCloudChecked(*secret, record);
        co_return;
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> ClassicAccount::forgetCloudSecret(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<void> {
        // An outdated session throws here before the removal, so it cannot delete the secret of
        // the session that followed it.
        self->local_.removeCloudSecret(self->cloudLogin(session));
        co_return;
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

// MARK: - The cloud client

std::shared_ptr<ServersChannel> ClassicAccount::cloudChannelHere(const UUID& session) const {
    // Tells two cases apart for a request: `locked` when no session can be used now, `changed`
    // when the active one is another session or has no cloud access.
    if (opening_ || !active_) throw ClassicAccountError(Code::locked);
    if (active_->session.id != session || active_->session.cloudAccess == ClassicCloudAccess::disabled) {
        throw CloudR1Error(CloudR1Error::Code::changed);
    }
    return active_->session.channel;
}

asio::awaitable<std::shared_ptr<CloudR1Client>> ClassicAccount::cloudClient(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<std::shared_ptr<CloudR1Client>> {
        if (self->opening_ || !self->active_ || self->active_->session.id != session ||
            self->active_->session.cloudAccess == ClassicCloudAccess::disabled) {
            throw CloudR1Error(CloudR1Error::Code::unavailable);
        }
        const ClassicSession& current = self->active_->session;
        // Uploading needs the `copyOnly` access, and the proof flag is passed as true only along
        // with it.
        const bool canUpload = current.cloudAccess == ClassicCloudAccess::copyOnly;
        // The client may be kept for long, so it holds the account weakly; a strong reference
        // would keep the account alive as long as the client. Each request finds the account again
        // and checks the session anew.
        std::weak_ptr<ClassicAccount> weak = self;
        CloudR1Client::Send send = [weak, session](ChannelRequest request, std::optional<Bytes> bytes,
                                                   std::int64_t limit) {
            return cloudRequest(weak, session, std::move(request), std::move(bytes), limit);
        };
        co_return std::make_shared<CloudR1Client>(canUpload, canUpload && current.cloudProof, self->cloudRegistry_,
                                                  std::move(send));
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<std::shared_ptr<CloudR1Library>> ClassicAccount::cloudLibrary(UUID session, std::string scope) {
    auto self = shared_from_this();
    auto body = [self, session, scope = std::move(scope)]() mutable -> asio::awaitable<std::shared_ptr<CloudR1Library>> {
        // No session at all is the same as another one: the library is not
        // this caller's. Only a session that exists but cannot be read now
        // (an opening runs) says so with its own error.
        if (!self->active_ || self->active_->session.id != session ||
            self->active_->session.cloudAccess == ClassicCloudAccess::disabled) {
            throw CloudR1Error(CloudR1Error::Code::unavailable);
        }
        if (self->currentSession().id != session) throw CloudR1Error(CloudR1Error::Code::unavailable);
        // The folder is named by the key identifier, so libraries under different keys lie apart
        // below the same root.
        const std::filesystem::path root = self->local_.root() / "cloud" / Hex::encode(self->active_->keyID);
        co_return std::make_shared<CloudR1Library>(self->executor_, root, std::move(scope));
    };
    auto hop = onStrand(std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<Reply> ClassicAccount::cloudRequest(std::weak_ptr<ClassicAccount> account, UUID session,
                                                    ChannelRequest request, std::optional<Bytes> body,
                                                    std::int64_t limit) {
    // A static function working from a weak pointer: it takes a strong reference for the check
    // before the request and another for the check after it. An account that is gone at either
    // point gives `unavailable`.
    std::shared_ptr<ClassicAccount> self = account.lock();
    if (!self) throw CloudR1Error(CloudR1Error::Code::unavailable);
    auto before = [self, session]() -> asio::awaitable<std::shared_ptr<ServersChannel>> {
        co_return self->cloudChannelHere(session);
    };
    auto checking = self->onStrand(std::move(before));
    const std::shared_ptr<ServersChannel> channel = co_await std::move(checking);
    // Gives up this reference for the length of the request, so that a slow reply does not hold
    // the account through it. The channel has its own pointer.
    self.reset();

    auto asking = detail::taskCancelled();
    // The hop to the strand may have taken time, so a cancelled caller stops here, before anything
    // is sent.
    if (co_await std::move(asking)) throw std::system_error(asio::error::operation_aborted);
    // Read from the request before it is moved into the call on the next line.
    const ChannelPriority priority = ClassicCloud::priority(request.op());
    auto sending = channel->request(std::move(request), std::move(body), limit, priority);
    Reply reply = co_await std::move(sending);

    // The session may have ended or been replaced during the request. Its reply is then dropped
    // with `locked` or `changed` and does not reach a caller working for another session.
    self = account.lock();
    if (!self) throw CloudR1Error(CloudR1Error::Code::unavailable);
    auto after = [self, session]() -> asio::awaitable<void> {
        if (self->opening_ || !self->active_) throw ClassicAccountError(Code::locked);
        if (self->active_->session.id != session) throw CloudR1Error(CloudR1Error::Code::changed);
        co_return;
    };
    auto rechecking = self->onStrand(std::move(after));
    co_await std::move(rechecking);
    co_return reply;
}

}  // namespace qel
