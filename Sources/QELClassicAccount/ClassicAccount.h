#pragma once

#include "QELAccountKeys/Vault.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELActor/Actor.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELChatStore/StoreClock.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/ClassicServices.h"
#include "QELClassicAccount/ClassicSession.h"
#include "QELClassicAccount/Cloud/ClassicCloud.h"
#include "QELClassicAccount/Layout/ClassicLocal.h"
#include "QELClassicAccount/Link/ClassicLink.h"
#include "QELClassicAccount/Link/ClassicServer.h"
#include "QELPrivateCloud/Library/CloudR1Library.h"
#include "QELPrivateCloud/Requests/CloudR1Client.h"
#include "QELWire/Secret.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

class ClassicPassword;

// The account of the classic service: one actor per process on its own
// strand, holding the signed-in state of at most one account, the guard of
// the opening in progress, the hourly identity maintenance and the task that
// closes the chat store after a lock. It connects nothing until a sign-in,
// restore, registration or logout asks it to. Operations hop onto the strand;
// their errors are ClassicAccountError unless stated.
class ClassicAccount : public std::enable_shared_from_this<ClassicAccount> {
public:
    struct Active {
        ClassicSession session;
        ClassicLink link;
        AccountKey key;
        std::unique_ptr<VaultSession> vault;
        Bytes keyID;
    };
    // What the account runs on besides the network and the disk.
    struct Services {
        std::shared_ptr<ClassicAccountClock> clock;
        std::shared_ptr<ClassicKeyWork> keyWork;
        std::shared_ptr<StoreClock> storeClock;
    };
    // One registration's expected result, handed to the install.
    struct ExpectedRegistration {
        Bytes vault;
        std::string fingerprint;
    };
    struct NewLogin {
        Secret device;
        std::optional<ClassicLoginRecord> previous;
    };
    using VaultChange = std::function<Bytes(ByteView)>;

    static constexpr int port = ClassicServerSettings::port;
    static constexpr std::uint64_t maintenanceInterval = 3'600'000'000'000ULL;
    static constexpr std::int64_t maxVaultBytes = 262144;
    static std::string host() { return ClassicServerSettings::current().host; }
    static std::string pin() { return ClassicServerSettings::current().pin; }

    // The production account: its directory "qel-classic-<host label>" under
    // $XDG_DATA_HOME/qel, the Secret Service keychain, the classic connect.
    static std::shared_ptr<ClassicAccount> create(asio::any_io_executor executor, Services services = {});
    static std::shared_ptr<ClassicAccount> create(asio::any_io_executor executor, ClassicLocal local, bool cloudStand,
                                                  std::optional<CloudNodeRegistry> cloudRegistry,
                                                  ClassicConnect connect, Services services = {});
    // An account of a private-cloud test stand; missing or unacceptable
    // values fail at connection time with address.
    static std::shared_ptr<ClassicAccount> cloudStand(asio::any_io_executor executor, std::optional<std::string> host,
                                                      std::optional<int> port, std::optional<Bytes> ca,
                                                      std::optional<std::string> pin, std::filesystem::path root,
                                                      std::shared_ptr<KeychainItems> items = nullptr,
                                                      Services services = {});
    // The application's support folder: $XDG_DATA_HOME/qel, else ~/.local/share/qel.
    static std::filesystem::path applicationSupport();

    const ClassicLocal& local() const noexcept { return local_; }
    bool isCloudStand() const noexcept { return isCloudStand_; }
    const std::optional<CloudNodeRegistry>& cloudRegistry() const noexcept { return cloudRegistry_; }

    // locked unless signed in with no opening in progress.
    asio::awaitable<ClassicSession> session();

    asio::awaitable<bool> supportsCanvas(UUID session);
    asio::awaitable<bool> supportsTranscription(UUID session);
    asio::awaitable<std::optional<std::int64_t>> speakingLimit(UUID session);
    asio::awaitable<bool> supportsSpeaking(UUID session);
    // ClassicTranscriptProblem / ClassicSpeakProblem, or the channel's error.
    asio::awaitable<std::string> transcriptionTicket(UUID session);
    asio::awaitable<std::string> speakingTicket(UUID session);

    // The password is wiped once the opening has used it.
    asio::awaitable<void> signIn(std::string login, SecretText password);
    asio::awaitable<bool> restore();
    asio::awaitable<UUID> begin();
    asio::awaitable<void> checkOpening(UUID id);
    asio::awaitable<void> end(UUID id);
    asio::awaitable<void> lock();
    asio::awaitable<void> logout();

