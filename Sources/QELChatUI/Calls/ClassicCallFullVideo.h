#pragma once

// The call's camera video over the whole screen: the peer's picture (or
// the own one when only the own camera runs) edge to edge, the own camera
// as an inset, a collapse control and a bar of round controls. The
// controls hide 3 s after the last touch and never while a screen reader
// runs; a tap brings them back; a double tap, a swipe down or the collapse
// control close the view. It draws the face's shared pictures and uses the
// camera actions the video panel publishes; the open, controls and turned
// state is the face's, read and written through the face. Main thread only.

#include "QELChatUI/Calls/ClassicCallFullScreen.h"
#include "QELChatUI/Calls/ClassicCallVideoPanel.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

class ClassicClientClock;
class ClassicTask;

class ClassicCallFullVideo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call face keeps its full-screen video.")

    Q_PROPERTY(bool controls READ controls NOTIFY changed)
    Q_PROPERTY(bool hasMain READ hasMain NOTIFY changed)
    Q_PROPERTY(QImage mainImage READ mainImage NOTIFY changed)
    Q_PROPERTY(bool mainMirrored READ mainMirrored NOTIFY changed)
    Q_PROPERTY(bool mainTurned READ mainTurned NOTIFY changed)
    // How long (ms) the picture takes to make its quarter turn or to turn
    // back: the face's pace when the face's state turned it, 0 (at once)
    // when the screen or the picture did. Told before `mainTurned` changes.
    Q_PROPERTY(int turnFade READ turnFade NOTIFY paceChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
    Q_PROPERTY(bool showsInset READ showsInset NOTIFY changed)
    Q_PROPERTY(QImage insetImage READ insetImage NOTIFY changed)
    Q_PROPERTY(bool insetMirrored READ insetMirrored NOTIFY changed)
    Q_PROPERTY(QString muteIcon READ muteIcon NOTIFY changed)
    Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY changed)
    Q_PROPERTY(bool muteEnabled READ muteEnabled NOTIFY changed)
    Q_PROPERTY(QString cameraIcon READ cameraIcon NOTIFY changed)
    Q_PROPERTY(QString cameraLabel READ cameraLabel NOTIFY changed)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled NOTIFY changed)
    Q_PROPERTY(bool showsSwitch READ showsSwitch NOTIFY changed)
    Q_PROPERTY(bool showsTurn READ showsTurn NOTIFY changed)

public:
    struct Parts {
        // The face's state and its setter.
        std::function<ClassicCallFullScreen()> full;
        std::function<void(ClassicCallFullScreen)> change;
        // The panel's published actions (none: no controls to offer).
        std::function<std::optional<ClassicCallVideoActions>()> actions;
        std::function<std::optional<ClassicVoiceSnapshot>()> call;
        std::function<void()> mute;
        std::function<void()> end;
        ClassicCallPictures* pictures = nullptr;
        // The 3 s of the hide timer.
        std::shared_ptr<ClassicClientClock> clock;
        // Whether a screen reader runs; the accessibility layer's when empty.
        std::function<bool()> screenReader;
    };

    explicit ClassicCallFullVideo(Parts parts, QObject* parent = nullptr);
    ~ClassicCallFullVideo() override;

    // The view was shown / taken away.
    void appear();
    void disappear();
    bool shown() const noexcept { return shown_; }
    // The face's state changed, at the face's pace `fade` (ms, 0 at once):
    // restarts the hide timer on a new touch.
    void fullChanged(int fade = 0);
    // Anything drawn changed (pictures, actions, call).
    void refresh();
    bool hiding() const noexcept { return hiding_ != nullptr; }

    bool controls() const;
    bool hasMain() const;
    QImage mainImage() const;
    bool mainMirrored() const;
    // A landscape peer picture on a portrait screen may be turned.
    bool turns() const;
    bool mainTurned() const;
    int turnFade() const noexcept { return turnFade_; }
    QString waitingText() const;
    bool showsInset() const;
    QImage insetImage() const;
    bool insetMirrored() const;
    QString muteIcon() const;
    QString muteLabel() const;
    bool muteEnabled() const;
    QString cameraIcon() const;
    QString cameraLabel() const;
    bool cameraEnabled() const;
    bool showsSwitch() const;
    bool showsTurn() const { return turns(); }
    bool wide() const noexcept { return wide_; }

    // Gestures and controls. The round controls first mark a touch.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void dragEnded(double dx, double dy);
    Q_INVOKABLE void collapse();
    Q_INVOKABLE void mute();
    Q_INVOKABLE void camera();
    Q_INVOKABLE void switchCamera();
    Q_INVOKABLE void turn();
    Q_INVOKABLE void end();
    // The view's own area is wider than tall.
    Q_INVOKABLE void setWide(bool wide);

Q_SIGNALS:
    void changed();
    void paceChanged();

private:
    // Before a change is told: the pace of the turn it may bring.
    void noteTurn(int fade);
    ClassicCallFullScreen full() const { return parts_.full ? parts_.full() : ClassicCallFullScreen{}; }
    void write(ClassicCallFullScreen next);
    void touch();
    const std::optional<ClassicVideoPicture>& main() const;
    bool remote() const;
    // Restarts the hide timer.
    void wait();

    Parts parts_;
    bool shown_ = false;
    bool wide_ = false;
    int lastTouches_ = -1;
    bool lastTurned_ = false;
    int turnFade_ = 0;
    std::shared_ptr<ClassicTask> hiding_;
};

}  // namespace qel
