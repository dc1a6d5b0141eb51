/*
 * Joins the client model's published state with the view's own navigation state and offers the
 * result to the window as properties, page desks and signals. Model changes enter through
 * modelChanged, navigation through the change template, and both lead to arrangeDesks, which
 * builds or drops the desks of the shown page. Questions about what to show go to
 * ClassicClientRules with a fresh facts() snapshot. Conversation and new chat desks also wait for
 * joinBox, which confirms asynchronously that the mailbox belongs to the account's session. The
 * theme clock and the screen hold are not driven until componentComplete has run.
 */
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Canvas/SharedCanvasMailbox.h"
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Shell/ChatCaptureProtected.h"

#include "QELClassicAccount/ClassicSession.h"
#include "QELLetters/DeveloperKeys.h"

#include <QGuiApplication>
#include <QVariantMap>

#include <exception>
#include <limits>
#include <utility>

namespace qel {

namespace {

using Kind = ClassicClientPage::Kind;

// The switch has no default, so a compiler can point out an enumerator that is added later and not
// handled. The return after it serves values outside the enumerators and matches the default
// screen in ClassicClientFacts.
ClassicScreenKind kindOf(ClassicClientModel::ScreenCase screen) {
    using Case = ClassicClientModel::ScreenCase;
    switch (screen) {
    case Case::Chats: return ClassicScreenKind::chats;
    case Case::Opening: return ClassicScreenKind::opening;
    case Case::SignIn: return ClassicScreenKind::signIn;
    case Case::Locked: return ClassicScreenKind::locked;
    case Case::ProtectedData: return ClassicScreenKind::protectedData;
    case Case::StorageRecovery: return ClassicScreenKind::storageRecovery;
    case Case::Reconnect: return ClassicScreenKind::reconnect;
    }
    return ClassicScreenKind::opening;
}

// Null and empty differ here: a null QString means no text, while an empty but non-null one is
// passed on as a text. The notice() accessor returns a null string without a client, so the rules
// then see no notice.
std::optional<QString> optionalText(const QString& text) {
    if (text.isNull()) return std::nullopt;
    return text;
}

}  // namespace

ClassicClientView::ClassicClientView(QObject* parent)
    : ClassicClientView(std::make_shared<ClassicLanSystemPlace>(), parent) {}

ClassicClientView::ClassicClientView(std::shared_ptr<ClassicLanPlace> lanPlace, QObject* parent)
    : QObject(parent), applicationState_(QGuiApplication::applicationState()) {
    installAccessibleButtons();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setApplicationState(state); });
    // Computed directly rather than through updatePhase, so nothing is announced. The work due for
    // a scene that starts out active is done further down for the LAN desk and in
    // componentComplete for the rest.
    phase_ = scenePhaseOf(applicationState_, windowActive_, windowVisibility_);
    // Made before the pageChanged connection at the end of this constructor, and direct
    // connections run in the order they were made. On a page change factsChanged therefore goes
    // out before arrangeDesks has swapped the desks, and desksChanged reports the swap afterwards.
    connect(this, &ClassicClientView::pageChanged, this, &ClassicClientView::factsChanged);
    // The call check leaves the screen with the settings page: closed and
    // without its report when the page comes back.
    connect(this, &ClassicClientView::factsChanged, this, [this] {
        // std::exchange stores the new answer and returns the previous one, so disappear() runs on
        // the step from shown to hidden alone. True then false calls it; false then false does
        // not.
        const bool shown = content() == Content::Pages && detail() == Detail::Settings;
        if (std::exchange(settingsShown_, shown) && !shown && callCheck_) callCheck_->disappear();
    });

    // The chat list's search text is the view's; its actions are the home
    // page's.
    chats_ = new ClassicChatsList(this);
    // Stays the same object through changes of client: attach points it at the new model, so
    // deletion_ need not be rebuilt.
    deleteClient_ = std::make_shared<ClassicModelDeleteClient>();
    deletion_ = new ClassicDeleteSwitch(deleteClient_, this);
    lan_ = new ClassicLanDesk(std::move(lanPlace), this);
    // The phase was set above without updatePhase, which is what tells the desk later on, so the
    // starting value has to be handed over here.
    lan_->setForeground(phase_ == ClassicScenePhase::active);
    connect(lan_, &ClassicLanDesk::transferChanged, this, &ClassicClientView::followAwake);
    connect(this, &ClassicClientView::sceneChanged, this, &ClassicClientView::followAwake);
    // Kept as a stored function and run once by componentComplete. Failures derived from
    // std::exception are swallowed, so a broken preview folder does not stop the start.
    previewSweep_ = [] {
        try {
            static_cast<void>(ChatPreviewRoot::process());
        } catch (const std::exception&) {
            // The next preview reports what is wrong with the folder.
        }
    };
    // This connection and the next tie the two search texts together in both directions. The loop
    // ends because change() emits queryChanged only when the stored text differs from before, so
    // an echo of the same text goes no further.
    connect(chats_, &ClassicChatsList::queryChanged, this, [this] { setQuery(chats_->query()); });
    connect(this, &ClassicClientView::queryChanged, this, [this] { chats_->setQuery(query()); });
    connect(chats_, &ClassicChatsList::settings, this, [this] { open(Kind::Settings); });
    connect(chats_, &ClassicChatsList::newChat, this, [this] { open(Kind::Contact); });
    connect(chats_, &ClassicChatsList::open, this, &ClassicClientView::openConversation);
    connect(chats_, &ClassicChatsList::pin, this, &ClassicClientView::setPinned);
    connect(chats_, &ClassicChatsList::openDeveloper, this, &ClassicClientView::openDeveloper);
    connect(this, &ClassicClientView::pageChanged, this, [this] {
        chats_->setVisible(page().isHome());
        arrangeDesks();
    });
}