    // Runs `body` with a fresh copy of the opened vault and the session's
    // borrow; the copy is wiped afterwards. locked when `session` is not the
    // active one, during a vault update or without an opened vault.
    template <class Body>
    auto withVaultAuthorization(UUID session, Body body)
        -> asio::awaitable<std::invoke_result_t<Body&, ByteView, const std::shared_ptr<VaultBorrow>&>>;
    template <class Body>
    auto withVault(UUID session, Body body) -> asio::awaitable<std::invoke_result_t<Body&, ByteView>>;

    // The one read-modify-write of the account vault; a change returning its
    // input sends nothing. A failure after it began locks the account.
    asio::awaitable<void> updateVault(UUID session, VaultChange change);
    // One identity-maintenance pass for the active session.
    asio::awaitable<void> maintainIdentity(UUID session);
    // The vault document with its epochs rotated and retired at `now`:
    // none when nothing is due, empty when due and `apply` is false.
    static std::optional<Bytes> rotation(ByteView vault, std::uint64_t now, bool apply);

    // Twelve new words, or none when a pending registration of the login
    // opens with the password.
    asio::awaitable<std::optional<std::vector<std::string>>> registrationWords(std::string login,
                                                                               SecretText password);
    // Creates the account (or finishes the pending one without words) and
    // leaves it signed in. Errors are ClassicRegistrationError or ClassicAccountError.
    // The password and the words are wiped once used, on every way out.
    asio::awaitable<void> registerAccount(std::string login, SecretText password,
                                          std::optional<std::vector<std::string>> words,
                                          std::optional<std::string> claim);

    asio::awaitable<ClassicMeshOwner> meshOwner(UUID session);
    asio::awaitable<ClassicMeshOwner> savedMeshOwner();

    // The private-cloud secret of the saved login, for its current session
    // only; gate refusals are CloudR1Error unavailable.
    asio::awaitable<std::optional<Bytes>> cloudSecret(UUID session);
    asio::awaitable<void> keepCloudSecret(Secret secret, UUID session);
    asio::awaitable<bool> cloudChecked(UUID session);
    asio::awaitable<void> markCloudChecked(UUID session);
    asio::awaitable<void> forgetCloudSecret(UUID session);

    // A client of the private cloud for `session`, sending through
    // cloudRequest: CloudR1Error unavailable unless it is the current
    // session and its cloud access is not disabled.
    asio::awaitable<std::shared_ptr<CloudR1Client>> cloudClient(UUID session);
    // The send function of the cloud clients: unavailable once the account
    // is gone; locked without an active session; changed when the current
    // session is another or its cloud access is disabled, checked before the
    // request and (the reply then dropped) after it. Channel errors pass.
    // A new library of the active session `session` for `scope`, under
    // "cloud/<hex of the session's key identifier>" of the account
    // directory: unavailable unless the session is active with cloud
    // access (so also with no session at all); locked while an opening
    // runs; the library's format error for a malformed scope.
    asio::awaitable<std::shared_ptr<CloudR1Library>> cloudLibrary(UUID session, std::string scope);
    static asio::awaitable<Reply> cloudRequest(std::weak_ptr<ClassicAccount> account, UUID session,
                                               ChannelRequest request, std::optional<Bytes> body, std::int64_t limit);

    ClassicCloudAccess cloudAccess(const Reply& reply, const ClassicLink& link) const;
    bool cloudProof(const Reply& reply, ClassicCloudAccess access) const;

    // The first 16 bytes of SHA-256("yelto-vault-anchor-1" 00 ‖ key).
    static Bytes anchorKeyID(ByteView key);
    // Checks a "vault_get" reply against the previous anchor and opens it
    // into `into`; returns the new anchor.
    static ClassicAnchor accept(const Reply& reply, const std::string& login, const AccountKey& key, ByteView keyID,
                                const std::optional<ClassicAnchor>& previous, VaultSession& into);

private:
    struct Closing {
        bool done = false;
        std::vector<Continuation<bool>> waiters;
    };

    ClassicAccount(asio::any_io_executor executor, ClassicLocal local, bool cloudStand,
                   std::optional<CloudNodeRegistry> cloudRegistry, ClassicConnect connect, Services services);

    template <class Body>
    auto onStrand(Body body) {
        return qel::onStrand(strand_, std::move(body));
    }

