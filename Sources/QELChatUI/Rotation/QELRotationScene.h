#pragma once

// The window the orientation policy turns: the application's active
// top-level window, else its first one.

#include <QtGlobal>

#include <functional>
#include <optional>

namespace qel {

// The interface's orientation measured from the device's natural
// orientation ("portrait"): landscapeRight is the device turned a quarter
// counter-clockwise (its top to the left), landscapeLeft a quarter clockwise.
enum class QELInterfaceOrientation { portrait, portraitUpsideDown, landscapeLeft, landscapeRight };

// The orientations a window may take, as a mask.
enum class QELOrientation : unsigned { portrait = 1, landscapeLeft = 2, landscapeRight = 4, portraitUpsideDown = 8 };
Q_DECLARE_FLAGS(QELOrientationMask, QELOrientation)
Q_DECLARE_OPERATORS_FOR_FLAGS(QELOrientationMask)

class QELRotationScene {
public:
    virtual ~QELRotationScene() = default;
    // The window's interface orientation; none when there is no window.
    virtual std::optional<QELInterfaceOrientation> orientation() = 0;
    // Tells every window which orientations it may take now; a window shown
    // in one the mask leaves out turns to portrait.
    virtual void supportedOrientationsChanged(QELOrientationMask mask) = 0;
    // Asks the window to turn back to portrait.
    virtual void requestPortrait() = 0;
    // Called on the main thread when the device was turned.
    std::function<void()> deviceTurned;
};

}  // namespace qel
