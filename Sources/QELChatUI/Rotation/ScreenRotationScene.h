#pragma once

// The application's windows and their screens. "Portrait" is the screen's
// natural orientation (a desktop monitor's natural orientation is its usual
// landscape, so it never counts as turned). The interface orientation is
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

private:
    static QWindow* window();
    void watch(QScreen* screen);
};

}  // namespace qel
