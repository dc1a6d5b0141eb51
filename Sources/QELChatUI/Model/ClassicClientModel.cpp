// The client model: construction, the published state and the readable
// objects, and the small operations of the screens.

#include "QELChatUI/Model/ClassicClientModel.h"

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Conversation/SystemChatClipboard.h"
#include "QELChatUI/Desks/ClassicLiveDesks.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELClassicAccount/Speech/ClassicSpeakService.h"
#include "QELClassicMessaging/Speech/ClassicMailboxSpeech.h"
#include "QELClassicMessaging/Speech/ClassicSpeakPace.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"

#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELWire/Binary.h"

#include <QJSEngine>
#include <QPointer>
#include <QSettings>
#include <QVariantMap>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace qel {
namespace {

std::string_view statusText(MessageStatus status) {
    switch (status) {
    case MessageStatus::queued: return "queued";
    case MessageStatus::sent: return "sent";
    case MessageStatus::delivered: return "delivered";
    case MessageStatus::failed: return "failed";
    case MessageStatus::received: return "received";
    }
    return "queued";
}

std::string_view keyStateText(ChatKeyState state) {
    switch (state) {
    case ChatKeyState::normal: return "normal";
    case ChatKeyState::changed: return "changed";
    }
    return "normal";
}

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Covers the fields that chats() hands to the screens. A field shown there but left out here could
// change without chatsChanged being sent.
bool samePreview(const StoredChatPreview& a, const StoredChatPreview& b) {
    return a.summary == b.summary && a.at == b.at && a.kind == b.kind && a.text == b.text &&
           a.hasQueued == b.hasQueued && a.isPinned == b.isPinned && a.draft == b.draft &&
           a.lastStatus == b.lastStatus;
}

// Order counts: the same previews in another order are a change, so a moved chat makes setChats()
// publish the list again.
bool sameChats(const std::vector<StoredChatPreview>& a, const std::vector<StoredChatPreview>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!samePreview(a[i], b[i])) return false;
    }
    return true;
}

// Gives a value just when it is stored as text. A missing key gives none, and so does an ini value
// with an unquoted comma, which QSettings reads back as a list.
std::optional<std::string> textValue(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

// MARK: - The cloud test stand's settings

ClassicCloudStandSettings ClassicCloudStandSettings::read(QSettings& settings) {
    ClassicCloudStandSettings out;
    // Without the group the result keeps its defaults, and beginGroup() and endGroup() are both
    // skipped, so the caller's QSettings stays in the group it was in.
    if (!settings.childGroups().contains(QStringLiteral("QELCloudR1Stand"))) return out;
    settings.beginGroup(QStringLiteral("QELCloudR1Stand"));
    out.host = textValue(settings, "host");
    out.pin = textValue(settings, "pin");
    if (const std::optional<std::string> port = textValue(settings, "port")) {
        int number = 0;
        const char* begin = port->data();
        const char* end = begin + port->size();
        // At most five digits, so the number fits an int. "8443" gives 8443; "70000" passes this
        // test but fails the range below; "+80" and an empty text fail here. A refused port leaves
        // out.port at its default.
        const bool digits = !port->empty() && port->size() <= 5 &&
                            std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; });
        if (digits && std::from_chars(begin, end, number).ptr == end && number >= 1 && number <= 65535) {
            out.port = number;
        }
    }
    if (const std::optional<std::string> ca = textValue(settings, "ca_base64")) {
        // A decoding that throws leaves the certificate unset, while the host, pin and port read
        // above still stand.
        try {
            out.ca = Base64::decode(*ca);
        } catch (const std::exception&) {
            out.ca.reset();
        }
    }
    settings.endGroup();
    return out;
}

// MARK: - Construction