// Pending coroutines are turned away first, then the desks are dropped, and only then does the
// QObject destructor delete the children.
ClassicClientView::~ClassicClientView() {
    // Gone from the window: the clock's wake-up stops, and the page desks
    // stop their tasks.
    if (clock_) clock_->refresh(mode(), false);
    // QPointers to this view turn null in the QObject destructor, which runs after this body.
    // Until then it is the raised generation that makes a resumed join leave without touching the
    // view.
    ++joinGeneration_;
    if (join_) join_->cancel();
    dropConversation();
    dropNewChat();
    dropChannels();
    dropGroups();
    dropHorizon();
    callNavigationRequest_.reset();
    dropCallFace();
    // No call face of this view covers the app any more.
    ChatCallCover::shared().setCovered(false);
    videoForeground_->revoke();
    if (awake_) awake_->release();
}

// Fills in system defaults for helpers that no setter has supplied, so objects set earlier are
// kept. The flag goes up first, because the setters called below refresh the theme only once it is
// set.
void ClassicClientView::componentComplete() {
    complete_ = true;
    if (previewSweep_) previewSweep_();
    if (!awake_) awake_ = new ClassicScreenAwake(this);
    if (!appearance_) setAppearance(new ClassicAppearance(this));
    if (!clock_) setClock(new ClassicThemeClock(this));
    if (!clockChanges_) setClockChanges(std::make_unique<SystemClockChanges>());
    if (!motion_) setMotion(new ClassicReduceMotion(this));
    if (!textSize_) setTextSize(new ClassicTextSize(this));
    // A scene that was already active at construction caused no phase change, so the activation is
    // reported here.
    if (phase_ == ClassicScenePhase::active) videoForeground_->becameActive();
    followAwake();
    refreshTheme();
}

// The old hold is released before its object is deleted, and followAwake then takes it again on
// the new system if it is still due. Before completion nothing is held, and componentComplete
// keeps the object set here.
void ClassicClientView::setAwakeSystem(std::shared_ptr<ClassicAwakeSystem> system) {
    if (awake_) {
        awake_->release();
        delete awake_;
    }
    awake_ = new ClassicScreenAwake(std::move(system), this);
    if (complete_) followAwake();
}

// Without a client there is no mailbox and no call, yet a running LAN transfer can still hold the
// screen, since lan_ belongs to the view and not to the model.
bool ClassicClientView::holdsScreen() const {
    return ClassicClientRules::holdsScreen(phase_ == ClassicScenePhase::active, lan_->transfer().has_value(),
                                           client_ && client_->mailbox(),
                                           client_ ? client_->voiceSnapshot() : std::nullopt);
}

void ClassicClientView::followAwake() {
    if (complete_ && awake_) awake_->hold(holdsScreen());
}

// The previous object is disconnected but not deleted; it stays with its owner. The clock is
// refreshed before themeChanged goes out, so a listener that reads dark() gets the hour kept for
// the new mode.
void ClassicClientView::setAppearance(ClassicAppearance* appearance) {
    if (appearance_ == appearance) return;
    if (appearance_) disconnect(appearance_, nullptr, this, nullptr);
    appearance_ = appearance;
    if (appearance_) {
        connect(appearance_, &ClassicAppearance::changed, this, [this] {
            refreshTheme();
            Q_EMIT themeChanged();
        });
    }
    if (complete_) refreshTheme();
    Q_EMIT themeChanged();
}

void ClassicClientView::setClock(ClassicThemeClock* clock) {
    if (clock_ == clock) return;
    if (clock_) disconnect(clock_, nullptr, this, nullptr);
    clock_ = clock;
    if (clock_) connect(clock_, &ClassicThemeClock::hourChanged, this, &ClassicClientView::themeChanged);
    if (complete_) refreshTheme();
    Q_EMIT themeChanged();
}

void ClassicClientView::setMotion(ClassicReduceMotion* motion) {
    if (motion_ == motion) return;
    if (motion_) disconnect(motion_, nullptr, this, nullptr);
    motion_ = motion;
    // Also run once at the end of this setter, because exchanging the source can change the answer
    // without the source signalling. A conversation created later gets the value from
    // informConversation.
    const auto follow = [this] {
        if (callFace_) callFace_->setReduced(reducedMotion());
        if (conversation_) conversation_->setReducedMotion(reducedMotion());
        Q_EMIT motionChanged();
    };
    if (motion_) connect(motion_, &ClassicReduceMotion::changed, this, follow);
    follow();
}

void ClassicClientView::setTextSize(ClassicTextSize* size) {
    if (textSize_ == size) return;
    if (textSize_) disconnect(textSize_, nullptr, this, nullptr);
    textSize_ = size;
    if (textSize_) connect(textSize_, &ClassicTextSize::changed, this, &ClassicClientView::textSizeChanged);
    Q_EMIT textSizeChanged();
}

// The move assignment destroys the previous source, and its connection goes with it, so no
// disconnect is needed.
void ClassicClientView::setClockChanges(std::unique_ptr<ClassicClockChanges> changes) {
    clockChanges_ = std::move(changes);
    if (clockChanges_) connect(clockChanges_.get(), &ClassicClockChanges::changed, this, [this] { refreshTheme(); });
}

int ClassicClientView::mode() const {
    return appearance_ ? appearance_->mode() : static_cast<int>(ClassicThemeMode::Automatic);
}

bool ClassicClientView::dark() const {
    // Noon stands in as the hour until a clock is set.
    const int hour = clock_ ? clock_->hour() : 12;
    return ClassicThemeMode::isDark(static_cast<ClassicThemeMode::Value>(mode()), hour);
}

