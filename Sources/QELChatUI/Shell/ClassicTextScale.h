#pragma once

// The user's text size as every item of a window reads it, the way a view
// environment value reaches every view under the root:
//   Text { font.pixelSize: 15 * ClassicTextScale.scale }
// The window's root view names where the size comes from once, on any of
// its items:
//   ClassicTextScale.source: view.textSize
// An item reads the source of the window it is shown in, and follows it
// when the size changes or the item moves to another window; in a window
// whose root names none the scale is 1. Sizes that follow the user's text
// size (the named text styles and the lengths scaled with them) multiply
// by `scale`; fixed sizes do not. A popup (not an item itself) reads the
// window of the item it stands on, its `parent`. Main thread.

#include "QELChatUI/Shell/ClassicTextSize.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicWindowTextScale;

// What an item reads as ClassicTextScale.scale (and its root writes as
// ClassicTextScale.source).
class ClassicTextScaleAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(qel::ClassicTextSize* source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit ClassicTextScaleAttached(QObject* owner);

    double scale() const;
    ClassicTextSize* source() const { return source_; }
    void setSource(ClassicTextSize* size);

Q_SIGNALS:
    void scaleChanged();
    void sourceChanged();

private Q_SLOTS:
    // A popup's parent item changed.
    void popupMoved();

private:
    void follow(QQuickWindow* window);
    // Follows the window `item` is shown in from now on.
    void track(QQuickItem* item);

    QPointer<QQuickItem> item_;
    QMetaObject::Connection moved_;
    // What this item names for its window (only the root's names one).
    QPointer<ClassicTextSize> source_;
    QPointer<ClassicWindowTextScale> window_;
};

class ClassicTextScale : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An attached property: ClassicTextScale.scale.")
    QML_ATTACHED(qel::ClassicTextScaleAttached)

public:
    static ClassicTextScaleAttached* qmlAttachedProperties(QObject* object) {
        return new ClassicTextScaleAttached(object);
    }
};

// The source a window's root named, kept on the window.
class ClassicWindowTextScale : public QObject {
    Q_OBJECT

public:
    static ClassicWindowTextScale* of(QQuickWindow* window);
    ClassicTextSize* source() const { return source_; }
    void setSource(ClassicTextSize* size);

Q_SIGNALS:
    void changed();

private:
    explicit ClassicWindowTextScale(QQuickWindow* window) : QObject(window) {}
    QPointer<ClassicTextSize> source_;
};

}  // namespace qel
