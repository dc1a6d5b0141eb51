#pragma once

// The root view of the application window. It owns the view state the
// pages share (the page shown, the page opened from the home page, the
// sign-out confirmation, the chat-list search text, the pin error), turns
// the client model's published values into what each screen and page shows,
// and resets its state when the model's screen or the scene's phase change.
// Every action on the session goes to the client model; the home page's pin
// goes to the mailbox the model holds. Main thread only.
//
// QML names it ClassicClientViewModel (the QML root ClassicClientView.qml
// holds one). The derived properties all announce their changes with
// `factsChanged`, which fires after every published change of the model and
// of the view state.

#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Calls/ClassicCallChatNavigation.h"
#include "QELChatUI/Calls/ClassicCallFace.h"
#include "QELChatUI/Calls/ClassicCallMailbox.h"
#include "QELChatUI/Calls/ClassicVoiceDiagnostics.h"
#include "QELChatUI/ChatList/ClassicChatsList.h"
#include "QELChatUI/Actions/ClassicDeleteSwitch.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Channels/ClassicChannelsView.h"
#include "QELChatUI/Groups/ClassicGroupsView.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Lan/ClassicLanDesk.h"
#include "QELChatUI/ScreenAwake/ClassicScreenAwake.h"
#include "QELChatUI/Conversation/ClassicNewChat.h"
#include "QELChatUI/Conversation/ConversationMailbox.h"
#include "QELChatUI/Model/ClassicClientModel.h"
#include "QELChatUI/Root/ClassicClockChanges.h"
#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Root/ClassicClientRules.h"
#include "QELChatUI/Root/ClassicClientViewState.h"
#include "QELChatUI/Shell/ClassicAppearance.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELChatUI/Shell/ClassicReduceMotion.h"
#include "QELChatUI/Shell/ClassicTextSize.h"
#include "QELChatUI/Shell/ClassicThemeClock.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qel {