void ClassicClientView::chooseAppearance(int mode) {
    if (appearance_) appearance_->setMode(mode);
}

// The second argument tells the clock whether the scene is active. With false its wake-up stops,
// as in the destructor, so the clock does not tick for a window that is not in use.
void ClassicClientView::refreshTheme() {
    if (clock_) clock_->refresh(mode(), phase_ == ClassicScenePhase::active);
}

// Runs body on the view state and emits one signal for each watched value that came out different.
// The signals come from this comparison, so a direct write to state_ would go unnoticed by
// listeners. Opening the page already shown emits nothing; moving to another page with the chooser
// open emits attachmentChanged and then pageChanged.
template <class Change>
void ClassicClientView::change(Change body) {
    // Copies, not references: body changes the state in place, and a reference would compare the
    // new value with itself.
    const ClassicClientPage page = state_.page();
    const bool confirm = state_.confirmExit();
    const QString query = state_.query();
    const std::optional<QString> pinError = state_.pinError();
    body(state_);
    if (page != state_.page()) {
        // Another page: the chooser and its request belong to the old one.
        const bool had = attachmentMenuPeer_ || attachmentRequest_;
        attachmentMenuPeer_.reset();
        attachmentRequest_.reset();
        if (had) Q_EMIT attachmentChanged();
        Q_EMIT pageChanged();
    }
    if (confirm != state_.confirmExit()) Q_EMIT confirmExitChanged();
    if (query != state_.query()) Q_EMIT queryChanged();
    if (pinError != state_.pinError()) Q_EMIT pinErrorChanged();
}

// Cutting the old client's connections to this view includes the one on destroyed. If it stayed,
// the later death of a replaced client would call attach(nullptr) and detach the new one.
void ClassicClientView::setClient(ClassicClientModel* client) {
    if (client_ == client) return;
    if (client_) {
        disconnect(client_, nullptr, this, nullptr);
        if (ClassicMeshDeskView* mesh = client_->meshDesk()) disconnect(mesh, nullptr, this, nullptr);
    }
    attach(client);
}

// A desk given through useSpeakDesk takes precedence over the model's own. The list is bound to
// one desk, so it is rebuilt rather than redirected, and without a desk there is none.
void ClassicClientView::makeSpeakVoices() {
    delete speakVoices_;
    speakVoices_ = nullptr;
    voice::ClassicSpeakDesk* desk = speakDesk_ ? speakDesk_.data() : client_ ? client_->speakDesk() : nullptr;
    if (desk != nullptr) speakVoices_ = new ClassicSpeakVoiceList(desk, this);
}

void ClassicClientView::useSpeakDesk(voice::ClassicSpeakDesk* desk) {
    speakDesk_ = desk;
    makeSpeakVoices();
    Q_EMIT clientChanged();
}

// Serves a new client, and null when the current one is destroyed. It does not cut old
// connections; setClient does that first.
void ClassicClientView::attach(ClassicClientModel* client) {
    client_ = client;
    deleteClient_->setModel(client);
    makeSpeakVoices();
    screen_.reset();
    mailbox_.reset();
    hadMailbox_ = false;
    if (client_) {
        // Every published change of the model is a new render of the view.
        for (auto signal : {&ClassicClientModel::screenChanged, &ClassicClientModel::noticeChanged,
                            &ClassicClientModel::retainedNoticeChanged, &ClassicClientModel::busyChanged,
                            &ClassicClientModel::onlineChanged, &ClassicClientModel::loginChanged,
                            &ClassicClientModel::fingerprintChanged, &ClassicClientModel::chatsChanged,
                            &ClassicClientModel::developerChanged, &ClassicClientModel::voiceChanged}) {
            connect(client_, signal, this, &ClassicClientView::modelChanged);
        }
        connect(client_, &ClassicClientModel::chatsChanged, this,
                [this] { chats_->setRows(client_ ? client_->chatPreviews() : std::vector<StoredChatPreview>{}); });
        // Unchanged chats still show their times for the day and the zone of now.
        connect(client_, &ClassicClientModel::chatsRead, chats_, &ClassicChatsList::refreshTimes);
        // The mesh desk's owner comes and goes with the account's.
        if (ClassicMeshDeskView* mesh = client_->meshDesk()) {
            connect(mesh, &ClassicMeshDeskView::deskChanged, this, &ClassicClientView::factsChanged);
        }
        // A model that goes first has shut its mailbox down: the box and
        // the desks over it go at once, so that nothing of the view reaches
        // the mailbox afterwards.
        connect(client_, &QObject::destroyed, this, [this] { attach(nullptr); });
        // The remembered values start from the client's present state, so the first published
        // change is compared with what is really shown. Left empty, they would make that change
        // look like a new screen and a new mailbox.
        screen_ = client_->screen();
        wasOnline_ = client_->online();
        mailbox_ = client_->mailbox();
        hadMailbox_ = client_->mailbox() != nullptr;
    }
    chats_->setRows(client_ ? client_->chatPreviews() : std::vector<StoredChatPreview>{});
    feedChats();
    // Has to come before arrangeDesks, which builds desks from the mailbox fields that joinBox
    // replaces. The conversation and new chat desks of a new mailbox come later, when the join has
    // finished.
    joinBox();
    arrangeDesks();
    arrangeCall();
    followAwake();
    Q_EMIT clientChanged();
    Q_EMIT factsChanged();
}

void ClassicClientView::feedChats() {
    const ClassicClientFacts f = facts();
    chats_->setOnline(f.online);
    const std::optional<ClassicDeveloperState> developer = ClassicClientRules::developerState(f);
    // The list is told only about a real difference, although this runs on each published change
    // of the model.
    if (developer != chats_->developer()) chats_->setDeveloper(developer);
}

