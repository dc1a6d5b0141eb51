#pragma once

// The name a screen reader reads a popup by as it comes to it:
//   Dialog { title: "Выйти из учётной записи?"; ClassicModalName.text: title }
// Qt Quick names no popup's element by itself (a dialog's title included),
// so a reader meets a question or a sheet with no name. The text is given
// to the element of the item the popup draws in, each time the popup is
// about to show, when the text changes and when an assistive technology
// turns accessibility on. Main thread.

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicModalNameAttached : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit ClassicModalNameAttached(QObject* popup);
    ~ClassicModalNameAttached() override;

    QString text() const { return text_; }
    void setText(const QString& text);

    void accessibilityActiveChanged(bool active) override;

Q_SIGNALS:
    void textChanged();

private Q_SLOTS:
    void apply();

private:
    QPointer<QObject> popup_;
    QString text_;
};

class ClassicModalName : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An attached property: ClassicModalName.text.")
    QML_ATTACHED(qel::ClassicModalNameAttached)

public:
    static ClassicModalNameAttached* qmlAttachedProperties(QObject* object) {
        return new ClassicModalNameAttached(object);
    }
};

}  // namespace qel
