#pragma once

#include "QELActor/Actor.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStore.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/ClassicSession.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteRules.h"
#include "QELClassicMessaging/Calls/ClassicVoiceCall.h"
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"
#include "QELClassicMessaging/Canvas/Mailbox/ClassicCanvasNetwork.h"
#include "QELClassicMessaging/Channels/ChannelReading.h"
#include "QELClassicMessaging/Channels/ChannelValues.h"
#include "QELClassicMessaging/Channels/ChannelVault.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Contacts/ClassicContactState.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELClassicMessaging/Drafts/ClassicDraftEdits.h"
#include "QELClassicMessaging/Files/ClassicAttachmentInfo.h"
#include "QELClassicMessaging/Files/ClassicFileSystem.h"
#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"
#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"
#include "QELClassicMessaging/Groups/Membership/ClassicGroupViews.h"
#include "QELClassicMessaging/Groups/Membership/GroupSecretLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupSealLedger.h"
#include "QELClassicMessaging/Groups/Store/GroupParking.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELActor/FifoLock.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxFeatures.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxSeams.h"
#include "QELClassicMessaging/Receiving/ClassicDisposition.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"
#include "QELLetters/SealedLetter.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELLetters/TrustRules.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

class GroupStore;

// What a mailbox runs on besides its session.
struct ClassicMailboxSettings {
    std::shared_ptr<ClassicMailboxClock> clock;  // none: the system clock
    TrustRules::ServerFamily family = TrustRules::ServerFamily::family;
    TrustRules::Developer developer = TrustRules::Developer::builtIn();
    std::shared_ptr<ClassicFileSystem> files;  // none: the disk
    std::filesystem::path fileFolder;          // a folder on the chat store's volume
    std::shared_ptr<ClassicRecordWrites> records;  // none: the chat store's own writes
    std::optional<ClassicVoiceNetwork> voiceNetwork;  // none: calls fail as unsupported
    std::shared_ptr<ClassicVoiceClock> voiceClock;    // none: the system's monotonic clock
    std::optional<ClassicCanvasNetwork> canvasNetwork;  // none: no shared canvas
    // Opens the group store of a login; none: the store on this device.
    std::function<std::shared_ptr<GroupStore>(const std::string& login)> groupFiles;
};

// The messaging actor of one signed-in session, on its own strand. It owns
// the session's background work: the reader of server events, the sender
// that flushes the outbox, the one retry timer, the replay of kept frames,
// the held-letter pass and the channel ticker. Multi-step operations are
// serialised by a first-in-first-out lock of its own, held through the
// FifoHold that enter() hands out, because coroutines on the strand
// interleave at every suspension. A stopped or ended mailbox is never
// restarted; a new one is built instead.
//
// Errors: ClassicMailboxError, the account session's ClassicAccountError,
// ChatStoreError, ChannelError, the trust rules' refusals, WireError of the
// login rule, and the cancellation error.
class ClassicMailbox : public std::enable_shared_from_this<ClassicMailbox> {
public:
    // The turn of a group's own letters in the held pass (no login has it).
    static constexpr std::string_view heldGroupTurn = "\x01group";
    // The held pass keeps back at most this many letters, and at most this
    // much memory of them, counted as the channel counts what an event holds
    // (ServerEvent::heldBytes); the letter past either waits in the reader.
    static constexpr std::size_t maxDeferred = 256;
    static constexpr std::size_t maxDeferredBytes = 4u << 20;
    // The most memory the letters set aside while their senders are looked
    // up may hold, counted the same way; past it the reader waits.
    static constexpr std::size_t maxAsideBytes = 32u << 20;
    // Most acknowledgements owed before the reader waits for their answers.
    static constexpr std::size_t maxOwedAcks = 64;
    static constexpr std::int64_t maxRetryDelayMS = 86'400'000;
    static constexpr std::int64_t channelSyncMS = 300'000;
    static constexpr std::int64_t replayPage = 16;

    static std::shared_ptr<ClassicMailbox> create(asio::any_io_executor executor,
                                                  std::shared_ptr<ClassicMailboxAccount> account,
                                                  ClassicSession session, ClassicMailboxSettings settings = {});
    static std::shared_ptr<ClassicMailbox> create(asio::any_io_executor executor,
                                                  std::shared_ptr<ClassicAccount> account, ClassicSession session);
    ~ClassicMailbox();
    ClassicMailbox(const ClassicMailbox&) = delete;
    ClassicMailbox& operator=(const ClassicMailbox&) = delete;

    const UUID& sessionID() const noexcept { return session_.id; }
    ClassicCloudAccess cloudAccess() const noexcept { return session_.cloudAccess; }
    const asio::strand<asio::any_io_executor>& strand() const noexcept { return strand_; }

    // Life.
    asio::awaitable<void> start();
    asio::awaitable<void> stop();
    asio::awaitable<bool> connectionStatus();
    // Fails unless the mailbox may still act for its session: with the
    // cancellation error when the caller is cancelled, with disconnected
    // once the mailbox stopped or the account's session is another. A lost
    // connection alone does not fail it.
    asio::awaitable<void> stillCurrent();

    // Sending.
    asio::awaitable<Bytes> send(std::string text, std::string peer, std::optional<UUID> draftRevision,
                                std::optional<Bytes> replyTo);
    asio::awaitable<std::optional<std::string>> replyField(std::optional<Bytes> id, std::string peer);
    asio::awaitable<std::optional<std::string>> queueProblem(std::optional<std::string> peer);

    // Contact keys.
    asio::awaitable<VerifiedBundle> resolve(std::string login, bool fresh);
    asio::awaitable<std::string> lookup(std::string login);
    asio::awaitable<void> pin(std::string login, VerifiedBundle bundle, bool confirmed);
    asio::awaitable<void> confirm(std::string login, std::string fingerprint);

    // Contacts and the developer contact.
    asio::awaitable<ClassicContactState> contactState(std::string login);
    asio::awaitable<void> addContact(std::string login);
    asio::awaitable<std::optional<ClassicDeveloperState>> developerState();
    asio::awaitable<std::optional<ClassicDeveloperState>> checkDeveloper();

    // Drafts (Drafts/ClassicMailboxDrafts.cpp). Staging and closing the
    // admission are synchronous and callable from any thread without
    // entering the mailbox. Staging normalises the peer's login (WireError
    // "login_invalid"), refuses the own login (ClassicMailboxError invalid)
    // and applies the store's limits (ChatStoreError tooLarge, closed,
    // queueFull); it is not held back by a stopping mailbox, only by the
    // closed admission. Closing ends the session's call slot, then the
    // store's admission; staged edits stay. Flushing and reading check that
    // the mailbox is current (disconnected), normalise the login and pass
    // the store's errors on; they take no lock.
    UUID stageDraft(std::string_view text, std::string_view peer) const;
    void closeDraftAdmission() const noexcept;
    asio::awaitable<void> flushDraftEdits(std::string peer);
    asio::awaitable<std::optional<std::string>> draft(std::string peer);
    asio::awaitable<std::optional<StoredChatDraft>> draftSnapshot(std::string peer);

    // Interface reads.
    asio::awaitable<std::vector<StoredChatPreview>> chats();
    asio::awaitable<void> setPinned(bool pinned, std::string peer);
    asio::awaitable<StoredChatPage> history(std::string peer, std::optional<MessageCursor> before);
    asio::awaitable<void> markRead(std::string peer);
    asio::awaitable<bool> peerNames(std::string login, std::string name);
    // The stored record a reply or a deletion points to: none for an
    // identifier that is not 16 bytes, a missing record, a note, a record
    // without content or one that is neither text nor file (Actions/).
    asio::awaitable<std::optional<StoredMessage>> quoted(std::string peer, Bytes id);