// Moves the view to the client's current mailbox: drops the desks of the old one, then starts a
// task that sets box_ once the session has been confirmed.
void ClassicClientView::joinBox() {
    std::shared_ptr<ClassicMailbox> mailbox = client_ ? client_->mailbox() : nullptr;
    // For an unchanged mailbox nothing is dropped, so open desks and a join under way survive
    // repeated calls.
    if (mailbox == boxMailbox_.lock()) return;
    // The desks of the old mailbox go with it.
    dropConversation();
    dropNewChat();
    if (horizon_) {
        dropHorizon();
        Q_EMIT desksChanged();
    }
    // Read before the drops, which null both pointers. The conversation and new chat desks need no
    // flag of their own, because they are built only over a box_, and box_ is tested below.
    const bool hadChannels = channels_ != nullptr || groups_ != nullptr;
    dropChannels();
    dropGroups();
    const bool had = box_ != nullptr || hadChannels;
    box_.reset();
    // Set at once, before the session is confirmed. The channels and groups pages need only this
    // field, while the conversation and new chat pages wait for box_.
    boxMailbox_ = mailbox;
    // Numbers the joins so that a late one can be recognised. If join 4 is still waiting when the
    // mailbox changes, the counter becomes 5; join 4 then resumes, sees 5 and leaves box_ alone.
    const std::uint64_t generation = ++joinGeneration_;
    // The member is emptied before cancel() runs, so code reached from the cancellation finds no
    // join to cancel again.
    if (join_) std::exchange(join_, nullptr)->cancel();
    if (had) Q_EMIT desksChanged();
    if (!mailbox || !client_ || !client_->account()) return;
    // The desks get the mailbox only while its session is the account's:
    // when the account has moved on to another session they get nothing
    // (the model replaces the mailbox then).
    // The join is the model's task: it holds the mailbox and the account,
    // and goes with them when the model shuts down.
    QPointer<ClassicClientView> self(this);
    std::shared_ptr<ClassicAccount> account = client_->account();
    // Holds the view by QPointer because the view may be destroyed while the session is awaited;
    // the mailbox and the account are held by shared pointers.
    join_ = client_->spawn([self, mailbox, account, generation]() -> asio::awaitable<void> {
        std::optional<ClassicSession> session;
        try {
            auto op = account->session();
            session = co_await std::move(op);
        } catch (...) {
            // A failed query counts as no session: box_ stays empty and no error is shown from
            // here.
            session.reset();
        }
        // The pointer test must stand first, since joinGeneration_ is a member of the view that
        // may be gone.
        if (!self || self->joinGeneration_ != generation) co_return;
        if (!session || session->id != mailbox->sessionID()) co_return;
        std::shared_ptr<ConversationMailbox> box = std::make_shared<ClassicConversationMailbox>(mailbox);
        if (self->boxWrap_) box = self->boxWrap_(std::move(box));
        self->box_ = std::move(box);
        // The page may have been opened while the join was waiting, so the desk it needs is built
        // now.
        self->arrangeDesks();
    });
}