ClassicClientModel::ClassicClientModel(Setup setup, QObject* parent)
    : QObject(parent),
      runtime_(std::move(setup.runtime)),
      account_(std::move(setup.account)),
      audio_(std::make_shared<ClassicAudioUse>()),
      desks_(std::move(setup.desks)),
      deleteOffs_(std::move(setup.deleteOffs)),
      protectedDataAvailable_(std::move(setup.protectedDataAvailable)),
      restore_(std::move(setup.restore)),
      clock_(setup.clock ? std::move(setup.clock) : std::make_shared<SystemClientClock>()),
      deleteConsents_(setup.deleteConsents ? std::move(setup.deleteConsents)
                                           : std::make_shared<ClassicMailboxDeleteConsents>()),
      clipboard_(setup.clipboard ? std::move(setup.clipboard) : std::make_shared<ClassicNoClipboardMark>()),
      makeMailbox_(std::move(setup.makeMailbox)),
      voiceStreams_(std::move(setup.voiceStreams)),
      speechHost_(std::move(setup.speechHost)) {
    // Checked before the first use of these parts below, such as runtime_->executor(). A throw
    // here also means that the destructor, and with it shutdown(), does not run on a half-built
    // model.
    if (!runtime_ || !account_ || !protectedDataAvailable_ || !restore_ || !deleteOffs_) {
        throw std::invalid_argument("client model: runtime, account, protected data, restore and ledger are required");
    }
    if (!desks_) desks_ = std::make_shared<ClassicLiveDesks>(runtime_->executor(), speechHost_);
    // These two desks are made at once, since resetMesh() uses mesh_ without a check. The note,
    // player, speech and speak desks wait for their first use.
    photo_ = desks_->makePhoto();
    mesh_ = desks_->makeMesh();
    if (!makeMailbox_) {
        // Holds the executor and the account themselves, not the model, so building a mailbox does
        // not reach back into a model that may be going away.
        makeMailbox_ = [executor = runtime_->executor(), account = account_](const ClassicSession& session) {
            return ClassicMailbox::create(executor, account, session);
        };
    }
    if (!voiceStreams_) {
        voiceStreams_ = [](const std::shared_ptr<ClassicMailbox>& mailbox) -> std::shared_ptr<ClassicVoiceStream> {
            return std::make_shared<ClassicMailboxVoiceStream>(mailbox->voiceUpdates());
        };
    }
}

namespace {

// The process's one ledger of owed switch-offs, over the system keychain
// unless another is given.
std::shared_ptr<ClassicDeleteOffLedger> productionLedger(std::shared_ptr<KeychainItems> items) {
    if (!items) items = std::make_shared<SystemKeychain>();
    return std::make_shared<ClassicDeleteOffLedger>(
        ClassicDeleteOffKeychain(ClassicDeleteOffKeychain::defaultService(), std::move(items)));
}

// Gathers the parts of the ordinary model. The desks, clock, delete consents, mailbox maker and
// voice streams stay empty here, and the constructor fills in its own defaults for them.
ClassicClientModel::Setup productionSetup(std::function<bool()> protectedDataAvailable,
                                          std::optional<ClassicSpeechHost> speechHost) {
    ClassicClientModel::Setup setup;
    setup.speechHost = std::move(speechHost);
    setup.runtime = std::make_shared<ClassicClientRuntime>();
    setup.account = ClassicAccount::create(setup.runtime->executor());
    setup.protectedDataAvailable = std::move(protectedDataAvailable);
    // The operation holds the account by its own reference, so a restore that is under way does
    // not depend on the setup or the model staying alive.
    setup.restore = [account = setup.account]() -> asio::awaitable<bool> {
        auto op = account->restore();
        co_return co_await std::move(op);
    };
    setup.deleteOffs = productionLedger(nullptr);
    setup.clipboard = std::make_shared<ClassicMessageClipboard>(std::make_shared<SystemChatClipboard>(),
                                                                std::make_unique<SystemChatClipboardTimer>());
    return setup;
}

}  // namespace

ClassicClientModel::ClassicClientModel(std::function<bool()> protectedDataAvailable, QObject* parent)
    : ClassicClientModel(productionSetup(std::move(protectedDataAvailable), std::nullopt), parent) {}

ClassicClientModel::ClassicClientModel(std::function<bool()> protectedDataAvailable,
                                       std::optional<ClassicSpeechHost> speechHost, QObject* parent)
    : ClassicClientModel(productionSetup(std::move(protectedDataAvailable), std::move(speechHost)), parent) {}

std::unique_ptr<ClassicClientModel> ClassicClientModel::cloudStand(QSettings& settings,
                                                                   std::function<bool()> protectedDataAvailable) {
    return cloudStand(ClassicCloudStandSettings::read(settings), ClassicAccount::applicationSupport() / "qel-cloud-r1-qa",
                      std::move(protectedDataAvailable));
}