    // All below run on strand_.
    ClassicSession currentSession() const;
    UUID beginHere();
    asio::awaitable<void> checkOpeningHere(const UUID& id);
    void endHere(const UUID& id);
    asio::awaitable<void> waitForClosing();
    asio::awaitable<void> waitForClosingQuietly();
    void startClosing(std::shared_ptr<ChatStore> store);
    // Everything lock does before its one suspension.
    void teardown();
    asio::awaitable<void> lockHere();
    std::optional<std::int64_t> speakingLimitHere(const UUID& session) const;
    asio::awaitable<void> signInHere(std::string login, SecretText password);
    asio::awaitable<bool> restoreHere();
    asio::awaitable<void> logoutHere();
    // Once a closing store is closed and while the opening `id` stands, the
    // saved login; ends the opening when that fails.
    asio::awaitable<std::optional<ClassicLoginRecord>> savedLoginHere(const UUID& id);
    // Connects for the opening `id` and publishes the channel as the opening's;
    // when that fails or the opening is gone, closes what it opened, wipes
    // `key` (when given), ends the opening and throws.
    asio::awaitable<ClassicLink> connectOpeningHere(const UUID& id, AccountKey* key);
    struct LoginKeys;
    asio::awaitable<LoginKeys> loginKeys(const std::string& login, const SecretText& password, ByteView label,
                                         const ClassicLink& link, const UUID& id);
    asio::awaitable<void> install(const ClassicLink& link, const AccountKey& key, const std::string& login,
                                  const UUID& id, ClassicCloudAccess cloudAccess, bool cloudProof,
                                  std::optional<ExpectedRegistration> expectedRegistration,
                                  std::optional<NewLogin> newLogin);
    void vaultAccess(const UUID& session,
                     const std::function<void(ByteView, const std::shared_ptr<VaultBorrow>&)>& body);
    asio::awaitable<void> updateVaultHere(UUID session, VaultChange change);
    void checkMutation(const UUID& session, const UUID& operation, bool cancelled) const;
    asio::awaitable<ClassicAnchor> putPending(ClassicAnchor anchor, const UUID& session, const UUID& operation);
    asio::awaitable<void> maintainIdentityHere(UUID session);
    void scheduleMaintenance(const UUID& session);
    static asio::awaitable<void> maintenanceLoop(std::weak_ptr<ClassicAccount> weak, UUID session,
                                                 std::shared_ptr<ClassicAccountClock> clock);
    asio::awaitable<void> expireMaintenance(UUID session);
    asio::awaitable<std::optional<std::vector<std::string>>> registrationWordsHere(std::string login,
                                                                                   SecretText password);
    asio::awaitable<void> registerHere(std::string login, SecretText password,
                                       std::optional<std::vector<std::string>> words, std::optional<std::string> claim);
    ClassicLoginRecord cloudLogin(const UUID& session) const;
    // The channel of the active session `session` for a cloud request.
    std::shared_ptr<ServersChannel> cloudChannelHere(const UUID& session) const;
    ClassicMeshOwner savedMeshOwnerHere() const;
    asio::awaitable<std::string> ticketHere(UUID session, bool speaking);

    const asio::any_io_executor executor_;
    asio::strand<asio::any_io_executor> strand_;
    const ClassicLocal local_;
    const ClassicConnect connect_;
    const bool isCloudStand_;
    const std::optional<CloudNodeRegistry> cloudRegistry_;
    const Services services_;

    // Touched only on strand_.
    std::optional<Active> active_;
    std::optional<UUID> updateID_;
    BackgroundTask maintenance_;
    std::optional<UUID> opening_;
    std::shared_ptr<ServersChannel> openingChannel_;
    bool logoutRequested_ = false;
    std::shared_ptr<Closing> closing_;
};

template <class Body>
auto ClassicAccount::withVaultAuthorization(UUID session, Body body)
    -> asio::awaitable<std::invoke_result_t<Body&, ByteView, const std::shared_ptr<VaultBorrow>&>> {
    using Result = std::invoke_result_t<Body&, ByteView, const std::shared_ptr<VaultBorrow>&>;
    auto self = shared_from_this();
    auto run = [self, session, body = std::move(body)]() mutable -> asio::awaitable<Result> {
        if constexpr (std::is_void_v<Result>) {
            self->vaultAccess(session, [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
                body(vault, borrow);
            });
            co_return;
        } else {
            std::optional<Result> result;
            self->vaultAccess(session, [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
                result.emplace(body(vault, borrow));
            });
            co_return std::move(*result);
        }
    };
    auto hop = onStrand(std::move(run));
    co_return co_await std::move(hop);
}

template <class Body>
auto ClassicAccount::withVault(UUID session, Body body) -> asio::awaitable<std::invoke_result_t<Body&, ByteView>> {
    auto inner = [body = std::move(body)](ByteView vault, const std::shared_ptr<VaultBorrow>&) mutable {
        return body(vault);
    };
    auto op = withVaultAuthorization(session, std::move(inner));
    co_return co_await std::move(op);
}

}  // namespace qel
