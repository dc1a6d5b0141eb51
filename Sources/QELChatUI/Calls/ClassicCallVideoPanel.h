#pragma once

// The camera block of an active call's face: the pictures (the peer's while
// watched, else the own, with the own as an inset when both run), the
// camera, switch and watch buttons and the short lines of the video state.
// The camera and watching start only from a fresh tap while the app is in
// the foreground: each tap is turned into a permit first. Turning the
// camera on asks for camera access, and checks the permit and the call
// again after the answer. While the pictures show, they are pulled from the
// call's camera 18 times a second into the face's shared pictures, which
// the full-screen video draws too; the camera actions are published for it.
// Main thread only.

#include "QELChatUI/Calls/ClassicCallHost.h"
#include "QELChatUI/Calls/ClassicCallMailbox.h"
#include "QELChatUI/Root/ClassicClientViewState.h"
#include "QELChatUI/Rotation/QELRotation.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

class ClassicCallTicks;
class ClassicTask;

// The camera permission: true when access is granted, asking the user when
// it is not decided yet.
class ClassicCameraAccess {
public:
    virtual ~ClassicCameraAccess() = default;
    virtual asio::awaitable<bool> request() = 0;
};

// This machine's cameras, as the calls open them: `settings` gives the
// process's camera settings (QEL_CAMERA), and throws std::invalid_argument
// for a setting the calls refuse, which lets no camera be used.
class ClassicSystemCameraAccess final : public ClassicCameraAccess {
public:
    using Settings = std::function<ClassicCameraSettings()>;
    ClassicSystemCameraAccess();
    explicit ClassicSystemCameraAccess(Settings settings) : settings_(std::move(settings)) {}
    asio::awaitable<bool> request() override;

private:
    Settings settings_;
};

// A picture as the screens draw it; the image shares the picture's pixels.
QImage callImage(ClassicVideoPicture picture);

// The own and the peer's picture of one call face, shared by the video
// panel (which fills them) and the full-screen video (which draws them),
// and the renderer token they are pulled under.
class ClassicCallPictures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call face keeps the pictures.")
    Q_PROPERTY(bool hasOwn READ hasOwn NOTIFY changed)
    Q_PROPERTY(bool hasTheir READ hasTheir NOTIFY changed)

public:
    using QObject::QObject;

    bool hasOwn() const noexcept { return own_.has_value(); }
    bool hasTheir() const noexcept { return their_.has_value(); }
    const std::optional<ClassicVideoPicture>& own() const noexcept { return own_; }
    const std::optional<ClassicVideoPicture>& their() const noexcept { return their_; }
    QImage ownImage() const { return ownImage_; }
    QImage theirImage() const { return theirImage_; }

    void setOwn(std::optional<ClassicVideoPicture> picture);
    void setTheir(std::optional<ClassicVideoPicture> picture);
    // Unregisters the token, if one is held, and forgets both pictures.
    void detach(ClassicCallCamera& camera);

    std::optional<ClassicVideoResourceID> renderer;

Q_SIGNALS:
    void changed();

private:
    std::optional<ClassicVideoPicture> own_;
    std::optional<ClassicVideoPicture> their_;
    QImage ownImage_;
    QImage theirImage_;
};

// The camera controls the panel publishes for the full-screen video.
struct ClassicCallVideoActions {
    bool local = false;
    bool remote = false;
    bool cameraReady = false;
    std::function<void()> toggleCamera;
    std::function<void()> switchCamera;
};

class ClassicCallVideoPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call face builds its video panel.")

    Q_PROPERTY(bool showsPictures READ showsPictures NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    // How long (ms) the pictures take to go black for the full-screen video
    // or to come back: the face's pace for the change, 0 for at once. Told
    // before `expanded` changes.
    Q_PROPERTY(int expandFade READ expandFade NOTIFY paceChanged)
    Q_PROPERTY(QString tcpText READ tcpText NOTIFY changed)
    Q_PROPERTY(QString messageText READ messageText NOTIFY changed)
    Q_PROPERTY(bool showsCameraRow READ showsCameraRow NOTIFY changed)
    Q_PROPERTY(QString cameraText READ cameraText NOTIFY changed)
    Q_PROPERTY(QString cameraIcon READ cameraIcon NOTIFY changed)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled NOTIFY changed)
    Q_PROPERTY(bool showsSwitch READ showsSwitch NOTIFY changed)
    Q_PROPERTY(bool showsWatch READ showsWatch NOTIFY changed)
    Q_PROPERTY(bool showsOffer READ showsOffer NOTIFY changed)
    Q_PROPERTY(QString watchText READ watchText NOTIFY changed)
    Q_PROPERTY(QString watchIcon READ watchIcon NOTIFY changed)
    Q_PROPERTY(QString sendingText READ sendingText NOTIFY changed)
    Q_PROPERTY(QString denial READ denial NOTIFY changed)
    // The pictures view: the main picture, or the waiting text, and the
    // inset; none of them while expanded. The pictures are drawn from
    // `mainPicture` and `insetPicture`, which stay while the view fades to
    // black.
    Q_PROPERTY(bool hasMain READ hasMain NOTIFY picturesChanged)
    Q_PROPERTY(bool mainPicture READ mainPicture NOTIFY picturesChanged)
    Q_PROPERTY(QImage mainImage READ mainImage NOTIFY picturesChanged)
    Q_PROPERTY(bool mainMirrored READ mainMirrored NOTIFY picturesChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
    Q_PROPERTY(bool showsInset READ showsInset NOTIFY picturesChanged)
    Q_PROPERTY(bool insetPicture READ insetPicture NOTIFY picturesChanged)
    Q_PROPERTY(QImage insetImage READ insetImage NOTIFY picturesChanged)
    Q_PROPERTY(bool insetMirrored READ insetMirrored NOTIFY picturesChanged)

public:
    static constexpr int picturesPerSecond = 18;
    static constexpr const char* refusedText =
        "Разрешите QEL доступ к камере в настройках устройства. Голосовой звонок продолжается.";
    static constexpr const char* grantedText = "Доступ к камере разрешён. Нажмите «Включить камеру».";

    struct Parts {
        std::shared_ptr<ClassicCallHost> host;
        std::shared_ptr<ClassicCallMailbox> box;
        std::shared_ptr<ClassicVideoForeground> foreground;
        // The face's, for camera video; outlives the panel.
        ClassicVideoPanelGestures* gestures = nullptr;
        // The face's; outlives the panel.
        ClassicCallPictures* pictures = nullptr;
        std::shared_ptr<ClassicCameraAccess> camera;
        // The interface orientation; portrait when none.
        QPointer<QELRotation> rotation;
        // Opens the full-screen video.
        std::function<void()> expand;
    };

    ClassicCallVideoPanel(Parts parts, ClassicVoiceSnapshot call, ClassicScenePhase scene, QObject* parent = nullptr);
    ~ClassicCallVideoPanel() override;

    // Inputs: a newer snapshot of the call, the scene, whether the
    // full-screen video is open, the camera turn of the interface.
    void setCall(ClassicVoiceSnapshot call);
    void setScenePhase(ClassicScenePhase phase);
    // `fade`: how long the pictures take to go or come back (ms, 0 at once).
    void setExpanded(bool expanded, int fade = 0);
    void setTurn(ClassicCameraTurn turn);
    // The panel was put on screen / taken off it.
    void appear();
    void disappear();

    // Whether a camera or watch action may act now, on the model's live values.
    bool live() const;
    std::optional<ClassicCallVideoActions> actions() const;
    bool pending() const noexcept { return pending_ != nullptr; }
    const std::shared_ptr<ClassicCallCamera>& device() const noexcept { return device_; }
    bool visible() const noexcept { return visible_; }
    bool active() const noexcept { return active_; }
    bool ticking() const;

    bool showsPictures() const noexcept;
    bool expanded() const noexcept { return expanded_; }
    int expandFade() const noexcept { return expandFade_; }
    QString tcpText() const;
    QString messageText() const;
    bool showsCameraRow() const noexcept { return call_.video.blockedByTCP || call_.video.available; }
    QString cameraText() const;
    QString cameraIcon() const;
    bool cameraEnabled() const noexcept { return !pending_ && active_ && call_.video.available; }
    bool showsSwitch() const noexcept { return showsCameraRow() && call_.video.sending; }
    bool showsWatch() const noexcept { return call_.video.available && (call_.video.offered || call_.video.watching); }
    bool showsOffer() const noexcept { return showsWatch() && call_.video.offered && !call_.video.watching; }
    QString watchText() const;
    QString watchIcon() const;
    QString sendingText() const;
    QString denial() const { return denial_ ? QString::fromStdString(*denial_) : QString(); }
    bool hasMain() const noexcept;
    bool mainPicture() const noexcept;
    bool insetPicture() const noexcept;
    QImage mainImage() const;
    bool mainMirrored() const noexcept;
    QString waitingText() const;
    bool showsInset() const noexcept;
    QImage insetImage() const;
    bool insetMirrored() const noexcept;

    // Actions.
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void toggleWatch();
    Q_INVOKABLE void switchCamera();
    Q_INVOKABLE void expand();
    // One pull of the pictures (the 18 Hz tick).
    void tick();

Q_SIGNALS:
    void changed();
    void picturesChanged();
    void paceChanged();
    // The published actions may have changed.
    void actionsChanged();

private:
    void cancelPermission();
    void lookUpDevice();
    // Brings the pictures view's registration and ticks in line with
    // whether it shows.
    void arrangePictures();
    void refresh();

    Parts parts_;
    ClassicVoiceSnapshot call_;
    ClassicScenePhase scene_;
    bool visible_ = false;
    bool active_ = false;
    bool expanded_ = false;
    int expandFade_ = 0;
    std::shared_ptr<ClassicTask> pending_;
    std::optional<std::string> denial_;
    std::shared_ptr<ClassicCallCamera> device_;
    std::uint64_t lookup_ = 0;
    ClassicCameraTurn turn_ = ClassicCameraTurn::portrait;
    bool picturesShown_ = false;
    ClassicCallTicks* ticks_ = nullptr;
};

}  // namespace qel