std::unique_ptr<ClassicClientModel> ClassicClientModel::cloudStand(const ClassicCloudStandSettings& stand,
                                                                   std::filesystem::path root,
                                                                   std::function<bool()> protectedDataAvailable,
                                                                   std::shared_ptr<KeychainItems> items) {
    // The keychain items go to the account as a copy and then move into the ledger, so the account
    // must be made first. With no clipboard and no speech host set, the constructor takes
    // ClassicNoClipboardMark and speechMailbox() gives null.
    Setup setup;
    setup.runtime = std::make_shared<ClassicClientRuntime>();
    setup.account = ClassicAccount::cloudStand(setup.runtime->executor(), stand.host, stand.port, stand.ca, stand.pin,
                                               std::move(root), items);
    setup.protectedDataAvailable = std::move(protectedDataAvailable);
    setup.restore = [account = setup.account]() -> asio::awaitable<bool> {
        auto op = account->restore();
        co_return co_await std::move(op);
    };
    setup.deleteOffs = productionLedger(std::move(items));
    return std::make_unique<ClassicClientModel>(std::move(setup));
}

// Blocks while the session ends, unless shutdown() has already run.
ClassicClientModel::~ClassicClientModel() { shutdown(); }

void ClassicClientModel::shutdown() {
    // Makes a second call do nothing, so the destructor may follow an explicit shutdown. The
    // revision then moves on, so that work which kept an earlier number can tell that it is out of
    // date.
    if (tasks_.stopped()) return;
    ++revision_;
    // The closing's background time is ended here, on the main thread: its
    // task may be freed without running again.
    const std::shared_ptr<ClassicClosingLease> lease = closingLease_.lock();
    // Comes after the lease is locked: freeing the closing's task may drop the last other
    // reference to the lease, and a destroyed lease does not run its action.
    tasks_.stop();
    // If the closing has already ended its background time, the action is gone from the lease and
    // this does nothing.
    if (lease) lease->finish();
    opening_.reset();
    closing_.reset();
    watcher_.reset();
    voiceWatcher_.reset();

    // No task is left: end the session here, on the actors' thread. None of
    // this needs the main thread.
    // Every mailbox still alive that the model built is stopped, also one a
    // closing or an opening was about to stop.
    std::vector<std::shared_ptr<ClassicMailbox>> mailboxes;
    // The current mailbox goes in first. The search below keeps it from being listed, and so
    // stopped, a second time when sessions_ names it too.
    if (mailbox_) mailboxes.push_back(std::exchange(mailbox_, nullptr));
    for (const auto& [weak, session] : sessions_) {
        // Gives null for a mailbox that is already destroyed; such a record is passed over.
        std::shared_ptr<ClassicMailbox> built = weak.lock();
        if (built && std::find(mailboxes.begin(), mailboxes.end(), built) == mailboxes.end()) {
            mailboxes.push_back(std::move(built));
        }
    }
    const std::shared_ptr<ClassicAccount> account = account_;
    // Stops the mailboxes one after another and locks the account last. Each step has its own
    // catch, so a mailbox that fails to stop keeps neither the next one from stopping nor the
    // account from being locked.
    auto ending = [mailboxes, account]() -> asio::awaitable<void> {
        for (const std::shared_ptr<ClassicMailbox>& mailbox : mailboxes) {
            try {
                auto stopping = mailbox->stop();
                co_await std::move(stopping);
            } catch (...) {
                // Going away regardless.
            }
        }
        try {
            auto locking = account->lock();
            co_await std::move(locking);
        } catch (...) {
            // Going away regardless.
        }
    };
    // Holds the calling thread until the ending has run on the runtime's executor, so that the
    // members are not destroyed under it. Called on the actors' thread itself, it would wait for
    // work that this same thread has to do.
    asio::co_spawn(runtime_->executor(), std::move(ending), asio::use_future).wait();
}

std::shared_ptr<ClassicTask> ClassicClientModel::spawn(ClassicTask::Body body) { return tasks_.spawn(std::move(body)); }

// MARK: - Published state

ClassicClientScreen ClassicClientModel::screen() const {
    // The session counts just together with the chats screen. setScreen() drops it for the other
    // screens, so sessionId() is empty there.
    if (screenCase_ == ScreenCase::Chats && screenSession_) return ClassicClientScreen::chats(*screenSession_);
    return ClassicClientScreen::of(screenCase_);
}

QString ClassicClientModel::sessionId() const {
    return screenSession_ ? QString::fromStdString(screenSession_->text()) : QString();
}