// Brings the desks in line with the shown page and the mailbox, and can be called at any time.
// Each desk is dropped when no longer wanted, then created when wanted and missing; one that stays
// is only updated. Changes are gathered in `moved`, so one desksChanged at the end covers them,
// apart from the early one for a dropped conversation.
void ClassicClientView::arrangeDesks() {
    const ClassicClientPage& shown = page();
    const Detail side = detail();
    const ClassicClientFacts f = facts();
    bool moved = false;

    const bool wantsConversation = box_ && side == Detail::Conversation;
    const std::string peer = shown.peer().toStdString();
    // A conversation desk is tied to its peer for life. Going from one chat straight to another
    // replaces it within this call and emits desksChanged twice: with no desk, then with the new
    // one. Leaving for a page without a desk emits it once.
    if (conversation_ && (!wantsConversation || conversation_->peer() != peer)) {
        // Told at once, so that the screen of the old desk goes before a
        // new desk comes.
        dropConversation();
        Q_EMIT desksChanged();
    }
    if (wantsConversation && !conversation_) {
        if (!deskClock_) deskClock_ = std::make_shared<SystemClientClock>();
        conversation_ = new ClassicConversationView(box_, peer, deskClock_, this);
        // The cast gives null when the model's clipboard mark is not also a
        // ClassicMessageClipboard, and the desk is then handed null.
        conversation_->setClipboard(std::dynamic_pointer_cast<ClassicMessageClipboard>(client_->clipboardMark()));
        conversation_->setDeletion(deletion_, f.login);
        QPointer<ClassicClientView> self(this);
        // The peer is captured when the desk is made, so a late call still names this desk's chat.
        // chooseAttachment compares that name with the page shown at the moment of choosing.
        conversation_->setOpenAttachments([self, asked = shown.peer()] {
            if (self) self->openAttachments(asked);
        });
        if (std::shared_ptr<ClassicMailbox> mailbox = boxMailbox_.lock()) {
            conversation_->setActions(std::make_shared<ClassicConversationActions>(mailbox));
            conversation_->setCanvas(std::make_shared<ClassicSharedCanvasMailbox>(mailbox));
            // Takes the pointer by move, so it has to remain the last of the three; an adapter
            // built after it would get null.
            conversation_->setAttachments(std::make_shared<ClassicAttachmentMailbox>(std::move(mailbox)));
        }
        // A call or a live shared canvas holds the audio: no voice note and
        // no dictation may start.
        const std::shared_ptr<ClassicAudioUse> audio = client_->audio();
        const QPointer<ClassicClientModel> model = client_;
        // A call is answered from the shared audio state without waiting. Otherwise the model is
        // asked, and a model that is gone counts as not live. The audio state is held by a shared
        // pointer, so it can be read even after the model has been destroyed.
        ClassicConversationView::LiveAudio live = [audio, model]() -> asio::awaitable<bool> {
            if (audio->inCall) co_return true;
            if (!model) co_return false;
            auto ask = model->callOrCanvasLive();
            co_return co_await std::move(ask);
        };
        conversation_->setNotes(client_->noteSession(), client_->voicePlayer(), live);
        conversation_->setSpeech(client_->speechDesk(), client_->speakDesk(),
                                 client_->speechMailbox(boxMailbox_.lock()), client_->speechHostName(), live);
        conversation_->setPhotoDesk(client_->photo());
        // The connection, key and call state go in before shown(), so the desk does not first
        // appear with defaults. A waiting attachment request comes last, when the desk has its
        // mailbox adapters.
        informConversation(f, peer);
        conversation_->shown();
        carryOutRequest();
        moved = true;
    } else if (conversation_) {
        informConversation(f, peer);
    }

    const bool wantsNewChat = box_ && side == Detail::NewChat;
    if (newChat_ && !wantsNewChat) {
        dropNewChat();
        moved = true;
    }
    if (wantsNewChat && !newChat_) {
        newChat_ = new ClassicNewChat(box_, f.login, this);
        connect(newChat_, &ClassicNewChat::open, this, &ClassicClientView::openConversation);
        moved = true;
    }
    // The channels page needs only the mailbox, and belongs to it.
    std::shared_ptr<ClassicMailbox> mailbox = boxMailbox_.lock();
    // Evaluated before the channels page is built, because building it moves `mailbox` away and
    // leaves it null.
    const bool wantsChannels = mailbox && side == Detail::Channels;
    if (channels_ && !wantsChannels) {
        dropChannels();
        moved = true;
    }
    if (wantsChannels && !channels_) {
        if (!deskClock_) deskClock_ = std::make_shared<SystemClientClock>();
        channels_ = new ClassicChannelsView(std::make_shared<ClassicChannelsMailbox>(std::move(mailbox)), deskClock_,
                                            this);
        moved = true;
    }
    if (channels_) channels_->setOnline(f.online);
    if (arrangeHorizon()) moved = true;
    // The groups page belongs to its mailbox too.
    std::shared_ptr<ClassicMailbox> groupsMailbox = boxMailbox_.lock();
    // Uses a lock of its own, since the channels page may just have taken the earlier pointer.
    const bool wantsGroups = groupsMailbox && side == Detail::Groups;
    if (groups_ && !wantsGroups) {
        dropGroups();
        moved = true;
    }
    if (wantsGroups && !groups_) {
        if (!deskClock_) deskClock_ = std::make_shared<SystemClientClock>();
        groups_ = new ClassicGroupsView(std::make_shared<ClassicGroupsMailbox>(std::move(groupsMailbox)), deskClock_,
                                        std::make_shared<SystemGroupFileDisk>(), this);
        moved = true;
    }
    if (groups_) groups_->setOnline(f.online);
    if (moved) Q_EMIT desksChanged();
}

// Hands the desk those facts that can change while it stays open. The caller must have checked
// that conversation_ exists.
void ClassicClientView::informConversation(const ClassicClientFacts& f, const std::string& peer) {
    conversation_->setSceneActive(phase_ == ClassicScenePhase::active);
    // Reconnecting covers offline and busy alike: online and busy gives true, and only online and
    // idle gives false.
    conversation_->setReconnecting(!f.online || f.busy);
    conversation_->setChangedKey(ClassicClientRules::keyRefused(f, peer));
    conversation_->setDeveloper(ClassicClientRules::developerOf(f, peer));
    conversation_->setCallFace(showsCallFace());
    conversation_->setReducedMotion(reducedMotion());
}

// The member is nulled before gone(), so code that gone() leads back into the view finds no desk.
// Deletion waits for the event loop, because the desk may be further up the call stack. No signal
// is sent from here; callers emit desksChanged.
void ClassicClientView::dropConversation() {
    if (!conversation_) return;
    ClassicConversationView* old = conversation_;
    conversation_ = nullptr;
    old->gone();
    old->deleteLater();
}

void ClassicClientView::dropNewChat() {
    if (!newChat_) return;
    ClassicNewChat* old = newChat_;
    newChat_ = nullptr;
    // The signals are cut first, so disappear() cannot open a conversation. The deferred deletion
    // matters here: the desk's own open signal leads through openConversation and pageChanged to
    // this function, so the sender is still running.
    disconnect(old, nullptr, this, nullptr);
    old->disappear();
    old->deleteLater();
}

// Follows the order of dropConversation: pointer first, then the farewell, then deferred deletion.
// With no page it does nothing, so it can be called repeatedly.
void ClassicClientView::dropChannels() {
    if (!channels_) return;
    ClassicChannelsView* old = channels_;
    channels_ = nullptr;
    old->disappear();
    old->deleteLater();
}

void ClassicClientView::dropGroups() {
    if (!groups_) return;
    ClassicGroupsView* old = groups_;
    groups_ = nullptr;
    old->disappear();
    old->deleteLater();
}

