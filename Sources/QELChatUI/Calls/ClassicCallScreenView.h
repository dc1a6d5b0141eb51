#pragma once

// The peer's shared screen during an active call: the face's small panel
// that offers to watch it, and the full-screen viewer that pulls the
// decoder's latest picture 15 times a second and lets the user zoom (1× to
// 4×), pan while zoomed, reset with a double tap and close. Watching starts
// only from a tap while the app is in the foreground, on a UDP call; the
// outcome arrives as the next call snapshots. Main thread only.

#include "QELChatUI/Calls/ClassicCallHost.h"
#include "QELChatUI/Calls/ClassicCallMailbox.h"
#include "QELChatUI/Root/ClassicClientViewState.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

class ClassicCallTicks;

// The viewer's zoom and pan, in points, for a picture area of W × H.
struct ClassicCallScreenZoom {
    static constexpr double least = 1;
    static constexpr double most = 4;

    double zoom = 1;
    double pinch = 1;
    double offsetX = 0;
    double offsetY = 0;
    double dragX = 0;
    double dragY = 0;

    // The scale drawn now: zoom × pinch within 1…4 (1 when not finite).
    double scale() const;
    // How far the picture may move each way at scale `s`.
    static double limit(double s, double side);
    // The shift drawn now, within the limits of scale().
    double shiftX(double width) const;
    double shiftY(double height) const;

    void pinchChanged(double magnification);
    void pinchEnded(double magnification, double width, double height);
    void panChanged(double dx, double dy);
    void panEnded(double dx, double dy, double width, double height);
    void reset();

    friend bool operator==(const ClassicCallScreenZoom&, const ClassicCallScreenZoom&) = default;
};

// The picture on display and the renderer it is pulled under.
class ClassicCallScreenPicture {
public:
    std::optional<ClassicVideoPicture> picture;
    QImage image;
    std::optional<ClassicVideoResourceID> renderer;

    void set(std::optional<ClassicVideoPicture> next);
    // Unregisters the renderer, if any, and forgets the picture.
    void detach(ClassicCallScreenSource& viewer);
};

class ClassicCallScreenPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call face builds its shared-screen panel.")

    Q_PROPERTY(QString tcpText READ tcpText NOTIFY changed)
    Q_PROPERTY(QString watchText READ watchText NOTIFY changed)
    Q_PROPERTY(QString watchIcon READ watchIcon NOTIFY changed)
    Q_PROPERTY(bool watchEnabled READ watchEnabled NOTIFY changed)
    Q_PROPERTY(QString audioText READ audioText NOTIFY changed)
    Q_PROPERTY(QString messageText READ messageText NOTIFY changed)

public:
    static constexpr const char* offeredText = "Собеседник показывает экран";
    static constexpr const char* tcpNote = "Показ экрана недоступен: звонок идёт по TCP";
    static constexpr const char* audioNote = "Звук компьютера собеседника пока не воспроизводится на устройстве";

    struct Parts {
        std::shared_ptr<ClassicCallHost> host;
        std::shared_ptr<ClassicCallMailbox> box;
        std::shared_ptr<ClassicVideoForeground> foreground;
        // The face's, for screen watching; outlives the panel.
        ClassicVideoPanelGestures* gestures = nullptr;
        // Runs just before watching starts (the face closes its full-screen video).
        std::function<void()> opening;
    };

    ClassicCallScreenPanel(Parts parts, ClassicVoiceSnapshot call, ClassicScenePhase scene, QObject* parent = nullptr);
    ~ClassicCallScreenPanel() override;

    void setCall(ClassicVoiceSnapshot call);
    void setScenePhase(ClassicScenePhase phase);

    bool live() const;
    bool watchable() const;

    QString tcpText() const;
    QString watchText() const;
    QString watchIcon() const;
    bool watchEnabled() const { return call_.screen.watching || watchable(); }
    QString audioText() const;
    QString messageText() const;

    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void changed();

private:
    Parts parts_;
    ClassicVoiceSnapshot call_;
    ClassicScenePhase scene_;
};

class ClassicCallScreenViewer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call face builds its shared-screen viewer.")

    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    Q_PROPERTY(QImage image READ image NOTIFY pictureChanged)
    Q_PROPERTY(double scale READ scale NOTIFY zoomChanged)
    Q_PROPERTY(double shiftX READ shiftX NOTIFY zoomChanged)
    Q_PROPERTY(double shiftY READ shiftY NOTIFY zoomChanged)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)

public:
    static constexpr int picturesPerSecond = 15;

    struct Parts {
        std::shared_ptr<ClassicCallHost> host;
        std::shared_ptr<ClassicCallMailbox> box;
    };

    ClassicCallScreenViewer(Parts parts, ClassicVoiceSnapshot call, QObject* parent = nullptr);
    ~ClassicCallScreenViewer() override;

    void setCall(ClassicVoiceSnapshot call);
    // On screen / taken off it (which stops watching).
    void appear();
    void disappear();

    bool visible() const noexcept { return visible_; }
    const std::shared_ptr<ClassicCallScreenSource>& viewer() const noexcept { return viewer_; }
    const ClassicCallScreenPicture& holder() const noexcept { return holder_; }
    const ClassicCallScreenZoom& zoom() const noexcept { return zoom_; }
    bool ticking() const;

    bool hasPicture() const noexcept { return holder_.picture.has_value(); }
    QImage image() const { return holder_.image; }
    double scale() const { return zoom_.scale(); }
    double shiftX() const { return zoom_.shiftX(width_); }
    double shiftY() const { return zoom_.shiftY(height_); }
    QStringList notes() const;

    // The picture area and the gestures.
    Q_INVOKABLE void setArea(double width, double height);
    Q_INVOKABLE void pinchChanged(double magnification);
    Q_INVOKABLE void pinchEnded(double magnification);
    Q_INVOKABLE void panChanged(double dx, double dy);
    Q_INVOKABLE void panEnded(double dx, double dy);
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void close();
    // One pull of the picture (the 15 Hz tick).
    void tick();

Q_SIGNALS:
    void changed();
    void pictureChanged();
    void zoomChanged();

private:
    void stopWatching();

    Parts parts_;
    ClassicVoiceSnapshot call_;
    ClassicCallScreenPicture holder_;
    std::shared_ptr<ClassicCallScreenSource> viewer_;
    bool visible_ = false;
    std::uint64_t lookup_ = 0;
    ClassicCallScreenZoom zoom_;
    double width_ = 0;
    double height_ = 0;
    ClassicCallTicks* ticks_ = nullptr;
};

}  // namespace qel