class ClassicClientView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ClassicClientViewModel)

    Q_PROPERTY(qel::ClassicClientModel* client READ client WRITE setClient NOTIFY clientChanged)

    // The look: the stored appearance and the clock of the automatic mode.
    // Left unset, the view makes the application's own when it is complete.
    Q_PROPERTY(qel::ClassicAppearance* appearance READ appearance WRITE setAppearance NOTIFY themeChanged)
    Q_PROPERTY(qel::ClassicThemeClock* clock READ clock WRITE setClock NOTIFY themeChanged)
    // The stored mode read (a ClassicThemeMode value; unknown text is automatic).
    Q_PROPERTY(int mode READ mode NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    Q_PROPERTY(qel::ClassicPalette colors READ colors NOTIFY themeChanged)
    // Reduced motion: the app's setting or the desktop's; the view makes the
    // application's own when it is complete and none is given.
    Q_PROPERTY(qel::ClassicReduceMotion* motion READ motion WRITE setMotion NOTIFY motionChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY motionChanged)
    // The text size: the app's setting or the desktop's; the view makes the
    // application's own when it is complete and none is given. At an
    // accessibility size the header, the home page and the chat list change
    // their layout.
    Q_PROPERTY(qel::ClassicTextSize* textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)
    Q_PROPERTY(bool accessibilitySize READ accessibilitySize NOTIFY textSizeChanged)

    // The scene: the window's activity and visibility, with the
    // application's state, make the phase.
    Q_PROPERTY(bool windowActive READ windowActive WRITE setWindowActive NOTIFY sceneChanged)
    Q_PROPERTY(QWindow::Visibility windowVisibility READ windowVisibility WRITE setWindowVisibility NOTIFY sceneChanged)
    Q_PROPERTY(ScenePhase scenePhase READ scenePhase NOTIFY sceneChanged)
    // Active or inactive: the content is in the window.
    Q_PROPERTY(bool showsContent READ showsContent NOTIFY sceneChanged)
    // Not active: the privacy cover lies over everything.
    Q_PROPERTY(bool covered READ covered NOTIFY sceneChanged)

    // View state.
    Q_PROPERTY(qel::ClassicClientPage page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool confirmExit READ confirmExit NOTIFY confirmExitChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString pinError READ pinError NOTIFY pinErrorChanged)
    // Moves by one whenever the model's mailbox changes (to another one or
    // to none): the page area is rebuilt from scratch.
    Q_PROPERTY(int pageArea READ pageArea NOTIFY pageAreaChanged)

    // The content area and its full-window screens.
    Q_PROPERTY(Content content READ content NOTIFY factsChanged)
    Q_PROPERTY(QString protectedTitle READ protectedTitle NOTIFY factsChanged)
    Q_PROPERTY(QString protectedDetail READ protectedDetail NOTIFY factsChanged)

    // The home side.
    Q_PROPERTY(Home home READ home NOTIFY factsChanged)
    // "@" and the signed-in login, empty while there is none.
    Q_PROPERTY(QString ownLogin READ ownLogin NOTIFY factsChanged)
    // The home header's settings tool: only while there is no mailbox.
    Q_PROPERTY(bool offersSettingsTool READ offersSettingsTool NOTIFY factsChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY factsChanged)
    Q_PROPERTY(QString retainedNotice READ retainedNotice NOTIFY factsChanged)
    Q_PROPERTY(QString reconnectText READ reconnectText NOTIFY factsChanged)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY factsChanged)
    Q_PROPERTY(bool offersRetry READ offersRetry NOTIFY factsChanged)
    // The transports row: maps with "title", "icon" and "id".
    Q_PROPERTY(QVariantList transports READ transports NOTIFY factsChanged)

    // The detail side for the page shown.
    Q_PROPERTY(Detail detail READ detail NOTIFY factsChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY factsChanged)
    // A conversation's header: the avatar's name and picture, the user's
    // own connection line and whether the call tool is closed.
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY factsChanged)
    Q_PROPERTY(bool avatarDeveloper READ avatarDeveloper NOTIFY factsChanged)
    Q_PROPERTY(QString ownConnection READ ownConnection NOTIFY factsChanged)
    Q_PROPERTY(bool callClosed READ callClosed NOTIFY factsChanged)

    // The desks the view owns: the home page's chat list (for the life of
    // the view), and the screen of the conversation or new-chat page while
    // that page shows and the session's mailbox is ready (null otherwise).
    Q_PROPERTY(qel::ClassicChatsList* chats READ chats CONSTANT)
    Q_PROPERTY(qel::ClassicConversationView* conversation READ conversation NOTIFY desksChanged)
    // The delete controls of the open chat, shared by its header menu and its conversation.
    Q_PROPERTY(qel::ClassicDeleteSwitch* deletion READ deletion CONSTANT)
    // The read-aloud voices of the settings page (none without a desk).
    Q_PROPERTY(qel::ClassicSpeakVoiceList* speakVoices READ speakVoices NOTIFY clientChanged)
    Q_PROPERTY(qel::ClassicNewChat* newChat READ newChat NOTIFY desksChanged)
    // The channels page's screen while that page shows and a mailbox exists.
    Q_PROPERTY(qel::ClassicChannelsView* channels READ channels NOTIFY desksChanged)
    // The groups page's screen while that page shows and a mailbox exists;
    // a new mailbox gets a new screen.
    Q_PROPERTY(qel::ClassicGroupsView* groups READ groups NOTIFY desksChanged)
    // The My data page's screen while that page shows and the session has
    // cloud access; a new session gets a new screen.
    Q_PROPERTY(qel::ClassicHorizonView* horizon READ horizon NOTIFY desksChanged)
    // The LAN page's desk, one for the view's life: the link is no account's.
    Q_PROPERTY(qel::ClassicLanDesk* lan READ lan CONSTANT)

    // The attachment chooser: the peer whose conversation asked for it, and
    // whether it shows now (content shown, the scene not covered).
    Q_PROPERTY(QString attachmentMenuPeer READ attachmentMenuPeer NOTIFY attachmentChanged)
    Q_PROPERTY(bool showsChooser READ showsChooser NOTIFY attachmentChanged)

    // The call: the face while the model has a mailbox and a call or a
    // preview (null otherwise), whether it covers the content, and the strip
    // back to it from the call's chat ("chat-return-to-call") with its text
    // and icon name.
    Q_PROPERTY(qel::ClassicCallFace* callFace READ callFace NOTIFY callChanged)
    Q_PROPERTY(bool showsCallFace READ showsCallFace NOTIFY callChanged)
    Q_PROPERTY(bool showsReturnStrip READ showsReturnStrip NOTIFY callChanged)
    Q_PROPERTY(QString returnStripText READ returnStripText NOTIFY callChanged)
    Q_PROPERTY(QString returnStripIcon READ returnStripIcon NOTIFY callChanged)
    // The settings page's call check, for the mailbox (null without one).
    Q_PROPERTY(qel::ClassicVoiceDiagnostics* callCheck READ callCheck NOTIFY callChanged)

    // The settings page.
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY factsChanged)
    Q_PROPERTY(bool hasMailbox READ hasMailbox NOTIFY factsChanged)
    // The page entries: maps with "label", "icon" and "id".
    Q_PROPERTY(QVariantList settingsEntries READ settingsEntries NOTIFY factsChanged)
    // "Bluetooth рядом" of the reconnect notice and the settings page.
    Q_PROPERTY(bool offersMesh READ offersMesh NOTIFY factsChanged)
    Q_PROPERTY(QString meshLabel READ meshLabel NOTIFY factsChanged)