// Runs for each of the ten signals connected in attach, and finds out by comparison what has
// changed. It must not assume that the signal names the change, because a new mailbox has no
// signal of its own.
void ClassicClientView::modelChanged() {
    if (!client_) return;
    const ClassicClientScreen screen = client_->screen();
    if (screen_ != screen) {
        // Stored before change() emits, so a call that comes back here through a signal sees the
        // new screen as already handled.
        screen_ = screen;
        change([](ClassicClientViewState& s) { s.screenChanged(); });
    }
    // The mailbox is a plain field of the model: a change of it shows with
    // the next published change, and rebuilds the page area (the area
    // belongs to one mailbox, or to none).
    const std::shared_ptr<ClassicMailbox>& mailbox = client_->mailbox();
    const bool hasMailbox = mailbox != nullptr;
    // The flag catches what the weak pointer cannot. When the old mailbox has been destroyed and
    // there is no new one, lock() gives null and equals the new null, but hadMailbox_ is still
    // true and reveals the loss.
    if (mailbox_.lock() != mailbox || hasMailbox != hadMailbox_) {
        mailbox_ = mailbox;
        hadMailbox_ = hasMailbox;
        // Starts again at 0 at the largest int, because signed overflow is undefined. The number
        // has no meaning beyond differing from the one before.
        pageArea_ = pageArea_ == std::numeric_limits<int>::max() ? 0 : pageArea_ + 1;
        // The old mailbox's desks are dropped before the signal, so the rebuilt area does not pick
        // them up.
        joinBox();
        Q_EMIT pageAreaChanged();
    }
    // The link going away closes the chooser; coming back opens nothing.
    const bool online = client_->online();
    // Reacts to the step from online to offline alone; further changes while offline pass by.
    if (wasOnline_ && !online) {
        closeChooser();
        voicePreview_.reset();
    }
    wasOnline_ = online;
    feedChats();
    arrangeCall();
    arrangeDesks();
    followAwake();
    // Sent last, so listeners read the facts after the lists, call and desks have been brought up
    // to date.
    Q_EMIT factsChanged();
}

// MARK: - The attachment chooser

bool ClassicClientView::showsChooser() const {
    // A call face only hides the chooser. The peer stays set, so the chooser shows again when the
    // call face goes, unless something has closed it meanwhile.
    return showsContent() && !covered() && attachmentMenuPeer_.has_value() && !showsCallFace();
}

// Leaves attachmentRequest_ alone, so closing the chooser does not withdraw a choice already made.
void ClassicClientView::closeChooser() {
    if (!attachmentMenuPeer_) return;
    attachmentMenuPeer_.reset();
    Q_EMIT attachmentChanged();
}

void ClassicClientView::openAttachments(const QString& peer) {
    if (!showsContent() || covered()) return;
    attachmentMenuPeer_ = peer;
    Q_EMIT attachmentChanged();
}

// The conversation runs a choice when the request changes, once: a request
// it has been handed stays carried out for every desk of the page.
void ClassicClientView::carryOutRequest() {
    if (!conversation_ || !attachmentRequest_ || carriedRequest_ == attachmentRequest_->id) return;
    // Recorded before carryOut, so a call that returns here during it does not run the same
    // request twice.
    carriedRequest_ = attachmentRequest_->id;
    conversation_->carryOut(*attachmentRequest_);
}

void ClassicClientView::chooseAttachment(int choice) {
    if (!attachmentMenuPeer_) return;
    // The choice is an index into ChatAttachmentChoice::all. Negative values must be refused
    // before the cast to size_t, which would turn -1 into a huge index. A refused choice leaves
    // the chooser open.
    if (choice < 0 || choice >= static_cast<int>(ChatAttachmentChoice::all.size())) return;
    // Copied out, because the reset on the next line destroys the original.
    const QString peer = *attachmentMenuPeer_;
    attachmentMenuPeer_.reset();
    const ClassicClientPage& shown = page();
    // Chosen after switching to another chat: the chooser only closes.
    if (shown.kind() == Kind::Conversation && shown.peer() == peer) {
        attachmentRequest_ = ChatAttachmentRequest::make(peer, ChatAttachmentChoice::all[static_cast<std::size_t>(choice)]);
        // If the desk is not there yet, the request stays stored, and arrangeDesks carries it out
        // when it creates the conversation.
        carryOutRequest();
    }
    Q_EMIT attachmentChanged();
}

void ClassicClientView::cancelAttachments() { closeChooser(); }

// The application state, window activity and window visibility each have a setter that stores the
// value and recomputes. A change of one need not change the phase, and updatePhase then stops.
void ClassicClientView::setApplicationState(Qt::ApplicationState state) {
    if (applicationState_ == state) return;
    applicationState_ = state;
    updatePhase();
}

void ClassicClientView::setWindowActive(bool active) {
    if (windowActive_ == active) return;
    windowActive_ = active;
    updatePhase();
}

void ClassicClientView::setWindowVisibility(QWindow::Visibility visibility) {
    if (windowVisibility_ == visibility) return;
    windowVisibility_ = visibility;
    updatePhase();
}

void ClassicClientView::updatePhase() {
    const ClassicScenePhase phase = scenePhaseOf(applicationState_, windowActive_, windowVisibility_);
    if (phase == phase_) return;
    phase_ = phase;
    lan_->setForeground(phase == ClassicScenePhase::active);
    change([phase](ClassicClientViewState& s) { s.scenePhaseChanged(phase); });
    // An inactive scene already closes the chooser, but the voice preview below is kept until the
    // scene reaches the background.
    if (phase != ClassicScenePhase::active) closeChooser();
    if (phase == ClassicScenePhase::background) voicePreview_.reset();
    // Sent even when no chooser was open, so whoever reads showsChooser asks again after each
    // phase change.
    Q_EMIT attachmentChanged();
    refreshTheme();
    callSceneChanged(phase);
    arrangeCall();
    arrangeDesks();
    // Comes last: followAwake listens to it and must read the new phase_, and the conversation has
    // by then been told through arrangeDesks.
    Q_EMIT sceneChanged();
}