// Builds a fresh list on each call, one map per chat. An optional field without a value gets no
// key at all, so a script reads it as undefined and not as an empty text or a zero.
QVariantList ClassicClientModel::chats() const {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(chats_.size()));
    for (const StoredChatPreview& chat : chats_) {
        QVariantMap row;
        row.insert(QStringLiteral("peer"), QString::fromStdString(chat.summary.peer));
        if (chat.summary.title) row.insert(QStringLiteral("title"), QString::fromStdString(*chat.summary.title));
        if (chat.summary.fingerprint) {
            row.insert(QStringLiteral("fingerprint"), QString::fromStdString(*chat.summary.fingerprint));
        }
        row.insert(QStringLiteral("lastAt"), static_cast<qint64>(chat.summary.lastAt));
        row.insert(QStringLiteral("unread"), static_cast<qint64>(chat.summary.unread));
        row.insert(QStringLiteral("keyState"), text(keyStateText(chat.summary.keyState)));
        if (chat.at) row.insert(QStringLiteral("at"), static_cast<qint64>(*chat.at));
        if (chat.kind) row.insert(QStringLiteral("kind"), QString::fromStdString(*chat.kind));
        if (chat.text) row.insert(QStringLiteral("text"), QString::fromStdString(*chat.text));
        row.insert(QStringLiteral("hasQueued"), chat.hasQueued);
        row.insert(QStringLiteral("isPinned"), chat.isPinned);
        if (chat.draft) row.insert(QStringLiteral("draft"), QString::fromStdString(*chat.draft));
        if (chat.lastStatus) row.insert(QStringLiteral("lastStatus"), text(statusText(*chat.lastStatus)));
        out.push_back(row);
    }
    return out;
}

ClassicClientModel::DeveloperState ClassicClientModel::developer() const noexcept {
    // An empty state needs a value of its own, as the readable enum cannot be null. It differs
    // from DeveloperUnknown, which stands for a state that is present and says unknown.
    if (!developer_) return DeveloperState::NoDeveloperState;
    switch (*developer_) {
    case ClassicDeveloperState::yes: return DeveloperState::DeveloperYes;
    case ClassicDeveloperState::unknown: return DeveloperState::DeveloperUnknown;
    case ClassicDeveloperState::mismatch: return DeveloperState::DeveloperMismatch;
    }
    return DeveloperState::NoDeveloperState;
}

ClassicClientModel::VoicePhase ClassicClientModel::voice() const noexcept {
    // NoCall means that there is no snapshot. A call that is over still reads as CallEnded until
    // the snapshot is replaced or cleared, though callOrCanvasLive() no longer counts it as live.
    if (!voice_) return VoicePhase::NoCall;
    switch (voice_->phase) {
    case ClassicVoicePhase::connecting: return VoicePhase::CallConnecting;
    case ClassicVoicePhase::calling: return VoicePhase::CallCalling;
    case ClassicVoicePhase::incoming: return VoicePhase::CallIncoming;
    case ClassicVoicePhase::active: return VoicePhase::CallActive;
    case ClassicVoicePhase::ended: return VoicePhase::CallEnded;
    }
    return VoicePhase::NoCall;
}

void ClassicClientModel::setScreen(ScreenCase kind, std::optional<UUID> session) {
    // Dropped before the comparison, so a session passed along with another screen neither gets
    // stored nor causes a signal. Going from the chats of one session to those of another does
    // count as a change.
    if (kind != ScreenCase::Chats) session.reset();
    if (kind == screenCase_ && session == screenSession_) return;
    screenCase_ = kind;
    screenSession_ = session;
    Q_EMIT screenChanged();
}

void ClassicClientModel::setNotice(std::optional<std::string> value) {
    const QString next = value ? QString::fromStdString(*value) : QString();
    // A null string stands for no notice and an empty one for a notice without text. QString's ==
    // takes the two as equal, so isNull() is compared as well; otherwise going from one to the
    // other would send no signal.
    if (next == notice_ && next.isNull() == notice_.isNull()) return;
    notice_ = next;
    Q_EMIT noticeChanged();
}

