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
// `covered` is false again. Items that arrive later (a loader's item, a
// list's delegates) or that become accessible when an assistive technology
// connects are taken out too, as soon as the event that brought them is
// done. Main thread.

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicAccessibleCover : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)

public:
    explicit ClassicAccessibleCover(QObject* parent = nullptr);
    ~ClassicAccessibleCover() override;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* item);
    bool covered() const noexcept { return covered_; }
    void setCovered(bool value);

    void accessibilityActiveChanged(bool active) override;

public Q_SLOTS:
    // Goes over the target's items again now (the cover does so by itself
    // after every change of the items under it).
    void sweep();

Q_SIGNALS:
    void targetChanged();
    void coveredChanged();

private:
    void take(QQuickItem* item);
    void sweepSoon();
    void release();

    QPointer<QQuickItem> target_;
    bool covered_ = false;
    bool pending_ = false;
    // The items' accessibility objects this cover set to ignored, and the
    // items it watches for new children; both only while covered.
    QList<QPointer<QObject>> taken_;
    // Every accessibility object met under the target, watched for a
    // binding that gives it back.
    QList<QPointer<QObject>> seen_;
    QList<QPointer<QQuickItem>> watched_;
};

}  // namespace qel
