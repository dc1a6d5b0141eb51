#pragma once

// The call comes first: while the call face shows, every popup of its
// window (a question, a chooser, a menu, a sheet on the overlay) steps
// aside, so that the face's buttons take the pointer, the keyboard and a
// screen reader:
//   ClassicCallFirst { face: faceLoader; overlay: layer.popups; page: column; shows: faceLoader.active }
// Popups live on the window's overlay, above every item of the window, and
// a modal one takes every press and keeps the keyboard inside itself. While
// `shows` holds, the overlay is disabled and hidden as a whole: nothing on
// it is drawn, pressed, reached by Tab or read, a popup opened meanwhile
// included (Qt shows the overlay again whenever a popup comes or goes; it
// is hidden again before the next frame). Nothing is closed, so every
// popup keeps what it holds and comes back as it was once the face goes.
// The keyboard is the face's meanwhile: as the face comes it goes to the
// control the face marks with `focus: true` (the answer of a call ringing
// in), else to the face's first stop of Tab, as by Tab, unless an item of
// the face took it already (a modal of its own); it comes back there
// whenever what held it in the face goes (the answer, once the call is
// answered). After the face it goes back to where it was in a popup, or
// into the popup that asked for it under the face; else to the item of the
// page that held it as the face came, if that is still shown, or to the
// page's first stop of Tab.
//
// A popup's `visible` keeps what it was under the face (Qt tells it only as
// the popup opens or closes), and so does the cover bound to it: the face
// stays readable under every modal's cover of the window that is not the
// face's own (ClassicAccessibleCover asks `faceOf`). Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace qel {

class ClassicCallFirst : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* face READ face WRITE setFace NOTIFY faceChanged)
    Q_PROPERTY(QQuickItem* overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    // What the face lies over: the keyboard's place after the face when the
    // item that held it before is gone.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY pageChanged)
    // Bind what the page's `enabled` follows to this, not to what it is
    // bound to: the keyboard's place on the page is taken as it turns true,
    // before the page is disabled and Qt takes the keyboard off it.
    Q_PROPERTY(bool shows READ shows WRITE setShows NOTIFY showsChanged)

public:
    explicit ClassicCallFirst(QObject* parent = nullptr);
    ~ClassicCallFirst() override;

    QQuickItem* face() const { return face_; }
    void setFace(QQuickItem* item);
    QQuickItem* overlay() const { return overlay_; }
    void setOverlay(QQuickItem* item);
    QQuickItem* page() const { return page_; }
    void setPage(QQuickItem* item);
    bool shows() const noexcept { return shows_; }
    void setShows(bool value);

    // The item the call face is drawn in within `window`, if a call layer
    // lives there; null otherwise.
    static QQuickItem* faceOf(const QQuickWindow* window);

Q_SIGNALS:
    void faceChanged();
    void overlayChanged();
    void pageChanged();
    void showsChanged();

private:
    void stepAside();
    void comeBack();
    void overlayShown();
    void settle();
    void holdKeyboard();
    void releaseKeyboard();
    void keyboardMoved();
    void enterFace();
    void giveKeyboardBack();

    QPointer<QQuickItem> face_;
    QPointer<QQuickItem> overlay_;
    QPointer<QQuickItem> page_;
    bool shows_ = false;
    // The window whose keyboard the face holds now.
    QPointer<QQuickWindow> window_;
    // The item off the overlay that held the keyboard as the face came.
    QPointer<QQuickItem> before_;
    Qt::FocusReason beforeReason_ = Qt::OtherFocusReason;
    // Whether putting the keyboard back into the face is on its way.
    bool entering_ = false;
    // Whether the overlay is held hidden now.
    bool aside_ = false;
    // The item on the overlay that held the keyboard as the face came, or
    // the popup that asked for it since.
    QPointer<QQuickItem> keyboard_;
    // Whether hiding the overlay again, after a popup came or went, is on
    // its way.
    bool settling_ = false;
};

}  // namespace qel
