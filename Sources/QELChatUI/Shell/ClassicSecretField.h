#pragma once

// A field that takes a secret (a password, an owner code, check words):
//   TextField { echoMode: TextInput.Password; ClassicSecretField.secret: true }
// Assistive technology reads such a field as what is drawn in it, the echo
// of bullets, never the typed text: its value, its text and every part of
// it. It is named by its Accessible.name or else by its title, the
// placeholder (Qt Quick reads no Accessible.name of a password field), and
// keeps its description, its caret and selection, and can be focused.
// Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicSecretFieldAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool secret READ secret WRITE setSecret NOTIFY secretChanged)

public:
    explicit ClassicSecretFieldAttached(QObject* owner);

    bool secret() const noexcept { return secret_; }
    void setSecret(bool secret);

    // The field's marking, or null when it has none.
    static const ClassicSecretFieldAttached* of(const QObject* field);

Q_SIGNALS:
    void secretChanged();

private:
    QPointer<QQuickItem> field_;
    bool secret_ = false;
};

class ClassicSecretField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An attached property: ClassicSecretField.secret.")
    QML_ATTACHED(qel::ClassicSecretFieldAttached)

public:
    static ClassicSecretFieldAttached* qmlAttachedProperties(QObject* object) {
        return new ClassicSecretFieldAttached(object);
    }
};

}  // namespace qel