public:
    enum class ScenePhase { Active, Inactive, Background };
    Q_ENUM(ScenePhase)
    enum class Content { Opening, Locked, ProtectedData, StorageRecovery, Pages };
    Q_ENUM(Content)
    enum class Home { SignInForm, Empty, Reconnect, SignedIn };
    Q_ENUM(Home)
    enum class Detail {
        Nothing,
        Conversation,
        Settings,
        Diagnostics,
        Registration,
        NewChat,
        Mesh,
        Cloud,
        Lan,
        Channels,
        Groups,
    };
    Q_ENUM(Detail)

    static constexpr const char* pinFailed = "Не удалось сохранить закрепление чата.";

    explicit ClassicClientView(QObject* parent = nullptr);
    // The LAN desk the view owns for the window's life, over `lanPlace`
    // (the machine's network and keychain by default).
    explicit ClassicClientView(std::shared_ptr<ClassicLanPlace> lanPlace, QObject* parent = nullptr);
    ~ClassicClientView() override;

    // The view is shown: its look is brought up to date. QML calls these;
    // a view made in C++ calls componentComplete() itself.
    void classBegin() override {}
    void componentComplete() override;

    ClassicClientModel* client() const { return client_; }
    void setClient(ClassicClientModel* client);

    ClassicAppearance* appearance() const { return appearance_; }
    void setAppearance(ClassicAppearance* appearance);
    ClassicThemeClock* clock() const { return clock_; }
    void setClock(ClassicThemeClock* clock);
    ClassicReduceMotion* motion() const { return motion_; }
    void setMotion(ClassicReduceMotion* motion);
    bool reducedMotion() const { return motion_ && motion_->reduced(); }
    ClassicTextSize* textSize() const { return textSize_; }
    void setTextSize(ClassicTextSize* size);
    bool accessibilitySize() const { return textSize_ && textSize_->accessibility(); }
    // What says that the clock was set or the zone changed; the view takes
    // it over. Without one, the system's is made when the view is complete.
    void setClockChanges(std::unique_ptr<ClassicClockChanges> changes);
    int mode() const;
    bool dark() const;
    ClassicPalette colors() const { return ClassicPalette(dark()); }
    // The appearance picker's choice, in ClassicThemeMode order.
    Q_INVOKABLE void chooseAppearance(int mode);

    // The application's state, followed from QGuiApplication; tests set it.
    Qt::ApplicationState applicationState() const noexcept { return applicationState_; }
    void setApplicationState(Qt::ApplicationState state);
    bool windowActive() const noexcept { return windowActive_; }
    void setWindowActive(bool active);
    QWindow::Visibility windowVisibility() const noexcept { return windowVisibility_; }
    void setWindowVisibility(QWindow::Visibility visibility);
    ScenePhase scenePhase() const noexcept;
    ClassicScenePhase phase() const noexcept { return phase_; }
    bool showsContent() const noexcept { return phase_ != ClassicScenePhase::background; }
    bool covered() const noexcept { return phase_ != ClassicScenePhase::active; }

    const ClassicClientPage& page() const noexcept { return state_.page(); }
    const std::optional<ClassicClientPage>& fromList() const noexcept { return state_.fromList(); }
    bool confirmExit() const noexcept { return state_.confirmExit(); }
    QString query() const { return state_.query(); }
    void setQuery(const QString& query);
    QString pinError() const { return state_.pinError().value_or(QString()); }
    int pageArea() const noexcept { return pageArea_; }

    // The model's values of the moment, as the rules read them.
    ClassicClientFacts facts() const;

    Content content() const;
    QString protectedTitle() const;
    QString protectedDetail() const;
    Home home() const;
    QString ownLogin() const;
    bool offersSettingsTool() const;
    QString notice() const;
    QString retainedNotice() const;
    QString reconnectText() const;
    QString connectionText() const;
    bool offersRetry() const;
    QVariantList transports() const;
    Detail detail() const;
    QString pageTitle() const;
    QString avatarName() const;
    bool avatarDeveloper() const;
    QString ownConnection() const;
    bool callClosed() const;
    QString fingerprint() const;
    bool hasMailbox() const;
    QVariantList settingsEntries() const;
    bool offersMesh() const;
    QString meshLabel() const;

    // Entering and leaving pages.
    // Any page but a conversation (ClassicClientPage.Settings …).
    Q_INVOKABLE void open(qel::ClassicClientPageKind::Kind kind);
    Q_INVOKABLE void openConversation(const QString& peer);
    // A button of the transports row, by its identifier.
    Q_INVOKABLE void openTransport(const QString& id);
    // A page entry of the settings page, by its identifier.
    Q_INVOKABLE void openEntry(const QString& id);
    // "Bluetooth рядом": the Bluetooth page, while it is offered.
    Q_INVOKABLE void openMesh();
    // The header's back tool.
    Q_INVOKABLE void back();
    // A completed swipe-back.
    Q_INVOKABLE void swipedBack();

    // The sign-out confirmation.
    Q_INVOKABLE void askSignOut();
    Q_INVOKABLE void confirmSignOut();
    Q_INVOKABLE void cancelSignOut();

    // Actions on the session, all through the client model.
    // "Разблокировать": leaves the manual lock, only in the foreground.
    Q_INVOKABLE void unlock();
    // "Попробовать снова", "Подключиться снова", "Повторить".
    Q_INVOKABLE void retry();
    // The lock tool.
    Q_INVOKABLE void lock();
    // The retained notice's close button.
    Q_INVOKABLE void dismissRetainedNotice();
    // The registration page made the account: home, and a restore of the
    // credential it saved.
    Q_INVOKABLE void registrationFinished();
    // The sign-in form's checked credentials; only while it shows.
    Q_INVOKABLE void submitSignIn(const QString& login, const QString& password);

    // The call (ClassicClientCalls.cpp).
    // The conversation header's call tool: a preview of a call to the
    // conversation's peer, while online, without a call, in the foreground.
    Q_INVOKABLE void startCall();
    // The return strip.
    Q_INVOKABLE void returnToCall();
    ClassicCallFace* callFace() const noexcept { return callFace_; }
    const std::shared_ptr<ClassicVideoForeground>& videoForeground() const noexcept { return videoForeground_; }
    ClassicVoiceDiagnostics* callCheck() const noexcept { return callCheck_; }
    // Where the call check copies its report; the system clipboard unless set.
    void setReportClipboard(std::shared_ptr<ClassicReportClipboard> clipboard) {
        reportClipboard_ = std::move(clipboard);
    }
    bool showsCallFace() const;
    bool showsReturnStrip() const;
    QString returnStripText() const;
    QString returnStripIcon() const;
    const std::optional<ClassicVoicePreview>& voicePreview() const noexcept { return voicePreview_; }
    const ClassicCallChatNavigation& callNavigation() const noexcept { return callNavigation_; }
    bool callNavigationPending() const noexcept { return callNavigationRequest_.has_value(); }
    // The chat a call snapshot belongs to: online, idle, on the chats
    // screen, with a mailbox; none otherwise.
    std::optional<ClassicCallChatTarget> chatTarget(const std::optional<ClassicVoiceSnapshot>& voice) const;
    // One checked step between the call face and the call's chat.
    void navigateCall(const ClassicCallChatTarget& target, std::shared_ptr<ClassicCallMailbox> box, bool openChat);
    // What a face is built from besides the model and the mailbox (the
    // microphone, the ring, the clock); the production parts unless set.
    using CallParts = std::function<ClassicCallFace::Parts()>;
    void setCallParts(CallParts parts) { callParts_ = std::move(parts); }
    // What the call screens reach of each mailbox; the mailbox itself unless set.
    using CallBoxes = std::function<std::shared_ptr<ClassicCallMailbox>(std::shared_ptr<ClassicMailbox>)>;
    void setCallBoxes(CallBoxes boxes) { callBoxes_ = std::move(boxes); }

    ClassicChatsList* chats() const noexcept { return chats_; }
    ClassicConversationView* conversation() const noexcept { return conversation_; }
    ClassicDeleteSwitch* deletion() const noexcept { return deletion_; }
    ClassicLanDesk* lan() const noexcept { return lan_; }
    // The screen stays awake while the scene is active and either an active
    // call of the mailbox sends or shows video (the camera, the peer's
    // camera, the peer's screen) or a LAN file transfer runs.
    bool holdsScreen() const;
    // The hold that keeps it awake; the session's screen saver unless set.
    ClassicScreenAwake* awake() const noexcept { return awake_; }
    void setAwakeSystem(std::shared_ptr<ClassicAwakeSystem> system);
    // Run when the view is first shown, to clear the file previews an
    // earlier run left behind; the process's preview root unless set.
    void setPreviewSweep(std::function<void()> sweep) { previewSweep_ = std::move(sweep); }
    ClassicSpeakVoiceList* speakVoices() const noexcept { return speakVoices_; }
    // The read-aloud desk whose voices the settings page offers, in place
    // of the model's (a window over desks of its own); none: the model's.
    void useSpeakDesk(voice::ClassicSpeakDesk* desk);
    ClassicNewChat* newChat() const noexcept { return newChat_; }
    ClassicChannelsView* channels() const noexcept { return channels_; }
    ClassicHorizonView* horizon() const noexcept { return horizon_; }
    ClassicGroupsView* groups() const noexcept { return groups_; }
    // What the conversation desks wait on (the history poll, the send
    // retry); the main thread's timer unless set before the first desk.
    void setDeskClock(std::shared_ptr<ClassicClientClock> clock) { deskClock_ = std::move(clock); }
    // What each session's conversation mailbox passes through before the
    // desks get it (a test watches the calls there); the mailbox itself
    // unless set.
    using BoxWrap = std::function<std::shared_ptr<ConversationMailbox>(std::shared_ptr<ConversationMailbox>)>;
    void setBoxWrap(BoxWrap wrap) { boxWrap_ = std::move(wrap); }
    // The conversation desks' mailbox of the moment, none while it is
    // being joined to its session's store or there is no session.
    const std::shared_ptr<ConversationMailbox>& conversationBox() const noexcept { return box_; }

    // The chat list's actions.
    // Pins or unpins a chat through the mailbox; a failure in the same
    // session shows the pin error.
    Q_INVOKABLE void setPinned(bool pinned, const QString& peer);
    // Opens the developer contact's chat and asks for its keys.
    Q_INVOKABLE void openDeveloper();

    // The attachment chooser. The open conversation asks for it for its
    // peer; a choice closes it and, while that conversation is still the
    // page, hands it a new request; a cancel only closes it.
    Q_INVOKABLE void openAttachments(const QString& peer);
    Q_INVOKABLE void chooseAttachment(int choice);
    Q_INVOKABLE void cancelAttachments();
    QString attachmentMenuPeer() const { return attachmentMenuPeer_.value_or(QString()); }
    // It shows only for a front scene and never over the call face (a face
    // that comes while it is open hides it until the face goes).
    bool showsChooser() const;
    const std::optional<ChatAttachmentRequest>& attachmentRequest() const noexcept { return attachmentRequest_; }