// Keeps null and empty apart as setNotice() does. This changes just the published text;
// dismissRetainedNotice() also tells the mailbox.
void ClassicClientModel::setRetainedNotice(std::optional<std::string> value) {
    const QString next = value ? QString::fromStdString(*value) : QString();
    if (next == retainedNotice_ && next.isNull() == retainedNotice_.isNull()) return;
    retainedNotice_ = next;
    Q_EMIT retainedNoticeChanged();
}

void ClassicClientModel::setBusy(bool value) {
    // The signal is sent on a change alone, and after the new value is stored, so a slot that
    // reads the property at once gets the new value. The other setters here keep the same order.
    if (value == busy_) return;
    busy_ = value;
    Q_EMIT busyChanged();
}

void ClassicClientModel::setOnline(bool value) {
    if (value == online_) return;
    online_ = value;
    Q_EMIT onlineChanged();
}

void ClassicClientModel::setLogin(std::string value) {
    if (value == login_) return;
    login_ = std::move(value);
    Q_EMIT loginChanged();
}

void ClassicClientModel::setFingerprint(std::string value) {
    if (value == fingerprint_) return;
    fingerprint_ = std::move(value);
    Q_EMIT fingerprintChanged();
}

void ClassicClientModel::setChats(std::vector<StoredChatPreview> value) {
    // An unchanged list is dropped here, which spares the screens a rebuild of all the rows
    // through chats().
    if (sameChats(value, chats_)) return;
    chats_ = std::move(value);
    Q_EMIT chatsChanged();
}

void ClassicClientModel::setDeveloper(std::optional<ClassicDeveloperState> value) {
    if (value == developer_) return;
    developer_ = value;
    Q_EMIT developerChanged();
}

void ClassicClientModel::setVoice(std::optional<ClassicVoiceSnapshot> value) {
    if (value == voice_) return;
    voice_ = value;
    Q_EMIT voiceChanged();
}

// MARK: - Desks built on first use

const std::shared_ptr<ClassicNoteDesk>& ClassicClientModel::note() {
    // Made on the first call and then kept. The player, speech and speak desks follow the same
    // pattern, and all four are given the same audio_ object, so they share one record of audio
    // use.
    if (!note_) note_ = desks_->makeNote(audio_);
    return note_;
}

const std::shared_ptr<ClassicNotePlayerDesk>& ClassicClientModel::notePlayer() {
    if (!notePlayer_) notePlayer_ = desks_->makeNotePlayer(audio_);
    return notePlayer_;
}

// Makes the desk if there is none yet. The result is null when the desk factory gave a desk of
// another type, so callers must check it; voicePlayer(), speechDesk() and speakDesk() work the
// same way.
ClassicNoteSession* ClassicClientModel::noteSession() { return dynamic_cast<ClassicNoteSession*>(note().get()); }

ClassicNotePlayer* ClassicClientModel::voicePlayer() { return dynamic_cast<ClassicNotePlayer*>(notePlayer().get()); }

const std::shared_ptr<ClassicSpeechDesk>& ClassicClientModel::speech() {
    if (!speech_) speech_ = desks_->makeSpeech(audio_);
    return speech_;
}

const std::shared_ptr<ClassicSpeakDesk>& ClassicClientModel::speak() {
    if (!speak_) speak_ = desks_->makeSpeak(audio_);
    return speak_;
}

voice::ClassicSpeechDesk* ClassicClientModel::speechDesk() {
    return dynamic_cast<voice::ClassicSpeechDesk*>(speech().get());
}

voice::ClassicSpeakDesk* ClassicClientModel::speakDesk() { return dynamic_cast<voice::ClassicSpeakDesk*>(speak().get()); }

std::shared_ptr<ClassicSpeechMailbox> ClassicClientModel::speechMailbox(
    const std::shared_ptr<ClassicMailbox>& mailbox) const {
    // Null means that no speech is to be had for this mailbox: there is no speech host, no
    // mailbox, or no session on record for it in sessions_.
    if (!speechHost_ || !mailbox) return nullptr;
    const std::optional<ClassicSession> session = sessionOf(mailbox);
    if (!session) return nullptr;
    LiveSpeechMailbox::Parts parts;
    parts.mailbox = mailbox;
    parts.speech =
        std::make_shared<ClassicMailboxSpeech>(std::make_shared<LiveSpeechSession>(mailbox, account_, *session));
    parts.listen = ClassicSpeechService::live(*speechHost_);
    parts.speak = ClassicSpeakService::live(*speechHost_);
    parts.pace = ClassicSpeakPace::shared();
    parts.network = runtime_->executor();
    return std::make_shared<LiveSpeechMailbox>(std::move(parts));
}

