#pragma once

// Keeps an item among its siblings in the order of a number, so that Qt's
// order of Tab through them (the order of the parent's children) is theirs:
//   delegate: Item { ClassicTabPlace.index: index }
// A list makes its rows in any order (a row it let go of comes back after
// the rows it kept), and Tab, which walks the children as they were made,
// would then go from row to row out of the list's order. The item takes
// its place when it is given a parent and when its number changes; its
// siblings without a number stay where they are. Main thread.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace qel {

class ClassicTabPlaceAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)

public:
    explicit ClassicTabPlaceAttached(QObject* item);

    int index() const { return index_; }
    void setIndex(int index);

    // The number an item was given, or nothing.
    static std::optional<int> indexOf(QQuickItem* item);

Q_SIGNALS:
    void indexChanged();

private Q_SLOTS:
    void place();

private:
    QPointer<QQuickItem> item_;
    int index_ = -1;
    bool given_ = false;
};

class ClassicTabPlace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An attached property: ClassicTabPlace.index.")
    QML_ATTACHED(qel::ClassicTabPlaceAttached)

public:
    static ClassicTabPlaceAttached* qmlAttachedProperties(QObject* object) {
        return new ClassicTabPlaceAttached(object);
    }
};

}  // namespace qel