Q_SIGNALS:
    void clientChanged();
    void attachmentChanged();
    void sceneChanged();
    void pageChanged();
    void confirmExitChanged();
    void queryChanged();
    void pinErrorChanged();
    void pageAreaChanged();
    void factsChanged();
    void themeChanged();
    void desksChanged();
    void callChanged();
    void motionChanged();
    void textSizeChanged();

private:
    // Runs a change of the view state and announces what it moved.
    template <class Change>
    void change(Change body);
    // After any published change of the model.
    void modelChanged();
    void updatePhase();
    // The theme clock's refresh with the mode and the scene's activity.
    void refreshTheme();
    // The chat list's inputs from the model and the view state.
    void feedChats();
    // Follows `client` (null: none) from its current state.
    void attach(ClassicClientModel* client);
    // A new mailbox (or none): the desks' mailbox is joined afresh.
    void joinBox();
    // Builds, feeds or drops the page desks for the page and the session.
    void arrangeDesks();
    void dropConversation();
    // The facts a shown conversation follows.
    void informConversation(const ClassicClientFacts& f, const std::string& peer);
    void dropNewChat();
    void dropChannels();
    // Builds or drops the My data screen for the page and the session
    // (ClassicClientHorizon.cpp); whether it moved.
    bool arrangeHorizon();
    void dropHorizon();
    void dropGroups();
    // Builds, feeds or drops the call face and follows the chat target and
    // the call's phase (ClassicClientCalls.cpp).
    void arrangeCall();
    // The scene's mark for the call and the camera permits' foreground.
    void callSceneChanged(ClassicScenePhase phase);
    void dropCallFace();
    void setVoicePreview(std::optional<ClassicVoicePreview> preview);

    QPointer<ClassicClientModel> client_;
    QPointer<ClassicAppearance> appearance_;
    QPointer<ClassicThemeClock> clock_;
    QPointer<ClassicReduceMotion> motion_;
    QPointer<ClassicTextSize> textSize_;
    std::unique_ptr<ClassicClockChanges> clockChanges_;
    bool complete_ = false;
    ClassicClientViewState state_;
    Qt::ApplicationState applicationState_;
    bool windowActive_ = false;
    QWindow::Visibility windowVisibility_ = QWindow::Hidden;
    ClassicScenePhase phase_ = ClassicScenePhase::background;
    // What the model showed at its last change, to tell a real change.
    std::optional<ClassicClientScreen> screen_;
    std::weak_ptr<ClassicMailbox> mailbox_;
    bool hadMailbox_ = false;
    int pageArea_ = 0;

    ClassicChatsList* chats_ = nullptr;
    QPointer<ClassicConversationView> conversation_;
    QPointer<ClassicNewChat> newChat_;
    QPointer<ClassicChannelsView> channels_;
    QPointer<ClassicHorizonView> horizon_;
    std::optional<UUID> horizonSession_;
    QPointer<ClassicGroupsView> groups_;
    std::shared_ptr<ClassicModelDeleteClient> deleteClient_;
    ClassicDeleteSwitch* deletion_ = nullptr;
    ClassicLanDesk* lan_ = nullptr;
    ClassicScreenAwake* awake_ = nullptr;
    void followAwake();
    std::function<void()> previewSweep_;
    ClassicSpeakVoiceList* speakVoices_ = nullptr;
    QPointer<voice::ClassicSpeakDesk> speakDesk_;
    void makeSpeakVoices();
    std::shared_ptr<ClassicClientClock> deskClock_;
    BoxWrap boxWrap_;
    // The mailbox box_ belongs to, and the join in flight.
    std::weak_ptr<ClassicMailbox> boxMailbox_;
    std::shared_ptr<ConversationMailbox> box_;
    std::uint64_t joinGeneration_ = 0;
    std::optional<QString> attachmentMenuPeer_;
    // Whether the call face showed at the last arrangement of the call.
    bool faceShown_ = false;
    std::optional<ChatAttachmentRequest> attachmentRequest_;
    // The request last handed to a conversation desk: a desk built anew for
    // the same page (a new mailbox) is not handed it again.
    std::optional<QUuid> carriedRequest_;
    bool wasOnline_ = false;
    void closeChooser();
    void carryOutRequest();
    std::shared_ptr<ClassicTask> join_;

    // The call.
    CallParts callParts_;
    CallBoxes callBoxes_;
    QPointer<ClassicCallFace> callFace_;
    QPointer<ClassicVoiceDiagnostics> callCheck_;
    // The settings page (and so the call check) was last on screen.
    bool settingsShown_ = false;
    std::shared_ptr<ClassicReportClipboard> reportClipboard_;
    std::optional<UUID> callFaceID_;
    std::weak_ptr<ClassicMailbox> callFaceMailbox_;
    std::shared_ptr<ClassicCallMailbox> callBox_;
    std::optional<ClassicVoicePreview> voicePreview_;
    ClassicCallChatNavigation callNavigation_;
    std::optional<std::uint64_t> callNavigationRequest_;
    std::uint64_t lastCallNavigation_ = 0;
    std::optional<ClassicCallChatTarget> callTarget_;
    std::optional<ClassicVoicePhase> callPhase_;
    bool voiceSceneActive_ = false;
    // Grants camera and screen permits only while the scene is active.
    std::shared_ptr<ClassicVideoForeground> videoForeground_ = ClassicVideoForeground::make();
};

}  // namespace qel