ClassicClientView::ScenePhase ClassicClientView::scenePhase() const noexcept {
    switch (phase_) {
    case ClassicScenePhase::active: return ScenePhase::Active;
    case ClassicScenePhase::inactive: return ScenePhase::Inactive;
    case ClassicScenePhase::background: return ScenePhase::Background;
    }
    return ScenePhase::Background;
}

void ClassicClientView::setQuery(const QString& query) {
    change([&query](ClassicClientViewState& s) { s.setQuery(query); });
}

// Builds a new snapshot on each call and copies the summary of each chat, so code that needs
// several answers should take it once and pass it on.
ClassicClientFacts ClassicClientView::facts() const {
    ClassicClientFacts facts;
    facts.developerLogin = std::string(DeveloperKeys::login);
    // The defaults stand without a client: screen opening, offline, no chats and no mailbox. The
    // developer login is filled in before this point because it does not depend on the model.
    if (!client_) return facts;
    facts.screen = kindOf(client_->screenCase());
    facts.online = client_->online();
    facts.busy = client_->busy();
    facts.login = client_->login().toStdString();
    for (const StoredChatPreview& preview : client_->chatPreviews()) facts.chats.push_back(preview.summary);
    facts.developer = client_->developerState();
    facts.call = client_->voiceSnapshot().has_value();
    if (const std::shared_ptr<ClassicMailbox>& mailbox = client_->mailbox()) {
        facts.mailbox = true;
        facts.cloudAccess = mailbox->cloudAccess();
    }
    facts.meshOwner = client_->mesh() && client_->mesh()->hasOwner();
    return facts;
}

ClassicClientView::Content ClassicClientView::content() const {
    switch (ClassicClientRules::content(facts().screen)) {
    case ClassicClientRules::Content::locked: return Content::Locked;
    case ClassicClientRules::Content::opening: return Content::Opening;
    case ClassicClientRules::Content::protectedData: return Content::ProtectedData;
    case ClassicClientRules::Content::storageRecovery: return Content::StorageRecovery;
    case ClassicClientRules::Content::pages: return Content::Pages;
    }
    return Content::Pages;
}

QString ClassicClientView::protectedTitle() const {
    return ClassicClientRules::protectedTexts(facts().screen, optionalText(notice())).first;
}

QString ClassicClientView::protectedDetail() const {
    return ClassicClientRules::protectedTexts(facts().screen, optionalText(notice())).second;
}

ClassicClientView::Home ClassicClientView::home() const {
    switch (ClassicClientRules::home(facts().screen, page())) {
    case ClassicClientRules::Home::signInForm: return Home::SignInForm;
    case ClassicClientRules::Home::empty: return Home::Empty;
    case ClassicClientRules::Home::reconnect: return Home::Reconnect;
    case ClassicClientRules::Home::signedIn: return Home::SignedIn;
    }
    return Home::SignedIn;
}

QString ClassicClientView::ownLogin() const {
    // Returns a null string rather than a lone "@" when there is no login; "user" gives "@user".
    if (!client_ || client_->login().isEmpty()) return QString();
    return QLatin1Char('@') + client_->login();
}

bool ClassicClientView::offersSettingsTool() const { return !hasMailbox(); }

QString ClassicClientView::notice() const { return client_ ? client_->notice() : QString(); }

QString ClassicClientView::retainedNotice() const { return client_ ? client_->retainedNotice() : QString(); }

QString ClassicClientView::reconnectText() const { return ClassicClientRules::reconnectText(optionalText(notice())); }

QString ClassicClientView::connectionText() const {
    const ClassicClientFacts f = facts();
    return ClassicClientRules::connectionText(f.online, f.busy);
}

bool ClassicClientView::offersRetry() const {
    const ClassicClientFacts f = facts();
    return ClassicClientRules::offersRetry(f.online, f.busy);
}

QVariantList ClassicClientView::transports() const {
    QVariantList out;
    for (const ClassicClientRules::Transport& t : ClassicClientRules::transports(facts())) {
        // The page itself is left out. The interface hands back the id, and openTransport looks
        // the page up by it, so each id has to be unique within the row.
        out.push_back(QVariantMap{{QStringLiteral("title"), t.title},
                                  {QStringLiteral("icon"), t.icon},
                                  {QStringLiteral("id"), t.id}});
    }
    return out;
}

ClassicClientView::Detail ClassicClientView::detail() const {
    using D = ClassicClientRules::Detail;
    switch (ClassicClientRules::detail(facts(), page())) {
    case D::nothing: return Detail::Nothing;
    case D::conversation: return Detail::Conversation;
    case D::settings: return Detail::Settings;
    case D::diagnostics: return Detail::Diagnostics;
    case D::registration: return Detail::Registration;
    case D::newChat: return Detail::NewChat;
    case D::mesh: return Detail::Mesh;
    case D::cloud: return Detail::Cloud;
    case D::lan: return Detail::Lan;
    case D::channels: return Detail::Channels;
    case D::groups: return Detail::Groups;
    }
    return Detail::Nothing;
}


QString ClassicClientView::pageTitle() const { return ClassicClientRules::title(facts(), page()); }

QString ClassicClientView::avatarName() const {
    return ClassicClientRules::avatarName(facts(), page().peer().toStdString());
}

bool ClassicClientView::avatarDeveloper() const {
    return ClassicClientRules::avatarDeveloper(facts(), page().peer().toStdString());
}

QString ClassicClientView::ownConnection() const { return ClassicClientRules::ownConnection(facts().online); }

bool ClassicClientView::callClosed() const {
    return ClassicClientRules::callClosed(facts(), page().peer().toStdString());
}

QString ClassicClientView::fingerprint() const { return client_ ? client_->fingerprint() : QString(); }

bool ClassicClientView::hasMailbox() const { return client_ && client_->mailbox() != nullptr; }

