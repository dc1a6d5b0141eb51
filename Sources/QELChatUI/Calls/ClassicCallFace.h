#pragma once

// The call face: the whole screen of the one call a signed-in user can
// have, from the preview shown before anything is dialled, through
// connecting, ringing out or in, the active call, to the ended call. It
// holds the face's state (the answer prompt, the last failure, the frozen
// end time, the peer's loudspeaker notice), works out every line and
// control the layout shows from the call snapshot, and runs the actions
// behind the controls through the session's mailbox. The host builds a new
// face whenever the call's identifier (or, without a call, the preview's)
// changes and hands it every newer snapshot with setCall().
//
// Every action that starts work first checks that the call or preview is
// still the client model's current one on the same mailbox, online and not
// busy (`current`), and checks again after each wait; actions start only
// while the scene is active. Main thread only.

#include "QELChatUI/Calls/ClassicCallFullScreen.h"
#include "QELChatUI/Calls/ClassicCallFullVideo.h"
#include "QELChatUI/Calls/ClassicCallHost.h"
#include "QELChatUI/Calls/ClassicCallMailbox.h"
#include "QELChatUI/Calls/ClassicCallScreenView.h"
#include "QELChatUI/Calls/ClassicCallVideoPanel.h"
#include "QELChatUI/Calls/ClassicForegroundRing.h"
#include "QELChatUI/Root/ClassicClientViewState.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicClientClock;
class ClassicTask;

// A call about to be placed: made by the host for the call tool's tap.
struct ClassicVoicePreview {
    UUID id;
    std::string peer;
    friend bool operator==(const ClassicVoicePreview&, const ClassicVoicePreview&) = default;
};

// The microphone permission: true at once when granted, false at once when
// refused, otherwise the user's answer.
class ClassicMicrophoneAccess {
public:
    virtual ~ClassicMicrophoneAccess() = default;
    virtual asio::awaitable<bool> request() = 0;
};

// The audio session's own permission.
class ClassicVoiceMicrophoneAccess final : public ClassicMicrophoneAccess {
public:
    asio::awaitable<bool> request() override;
};

