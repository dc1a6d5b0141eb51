#pragma once

// Makes the view it sits in a holder of the orientation policy while the
// view is shown and `enabled` holds:
//   QELTurnsModifier { enabled: viewer.fullScreen }
// Shown: when the component is complete; removed: when it is destroyed.
// Every time `enabled` turns true a new holder is registered, and it is
// released when `enabled` turns false or the view goes away.

#include "QELChatUI/Rotation/QELRotation.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qel {

class QELTurnsModifier : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // Over QELRotation::shared().
    explicit QELTurnsModifier(QObject* parent = nullptr);
    explicit QELTurnsModifier(QELRotation& rotation, QObject* parent = nullptr);
    ~QELTurnsModifier() override;

    bool enabled() const noexcept { return enabled_; }
    void setEnabled(bool value);
    const std::optional<QUuid>& hold() const noexcept { return hold_; }

    // The view was shown, or removed.
    void appear();
    void disappear();

    void classBegin() override {}
    void componentComplete() override { appear(); }

Q_SIGNALS:
    void enabledChanged();

private:
    void update(bool value);

    QELRotation& rotation_;
    bool enabled_ = false;
    bool shown_ = false;
    std::optional<QUuid> hold_;
};

}  // namespace qel
