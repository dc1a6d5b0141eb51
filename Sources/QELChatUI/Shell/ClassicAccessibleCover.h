#pragma once

// Takes a whole part of the screen out of the accessibility tree while
// `covered` holds, for content that stays in place under something drawn
// over it (the call face, the chooser, the privacy cover, a page over the
// home page):
//   ClassicAccessibleCover { target: column; covered: layer.showsFace }
// `Accessible.ignored` on a container drops only the container itself: Qt
// lifts the container's accessible descendants to the next accessible
// ancestor, so they stay reachable. The cover sets `ignored` on every
// accessible item from `target` down and puts back the ones it changed once
// `covered` is false again. It sets each through a binding of its own that
// sets the item's own rule aside while covered, so that what is given back
// is what that rule says then (an item whose rule hid it meanwhile stays
// hidden). Items that arrive later (a loader's item, a
// list's delegates) or that become accessible when an assistive technology
// connects are taken out too, as soon as the event that brought them is
// done.
//
// A modal names itself as `alone` and gives no target: then the cover
// takes the whole of the modal's window but the modal (an item, or a popup
// by its drawn item), the page header and every page under it included:
//   ClassicAccessibleCover { alone: question; covered: question.visible }
// The call face is never taken by a modal's cover that is not its own (one
// whose modal lies outside the face): a call comes first. A cover of a part
// takes the face with the rest of the part where the face lies inside it.
// Main thread.

#include <QAccessible>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <memory>

class QQmlComponent;

namespace qel {

class ClassicAccessibleCover : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(QObject* alone READ alone WRITE setAlone NOTIFY aloneChanged)

public:
    explicit ClassicAccessibleCover(QObject* parent = nullptr);
    ~ClassicAccessibleCover() override;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* item);
    bool covered() const noexcept { return covered_; }
    void setCovered(bool value);
    QObject* alone() const { return alone_; }
    void setAlone(QObject* modal);

    void accessibilityActiveChanged(bool active) override;

public Q_SLOTS:
    // Goes over the target's items again now (the cover does so by itself
    // after every change of the items under it).
    void sweep();

private Q_SLOTS:
    void retake();

Q_SIGNALS:
    void targetChanged();
    void coveredChanged();
    void aloneChanged();

private:
    // Looks at `item` and everything under it; `fresh` collects the roots
    // of what is met for the first time, whose objects may still be
    // completing.
    void take(QQuickItem* item, QList<QPointer<QQuickItem>>* fresh);
    void hold(QObject* accessible);
    // Sets `ignored` on `accessible` through a binding that restores the
    // item's own binding or value once let go of; null where the item has
    // no engine to make one in (then the value is written).
    QObject* setAside(QObject* accessible);
    // The new children of a watched item, taken at once and again once the
    // event that brought them is done.
    void childrenOf(QQuickItem* item);
    void sweepSoon();
    void settle();
    void release();
    // What is taken: the target, or the window of what stays alone.
    QQuickItem* root() const;
    // The item drawn for `alone_`: the item itself, or a popup's own item.
    QQuickItem* aloneItem() const;
    void aloneMoved();
    // The call face of the modal's window when the modal lies outside it:
    // it is passed over; null where there is none, the modal is the face's
    // own or this cover is a part's.
    QQuickItem* faceApart() const;

    QPointer<QQuickItem> target_;
    QPointer<QObject> alone_;
    // The item `alone_` was drawn in when last looked at, watched for the
    // window it goes to.
    QPointer<QQuickItem> aloneItem_;
    // The face passed over, looked up again at every sweep.
    QPointer<QQuickItem> apart_;
    bool covered_ = false;
    bool pending_ = false;
    bool sweepAll_ = false;
    // Items looked at so far, for the cost checks.
    std::size_t visits_ = 0;
    // Keyed by address; a stored pointer gone null means the object went
    // and another may now live there: it is met as new. Only while covered:
    // the items watched for new children, every accessibility object met
    // under the target (watched for a binding that gives it back), and the
    // ones this cover set to ignored.
    QHash<QQuickItem*, QPointer<QQuickItem>> watched_;
    QHash<QObject*, QPointer<QObject>> seen_;
    struct Taken {
        QPointer<QObject> accessible;
        // The binding that holds it ignored, if one could be made.
        QPointer<QObject> aside;
    };
    QHash<QObject*, Taken> taken_;
    std::unique_ptr<QQmlComponent> asideBinding_;
    // Items that came since the last settling, looked at again then.
    QList<QPointer<QQuickItem>> fresh_;

public:
    std::size_t visits() const noexcept { return visits_; }
};

}  // namespace qel