QVariantList ClassicClientView::settingsEntries() const {
    QVariantList out;
    for (const ClassicClientRules::Entry& e : ClassicClientRules::settingsEntries(facts())) {
        out.push_back(QVariantMap{{QStringLiteral("label"), e.label},
                                  {QStringLiteral("icon"), e.icon},
                                  {QStringLiteral("id"), e.id}});
    }
    return out;
}

bool ClassicClientView::offersMesh() const { return ClassicClientRules::meshEntry(facts()).has_value(); }

QString ClassicClientView::meshLabel() const {
    const std::optional<ClassicClientRules::Entry> entry = ClassicClientRules::meshEntry(facts());
    return entry ? entry->label : QString();
}

// A conversation cannot be opened by kind alone because it needs a peer; openConversation is the
// way there.
void ClassicClientView::open(ClassicClientPage::Kind kind) {
    if (kind == Kind::Conversation) return;
    change([kind](ClassicClientViewState& s) { s.open(ClassicClientPage::of(kind)); });
}

void ClassicClientView::openConversation(const QString& peer) {
    change([&peer](ClassicClientViewState& s) { s.open(ClassicClientPage::conversation(peer)); });
}

// Looks the id up in a list built now, not in the one that was drawn, so pressing a transport that
// is no longer offered does nothing.
void ClassicClientView::openTransport(const QString& id) {
    for (const ClassicClientRules::Transport& t : ClassicClientRules::transports(facts())) {
        if (t.id != id) continue;
        change([&t](ClassicClientViewState& s) {
            // openFromList records that the page came from the home page, so its back tool returns
            // there.
            if (t.fromList) {
                s.openFromList(t.page);
            } else {
                s.open(t.page);
            }
        });
        return;
    }
}

void ClassicClientView::openEntry(const QString& id) {
    for (const ClassicClientRules::Entry& e : ClassicClientRules::settingsEntries(facts())) {
        if (e.id != id) continue;
        change([&e](ClassicClientViewState& s) { s.open(e.page); });
        return;
    }
}

void ClassicClientView::openMesh() {
    // Asked again at the press: if the mesh has lost its owner since the entry was drawn, nothing
    // opens.
    const std::optional<ClassicClientRules::Entry> entry = ClassicClientRules::meshEntry(facts());
    if (!entry) return;
    change([&entry](ClassicClientViewState& s) { s.open(entry->page); });
}

void ClassicClientView::back() {
    change([](ClassicClientViewState& s) { s.back(); });
}

void ClassicClientView::swipedBack() {
    change([](ClassicClientViewState& s) { s.swipedBack(); });
}

void ClassicClientView::askSignOut() {
    change([](ClassicClientViewState& s) { s.askSignOut(); });
}

void ClassicClientView::confirmSignOut() {
    // The question is closed before the model signs out, so the changes that signing out publishes
    // do not meet an open confirmation.
    change([](ClassicClientViewState& s) { s.closeSignOut(); });
    if (client_) client_->signOut();
}

void ClassicClientView::cancelSignOut() {
    change([](ClassicClientViewState& s) { s.closeSignOut(); });
}

void ClassicClientView::unlock() {
    if (client_) client_->unlock();
}

void ClassicClientView::retry() {
    if (client_) client_->reconnect();
}

void ClassicClientView::lock() {
    if (client_) client_->lock();
}

void ClassicClientView::dismissRetainedNotice() {
    if (client_) client_->dismissRetainedNotice();
}

void ClassicClientView::registrationFinished() {
    // The registration page is left first, so the model's changes during the reconnect arrive with
    // the home page already shown.
    change([](ClassicClientViewState& s) { s.open(ClassicClientPage::of(Kind::Home)); });
    if (client_) client_->reconnect();
}

void ClassicClientView::submitSignIn(const QString& login, const QString& password) {
    // A form sent after the model has left the sign-in screen is ignored, so the password is not
    // passed on for another state.
    if (!client_ || client_->screenCase() != ClassicClientModel::ScreenCase::SignIn) return;
    client_->signIn(login, password);
}

// Pins or unpins through the mailbox in a task of the model. The task holds the mailbox by shared
// pointer, so it outlasts a change of mailbox, and success writes nothing to the view.
void ClassicClientView::setPinned(bool pinned, const QString& peer) {
    if (!client_) return;
    std::shared_ptr<ClassicMailbox> mailbox = client_->mailbox();
    if (!mailbox) return;
    // An earlier error goes before the new attempt, so an error shown afterwards belongs to the
    // latest failure.
    change([](ClassicClientViewState& s) { s.setPinError(std::nullopt); });
    QPointer<ClassicClientView> self(this);
    std::string login = peer.toStdString();
    client_->spawn([self, mailbox, pinned, login]() -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
            auto op = mailbox->setPinned(pinned, login);
            co_await std::move(op);
        } catch (...) {
            failure = std::current_exception();
        }
        // Back on the main thread: a failure shows only while the session
        // it was made in is still the model's.
        if (!failure || !self || !self->client_ || self->client_->mailbox() != mailbox) co_return;
        self->change([](ClassicClientViewState& s) { s.setPinError(QString::fromUtf8(pinFailed)); });
    });
}

void ClassicClientView::openDeveloper() {
    // The length is passed explicitly because the login is a view of characters, which need not
    // end in a zero byte.
    openConversation(QString::fromUtf8(DeveloperKeys::login.data(), static_cast<qsizetype>(DeveloperKeys::login.size())));
    // The page opens without waiting for the check. A developer state that the model publishes
    // later reaches the desk through modelChanged, arrangeDesks and informConversation.
    if (client_) client_->checkDeveloper();
}

}  // namespace qel