// MARK: - The mailbox's session record

std::optional<ClassicSession> ClassicClientModel::sessionOf(const std::shared_ptr<ClassicMailbox>& mailbox) const {
    // Finds the record by the mailbox's identity. The mailbox must not be null, since a record
    // whose mailbox is gone locks to null and would match it; speechMailbox() checks for that
    // before it asks.
    for (const auto& [weak, session] : sessions_) {
        if (weak.lock() == mailbox) return session;
    }
    return std::nullopt;
}

void ClassicClientModel::closeDraftAdmission(const std::shared_ptr<ClassicMailbox>& mailbox) {
    // The call slot first (a call that holds it ends), then the store's
    // staging of draft edits.
    if (mailbox) mailbox->closeDraftAdmission();
}

void ClassicClientModel::resetMesh() {
    mesh_->stopNode();
    mesh_->clearOwner();
}

// MARK: - Small operations of the screens

void ClassicClientModel::dismissRetainedNotice() {
    // The notice leaves the screen at once, without waiting for the mailbox. With no mailbox open,
    // this is all that happens.
    setRetainedNotice(std::nullopt);
    if (!mailbox_) return;
    // The task holds the mailbox itself, so the dismissal reaches the one that was open at this
    // moment even if the model changes to another meanwhile.
    tasks_.spawn([mailbox = mailbox_]() -> asio::awaitable<void> {
        auto op = mailbox->dismissRetainedNotice();
        co_await std::move(op);
    });
}

void ClassicClientModel::checkDeveloper() {
    // Asks just when there is an open mailbox, a connection and no other work in hand. Otherwise
    // the last known state stays as it is.
    if (!mailbox_ || !online_ || busy_) return;
    const QPointer<ClassicClientModel> weak(this);
    const std::uint64_t revision = revision_;
    // Held weakly, so a task that has not started yet does not keep a closed mailbox alive. Once
    // started, it holds the mailbox for the length of the check.
    std::weak_ptr<ClassicMailbox> watched = mailbox_;
    tasks_.spawn([weak, revision, watched]() -> asio::awaitable<void> {
        std::shared_ptr<ClassicMailbox> mailbox = watched.lock();
        if (!mailbox) co_return;
        std::optional<ClassicDeveloperState> state;
        try {
            auto op = mailbox->checkDeveloper();
            state = co_await std::move(op);
        } catch (...) {
            co_return;  // the last state stays
        }
        // While the check was awaited the model may have gone, moved to another revision or opened
        // another mailbox; an answer for the earlier one is dropped. The test of weak comes first
        // because the later tests go through it.
        if (!weak || !state || !weak->current(revision) || weak->mailbox_ != mailbox) co_return;
        weak->setDeveloper(state);
    });
}

asio::awaitable<bool> ClassicClientModel::callOrCanvasLive() {
    // A call in any phase but ended settles the question from the model's own state, without
    // asking the mailbox.
    if (voice_ && voice_->phase != ClassicVoicePhase::ended) co_return true;
    std::shared_ptr<ClassicMailbox> mailbox = mailbox_;
    if (!mailbox) co_return false;
    // The mailbox's own state is read on its strand. No member of the model is used after this
    // wait, so the model may go away in the meantime.
    auto ask = onStrand(mailbox->strand(), [mailbox]() -> asio::awaitable<bool> { co_return mailbox->callOrCanvasLive(); });
    co_return co_await std::move(ask);
}

std::uint64_t ClassicClientModel::keepCallback(QJSValue done) {
    // The script's function stays in callbacks_ and the task carries just this number. A task's
    // frame can then be freed without touching a script value. Numbers count up, so a late answer
    // does not reach a newer callback.
    const std::uint64_t key = ++lastCallback_;
    callbacks_.emplace(key, std::move(done));
    return key;
}

void ClassicClientModel::answerCallback(std::uint64_t key, const QJSValueList& arguments) {
    const auto found = callbacks_.find(key);
    // An unknown number, or one that was already answered, does nothing, so a callback runs at
    // most once.
    if (found == callbacks_.end()) return;
    // Taken out and erased before the call, because the script may call straight back into the
    // model and so add to or change callbacks_.
    QJSValue done = std::move(found->second);
    callbacks_.erase(found);
    // A value that is not a function, such as undefined from a script that wants no answer, is
    // accepted and dropped.
    if (done.isCallable()) done.call(arguments);
}

