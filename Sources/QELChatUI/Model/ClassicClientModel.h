#pragma once

// The one object through which the interface drives the live stack. It
// lives on the main thread for the life of the process, publishes what the
// root view shows (the screen, the notice line, the signed-in login and
// fingerprint, the chat list, the developer contact's state, the current
// call), holds the account session and the mailbox of the current session,
// and owns the desks the screens share.
//
// Every property is read and written on the main thread only. The model's
// tasks run their steps on the main thread and hop to the account actor or
// the mailbox actor for one call at a time; after each hop a task checks
// that the model still exists and that the revision it captured has not
// moved, and otherwise publishes nothing more and ends.
//
// For QML:
// - `screenCase` (ScreenCase) and `sessionId` (the session's UUID text while
//   signed in, empty otherwise) follow `screen`; all three change together
//   with `screenChanged`.
// - Optional texts (`notice`, `retainedNotice`) are the null QString when
//   there is none; a present text is never empty.
// - `chats` is a QVariantList with one QVariantMap per chat, in the
//   mailbox's order, with the keys "peer", "title", "fingerprint", "lastAt",
//   "unread", "keyState" ("normal", "changed" ...), "at", "kind", "text",
//   "hasQueued", "isPinned", "draft" and "lastStatus" ("queued", "sent",
//   "delivered", "failed", "received"); optional values are absent keys.
//   C++ reads the same list as `chatPreviews()`.
// - `developer` and `voice` are enums with a "none" case.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Desks/ClassicDeleteConsents.h"
#include "QELChatUI/Diagnostics/BackgroundTrialStop.h"
#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELChatUI/Mesh/ClassicMeshDeskView.h"
#include "QELChatUI/Model/ChatBackgroundTime.h"
#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Model/ClassicClientRuntime.h"
#include "QELChatUI/Model/ClassicClipboardMark.h"
#include "QELChatUI/Model/ClassicTask.h"
#include "QELChatUI/Model/ClassicTaskGroup.h"
#include "QELChatUI/Model/ClassicVoiceStream.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"
#include "QELChatUI/Speech/ClassicSpeechMailbox.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteOffLedger.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace qel {

class ClassicClientScreen;

// BackgroundTrialStop (why the tester diagnostics' background trial must
// stop) comes from its own header.

// What a cloud test stand's model is built from: the values of the
// "QELCloudR1Stand" group of the app's settings file, each absent when
// missing or unusable.
struct ClassicCloudStandSettings {
    std::optional<std::string> host;
    std::optional<int> port;
    std::optional<Bytes> ca;
    std::optional<std::string> pin;

    // Reads the group "QELCloudR1Stand" of an INI settings file:
    //   host       text
    //   port       a whole number 1…65535 written in decimal digits; any
    //              other text counts as absent
    //   ca_base64  standard Base64 (with padding) of the certificate bytes;
    //              absent when the text is not valid Base64
    //   pin        text
    // A missing group (or one with none of the keys) leaves everything absent.
    static ClassicCloudStandSettings read(QSettings& settings);
};

class ClassicClientModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one client model.")

    Q_PROPERTY(qel::ClassicClientScreen screen READ screen NOTIFY screenChanged)
    // The nearby panel's desk; none with desks that hold no mesh radio.
    Q_PROPERTY(qel::ClassicMeshDeskView* meshDesk READ meshDesk CONSTANT)
    // The tester diagnostics the application supplies for the diagnostics
    // page: an object whose `screen` names the QML of the tester screen,
    // which takes it as `desk` and this model as `client`; null leaves the
    // page empty.
    Q_PROPERTY(QObject* diagnostics READ diagnostics WRITE setDiagnostics NOTIFY diagnosticsChanged)
    Q_PROPERTY(ScreenCase screenCase READ screenCase NOTIFY screenChanged)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY screenChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString retainedNotice READ retainedNotice NOTIFY retainedNoticeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(QString login READ login NOTIFY loginChanged)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY fingerprintChanged)
    Q_PROPERTY(QVariantList chats READ chats NOTIFY chatsChanged)
    Q_PROPERTY(DeveloperState developer READ developer NOTIFY developerChanged)
    Q_PROPERTY(VoicePhase voice READ voice NOTIFY voiceChanged)
    // The voice-note session and player the screens draw (none in a model
    // whose desks are substitutes).
    Q_PROPERTY(qel::ClassicNoteSession* noteSession READ noteSession CONSTANT)
    Q_PROPERTY(qel::ClassicNotePlayer* voicePlayer READ voicePlayer CONSTANT)
    // The dictation and read-aloud desks the screens draw (none likewise),
    // and the speech host's name for the consent texts (empty without one).
    Q_PROPERTY(qel::voice::ClassicSpeechDesk* speechDesk READ speechDesk CONSTANT)
    Q_PROPERTY(qel::voice::ClassicSpeakDesk* speakDesk READ speakDesk CONSTANT)
    Q_PROPERTY(QString speechHostName READ speechHostName CONSTANT)
    // The one photo desk, for the lost-edit notice and the photo sheet.
    Q_PROPERTY(qel::ChatPhotoDesk* photoDesk READ photoDesk CONSTANT)

