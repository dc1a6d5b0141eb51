#pragma once

// The application's windows and their screens. "Portrait" is the screen's
// natural orientation (a desktop monitor's natural orientation is its usual
// landscape, so it never counts as turned). A screen that names no natural
// orientation of its own (X11, Wayland and the offscreen screen report
// Qt::PrimaryOrientation) stands as it is: its primary orientation is its
// natural one, so its content is never drawn turned against it. The interface orientation is
// the one last reported to the window (QWindow::contentOrientation), else
// the screen's own; a device turn is reported when a screen's orientation
// changes.

#include "QELChatUI/Rotation/QELRotationScene.h"

#include <QObject>

class QScreen;
class QWindow;

namespace qel {

class ScreenRotationScene final : public QObject, public QELRotationScene {
    Q_OBJECT

public:
    ScreenRotationScene();

    std::optional<QELInterfaceOrientation> orientation() override;
    void supportedOrientationsChanged(QELOrientationMask mask) override;
    void requestPortrait() override;

    // The orientation `o` of `screen`, measured from its natural orientation.
    static QELInterfaceOrientation interfaceOrientation(const QScreen& screen, Qt::ScreenOrientation o);
    // The orientation `o` measured from `natural` (neither PrimaryOrientation).
    static QELInterfaceOrientation interfaceOrientation(Qt::ScreenOrientation natural, Qt::ScreenOrientation o);
    // A screen's natural orientation: its native one, else (a screen that
    // reports none) its primary one.
    static Qt::ScreenOrientation natural(Qt::ScreenOrientation native, Qt::ScreenOrientation primary);
    // The content orientation to report to a window on a screen with the
    // given native orientation now turned to `device`: the device's when
    // that orientation is `allowed`, else the native one; a screen without a
    // native orientation always gets Qt::PrimaryOrientation (as it stands).
    static Qt::ScreenOrientation reported(Qt::ScreenOrientation native, Qt::ScreenOrientation device, bool allowed);

private:
    static QWindow* window();
    void watch(QScreen* screen);
};

}  // namespace qel