    // Message actions (Actions/). Each sends its letter at once, outside the
    // outgoing queue, and is not retried. react toggles one emoji of the
    // user's own list on a message (none: clears the list); refusals are
    // ClassicReactionRefusal. edit replaces the text of an own sent message;
    // refusals are ClassicEditRefusal, and editRefusal answers the text that
    // would refuse it now (never throws).
    asio::awaitable<void> react(Bytes id, std::string peer, std::optional<std::uint32_t> toggle);
    asio::awaitable<void> edit(Bytes id, std::string peer, std::string text);
    asio::awaitable<std::optional<std::string>> editRefusal(StoredMessage record, std::string peer);
    // deleteMessage deletes a message only here or, telling the peer, for
    // everyone; refusals are ClassicDeleteRefusal. deleteRefusal answers the
    // text that would refuse it now (never throws); deletionCount the
    // messages of a chat deleted by the user and by the peer so far.
    asio::awaitable<void> deleteMessage(Bytes id, std::string peer, bool everyone);
    asio::awaitable<std::optional<std::string>> deleteRefusal(StoredMessage record, std::string peer, bool everyone);
    asio::awaitable<ClassicDeletionCount> deletionCount(std::string peer);
    // The chat's delete consent: the user's half, the peer's, whether the
    // peer's offer waits for an answer and whether a switch-off is owed (all
    // off for a login without a chat). Takes no lock.
    asio::awaitable<ClassicDeleteConsent> deleteConsent(std::string peer);
    // The text that would refuse switching the consent now; none when the
    // user may switch it. Never throws, takes no lock.
    asio::awaitable<std::optional<std::string>> deleteConsentRefusal(std::string peer);
    // Switches the user's half on (answers true or throws ClassicDeleteRefusal)
    // or off (answers whether the peer was told at once; false: the switch-off
    // is stored and owed until the peer can be told).
    asio::awaitable<bool> setDeleteConsent(std::string peer, bool on);
    // Stores a switch-off and marks it owed without sending anything; for a
    // mailbox that has not started yet.
    asio::awaitable<void> keepDeleteConsentOff(std::string peer);
    // Tells every chat's owed consent that can be told now, one chat at a
    // time under the lock. Never throws.
    asio::awaitable<void> tellOwedDeleteConsents();

    // Receiving.
    asio::awaitable<void> receive(ServerEvent event);
    asio::awaitable<std::optional<std::string>> retainedNotice();
    asio::awaitable<void> dismissRetainedNotice();
    // Whether a failure to receive a letter is temporary (kept and left on
    // the server rather than acknowledged as rejected).
    static bool transientReceiveFailure(const std::exception_ptr& error) noexcept;

    // Attachments (Files/): queuing a file from memory or from a picked
    // file, the size check, the download, the state and the bytes of a
    // file, retrying a failed one, export and the listing of stored files.
    // Errors: ClassicAttachmentError besides the mailbox's own. A file from
    // memory is plaintext held wiping until the store has sealed it.
    asio::awaitable<Bytes> sendAttachment(PlainBytes bytes, std::string name, std::string kind,
                                          std::optional<Bytes> thumbnail, std::string peer,
                                          std::optional<Bytes> replyTo);
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path file, std::string name, std::string peer,
                                          std::optional<Bytes> replyTo);
    asio::awaitable<void> checkFileSize(std::int64_t size);
    asio::awaitable<void> downloadAttachment(StoredMessage row);
    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row);
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row);
    asio::awaitable<void> retryAttachment(StoredMessage row);
    asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target);
    asio::awaitable<ClassicHorizonPage> horizonFiles(std::string peer, std::optional<MessageCursor> before);
    // The chosen records of a direct chat, each read again, with the plain
    // bytes of their files: the content of a cloud archive. Refused whole
    // when a record changed since it was shown or the files pass `limit`.
    asio::awaitable<CloudR1Selection> cloudSelection(std::vector<StoredMessage> chosen, std::string peer,
                                                     std::int64_t limit);

    // Channels (Channels/). Every name is normalised first; refusals are
    // ClassicChannelRefusal with their ready text. The subscription list,
    // a lookup and a held feed take no lock; subscribing, unsubscribing, a
    // read from the server, posting and the right to write run one at a time
    // in the channel work slot, which is always taken before the mailbox lock.
    asio::awaitable<std::vector<ClassicChannelSubscription>> channelSubscriptions();
    asio::awaitable<ClassicChannelInfo> lookupChannel(std::string name);
    asio::awaitable<ClassicChannelFeed> subscribeChannel(std::string name);
    asio::awaitable<void> unsubscribeChannel(std::string name);
    asio::awaitable<ClassicChannelFeed> channelFeed(std::string name, bool refresh);
    // Posts a text as owner or admin. A post that could not reach the server
    // is kept: the next post of the same text sends the same id and bytes.
    asio::awaitable<ClassicChannelFeed> postToChannel(std::string name, std::string text);
    // Queues the removal of deleted channels and a sync (the screen's reload).
    asio::awaitable<void> syncChannels();
    // The feed held for a channel; none for a malformed or unread one.
    asio::awaitable<std::optional<ClassicChannelFeed>> channelCached(std::string name);
    // The pending channel notice, cleared by the call.
    asio::awaitable<std::optional<std::string>> takeChannelNotice();
    // Whether the user may post to the channel; false on any trouble.
    asio::awaitable<bool> channelMayWrite(std::string name);
    // A fresh random 16-byte message identifier.
    static Bytes channelMessageID();

    // Calls (Calls/): the mailbox's one call. Placing fails with the
    // mailbox's, the login rule's and the account's errors (busy while a
    // call is live); the controls name the call by its snapshot's id and do
    // nothing for any other. The stream keeps only the newest snapshot.
    asio::awaitable<void> dialVoice(std::string peer, bool microphone);
    asio::awaitable<void> answerVoice(UUID id, bool microphone);
    asio::awaitable<void> muteVoice(UUID id, bool muted);
    asio::awaitable<void> speakerVoice(UUID id, bool enabled);
    asio::awaitable<void> endVoice(UUID id);
    asio::awaitable<void> dismissVoice(UUID id);
    asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot();
    asio::awaitable<std::optional<std::string>> voiceDiagnostics();
    std::shared_ptr<ClassicVoiceUpdates> voiceUpdates();
    // The call's camera (Calls/ClassicMailboxVideo.cpp): the own camera and
    // watching the peer's, each under a permit from the panel's gesture; the
    // app's scene marks (stamps that grow with time); the camera device for
    // the video panel, while the call is active with a camera.
    asio::awaitable<void> setCamera(UUID id, bool enabled, std::optional<ClassicVideoForeground::Permit> permit);
    asio::awaitable<void> watchCamera(UUID id, bool enabled, std::optional<ClassicVideoForeground::Permit> permit);
    asio::awaitable<void> markCallScene(bool active, bool background, std::uint64_t at);
    asio::awaitable<std::shared_ptr<ClassicVideoDevice>> videoDevice(UUID id);
    // Watching the peer's shared screen, and its viewer for the call screen.
    asio::awaitable<void> watchScreen(UUID id, bool enabled, std::optional<ClassicVideoForeground::Permit> permit);
    asio::awaitable<std::shared_ptr<ClassicScreenViewer>> screenViewer(UUID id);
    bool callOrCanvasLive() const;

    // Shared canvas (Canvas/Mailbox/). The invitation to offer for a peer,
    // the live room of a peer (neither takes the lock); opening a room
    // (hosting a new invitation when `invitation` is none, else entering
    // that open one) and leaving, declining or closing one run under the
    // lock. Errors: CanvasError, the account's (busy, locked) and those of
    // the vault, the store and the channel.
    asio::awaitable<std::optional<ClassicCanvasInvitation>> canvasInvitation(std::string peer);
    asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> openCanvas(std::string peer,
                                                                   std::optional<std::string> invitation);
    asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> currentCanvas(std::string peer);
    asio::awaitable<void> closeCanvas(std::string peer, std::string sid, bool decline);
    // Whether the vault lets the user share a canvas with `login` under this
    // fingerprint; throws when the contact book or the vault do not read.
    static bool canvasAllowed(const std::string& login, const std::string& fingerprint, ByteView vault);

    // Groups (Groups/). The pending group notice, cleared by the call; the
    // session's own login (no suspension, no lock).
    asio::awaitable<std::optional<std::string>> takeGroupNotice();
    const std::string& ownLogin() const noexcept { return session_.login; }

    // Leading groups (Groups/Leading/). createGroup answers the new group's
    // id; refusals are ClassicGroupRefusal with their ready text.
    asio::awaitable<std::string> createGroup(std::string title, std::vector<std::string> members);
    // Group files of at most 32 MiB: the upload runs whole under the lock
    // before the record is queued; the download checks length and SHA-256
    // and takes no lock. reactInGroup toggles one scalar of the user's own
    // reaction on a record (none: clears it); its refusals are
    // ClassicReactionRefusal.
    static constexpr std::int64_t mostGroupFileBytes = 33'554'432;
    asio::awaitable<ClassicGroupFeed> sendGroupFile(std::string group, Bytes data, std::string name, std::string kind);
    asio::awaitable<Bytes> groupFileBytes(std::string group, std::string id);
    asio::awaitable<void> reactInGroup(std::string group, std::string id, std::optional<std::uint32_t> toggle);
    // Roster edits. inviteToGroup answers a notice for the leader when the
    // invitee's key was not sent; refusals are ClassicGroupRefusal or
    // GroupEditRefusal with their ready text. groupMembers takes no lock.
    asio::awaitable<std::optional<std::string>> inviteToGroup(std::string group, std::string login);
    asio::awaitable<void> removeFromGroup(std::string group, std::string login);
    asio::awaitable<void> setGroupRole(std::string group, std::string login, bool admin);
    asio::awaitable<void> renameGroup(std::string group, std::string title);
    // Leaving and deleting end the group on this device once the server
    // took the request (or no longer knows the group).
    asio::awaitable<void> leaveGroup(std::string group);
    asio::awaitable<void> deleteGroup(std::string group);
    asio::awaitable<ClassicGroupMembers> groupMembers(std::string group);