public:
    // Which top-level screen the root view shows, in this order:
    // Chats       signed in; `sessionId` names the session
    // Opening     a session is being opened or a sign-out is under way
    // SignIn      the sign-in form
    // Locked      the account is locked
    // ProtectedData   the device is locked, protected data cannot be read
    // StorageRecovery protected data is readable but local storage failed
    // Reconnect   a failure that may pass; the user can retry
    enum class ScreenCase { Chats, Opening, SignIn, Locked, ProtectedData, StorageRecovery, Reconnect };
    Q_ENUM(ScreenCase)
    enum class DeveloperState { NoDeveloperState, DeveloperYes, DeveloperUnknown, DeveloperMismatch };
    Q_ENUM(DeveloperState)
    enum class VoicePhase { NoCall, CallConnecting, CallCalling, CallIncoming, CallActive, CallEnded };
    Q_ENUM(VoicePhase)

    using Screen = ClassicClientScreen;
    using Restore = std::function<asio::awaitable<bool>()>;
    using MailboxMaker = std::function<std::shared_ptr<ClassicMailbox>(const ClassicSession&)>;
    using VoiceStreams = std::function<std::shared_ptr<ClassicVoiceStream>(const std::shared_ptr<ClassicMailbox>&)>;

    // Everything the designated construction takes. `runtime`, `account`,
    // `protectedDataAvailable`, `restore` and `deleteOffs` are required;
    // every other member left empty gets this version's own:
    //   clock          SystemClientClock
    //   desks          ClassicLiveDesks on the runtime, with `speechHost`
    //   deleteConsents ClassicMailboxDeleteConsents
    //   clipboard      ClassicNoClipboardMark (the production construction
    //                  gives the system clipboard's message copy)
    //   makeMailbox    ClassicMailbox::create on the runtime with the account
    //   voiceStreams   the mailbox's voiceUpdates()
    struct Setup {
        std::shared_ptr<ClassicClientRuntime> runtime;
        std::shared_ptr<ClassicAccount> account;
        // Whether the device's protected data (keychain, protected files)
        // can be read now; called on the main thread.
        std::function<bool()> protectedDataAvailable;
        // Restores the saved device credential on `account`: true when a
        // session was installed, false when nothing is saved.
        Restore restore;
        std::shared_ptr<ClassicDeleteOffLedger> deleteOffs;
        std::shared_ptr<ClassicClientClock> clock;
        std::shared_ptr<ClassicClientDesks> desks;
        std::shared_ptr<ClassicDeleteConsents> deleteConsents;
        std::shared_ptr<ClassicClipboardMark> clipboard;
        MailboxMaker makeMailbox;
        VoiceStreams voiceStreams;
        // Where the speech host is (the app's setting); none offers no
        // dictation, transcription or reading aloud.
        std::optional<ClassicSpeechHost> speechHost;
    };

    // The designated construction: stores the given parts, starts no task
    // and opens no connection.
    explicit ClassicClientModel(Setup setup, QObject* parent = nullptr);
    // The production construction: a runtime thread, ClassicAccount with its
    // default layout, the ledger of owed switch-offs over the system
    // keychain, and a restore that awaits the account's restore().
    explicit ClassicClientModel(std::function<bool()> protectedDataAvailable, QObject* parent = nullptr);
    // The same with the speech host of the app's setting.
    ClassicClientModel(std::function<bool()> protectedDataAvailable, std::optional<ClassicSpeechHost> speechHost,
                       QObject* parent = nullptr);
    // A model whose account talks to a cloud test stand described by the
    // "QELCloudR1Stand" group of `settings` (see ClassicCloudStandSettings);
    // its files live in the application support folder's "qel-cloud-r1-qa".
    static std::unique_ptr<ClassicClientModel> cloudStand(QSettings& settings,
                                                          std::function<bool()> protectedDataAvailable);
    // The same from values already read; `root` is the account's folder.
    static std::unique_ptr<ClassicClientModel> cloudStand(const ClassicCloudStandSettings& stand,
                                                          std::filesystem::path root,
                                                          std::function<bool()> protectedDataAvailable,
                                                          std::shared_ptr<KeychainItems> items = nullptr);
    // Shuts down (see shutdown()), then releases the stored values.
    ~ClassicClientModel() override;
    // Going away: cancels every task of the model and frees them without
    // letting any run another step on the main thread (a hand-back from an
    // actor after this is dropped), ends a closing's background time, then
    // stops the mailbox and locks the account on the runtime's thread and
    // returns. Publishes nothing. The model does nothing more afterwards;
    // later calls do nothing. Runs on the main thread, never from inside
    // one of the model's own tasks (it waits for their operations on the
    // actors' strands to end).
    void shutdown();
    // Starts `body` as one of the model's own tasks, for the screens' work
    // that holds the model's mailbox or account: its steps run on the main
    // thread, and shutdown() cancels it and frees it with the others, so it
    // never outlives the runtime. The body still checks after every await
    // that what it touches exists. After shutdown() the task is finished
    // before it starts.
    std::shared_ptr<ClassicTask> spawn(ClassicTask::Body body);

    // Published state.
    Screen screen() const;
    ScreenCase screenCase() const noexcept { return screenCase_; }
    QString sessionId() const;
    QString notice() const { return notice_; }
    QString retainedNotice() const { return retainedNotice_; }
    bool busy() const noexcept { return busy_; }
    bool online() const noexcept { return online_; }
    QString login() const { return QString::fromStdString(login_); }
    QString fingerprint() const { return QString::fromStdString(fingerprint_); }
    QVariantList chats() const;
    const std::vector<StoredChatPreview>& chatPreviews() const noexcept { return chats_; }
    DeveloperState developer() const noexcept;
    std::optional<ClassicDeveloperState> developerState() const noexcept { return developer_; }
    // The process's clipboard mark; conversations copy through it when it is
    // the message clipboard.
    const std::shared_ptr<ClassicClipboardMark>& clipboardMark() const noexcept { return clipboard_; }
    VoicePhase voice() const noexcept;
    std::optional<ClassicVoiceSnapshot> voiceSnapshot() const noexcept { return voice_; }

    // What the screens reach through the model.
    const std::shared_ptr<ClassicMailbox>& mailbox() const noexcept { return mailbox_; }
    const std::shared_ptr<ClassicAccount>& account() const noexcept { return account_; }
    const std::shared_ptr<ClassicAudioUse>& audio() const noexcept { return audio_; }
    const std::shared_ptr<ClassicDeleteOffLedger>& deleteOffs() const noexcept { return deleteOffs_; }
    const std::shared_ptr<ChatPhotoDesk>& photo() const noexcept { return photo_; }
    ChatPhotoDesk* photoDesk() const noexcept { return photo_.get(); }
    const std::shared_ptr<ClassicMeshDesk>& mesh() const noexcept { return mesh_; }
    ClassicMeshDeskView* meshDesk() const noexcept { return dynamic_cast<ClassicMeshDeskView*>(mesh_.get()); }
    QObject* diagnostics() const { return diagnostics_; }
    void setDiagnostics(QObject* desk) {
        if (diagnostics_ == desk) return;
        diagnostics_ = desk;
        Q_EMIT diagnosticsChanged();
    }
    // Built on first use, each with the model's one `audio` arbiter.
    const std::shared_ptr<ClassicNoteDesk>& note();
    const std::shared_ptr<ClassicNotePlayerDesk>& notePlayer();
    ClassicNoteSession* noteSession();
    ClassicNotePlayer* voicePlayer();
    const std::shared_ptr<ClassicSpeechDesk>& speech();
    const std::shared_ptr<ClassicSpeakDesk>& speak();
    // The same two as the screens' objects; null when the desks are
    // substitutes.
    voice::ClassicSpeechDesk* speechDesk();
    voice::ClassicSpeakDesk* speakDesk();
    const std::optional<ClassicSpeechHost>& speechHost() const noexcept { return speechHost_; }
    // The speech side of a mailbox the model built: its speech operations
    // bound to the mailbox's own session, at the speech host, paced by the
    // process's one read-aloud pace. None without a speech host or for a
    // mailbox the model does not hold.
    std::shared_ptr<ClassicSpeechMailbox> speechMailbox(const std::shared_ptr<ClassicMailbox>& mailbox) const;
    QString speechHostName() const { return speechHost_ ? QString::fromStdString(speechHost_->host) : QString(); }
    // The current revision: raised by every opening and every closing.
    std::uint64_t revision() const noexcept { return revision_; }

    // Opening (all return at once; the work runs in the opening task).
    // The scene became active.
    Q_INVOKABLE void becameActive();
    // The platform reported protected data available.
    Q_INVOKABLE void protectedDataBecameAvailable();
    // Retry from the current state (the retry buttons).
    Q_INVOKABLE void reconnect();
    // Sign in with typed credentials; acts only while the sign-in form shows.
    Q_INVOKABLE void signIn(const QString& login, const QString& password);
    // Leave the manual lock and reconnect; acts only in the foreground.
    Q_INVOKABLE void unlock();

    // Closing.
    // The scene went to the background; `time` (may be null) is asked for
    // background time while the account locks.
    void enteredBackground(std::shared_ptr<ChatBackgroundTime> time);
    // The user's lock button.
    Q_INVOKABLE void lock();
    // The user confirmed sign-out; acts only in the foreground and not on
    // the opening, protected-data or storage-recovery screens.
    Q_INVOKABLE void signOut();

    // Small operations of the screens.
    Q_INVOKABLE void dismissRetainedNotice();
    // The developer chat was opened: refresh the developer contact's state.
    Q_INVOKABLE void checkDeveloper();
    // Whether a call or a shared canvas is live.
    asio::awaitable<bool> callOrCanvasLive();
    // The same for QML: calls `done(live)` when the answer is known.
    Q_INVOKABLE void callOrCanvasLive(QJSValue done);
    // The same for C++: `done(live)` on the main thread; never called when
    // the model goes first.
    void askCallOrCanvasLive(std::function<void(bool)> done);
    // Switches the deletion-for-everyone consent off for one peer now, or
    // keeps the switch-off owed (false); throws ClassicDeleteRefusal.
    asio::awaitable<bool> switchDeleteConsentOff(std::string peer);
    // The same for QML: calls `done(answer, refusal)`, the refusal text
    // empty unless refused.
    Q_INVOKABLE void switchDeleteConsentOff(const QString& peer, QJSValue done);

    // The time the voice watcher waits for a stopping audio use before it
    // shows a call, and the poll interval.
    static constexpr std::uint64_t callSettleNS = 300'000'000;
    static constexpr std::uint64_t pollNS = 2'000'000'000;
    // The repair's first retry delay and its cap, in seconds.
    static constexpr std::uint64_t firstRetrySeconds = 2;
    static constexpr std::uint64_t lastRetrySeconds = 60;

