#pragma once

// Hands Tab and Backtab, pressed while the keyboard is inside an item, to
// that item's own handler before any item sees them: the stop with the
// focus would otherwise move it by Qt's order of Tab at once, and a
// parent's Keys handler never hears of the key.
//   ClassicTabKeys { id: keys; within: page; onPressed: forward => keys.taken = move(forward) }
// A handler that moves the focus itself sets `taken`; left false, Qt's
// order goes on. Ctrl and Alt with Tab are left alone. Main thread.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace qel {

class ClassicTabKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* within READ within WRITE setWithin NOTIFY withinChanged)
    Q_PROPERTY(bool taken READ taken WRITE setTaken NOTIFY takenChanged)

public:
    using QObject::QObject;

    QQuickItem* within() const { return within_; }
    void setWithin(QQuickItem* within);
    bool taken() const { return taken_; }
    void setTaken(bool taken);

Q_SIGNALS:
    void withinChanged();
    void takenChanged();
    // Tab (forward) or Backtab pressed with the focus inside `within`.
    void pressed(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    QPointer<QQuickItem> within_;
    QPointer<QQuickWindow> window_;
    bool taken_ = false;
};

}  // namespace qel
