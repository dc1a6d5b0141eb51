#pragma once

// The orientation policy. The app stands in portrait except while a view
// that may turn with the device (full-screen call video, the shared-screen
// viewer, the full-screen attachment viewer) is shown: each such view is a
// holder, and while one exists both landscape orientations are allowed too
// (never upside down). `camera` is the turn of the camera picture that
// matches the interface orientation, changed once per actual turn.
//
// One instance, shared(), serves the application; tests build their own
// over a scene of theirs. In QML it is the singleton `QELRotation`, and a
// view becomes a holder through a QELTurnsModifier.

#include "QELChatUI/Rotation/ClassicCameraTurn.h"
#include "QELChatUI/Rotation/QELRotationScene.h"

#include <QObject>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <set>

class QQmlEngine;
class QJSEngine;

namespace qel {

struct QELRotationHolders {
    std::set<QUuid> holders;
    friend bool operator==(const QELRotationHolders&, const QELRotationHolders&) = default;
};

class QELRotation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qel::ClassicCameraTurns::ClassicCameraTurn camera READ camera NOTIFY cameraChanged)
    Q_PROPERTY(bool landscapeAllowed READ landscapeAllowed NOTIFY maskChanged)

public:
    explicit QELRotation(std::shared_ptr<QELRotationScene> scene, QObject* parent = nullptr);
    ~QELRotation() override;

    // The application's instance over its windows, made on first use.
    static QELRotation& shared();
    static QELRotation* create(QQmlEngine*, QJSEngine*);

    const QELRotationHolders& holders() const noexcept { return holders_; }
    // Portrait alone without holders; portrait and both landscapes with one.
    QELOrientationMask mask() const noexcept;
    bool landscapeAllowed() const noexcept { return !holders_.holders.empty(); }
    ClassicCameraTurns::ClassicCameraTurn camera() const noexcept { return camera_; }

    // Recomputes `camera` from the window's orientation; the scene root
    // calls it when first laid out and on every size change.
    Q_INVOKABLE void refresh();
    // Makes the window adopt the current mask: without a window nothing
    // happens; a window left in landscape without holders is turned back.
    void apply();

    // The holders' registration, for QELTurnsModifier.
    void insertHolder(const QUuid& holder);
    void removeHolder(const QUuid& holder);

Q_SIGNALS:
    void cameraChanged();
    void maskChanged();

private:
    std::shared_ptr<QELRotationScene> scene_;
    QELRotationHolders holders_;
    ClassicCameraTurns::ClassicCameraTurn camera_ = ClassicCameraTurns::ClassicCameraTurn::Portrait;
};

}  // namespace qel
