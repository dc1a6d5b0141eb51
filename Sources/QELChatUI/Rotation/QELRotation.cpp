/*
 * Derives the allowed orientations from the set of holders and the camera turn from the scene.
 * Adding or removing a holder changes only the set and signals the mask; the window follows once
 * apply() runs, called by the holder's owner or by a device turn.
 */
#include "QELChatUI/Rotation/QELRotation.h"

#include "QELChatUI/Rotation/ScreenRotationScene.h"

#include <QQmlEngine>

namespace qel {

QELRotation::QELRotation(std::shared_ptr<QELRotationScene> scene, QObject* parent)
    : QObject(parent), scene_(std::move(scene)) {
    scene_->deviceTurned = [this] { apply(); };
}

// The scene is shared and may outlive this object, so the callback capturing it is dropped.
QELRotation::~QELRotation() { scene_->deviceTurned = nullptr; }

QELRotation& QELRotation::shared() {
    static QELRotation* instance = new QELRotation(std::make_shared<ScreenRotationScene>());
    return *instance;
}

QELRotation* QELRotation::create(QQmlEngine*, QJSEngine*) {
    QELRotation* instance = &shared();
    // Otherwise the QML engine could take ownership and delete the instance that shared() keeps
    // returning.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

QELOrientationMask QELRotation::mask() const noexcept {
    if (holders_.holders.empty()) return QELOrientation::portrait;
    return QELOrientation::portrait | QELOrientation::landscapeLeft | QELOrientation::landscapeRight;
}

void QELRotation::refresh() {
    using Turn = ClassicCameraTurns::ClassicCameraTurn;
    Turn turn = Turn::Portrait;
    if (const auto orientation = scene_->orientation()) {
        // Left and right swap between interface and camera; upside down or no window leaves
        // Portrait.
        if (*orientation == QELInterfaceOrientation::landscapeLeft) turn = Turn::LandscapeRight;
        if (*orientation == QELInterfaceOrientation::landscapeRight) turn = Turn::LandscapeLeft;
    }
    if (turn == camera_) return;
    camera_ = turn;
    Q_EMIT cameraChanged();
}

void QELRotation::apply() {
    const auto orientation = scene_->orientation();
    if (!orientation) return;
    scene_->supportedOrientationsChanged(mask());
    // Uses the orientation read before the mask was pushed; refresh() reads it afresh.
    if (holders_.holders.empty() && *orientation != QELInterfaceOrientation::portrait) scene_->requestPortrait();
    refresh();
}

void QELRotation::insertHolder(const QUuid& holder) {
    const bool wasEmpty = holders_.holders.empty();
    holders_.holders.insert(holder);
    if (wasEmpty) Q_EMIT maskChanged();
}

void QELRotation::removeHolder(const QUuid& holder) {
    // An unknown id erases nothing, so removing it from an empty set stays silent.
    if (holders_.holders.erase(holder) > 0 && holders_.holders.empty()) Q_EMIT maskChanged();
}

}  // namespace qel