private:
    struct Blocked {
        std::optional<std::string> peer;
        std::string message;
    };
    struct Opened {
        OpenedLetter letter;
        std::shared_ptr<VaultBorrow> permit;
    };
    enum class HeldStep { done, skipped, stop };
    // One piece of background channel work.
    struct ChannelJob {
        enum class Kind { post, sync, gone };
        Kind kind = Kind::sync;
        std::string name;  // post
        std::int64_t seq = 0;
        Bytes blob;
        bool owed = false;  // the sync that stands for jobs dropped past the bound
    };
    // The last post to a channel that could not reach the server.
    struct ChannelUnsent {
        std::string text;
        Bytes id;
        Bytes blob;
    };
    using ChannelEdit = std::function<Bytes(ByteView vault)>;
    // A sealed action letter and the borrow it was sealed under.
    struct ActionLetter {
        Bytes id;
        Bytes sealed;
        std::shared_ptr<VaultBorrow> permit;
    };

    ClassicMailbox(asio::any_io_executor executor, std::shared_ptr<ClassicMailboxAccount> account,
                   ClassicSession session, ClassicMailboxSettings settings);

    template <class Body>
    auto onStrandDo(Body body) {
        return qel::onStrand(strand_, std::move(body));
    }

    // Everything below runs on strand_.

    // Life (ClassicMailbox.cpp).
    void startHere();
    void stopHere();
    void ended();
    // The mailbox lock, held until the hold is released or destroyed.
    asio::awaitable<FifoHold> enter();
    asio::awaitable<void> current();
    void wake();
    void retry(std::int64_t at);
    void retryReady();
    // Whether the held pass keeps the letter back: one of a sender with
    // held letters (or behind one kept back), or any letter until the held
    // letters are listed. Waits while what is kept back is at its bounds.
    asio::awaitable<bool> deferLetter(ServerEvent& event);
    // Hands on, in order, the letters kept back of senders with no held letters.
    asio::awaitable<void> handOnUnheld();
    asio::awaitable<void> endHeldPass();

    // Letters whose sender must be looked up first (Receiving/LetterLookups.cpp).
    // Whether the letter was set aside, to be received by the lookup lane
    // once its sender's keys are fetched and pinned; otherwise the caller
    // receives it. A group's own letter is set aside while any direct letter
    // is, behind them all. Waits while the letters set aside hold maxAsideBytes.
    asio::awaitable<bool> setAside(ServerEvent& event);
    // When the cached bundle was fetched that lets a letter of the login go
    // without a request (its keys cached, fresh and pinned in the vault);
    // none when it needs a lookup.
    asio::awaitable<std::optional<std::int64_t>> needsNoLookup(const std::string& login);
    // Whether the login's check still stands: a bundle fetched when it was
    // checked would still serve.
    bool checkStands(const std::string& login) const;
    // Forgets what the lane found of the login: its next letter is checked
    // again. For the user's own say about their key.
    void forgetLookup(const std::string& login);
    static asio::awaitable<void> lookupLoop(std::weak_ptr<ClassicMailbox> weak);
    // Waits until the lane may send: the channel's event buffer is below its
    // bounds and the sender is not flushing, or the reader waits for the
    // lane; false once the mailbox ended.
    asio::awaitable<bool> laneRoom();
    // The same wait for the held pass's own "keys_get".
    asio::awaitable<bool> heldRoom();
    void wakeLane();
    // Fetches the keys of each login outside the lock, pins those not yet
    // pinned in one change of the vault under the lock, and receives the
    // letters set aside for them in order.
    asio::awaitable<void> lookUp(std::vector<std::string> logins);
    asio::awaitable<void> receiveAside(const std::string& login);
    static asio::awaitable<void> readLoop(std::weak_ptr<ClassicMailbox> weak);
    static asio::awaitable<void> sendLoop(std::weak_ptr<ClassicMailbox> weak);
    static asio::awaitable<void> tickLoop(std::weak_ptr<ClassicMailbox> weak);
    asio::awaitable<bool> nextWake();
    std::int64_t nowMS() const;
    // The vault's contact record of a login (the user's own vault).
    asio::awaitable<TrustRules::Contact> vaultContact(const std::string& login);
    // Runs a body over the vault and its borrow and hands back its result.
    template <class Result, class Body>
    asio::awaitable<Result> overVault(Body body);
    // Changes the vault; while it runs, reads through overVault wait for it
    // instead of failing as locked.
    asio::awaitable<void> changeVault(ClassicMailboxAccount::VaultChange change);

    // Sending (Sending/).
    asio::awaitable<Bytes> sendHere(std::string text, std::string peer, std::optional<UUID> draftRevision,
                                    std::optional<Bytes> replyTo);
    asio::awaitable<std::optional<std::string>> replyFieldHere(const std::optional<Bytes>& id,
                                                               const std::string& peer);
    asio::awaitable<void> flush();
    // Both run under the flush's hold; a file message lets it go while it
    // uploads and takes it again.
    asio::awaitable<void> flushRows(FifoHold& locked);
    asio::awaitable<void> sendQueued(const Bytes& id, const std::string& peer, FifoHold& locked);
    // Settles a failed row; rethrows when the flush must end.
    asio::awaitable<void> disposeFailure(const Bytes& id, const std::optional<std::string>& peer,
                                         std::exception_ptr error);
    std::optional<std::string> queueProblemHere(const std::optional<std::string>& peer) const;
    // The attachment upload of a queued draft (Files/).
    asio::awaitable<void> uploadIfNeeded(const OutgoingDraft& draft, const std::optional<VerifiedBundle>& recipient);
    asio::awaitable<bool> peerNamesHere(const std::string& login, const std::string& name);
    asio::awaitable<void> befriend(const std::string& peer, const Bytes& letter);
    asio::awaitable<void> addContactLocked(const std::string& login, bool fresh);
    asio::awaitable<ClassicDeveloperState> developerStateNow();
    asio::awaitable<void> checkDeveloperKeys();

    // Contact keys (Keys/).
    // `priority` is that of its "keys_get" on the channel.
    asio::awaitable<VerifiedBundle> resolveHere(const std::string& login, bool fresh,
                                                ChannelPriority priority = ChannelPriority::service);
    asio::awaitable<void> pinHere(const std::string& login, const VerifiedBundle& bundle, bool confirmed);

    // Receiving (Receiving/Pipeline*.cpp, Receiving/DirectLetters*.cpp).
    asio::awaitable<void> receiveHere(ServerEvent event);
    asio::awaitable<void> receiveLetter(const ServerEvent& event);
    // Owes the server the "ack" of a letter; the acks go out one at a
    // time, in order, by ackLoop, while the channel's event buffer is
    // below its bounds.
    asio::awaitable<void> acknowledge(std::int64_t sequence);
    static asio::awaitable<void> ackLoop(std::weak_ptr<ClassicMailbox> weak);
    // Starts ackLoop when acks are owed, none is on the way and the event
    // buffer is below its bounds; the reader calls it after each event.
    void startAcks();
    bool ackLaneOpen() const;
    // Waits while maxOwedAcks acks are owed and one is on the way; false
    // once the mailbox ended.
    asio::awaitable<bool> ackRoom();
    void ackRoomMade();
    asio::awaitable<std::optional<ClassicDisposition>> process(const ServerEvent& event,
                                                               std::optional<ClassicReplaySource> replay);
    asio::awaitable<void> offerConsent(const std::optional<std::string>& peer);
    asio::awaitable<ClassicDisposition> direct(std::int64_t seq, const std::string& peer, const Bytes& body,
                                               const ServerEvent& event, std::optional<ClassicReplaySource> replay);
    asio::awaitable<Opened> openDirect(const std::string& peer, const VerifiedBundle& bundle, const Bytes& body,
                                       bool pinned);
    asio::awaitable<ClassicDisposition> take(const OpenedLetter& letter, std::int64_t seq, const std::string& peer,
                                             const VerifiedBundle& bundle, const std::shared_ptr<VaultBorrow>& permit,
                                             const ServerEvent& event, std::optional<ClassicReplaySource> replay,
                                             bool& kept);
    asio::awaitable<ClassicDisposition> keysRefused(std::int64_t seq, const std::string& peer, const Bytes& body,
                                                    std::exception_ptr cause);
    asio::awaitable<ClassicDisposition> changedKeys(std::int64_t seq, const std::string& peer, const Bytes& body);
    asio::awaitable<ClassicDisposition> waitOrDrop(std::int64_t seq, const std::string& peer,
                                                   const OpenedLetter& letter, const std::string& key);
    asio::awaitable<bool> aboutTombstone(const OpenedLetter& letter, const std::string& peer);

    // Message actions (Actions/).
    // Under a vault borrow: checks the peer's pinned key against `bundle`,
    // runs `admit` on the vault, pads `payload` with the own login, runs
    // `check` on the padded bytes and seals them at `t`.
    asio::awaitable<ActionLetter> sealAction(const std::string& peer, const VerifiedBundle& bundle,
                                             const Bytes& payload, std::uint64_t t,
                                             std::function<void(ByteView vault)> admit,
                                             std::function<void(ByteView padded)> check);
    // Sends a sealed action letter with "send"; the channel's errors pass through.
    asio::awaitable<void> sendAction(const std::string& peer, const ActionLetter& letter);
    // The journal note after a local revision, deletion or reaction change.
    asio::awaitable<void> updateWipeNote();
    asio::awaitable<void> reactLocked(const Bytes& id, const std::string& peer, std::optional<std::uint32_t> toggle);
    asio::awaitable<void> receiveReaction(const OpenedLetter& letter, const std::string& peer,
                                          const std::string& fingerprint, std::int64_t now);
    asio::awaitable<void> editLocked(const Bytes& id, const std::string& peer, const std::string& text);
    asio::awaitable<std::optional<std::string>> refusal(const StoredMessage& record, const std::string& peer);
    asio::awaitable<void> receiveEdit(const OpenedLetter& letter, const std::string& peer,
                                      const std::string& fingerprint, std::optional<std::int64_t> serverAt,
                                      std::int64_t now);

    // Deletion (Actions/Delete/).
    asio::awaitable<std::optional<std::string>> deleteGate(const std::string& peer, bool keyMatters);
    asio::awaitable<void> sendDeletionLetter(const std::string& peer, const Bytes& payload, std::string_view offline,
                                             std::string_view failed);
    // The borrow under which a trusted sender's letter may change the store; none for another sender.
    asio::awaitable<std::shared_ptr<VaultBorrow>> authorizedSender(const std::string& peer,
                                                                   const std::string& fingerprint);
    asio::awaitable<std::optional<std::string>> deletionRefusal(const Bytes& id, const std::string& peer,
                                                                bool everyone);
    asio::awaitable<void> deleteLocked(const Bytes& id, const std::string& peer, bool everyone);
    // Whether the store may still be used for this session: the caller is
    // not cancelled (else the cancellation error) and the account's session
    // is still this mailbox's (else disconnected). Unlike current() it lets
    // a stopped mailbox through while the account stays signed in with it.
    asio::awaitable<void> storeOpen();
    asio::awaitable<void> receiveDelete(const OpenedLetter& letter, const std::string& peer,
                                        const std::string& fingerprint);

    // Delete consent (Actions/Delete/ClassicMailboxConsent.cpp). The caller
    // holds the lock for the three below.
    asio::awaitable<void> switchDeleteConsentOn(const std::string& peer, bool clearingFirst);
    asio::awaitable<bool> tellDeleteConsent(const std::string& peer);
    // The owed pass itself, in the caller's coroutine (the replay at start).
    asio::awaitable<void> tellOwedHere();
    asio::awaitable<void> sendConsentLetter(const std::string& peer, bool on);
    // True when the letter completed the pair and the user's consent is to be
    // sent back (offerConsent, after the letter's acknowledgement).
    asio::awaitable<bool> receiveDeleteConsent(const OpenedLetter& letter, const std::string& peer,
                                               const std::string& fingerprint, std::optional<std::int64_t> serverAt,
                                               std::int64_t now);

    // Kept frames and held letters (Receiving/PipelineReplay.cpp).
    asio::awaitable<void> replayKeptFrames();
    asio::awaitable<void> replayPages();
    asio::awaitable<void> replayKept(const ClassicInboxFrame& frame, std::set<std::string>& waiting);
    // Replays the kept frames again once what kept them is gone (a room
    // closed, a call ended, a key confirmed), in this connection rather than
    // at the next start. Calls that come while a pass runs add one more pass.
    void retakeKept();
    static asio::awaitable<void> retakeLoop(std::weak_ptr<ClassicMailbox> weak, std::uint64_t generation);
    asio::awaitable<void> releaseHeld();
    asio::awaitable<void> releaseHeldLocked(const std::string& login);
    // `fetched` holds the bundles the held pass fetched outside the lock.
    asio::awaitable<HeldStep> takeHeld(const ClassicHeldFrame& frame, std::map<std::string, bool>& ready,
                                       const std::map<std::string, std::optional<VerifiedBundle>>* fetched = nullptr);
    asio::awaitable<bool> settleKey(const std::string& login, const std::optional<VerifiedBundle>* fetched = nullptr);
    asio::awaitable<bool> taskCancelled();

    // Channels (Channels/ClassicMailboxChannels*.cpp).
    // The work slot: one channel operation at a time, first come first served.
    asio::awaitable<FifoHold> beginChannelWork();
    // One page of up to 100 posts before `before` (0: the newest), in
    // requests of 50; trouble is a `wait` or `failed` page, never a throw.
    asio::awaitable<ChannelHistoryPage> channelHistory(std::string name, std::int64_t before);
    asio::awaitable<GroupServerKeys> channelKeys(std::string login);
    ChannelSource channelSource(const std::string& name);
    asio::awaitable<std::optional<Reply>> channelAsk(ChannelRequest request, std::int64_t limit,
                                                     std::map<std::string, std::string_view> refusals,
                                                     std::set<std::string> passing, std::string_view fallback);
    asio::awaitable<void> saveChannel(ChannelEdit edit);
    ClassicChannelFeed keepFeed(const std::string& name, const ChannelPass& pass);
    // The caller holds the work slot for the three below.
    asio::awaitable<void> channelArrivedLocked(std::string name, std::int64_t seq, Bytes blob);
    asio::awaitable<std::pair<ClassicChannelFeed, ChannelPass::End>> catchUpChannel(const std::string& name,
                                                                                   const GroupJSON& saved);
    asio::awaitable<bool> channelMayWriteLocked(const std::string& name);
    asio::awaitable<std::optional<GroupJSON>> channelEntry(const std::string& name);
    std::uint64_t channelNow() const;
    asio::awaitable<ClassicChannelInfo> lookupChannelHere(const std::string& name);
    asio::awaitable<ClassicChannelFeed> subscribeChannelLocked(const std::string& name);
    asio::awaitable<void> unsubscribeChannelLocked(const std::string& name);
    asio::awaitable<ClassicChannelFeed> channelFeedLocked(const std::string& name);
    asio::awaitable<ClassicChannelFeed> postToChannelLocked(const std::string& name, const std::string& text);
    // The background side (Channels/ClassicMailboxChannelJobs.cpp).
    void enqueueChannel(ChannelJob job);
    asio::awaitable<void> drainChannels(std::uint64_t generation);
    void syncChannelsHere();
    asio::awaitable<void> syncChannelsLocked();
    asio::awaitable<void> removeGoneChannelsLocked();
    void channelPostEvent(const ServerEvent& event);
    // A channel system letter; the failure of its vault read passes on.
    asio::awaitable<ClassicDisposition> channelEvent(std::int64_t seq, const ChannelEvent& event);

    // Calls (Calls/ClassicMailboxVoice*.cpp).
    using VoiceCall = std::shared_ptr<ClassicVoiceCall>;
    struct VoiceTicket {
        std::string pair;
        PlainString secret;  // wiped when released
    };
    void receiveVoice(const ServerEvent& event);
    void stopVoice();
    std::optional<ClassicVoiceSnapshot> voiceSnapshotHere() const;
    void publishVoice();
    void registerVoiceListener(const std::shared_ptr<ClassicVoiceUpdates>& stream);
    // The call is the current one, not ending, and holds the voice scope.
    bool voiceHeld(const VoiceCall& call) const;
    asio::awaitable<void> checkVoice(VoiceCall call);
    asio::awaitable<void> dialVoiceHere(std::string peer, bool microphone);
    void launchVoice(const VoiceCall& call, std::optional<VoiceTicket> ticket);
    asio::awaitable<void> replyVoice(std::string pair, std::string state, UUID id);
    asio::awaitable<Reply> voiceRequest(std::string op, CanonicalValue::Object fields, UUID id);
    // The same from what it needs of the mailbox, so that a task waiting on
    // it does not keep the mailbox.
    static asio::awaitable<Reply> voiceRequestWith(std::shared_ptr<ClassicMailboxAccount> account, ClassicSession session,
                                                   std::string op, CanonicalValue::Object fields, UUID id);
    asio::awaitable<VerifiedBundle> keysForVoice(VoiceCall call);
    asio::awaitable<void> runVoice(UUID id, std::optional<VoiceTicket> ticket);
    asio::awaitable<void> runVoiceSteps(VoiceCall call, std::optional<VoiceTicket> ticket, bool& readySent);
    asio::awaitable<void> failVoice(VoiceCall call, std::exception_ptr error, bool readySent);
    std::string voiceFailureMessage(const std::exception_ptr& error, ClassicVoicePhase phase) const;
    void armVoice(const VoiceCall& call, std::uint64_t seconds, std::string message);
    // Voids the armed deadline: one that already woke finds a new generation
    // and does nothing.
    void disarmVoice(const VoiceCall& call);
    asio::awaitable<void> voiceTimer(UUID id, UUID generation, std::string message);
    void finishVoice(const VoiceCall& call, std::optional<std::string> message);
    asio::awaitable<void> voiceSend(VoiceCall call, std::string type, CanonicalValue::Object fields);
    asio::awaitable<void> voiceNegotiation(VoiceCall call, std::string type);
    asio::awaitable<void> voiceFrame(VoiceCall call, Bytes data);
    asio::awaitable<void> endVoiceFrame(VoiceCall call, std::string type, std::string reason, std::string message);
    asio::awaitable<void> answerVoiceHere(UUID id, bool microphone);
    asio::awaitable<void> activateVoice(VoiceCall call);
    std::shared_ptr<ClassicVoiceMedia> deriveMedia(const VoiceCall& call);
    asio::awaitable<void> voicePathChanged(UUID id);
    void receivedUDPAudio(UUID id, bool muted);
    asio::awaitable<void> sendVoicePacket(UUID id, Bytes packet);
    asio::awaitable<void> audioFailed(UUID id);
    asio::awaitable<void> actualVoiceSpeaker(UUID id);
    asio::awaitable<void> muteVoiceHere(UUID id, bool muted);
    asio::awaitable<void> speakerVoiceHere(UUID id, bool enabled);
    asio::awaitable<void> endVoiceHere(UUID id);
    // The current call of this id when it is not ending and holds the scope.
    VoiceCall heldVoice(const UUID& id) const;

    // Group state (Groups/Membership/ClassicMailboxGroupState.cpp). Every
    // group request goes through groupRequest: a mailbox that cannot reach
    // the server throws ClassicGroupRefusal with the no-connection text, a
    // refusal GroupServerRefused with its code. The group part of the vault
    // is written only by saveGroupsLocked, whose change may run twice (a dry
    // run on the vault as read, then on the vault as it is then).
    asio::awaitable<Reply> groupRequest(std::string op, CanonicalValue::Object fields, std::optional<Bytes> body,
                                        std::int64_t limit, std::shared_ptr<VaultBorrow> permit,
                                        ChannelPriority priority);
    asio::awaitable<void> saveGroupsLocked(ClassicMailboxAccount::VaultChange change);
    asio::awaitable<GroupJSON> groupVault();
    std::shared_ptr<GroupStore> groupStore();
    asio::awaitable<GroupInfoAnswer> groupInfo(std::string group);
    asio::awaitable<std::optional<GroupPlace>> groupPlace(std::string group, std::string login);
    asio::awaitable<GroupServerKeys> groupKeys(std::string login);

    // Group membership (Groups/Membership/). The record queue sends the
    // user's own group records and the quiet service letters; the receiving
    // side decides what every group letter, key letter and invitation
    // becomes; the member operations list, open, join, decline and post.
    // The `Locked` steps expect the caller to hold the mailbox lock.
