#pragma once

// Return and Enter press the button that holds the keyboard, as Space does:
//   ClassicReturnPress { window: root.Window.window }
// Qt Quick's buttons take Space only, so a keyboard user who presses Return
// on a button, a list's entry or a menu's entry gets nothing. The key goes
// to the focused button first: what the button does with Return itself (a
// handler of its own) stands, and only a Return it leaves unhandled is
// turned into a press and release of Space, with the same pressed, released
// and clicked a Space gives. A disabled button, a held key's repeats and a
// Return with a modifier are left alone; so is every item that is not a
// button (a field, a list). Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicReturnPress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit ClassicReturnPress(QObject* parent = nullptr);
    ~ClassicReturnPress() override;

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void windowChanged();

private:
    QPointer<QQuickWindow> window_;
};

}  // namespace qel
