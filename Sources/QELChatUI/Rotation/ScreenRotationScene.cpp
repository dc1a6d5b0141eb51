/*
 * Converts between Qt's screen orientations and interface orientations by counting quarter turns
 * from a screen's natural orientation. Reading picks one window and converts its content
 * orientation; writing reports a content orientation to each top-level window that has a screen.
 * Both sides meet in that window property, so a later read reflects what was last reported. Turns
 * of the watched screens leave through deviceTurned. Without a QGuiApplication nothing is watched
 * or reported.
 */
#include "QELChatUI/Rotation/ScreenRotationScene.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace qel {

namespace {

// Numbers the orientations in quarter-turn order, so the difference of two numbers is the turn
// between them. PrimaryOrientation names no fixed turn and counts as 0, so it should be resolved
// before it gets here.
int quarter(Qt::ScreenOrientation o) {
    switch (o) {
    case Qt::PortraitOrientation: return 0;
    case Qt::LandscapeOrientation: return 1;
    case Qt::InvertedPortraitOrientation: return 2;
    case Qt::InvertedLandscapeOrientation: return 3;
    case Qt::PrimaryOrientation: break;
    }
    return 0;
}

QELOrientation flag(QELInterfaceOrientation o) {
    switch (o) {
    case QELInterfaceOrientation::portrait: return QELOrientation::portrait;
    case QELInterfaceOrientation::portraitUpsideDown: return QELOrientation::portraitUpsideDown;
    case QELInterfaceOrientation::landscapeLeft: return QELOrientation::landscapeLeft;
    case QELInterfaceOrientation::landscapeRight: return QELOrientation::landscapeRight;
    }
    return QELOrientation::portrait;
}

}  // namespace

ScreenRotationScene::ScreenRotationScene() {
    if (qGuiApp == nullptr) return;
    // Screens present now are connected here and later ones through screenAdded, so a monitor
    // plugged in afterwards also reports its turns.
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) { watch(screen); });
}

void ScreenRotationScene::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::orientationChanged, this, [this] {
        if (deviceTurned) deviceTurned();
    });
}

Qt::ScreenOrientation ScreenRotationScene::natural(Qt::ScreenOrientation native, Qt::ScreenOrientation primary) {
    return native == Qt::PrimaryOrientation ? primary : native;
}

Qt::ScreenOrientation ScreenRotationScene::reported(Qt::ScreenOrientation native, Qt::ScreenOrientation device,
                                                   bool allowed) {
    // Qt Quick's popup overlay turns by the content orientation itself
    // (landscape is a quarter turn from portrait), so a screen that stands
    // as it is gets the primary orientation: content upright.
    if (native == Qt::PrimaryOrientation) return Qt::PrimaryOrientation;
    return allowed ? device : native;
}

QELInterfaceOrientation ScreenRotationScene::interfaceOrientation(const QScreen& screen, Qt::ScreenOrientation o) {
    // PrimaryOrientation is what a window holds before anything is reported to it, and also what
    // reported() gives for a screen without a native orientation. Here it stands for the screen's
    // current orientation.
    return interfaceOrientation(natural(screen.nativeOrientation(), screen.primaryOrientation()),
                                o == Qt::PrimaryOrientation ? screen.orientation() : o);
}

QELInterfaceOrientation ScreenRotationScene::interfaceOrientation(Qt::ScreenOrientation natural,
                                                                  Qt::ScreenOrientation o) {
    // Adding 4 keeps the dividend from going negative, since % keeps the sign in C++. Natural
    // landscape (1) with portrait (0) gives (0 - 1 + 4) % 4 = 3, landscapeLeft; natural portrait
    // with landscape gives 5 % 4 = 1, landscapeRight.
    const int turn = (quarter(o) - quarter(natural) + 4) % 4;
    switch (turn) {
    case 1: return QELInterfaceOrientation::landscapeRight;
    case 2: return QELInterfaceOrientation::portraitUpsideDown;
    case 3: return QELInterfaceOrientation::landscapeLeft;
    default: return QELInterfaceOrientation::portrait;
    }
}

QWindow* ScreenRotationScene::window() {
    if (qGuiApp == nullptr) return nullptr;
    QWindow* first = nullptr;
    for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
        // An active window wins wherever it stands in the list; the first window is only the
        // fallback, and an empty list gives null.
        if (candidate->isActive()) return candidate;
        if (first == nullptr) first = candidate;
    }
    return first;
}

std::optional<QELInterfaceOrientation> ScreenRotationScene::orientation() {
    QWindow* shown = window();
    if (shown == nullptr || shown->screen() == nullptr) return std::nullopt;
    return interfaceOrientation(*shown->screen(), shown->contentOrientation());
}

void ScreenRotationScene::supportedOrientationsChanged(QELOrientationMask mask) {
    if (qGuiApp == nullptr) return;
    for (QWindow* each : QGuiApplication::topLevelWindows()) {
        QScreen* screen = each->screen();
        if (screen == nullptr) continue;
        const Qt::ScreenOrientation device = screen->orientation();
        // The mask is tested against the device's turn, not the window's current content. With a
        // portrait-only mask and a natively portrait screen held in landscape, the turn is
        // landscapeRight, which the mask lacks, so the window is given portrait.
        const bool allowed = mask.testFlag(flag(interfaceOrientation(*screen, device)));
        each->reportContentOrientationChange(reported(screen->nativeOrientation(), device, allowed));
    }
}

void ScreenRotationScene::requestPortrait() {
    if (qGuiApp == nullptr) return;
    for (QWindow* each : QGuiApplication::topLevelWindows()) {
        if (QScreen* screen = each->screen()) {
            // Passing false makes reported() ignore the device orientation and choose the native
            // one, or PrimaryOrientation where the screen has none.
            each->reportContentOrientationChange(reported(screen->nativeOrientation(), screen->orientation(), false));
        }
    }
}

}  // namespace qel