public:
    // The pending invitations, in vault order; the vault's errors pass on.
    asio::awaitable<std::vector<ClassicGroupInvitation>> groupInvitations();
    // One row per group with a chat file or a member seat, newest first.
    asio::awaitable<std::vector<ClassicGroupSummary>> groupList();
    // Opens a group: asks for a group work pass, clears the unread count
    // and answers the feed.
    asio::awaitable<ClassicGroupFeed> groupFeed(std::string group);
    asio::awaitable<ClassicGroupFeed> groupFeedNow(std::string group);
    // Refusals are ClassicGroupRefusal with their ready texts.
    asio::awaitable<void> joinGroup(ClassicGroupInvitation invitation);
    asio::awaitable<void> declineGroup(ClassicGroupInvitation invitation);
    asio::awaitable<ClassicGroupFeed> postToGroup(std::string group, std::string text);
    // The rules the list and the feed share; pure.
    static std::string groupTitle(const GroupJSON* seat, const GroupChatFile* file);
    static std::optional<std::string> groupEnded(const GroupJSON* seat, const GroupChatFile* file);
    static std::string groupLine(const ClassicGroupRecord& record);

private:
    // The record queue (Groups/Membership/ClassicMailboxGroupQueue.cpp).
    // Never throw; the outcome is the record's state in its chat file.
    asio::awaitable<void> sendGroupLetterLocked(std::string group, std::string id);
    asio::awaitable<void> postQuietLocked(std::string group, GroupJSON payload);
    // Replaces the stored record of the same id; false when nothing was
    // written (no store, no such record, or the write failed).
    bool keepGroupRecord(const std::string& group, const ClassicGroupRecord& record);

    // Meta letters (Groups/Membership/ClassicMailboxGroupMeta.cpp).
    asio::awaitable<void> groupMeta(std::string group, std::string sender, const GroupJSON& payload,
                                    const GroupLetterOpened& opened, const GroupJSON& seat,
                                    const GroupRosterState& state);
    asio::awaitable<void> takeGroupRoster(std::string group, const GroupJSON& payload, std::string by,
                                          std::string fp);
    void receiveGroupReaction(const std::string& group, const std::string& sender, const GroupLetterOpened& opened);
    asio::awaitable<void> answerAskLocked(std::string group, const GroupJSON& ask, std::string messageID);

    // Receiving group letters (Groups/Membership/ClassicMailboxGroupLetters.cpp).
    struct GroupOffer {
        std::uint32_t epoch = 0;
        std::string sender;
    };
    // The receive pipeline's step for a server letter of the group kind.
    asio::awaitable<ClassicDisposition> groupLetterArrived(const ClassicEnvelope::Group& letter);
    asio::awaitable<GroupLetterStep> groupLetterReceived(std::string group, std::optional<std::string> sender,
                                                         Bytes body);
    asio::awaitable<GroupLetterStep> groupLetter(std::string group, std::optional<std::string> sender, Bytes body);
    asio::awaitable<GroupLetterOutcome> groupRules(std::string group, std::string sender, const Bytes& body,
                                                   const GroupJSON& seat, std::uint64_t nowMS);
    asio::awaitable<GroupLetterStep> groupOutcome(const std::string& group, const std::string& sender,
                                                  GroupLetterOutcome outcome, const GroupJSON& seat,
                                                  const GroupRosterState& state, std::optional<GroupOffer> offer);
    asio::awaitable<void> confirmOffer(std::string group, std::optional<GroupOffer> offer);
    void keepGroupLetter(const std::string& group, const std::string& title, const GroupShownRecord& shown);

    // Server group events and the end of a group (Groups/Membership/ClassicMailboxGroupEvents.cpp).
    asio::awaitable<ClassicDisposition> groupEventArrived(std::int64_t seq, const GroupEventLetter& letter);
    asio::awaitable<void> groupEventReceived(GroupEventLetter event, std::int64_t sequence);
    asio::awaitable<void> groupGone(std::string group, GroupJSON seat, std::string text, std::int64_t sequence);

    // Group keys and invitations (Groups/Membership/ClassicMailboxGroupSecrets.cpp).
    asio::awaitable<bool> receiveGroupSecret(PlainBytes payload, std::string sender, std::string fingerprint);
    asio::awaitable<bool> groupInvited(std::string group, std::int64_t epoch, PlainString secret,
                                       const GroupJSON* title, const GroupJSON& roster, std::string sender,
                                       std::string fingerprint);
    asio::awaitable<void> pinGroupSender(std::string login, VerifiedBundle bundle);
    asio::awaitable<bool> takeGroupSecretLocked(std::shared_ptr<const GroupSecretLetter> letter,
                                                GroupSecretPath::Parties parties);

    // Member operations (Groups/Membership/ClassicMailboxGroupMembers.cpp).
    asio::awaitable<std::vector<ClassicGroupInvitation>> groupInvitationsHere();
    asio::awaitable<std::vector<ClassicGroupSummary>> groupListHere();
    asio::awaitable<ClassicGroupFeed> groupFeedHere(const std::string& group);
    asio::awaitable<ClassicGroupFeed> groupFeedNowHere(const std::string& group);
    void markGroupRead(const std::string& group);
    asio::awaitable<void> joinGroupLocked(const ClassicGroupInvitation& invitation);
    asio::awaitable<void> declineGroupLocked(const ClassicGroupInvitation& invitation);
    asio::awaitable<void> declineAtServer(std::string group);
    asio::awaitable<ClassicGroupFeed> postToGroupLocked(const std::string& group, const std::string& text);
    std::optional<std::int64_t> groupSize(const std::string& group, const GroupJSON* seat) const;

    // The group work (Groups/Membership/ClassicMailboxGroupWork.cpp).
    void requestGroupAsk(const std::string& group);
    // The work holds the mailbox strongly in `self` while it works on an
    // item and only weakly while it waits for the lock; `self` is empty
    // once the mailbox went away, and the work then ends at once.
    asio::awaitable<void> runGroupWork(std::shared_ptr<ClassicMailbox>& self);
    asio::awaitable<void> replayParkedGroups(std::shared_ptr<ClassicMailbox>& self);
    asio::awaitable<void> flushGroupLetters(std::shared_ptr<ClassicMailbox>& self);
    asio::awaitable<void> replayParked(const GroupParkedLetter& letter, const std::shared_ptr<GroupStore>& files);
    asio::awaitable<void> askGroupRoster(std::shared_ptr<ClassicMailbox>& self, std::string group);
    static asio::awaitable<std::optional<FifoHold>> enterWeakly(std::shared_ptr<ClassicMailbox>& self);
    bool groupWorkGoesOn();

    // Groups: the letters sealed in this session, the roster asks queued
    // for the next pass and when each group was last asked, the asks
    // already answered (oldest first) and when each group was last answered.
    GroupSealLedger groupLedger_;
    std::set<std::string> groupAskQueue_;
    std::map<std::string, std::int64_t> groupAsked_;
    std::deque<std::string> groupAsksSeen_;
    std::map<std::string, std::int64_t> groupAnswered_;

    // Leading (Groups/Leading/). groupAsk sends one group request and turns
    // a refusal into ClassicGroupRefusal with the text for its code (codes
    // in `passing` answer none). Key letters go to one member at a time,
    // sealed to its fresh bundle, which must carry the expected fingerprint
    // (else GroupKeyRefused); a batch never throws, records withheld members
    // in the seat and leaves the notice. The Locked steps run under the lock.
    asio::awaitable<std::optional<Reply>> groupAsk(std::string op, CanonicalValue::Object fields,
                                                   std::optional<Bytes> body, std::map<std::string, std::string> texts,
                                                   std::set<std::string> passing);
    asio::awaitable<void> sendGroupLetterTo(std::string login, GroupJSON payload, std::string expect);
    asio::awaitable<std::vector<std::string>> sendGroupLettersLocked(std::string group,
                                                                     std::vector<GroupKeyTarget> to,
                                                                     GroupJSON payload);
    asio::awaitable<std::optional<GroupPin>> groupPin(std::string login);
    asio::awaitable<GroupSeatFingerprint> groupSeatFingerprint(std::optional<GroupJSON> seat, std::string login);
    asio::awaitable<void> withholdLocked(std::string group, std::vector<GroupWithheld> withheld);
    // Changes one group's seat through saveGroupsLocked; no seat or no
    // change writes nothing.
    asio::awaitable<void> editGroupSeatLocked(std::string group, GroupVault::SeatChange change);
    // Creating a group and issuing roster versions.
    asio::awaitable<std::string> createGroupLocked(std::string title, std::vector<std::string> members);
    asio::awaitable<void> checkEditLocked(std::string group, std::vector<GroupKeyTarget> add,
                                          std::vector<std::string> drop, GroupEditing::Roles role, bool touch);
    asio::awaitable<GroupRosterSnapshot> issueLocked(std::string group, GroupRosterChange change);
    asio::awaitable<void> refreshedLocked(std::string group, std::string title, GroupRosterSnapshot snapshot,
                                          std::set<std::string> skip);
    asio::awaitable<GroupJSON> memberSeat(std::string group);
    asio::awaitable<GroupServerInfo> groupInfoOrRefusal(std::string group);
    static std::optional<GroupEditPlan> editPlan(const GroupRosterState& state, const std::vector<GroupKeyTarget>& add,
                                                 const std::vector<std::string>& drop,
                                                 const GroupEditing::Roles& role, bool touch) {
        return GroupLeading::editPlan(state, add, drop, role, touch);
    }
    static PlainString groupSecret() { return GroupLeading::secret(); }
    // Key renewal (Groups/Leading/ClassicMailboxGroupRenewal.cpp): marking a
    // leader's seat, the pass the group work runs (one group at a time under
    // the lock; arms the renewal timer while work is pending), the timer's
    // wake, one renewal (true once the mark is settled) and its put-off.
    static constexpr std::int64_t renewTimerMS = 6000;
    asio::awaitable<void> markRenewalLocked(std::string group, std::optional<std::int64_t> epoch);
    asio::awaitable<void> renewGroups(std::shared_ptr<ClassicMailbox>& self);
    void renewTimerFired();
    asio::awaitable<bool> rekeyLocked(std::string group, std::int64_t mark);
    asio::awaitable<bool> putOffLocked(std::string group, std::int64_t wait);
    // Group files and reactions (Groups/Leading/ClassicMailboxGroupFiles.cpp).
    // A padded payload sealed under the current epoch and posted with the
    // borrow it was sealed under; blob requests with their refusal texts.
    asio::awaitable<void> postGroupPayloadLocked(std::string group, Bytes payload, Bytes messageID,
                                                 std::uint64_t timeMS);
    asio::awaitable<Reply> groupFileAsk(std::string op, CanonicalValue::Object fields,
                                        std::shared_ptr<VaultBorrow> permit, std::optional<Bytes> body,
                                        std::int64_t limit);
    asio::awaitable<ClassicGroupFeed> sendGroupFileLocked(const std::string& group, const Bytes& data,
                                                          const std::string& name, const std::string& kind);
    asio::awaitable<void> reactInGroupLocked(const std::string& group, const std::string& id,
                                             std::optional<std::uint32_t> toggle);
    // The busy check, the lock and the liveness check around one operation
    // that changes the user's groups (Groups/Membership/ClassicGroupEditFrame.h).
    template <class Result, class Body>
    asio::awaitable<Result> groupEditHere(Body body);
    // Roster edits (Groups/Leading/ClassicMailboxGroupEdits.cpp).
    asio::awaitable<std::optional<std::string>> inviteLocked(std::string group, std::string login);
    asio::awaitable<void> removeLocked(std::string group, std::string login);
    asio::awaitable<void> roleLocked(std::string group, std::string login, std::string role);
    asio::awaitable<void> renameLocked(std::string group, std::string title);
    asio::awaitable<void> endGroupLocked(std::string group, std::string op, std::string forbidden, std::string note);

    // Asks for a group work pass (Groups/Membership/ClassicMailboxGroupWork.cpp).
    void scheduleGroupWork();
    // Shared canvas (Canvas/Mailbox/): the receive path's look at every
    // opened direct letter (true: a canvas letter, consumed), the chat's
    // invitation book, its write, the trust gate, one canvas letter, and the
    // live room's end when its invitation closed.
    asio::awaitable<bool> observeCanvas(const OpenedLetter& letter, const std::string& peer,
                                        const std::string& fingerprint, const std::shared_ptr<VaultBorrow>& permit);
    asio::awaitable<CanvasInviteBook> canvasBook(const std::string& peer, const std::string& fingerprint);
    asio::awaitable<bool> saveCanvas(const CanvasInviteBook& book, const std::string& peer,
                                     const std::shared_ptr<VaultBorrow>& permit, std::optional<std::string> newSID,
                                     std::optional<std::string> note);
    asio::awaitable<std::shared_ptr<VaultBorrow>> canvasTrust(const std::string& peer, const std::string& fingerprint);
    asio::awaitable<void> sendCanvas(StrictJSONObject payload, const VerifiedBundle& to);
    asio::awaitable<void> checkCanvasRoom(const CanvasInviteBook& book, const std::string& sid);
    std::shared_ptr<ClassicCanvasRoom> canvasHere(const std::string& peer) const;
    asio::awaitable<std::optional<std::string>> canvasFingerprint(const std::string& peer);
    asio::awaitable<std::optional<ClassicCanvasInvitation>> canvasInvitationHere(const std::string& peer);
    asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> openCanvasLocked(const std::string& peer,
                                                                         const std::optional<std::string>& invitation);
    asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> startCanvasRoom(const std::string& peer,
                                                                        const std::string& fingerprint,
                                                                        const CanvasInviteBook::Row& row,
                                                                        const VerifiedBundle& bundle,
                                                                        const std::shared_ptr<VaultBorrow>& permit);
    asio::awaitable<void> closeCanvasLocked(const std::string& peer, const std::string& sid, bool decline);

    const asio::any_io_executor executor_;
    asio::strand<asio::any_io_executor> strand_;
    const std::shared_ptr<ClassicMailboxAccount> account_;
    const ClassicSession session_;
    const std::shared_ptr<ClassicMailboxClock> clock_;
    const TrustRules::ServerFamily family_;
    const TrustRules::Developer developer_;
    const std::shared_ptr<ClassicFileSystem> fileSystem_;
    const std::filesystem::path fileFolder_;
    const std::shared_ptr<ClassicRecordWrites> recordWrites_;
    // Draft staging over the session's store and call slot; it needs no strand.
    const ClassicDraftEdits drafts_;

    // Touched only on strand_.
    BackgroundTask reader_;
    BackgroundTask sender_;
    BackgroundTask replay_;
    BackgroundTask retake_;
    BackgroundTask heldPass_;
    BackgroundTask retryTask_;
    BackgroundTask channelTicker_;
    BackgroundTask channelDrain_;
    BackgroundTask groupWork_;
    BackgroundTask groupRenewTimer_;
    BackgroundTask acker_;

    // The sender's wake stream: at most one pending wake.
    bool wakeOpen_ = false;
    bool wakePending_ = false;
    Continuation<bool> wakeWaiter_;
    std::optional<std::int64_t> retryDeadline_;

    bool active_ = false;
    bool stopped_ = false;
    // This mailbox's vault changes in flight.
    std::size_t vaultChanges_ = 0;
    bool connectionEnded_ = false;
    bool heldPassDone_ = true;
    FifoLock lock_;

    // The acks owed, oldest first; the first is the one on the channel
    // while acker_ runs. The reader waits in ackRoomWaiter_ while they
    // are many and one is on the way.
    std::deque<std::int64_t> acksOwed_;
    bool acking_ = false;
    Continuation<bool> ackRoomWaiter_;

    // The letters this connection left on the server after a temporary
    // failure, by sequence: a retake that finishes one acknowledges it.
    std::set<std::int64_t> leftOnServer_;
    // The retake pass: running, asked again meanwhile, and its generation.
    bool retaking_ = false;
    bool retakeAgain_ = false;
    std::uint64_t retakeGeneration_ = 0;

    std::deque<ServerEvent> deferredLetters_;
    std::size_t deferredBytes_ = 0;  // what deferredLetters_ holds, as the channel counts it
    std::deque<Continuation<bool>> deferredWaiters_;
    // Once the held letters are listed, only their senders' letters are kept
    // back, and those of a sender with letters still kept back (keptFor_).
    bool heldListed_ = false;
    std::set<std::string> heldSenders_;
    std::map<std::string, std::size_t> keptFor_;
    Continuation<bool> heldRoomWaiter_;  // the held pass, while it waits for room

    // The letters set aside while their senders are looked up, per sender in
    // arrival order, and what they hold. A sender stays in lookingUp_ from
    // its first letter set aside until the lane has received the last, so
    // that no later letter of theirs overtakes one set aside. Senders found
    // to need no request, and those the lane took, are in checked_ with the
    // time their check stands on (when the bundle that served was fetched,
    // or when the lane's lookup failed): their letters go the ordinary way
    // while a bundle fetched then would still serve, and through the lane
    // again once it would not.
    std::map<std::string, std::deque<ServerEvent>> aside_;
    std::size_t asideBytes_ = 0;
    std::set<std::string> lookingUp_;
    std::deque<std::string> lookupQueue_;
    std::map<std::string, std::int64_t> checked_;
    // The sender queued last: a group's own letters wait behind theirs, and
    // so behind every letter set aside before them (a key or an invitation
    // of the group among them).
    std::string lastQueued_;
    // Why the lane's lookup of a sender failed, and the key it fetched and
    // would not pin: the sender's letters, those set aside and the later ones
    // while the check stands, are received with that answer rather than
    // asking the server again.
    std::map<std::string, std::exception_ptr> lookupFailures_;
    std::map<std::string, VerifiedBundle> unpinnable_;
    BackgroundTask lookupLane_;
    Continuation<bool> laneWaiter_;   // the lane, while it waits for work or room
    Continuation<bool> asideWaiter_;  // the reader, while the set-aside is full
    bool flushing_ = false;           // while the sender flushes the outbox

    std::map<Bytes, Blocked> blocked_;
    std::optional<std::string> inboxIssue_;
    std::optional<std::string> wipeNote_;
    std::optional<std::string> retainedNoticeText_;

    // Kept for the features.
    std::map<ClassicFileKey, double> fileProgress_;
    std::optional<ClassicFileKey> activeFileDownload_;
    std::int64_t nextFileReadAt_ = 0;
    std::map<std::string, ClassicDeletionCount> deletionCounts_;
    std::shared_ptr<ClassicVoiceCall> voice_;
    std::optional<std::string> lastVoiceReport_;
    std::map<std::uint64_t, std::weak_ptr<ClassicVoiceUpdates>> voiceListeners_;
    std::uint64_t nextVoiceListener_ = 0;
    std::int64_t voiceBusyReplies_ = 0;
    ClassicVoiceNetwork voiceNetwork_;
    std::shared_ptr<ClassicVoiceClock> voiceClock_;
    std::shared_ptr<ClassicCanvasRoom> sharedCanvas_;
    ClassicCanvasNetwork canvasNetwork_;
    bool developerRefused_ = false;
    std::optional<std::string> channelNoticeText_;
    // Channels: the held feeds, the reading entries, the channels reported
    // deleted and not yet removed from the vault, the unsent posts, the work
    // slot and the background queue with its drain's generation.
    std::map<std::string, ClassicChannelFeed> channelFeeds_;
    ChannelMemory channelMemory_;
    std::set<std::string> channelGone_;
    std::map<std::string, ChannelUnsent> channelUnsent_;
    FifoLock channelSlot_;
    std::deque<ChannelJob> channelInbox_;
    std::uint64_t channelDrainGeneration_ = 0;
    std::optional<std::string> groupNoticeText_;
    bool groupWorkAgain_ = false;
    // Groups: the store once opened and its opener, the last server view of
    // each group, and each sender's verified keys with the time they came.
    std::function<std::shared_ptr<GroupStore>(const std::string&)> openGroupFiles_;
    std::shared_ptr<GroupStore> groupFiles_;
    std::map<std::string, GroupServerInfo> groupRosters_;
    struct KeyringEntry {
        GroupLetterKeys keys;
        std::int64_t at = 0;
    };
    std::map<std::string, KeyringEntry> groupKeyring_;

    friend struct ClassicMailboxProbe;
    friend struct ClassicVoiceProbe;
    friend struct ClassicChannelProbe;
    friend struct ClassicGroupProbe;
    friend struct ClassicGroupMemberProbe;
    friend struct ClassicGroupLeadProbe;
    friend struct ClassicFileTransfers;
};

template <class Result, class Body>
asio::awaitable<Result> ClassicMailbox::overVault(Body body) {
    for (;;) {
        std::optional<Result> result;
        ClassicMailboxAccount::VaultBody run = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
            result.emplace(body(vault, borrow));
        };
        bool ownChange = false;
        try {
            auto op = account_->vaultAccess(session_.id, std::move(run));
            co_await std::move(op);
        } catch (const ClassicAccountError& error) {
            // The account refuses reads while a change runs: one of this
            // mailbox's own is over in a moment.
            if (error.code() != ClassicAccountError::Code::locked || vaultChanges_ == 0) throw;
            ownChange = true;
        }
        if (ownChange) {
            asio::steady_timer pause(strand_, std::chrono::milliseconds(5));
            auto wait = pause.async_wait(asio::use_awaitable);
            co_await std::move(wait);
            continue;
        }
        if (!result) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
        co_return std::move(*result);
    }
}

}  // namespace qel