// The form for scripts: it returns at once, and the answer comes later as the callback's single
// bool argument.
void ClassicClientModel::callOrCanvasLive(QJSValue done) {
    const QPointer<ClassicClientModel> weak(this);
    const std::uint64_t key = keepCallback(std::move(done));
    tasks_.spawn([weak, key]() -> asio::awaitable<void> {
        if (!weak) co_return;
        auto op = weak->callOrCanvasLive();
        const bool live = co_await std::move(op);
        // Tested again after the wait, since the model and its kept callbacks may be gone by now.
        if (weak) weak->answerCallback(key, {QJSValue(live)});
    });
}

// The form for C++ callers. The function travels inside the task, as it is not tied to a script
// engine. It is not called when the model goes away before the answer.
void ClassicClientModel::askCallOrCanvasLive(std::function<void(bool)> done) {
    const QPointer<ClassicClientModel> weak(this);
    tasks_.spawn([weak, done = std::move(done)]() -> asio::awaitable<void> {
        if (!weak) co_return;
        auto op = weak->callOrCanvasLive();
        const bool live = co_await std::move(op);
        if (weak && done) done(live);
    });
}

asio::awaitable<bool> ClassicClientModel::switchDeleteConsentOff(std::string peer) {
    // Asks the ledger to switch off the delete consent for the peer. The login and the mailbox are
    // noted before the first wait, so that a change of session during the attempt can be seen
    // afterwards.
    const QPointer<ClassicClientModel> weak(this);
    const std::string owner = login_;
    const std::shared_ptr<ClassicMailbox> kept = mailbox_;
    ClassicDeleteOffLedger::Attempt attempt;
    // With no mailbox open the attempt stays empty, and the ledger is given the peer and owner
    // with nothing to try.
    if (kept) {
        attempt = [consents = deleteConsents_, kept, peer]() -> asio::awaitable<bool> {
            auto op = consents->setOff(kept, peer);
            co_return co_await std::move(op);
        };
    }
    // True while the session is changing: a failed attempt is then kept owed.
    auto live = [weak, kept] { return !weak || weak->busy_ || weak->mailbox_ != kept; };
    // Held here because the ledger is used again after the wait, when the model that owns it may
    // be gone.
    std::shared_ptr<ClassicDeleteOffLedger> ledger = deleteOffs_;
    auto op = ledger->switchOff(peer, owner, std::move(attempt), std::move(live));
    const bool answer = co_await std::move(op);
    if (answer) co_return true;
    if (!weak) co_return false;
    const std::shared_ptr<ClassicMailbox> now = weak->mailbox_;
    // Covers a session that was reopened during the attempt. If it failed on mailbox A and the
    // same login now has mailbox B, a peer still owed is applied on B. Another login, the same
    // mailbox or a peer no longer owed is left alone.
    if (now && now != kept && weak->login_ == owner && ledger->merged(owner).count(peer) != 0) {
        auto apply = weak->applyOwedDeleteOff(now, owner, !weak->busy_);
        (void)co_await std::move(apply);
    }
    // False even when the step above succeeded: the answer tells how the first attempt went, and
    // the result of the later one is discarded.
    co_return false;
}

void ClassicClientModel::switchDeleteConsentOff(const QString& peer, QJSValue done) {
    const QPointer<ClassicClientModel> weak(this);
    // Copied before the task is made, since the reference need not outlive this call.
    std::string typed = peer.toStdString();
    const std::uint64_t key = keepCallback(std::move(done));
    tasks_.spawn([weak, typed, key]() -> asio::awaitable<void> {
        if (!weak) co_return;
        bool answer = false;
        QString refusal;
        try {
            auto op = weak->switchDeleteConsentOff(typed);
            answer = co_await std::move(op);
        } catch (const ClassicDeleteRefusal& e) {
            // A refusal brings its own message, while any other error gets the general text below.
            // Both leave the answer false, so the script sees (false, message) after an error and
            // (true, "") after a success.
            refusal = QString::fromStdString(e.message());
        } catch (...) {
            refusal = text(ClassicDeleteCopy::consentFailed);
        }
        if (weak) weak->answerCallback(key, {QJSValue(answer), QJSValue(refusal)});
    });
}

}  // namespace qel