Q_SIGNALS:
    void screenChanged();
    void noticeChanged();
    void retainedNoticeChanged();
    void busyChanged();
    void onlineChanged();
    void loginChanged();
    void fingerprintChanged();
    void chatsChanged();
    // A round of reading the chats ended, whether or not they changed.
    void chatsRead();
    void developerChanged();
    void voiceChanged();
    // Tells the tester diagnostics' background trial that it must stop.
    void backgroundTrialStopped(qel::BackgroundTrialStop why);
    void diagnosticsChanged();

private:
    // The typed sign-in: the password goes to the account, which wipes it
    // once used; the text field's own copies are Qt's.
    struct Credentials {
        std::string login;
        SecretText password;
    };

    // Publishing: each setter emits only when the value changes.
    void setScreen(ScreenCase kind, std::optional<UUID> session = std::nullopt);
    void setNotice(std::optional<std::string> text);
    void setRetainedNotice(std::optional<std::string> text);
    void setBusy(bool value);
    void setOnline(bool value);
    void setLogin(std::string value);
    void setFingerprint(std::string value);
    void setChats(std::vector<StoredChatPreview> value);
    void setDeveloper(std::optional<ClassicDeveloperState> value);
    void setVoice(std::optional<ClassicVoiceSnapshot> value);

    // Opening (ClassicClientOpening.cpp).
    void beginSignIn(std::optional<Credentials> credentials, bool retryIfUnlocked);
    asio::awaitable<void> openingTask(std::uint64_t revision, std::optional<Credentials> credentials,
                                      bool retryIfUnlocked, std::shared_ptr<ClassicTask> closing,
                                      std::shared_ptr<ClassicMailbox> oldMailbox);
    asio::awaitable<void> openingFailed(std::uint64_t revision, bool typed, bool retryIfUnlocked,
                                        std::exception_ptr error);
    // Builds the mailbox of `session`, makes it the model's and brings the
    // owed deletion switch-offs into its store. When the store cannot keep
    // them the mailbox goes, the account is locked and storage (or
    // protectedDataUnavailable) is thrown. Null when the model or the
    // revision moved on meanwhile.
    asio::awaitable<std::shared_ptr<ClassicMailbox>> adoptMailbox(std::uint64_t revision, ClassicSession session);
    void repair(std::shared_ptr<ClassicMailbox> mailbox, std::uint64_t revision);
    asio::awaitable<void> repairTask(std::uint64_t revision, std::shared_ptr<ClassicMailbox> old,
                                     std::string login);
    void showRestoreFailure(const ClassicAccountError& error, bool retryIfUnlocked);
    asio::awaitable<bool> applyOwedDeleteOff(std::shared_ptr<ClassicMailbox> mailbox, std::string owner,
                                             bool started);
    // Closes the draft admission of a mailbox: its call slot, then its store.
    void closeDraftAdmission(const std::shared_ptr<ClassicMailbox>& mailbox);
    // The session record a mailbox was built from.
    std::optional<ClassicSession> sessionOf(const std::shared_ptr<ClassicMailbox>& mailbox) const;
    void resetMesh();

    // Watching and closing (ClassicClientWatching.cpp).
    void watch(std::shared_ptr<ClassicMailbox> mailbox, std::uint64_t revision);
    asio::awaitable<void> pollWatcher(std::shared_ptr<ClassicMailbox> mailbox, std::uint64_t revision);
    asio::awaitable<void> voiceWatcher(std::shared_ptr<ClassicMailbox> mailbox, std::uint64_t revision);
    void clearVoice();
    void close(std::shared_ptr<ChatBackgroundTime> time, bool logout);
    // Callbacks from QML wait here, on the main thread, for a task's answer:
    // a task freed off the main thread must not hold one.
    std::uint64_t keepCallback(QJSValue done);
    void answerCallback(std::uint64_t key, const QJSValueList& arguments);
    // True when `revision` is still the model's (the caller checks the
    // model exists first).
    bool current(std::uint64_t revision) const noexcept { return revision == revision_; }

    // Declared first: the runtime thread outlives every actor below.
    std::shared_ptr<ClassicClientRuntime> runtime_;

    // Published.
    ScreenCase screenCase_ = ScreenCase::Opening;
    std::optional<UUID> screenSession_;
    QString notice_;
    QString retainedNotice_;
    bool busy_ = false;
    bool online_ = false;
    std::string login_;
    std::string fingerprint_;
    std::vector<StoredChatPreview> chats_;
    std::optional<ClassicDeveloperState> developer_;
    std::optional<ClassicVoiceSnapshot> voice_;

    // The objects the screens reach.
    std::shared_ptr<ClassicMailbox> mailbox_;
    std::shared_ptr<ClassicAccount> account_;
    std::shared_ptr<ClassicAudioUse> audio_;
    QPointer<QObject> diagnostics_;
    std::shared_ptr<ClassicClientDesks> desks_;
    std::shared_ptr<ClassicNoteDesk> note_;
    std::shared_ptr<ClassicNotePlayerDesk> notePlayer_;
    std::shared_ptr<ClassicSpeechDesk> speech_;
    std::shared_ptr<ClassicSpeakDesk> speak_;
    std::shared_ptr<ChatPhotoDesk> photo_;
    std::shared_ptr<ClassicMeshDesk> mesh_;
    std::shared_ptr<ClassicDeleteOffLedger> deleteOffs_;

    // Private to the model.
    std::function<bool()> protectedDataAvailable_;
    Restore restore_;
    std::shared_ptr<ClassicClientClock> clock_;
    std::shared_ptr<ClassicDeleteConsents> deleteConsents_;
    std::shared_ptr<ClassicClipboardMark> clipboard_;
    MailboxMaker makeMailbox_;
    VoiceStreams voiceStreams_;
    std::optional<ClassicSpeechHost> speechHost_;
    // The session record of each mailbox the model built and still holds.
    std::vector<std::pair<std::weak_ptr<ClassicMailbox>, ClassicSession>> sessions_;
    bool foreground_ = false;
    bool manualLock_ = false;
    std::uint64_t revision_ = 0;
    std::shared_ptr<ClassicTask> opening_;
    std::shared_ptr<ClassicTask> closing_;
    std::shared_ptr<ClassicTask> watcher_;
    std::shared_ptr<ClassicTask> voiceWatcher_;
    std::weak_ptr<ClassicClosingLease> closingLease_;
    std::map<std::uint64_t, QJSValue> callbacks_;
    std::uint64_t lastCallback_ = 0;
    // Every task of the model; stopped first when the model goes away.
    ClassicTaskGroup tasks_;
};

// The screen value: its case and, for Chats, the session's identifier.
// Equal when the case and (for Chats) the identifier are equal.
class ClassicClientScreen {
    Q_GADGET
    QML_VALUE_TYPE(clientScreen)
    Q_PROPERTY(qel::ClassicClientModel::ScreenCase screenCase READ screenCase CONSTANT)
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)

public:
    using Case = ClassicClientModel::ScreenCase;

    ClassicClientScreen() = default;
    static ClassicClientScreen chats(UUID session) { return ClassicClientScreen(Case::Chats, session); }
    static ClassicClientScreen of(Case kind) { return ClassicClientScreen(kind, std::nullopt); }

    Case screenCase() const noexcept { return kind_; }
    const std::optional<UUID>& session() const noexcept { return session_; }
    QString sessionId() const { return session_ ? QString::fromStdString(session_->text()) : QString(); }

    friend bool operator==(const ClassicClientScreen&, const ClassicClientScreen&) = default;

private:
    ClassicClientScreen(Case kind, std::optional<UUID> session) : kind_(kind), session_(session) {}

    Case kind_ = Case::Opening;
    std::optional<UUID> session_;
};

}  // namespace qel