class ClassicCallFace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root view builds the call face.")

    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString peer READ peer NOTIFY changed)
    Q_PROPERTY(QString peerTitle READ peerTitle NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(bool showsAvatar READ showsAvatar NOTIFY changed)
    Q_PROPERTY(bool avatarDeveloper READ avatarDeveloper NOTIFY changed)
    // Empty while the call has no start time.
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationChanged)
    // The status lines of an active call; an empty text is not shown.
    Q_PROPERTY(QString routeText READ routeText NOTIFY changed)
    Q_PROPERTY(bool showsEncryption READ showsEncryption NOTIFY changed)
    Q_PROPERTY(QString peerMutedText READ peerMutedText NOTIFY changed)
    Q_PROPERTY(QString peerSpeakerText READ peerSpeakerText NOTIFY changed)
    Q_PROPERTY(QString noMicrophoneText READ noMicrophoneText NOTIFY changed)
    Q_PROPERTY(QString speakerProblemText READ speakerProblemText NOTIFY changed)
    // The answer prompt and the last failure.
    Q_PROPERTY(bool asked READ asked NOTIFY changed)
    Q_PROPERTY(bool warning READ warning NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The controls: the slider in phase incoming, otherwise a row.
    Q_PROPERTY(bool showsSlider READ showsSlider NOTIFY changed)
    Q_PROPERTY(bool showsRow READ showsRow NOTIFY changed)
    Q_PROPERTY(bool showsMute READ showsMute NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool microphoneEnabled READ microphoneEnabled NOTIFY changed)
    Q_PROPERTY(bool showsCancel READ showsCancel NOTIFY changed)
    Q_PROPERTY(bool showsCall READ showsCall NOTIFY changed)
    Q_PROPERTY(bool callEnabled READ callEnabled NOTIFY changed)
    Q_PROPERTY(bool showsClose READ showsClose NOTIFY changed)
    Q_PROPERTY(bool showsEnd READ showsEnd NOTIFY changed)
    Q_PROPERTY(bool showsSpeaker READ showsSpeaker NOTIFY changed)
    Q_PROPERTY(bool speakerOn READ speakerOn NOTIFY changed)
    Q_PROPERTY(bool showsChat READ showsChat NOTIFY changed)
    Q_PROPERTY(bool ringing READ ringing NOTIFY changed)
    // The camera and shared-screen panels (null while not shown), the
    // full-screen video over the face and the shared-screen viewer over
    // everything (null while not shown).
    Q_PROPERTY(qel::ClassicCallVideoPanel* videoPanel READ videoPanel NOTIFY panelsChanged)
    Q_PROPERTY(qel::ClassicCallScreenPanel* screenPanel READ screenPanel NOTIFY panelsChanged)
    Q_PROPERTY(qel::ClassicCallScreenViewer* screenViewer READ screenViewer NOTIFY panelsChanged)
    Q_PROPERTY(qel::ClassicCallFullVideo* fullVideo READ fullVideo CONSTANT)
    Q_PROPERTY(bool showsFull READ showsFull NOTIFY panelsChanged)
    Q_PROPERTY(bool fullOpen READ fullOpen NOTIFY panelsChanged)
    Q_PROPERTY(bool screenShown READ screenShown NOTIFY panelsChanged)
    Q_PROPERTY(bool fullAllowed READ fullAllowed NOTIFY changed)
    // The scene is active (the slider's wave moves only then).
    Q_PROPERTY(bool sceneActive READ sceneActive NOTIFY changed)
    // Reduced motion, and how long the full-screen video takes to come and
    // go: the opening and closing the user asks for ease in and out, a
    // close because the video stopped being allowed is at once, and with
    // reduced motion everything is at once.
    Q_PROPERTY(bool reduced READ reduced NOTIFY motionChanged)
    Q_PROPERTY(int fullFade READ fullFade NOTIFY motionChanged)

public:
    enum class Phase { Preview, Connecting, Calling, Incoming, Active, Ended };
    Q_ENUM(Phase)

    static constexpr const char* startFailed = "Не удалось начать звонок.";
    static constexpr std::uint64_t speakerNoticeNS = 3'000'000'000;
    static constexpr int fullAnimationMS = 180;
    // Milliseconds from `nowMS` to the next whole second of a call that
    // started at `startedMS` (1…1000), when the running duration turns over.
    static int untilNextSecond(double startedMS, double nowMS);

    struct Parts {
        std::shared_ptr<ClassicCallHost> host;
        std::shared_ptr<ClassicCallMailbox> box;
        std::shared_ptr<ClassicMicrophoneAccess> microphone;
        std::unique_ptr<ClassicForegroundRing> ring;
        // The 3 s of the loudspeaker notice.
        std::shared_ptr<ClassicClientClock> clock;
        // Wall-clock milliseconds since 1970; the system's when empty.
        std::function<double()> now;
        // The signed-in login and the developer contact's state, for the
        // avatar's developer mark.
        std::string login;
        std::optional<ClassicDeveloperState> developer;
        // The app's foreground permits for the camera and the shared screen;
        // without one nothing video starts.
        std::shared_ptr<ClassicVideoForeground> foreground;
        // The camera permission; this machine's when empty.
        std::shared_ptr<ClassicCameraAccess> camera;
        // The interface orientation for the camera's turn; portrait when none.
        QPointer<QELRotation> rotation;
        // Whether a screen reader runs, for the full-screen video's hide
        // timer; the accessibility layer's when empty.
        std::function<bool()> screenReader;
    };
    // What the face asks of its host: close the preview (the face's end of
    // the two-way preview binding), and step into the peer's chat.
    struct Host {
        std::function<void()> closePreview;
        std::function<void(UUID)> openChat;
    };

    ClassicCallFace(Parts parts, Host host, std::optional<ClassicVoiceSnapshot> call,
                    std::optional<ClassicVoicePreview> preview, ClassicScenePhase scene, QObject* parent = nullptr);
    ~ClassicCallFace() override;

    // Inputs.
    // A newer snapshot of the same call (none: the preview alone).
    void setCall(std::optional<ClassicVoiceSnapshot> call);
    void setScenePhase(ClassicScenePhase phase);
    void setDeveloper(std::string login, std::optional<ClassicDeveloperState> developer);
    void setReduced(bool reduced);
    bool reduced() const noexcept { return reduced_; }
    bool sceneActive() const noexcept { return scene_ == ClassicScenePhase::active; }
    const std::optional<ClassicVoiceSnapshot>& call() const noexcept { return call_; }
    const std::optional<ClassicVoicePreview>& preview() const noexcept { return preview_; }
    // The face was put on screen / taken off it.
    void shown();
    void hidden();
    bool onScreen() const noexcept { return visible_; }

    // Derived.
    std::string peerLogin() const;
    std::optional<UUID> id() const;
    // The guard of every action that starts work, on the model's live values.
    bool current(const UUID& id) const;

    Phase phase() const noexcept;
    QString peer() const { return QString::fromStdString(peerLogin()); }
    QString peerTitle() const { return QStringLiteral("@") + peer(); }
    QString stateText() const;
    bool showsAvatar() const noexcept;
    bool avatarDeveloper() const noexcept;
    QString durationText() const;
    QString routeText() const;
    bool showsEncryption() const noexcept { return phase() == Phase::Active; }
    QString peerMutedText() const;
    QString peerSpeakerText() const;
    QString noMicrophoneText() const;
    // Why the loudspeaker did not switch, while the snapshot says so.
    QString speakerProblemText() const;
    bool asked() const noexcept { return asked_; }
    bool warning() const noexcept { return warning_; }
    QString error() const { return error_ ? QString::fromStdString(*error_) : QString(); }
    bool showsSlider() const noexcept { return !warning_ && phase() == Phase::Incoming; }
    bool showsRow() const noexcept { return !warning_ && phase() != Phase::Incoming; }
    bool showsMute() const noexcept { return phase() == Phase::Active; }
    bool muted() const noexcept { return call_ && call_->muted; }
    bool microphoneEnabled() const noexcept { return call_ && call_->microphone; }
    bool showsCancel() const noexcept { return phase() == Phase::Preview; }
    bool showsCall() const noexcept { return phase() == Phase::Preview; }
    bool callEnabled() const noexcept { return !asked_; }
    bool showsClose() const noexcept { return phase() == Phase::Ended; }
    bool showsEnd() const noexcept;
    bool showsSpeaker() const noexcept { return phase() == Phase::Active; }
    bool speakerOn() const noexcept { return call_ && call_->speaker; }
    bool showsChat() const noexcept { return phase() == Phase::Active; }
    bool ringing() const noexcept { return ring_ && ring_->ringing(); }
    bool peerSpeakerOff() const noexcept { return peerSpeakerOff_; }
    bool foregroundForAction() const noexcept { return foregroundForAction_; }

    // Actions.
    // Accept an incoming call or place the previewed one: asks for the
    // microphone first.
    Q_INVOKABLE void ask();
    Q_INVOKABLE void start(bool withMicrophone);
    Q_INVOKABLE void continuePermission();
    Q_INVOKABLE void clearPrompt();
    // The prompt's "Отмена".
    Q_INVOKABLE void cancelPrompt();
    // Cancel a preview, decline, hang up, or close an ended call.
    Q_INVOKABLE void end();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleSpeaker();
    Q_INVOKABLE void openChat();
    // Starts or stops the ring by the ring rule.
    void updateRing();

    // Video and the shared screen.
    ClassicCallVideoPanel* videoPanel() const noexcept { return videoPanel_; }
    ClassicCallScreenPanel* screenPanel() const noexcept { return screenPanel_; }
    ClassicCallScreenViewer* screenViewer() const noexcept { return screenViewer_; }
    ClassicCallFullVideo* fullVideo() const noexcept { return fullVideo_; }
    ClassicCallPictures* pictures() const noexcept { return pictures_; }
    const ClassicCallFullScreen& full() const noexcept { return full_; }
    bool fullOpen() const noexcept { return full_.isOpen; }
    bool fullAllowed() const noexcept;
    bool screenShown() const noexcept;
    // The full-screen video shows: open, allowed and the panel publishes
    // its camera actions.
    bool showsFull() const;
    // The panel's request to open the full-screen video.
    Q_INVOKABLE void expandVideo();
    // Opening the shared screen closes the full-screen video.
    void collapseVideo();
    // The setter behind the full-screen video's state.
    void change(ClassicCallFullScreen full);
    int fullFade() const noexcept { return fullAnimated_ && !reduced_ ? fullAnimationMS : 0; }

Q_SIGNALS:
    void changed();
    void durationChanged();
    void panelsChanged();
    void motionChanged();

private:
    // Builds, feeds or drops the panels and the viewer after every change of
    // the call, the scene or the face's visibility.
    void arrangePanels();
    void arrangeFullVideo();
    // `animated`: the change the user asked for, under the face's easing.
    void setFull(ClassicCallFullScreen full, bool animated);
    void applyPhase(std::optional<ClassicVoicePhase> before);
    void notePeerSpeaker(std::optional<bool> value);
    void stopRing();
    void refreshDurationTimer();
    double nowMS() const;

    Parts parts_;
    Host host_;
    std::optional<ClassicVoiceSnapshot> call_;
    std::optional<ClassicVoicePreview> preview_;
    ClassicScenePhase scene_;

    std::unique_ptr<ClassicForegroundRing> ring_;
    std::shared_ptr<ClassicTask> permission_;
    // Moves with every clearPrompt(): a task of an older prompt does nothing.
    std::uint64_t prompt_ = 0;
    std::optional<bool> approved_;
    bool asked_ = false;
    bool warning_ = false;
    std::optional<std::string> error_;
    double endedAt_ = 0;
    bool foregroundForAction_ = false;
    bool peerSpeakerOff_ = false;
    bool lastPeerSpeaker_ = false;
    std::shared_ptr<ClassicTask> speakerNotice_;
    QTimer seconds_;
    bool visible_ = false;

    ClassicCallFullScreen full_;
    ClassicVideoPanelGestures videoGestures_;
    ClassicVideoPanelGestures screenGestures_;
    ClassicCallPictures* pictures_ = nullptr;
    ClassicCallFullVideo* fullVideo_ = nullptr;
    QPointer<ClassicCallVideoPanel> videoPanel_;
    QPointer<ClassicCallScreenPanel> screenPanel_;
    QPointer<ClassicCallScreenViewer> screenViewer_;
    bool fullWasAllowed_ = false;
    bool fullShown_ = false;
    bool reduced_ = false;
    bool fullAnimated_ = false;
};

}  // namespace qel
