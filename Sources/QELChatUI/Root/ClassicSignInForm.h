#pragma once

// The sign-in form's state: the typed login and password, its own complaint
// about the login, and the checked hand-over (QML: ClassicSignInFormState,
// drawn by ClassicSignInForm.qml). A form is made afresh each
// time the home page shows it, so it starts empty every time.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicSignInForm : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ClassicSignInFormState)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // The client model's notice, or the null text.
    Q_PROPERTY(QString notice READ notice WRITE setNotice NOTIFY noticeChanged)
    // The form's complaint about the typed login, or the null text; once
    // set the form never clears it.
    Q_PROPERTY(QString validation READ validation NOTIFY validationChanged)
    // The message line: the complaint, else the notice, else the null text.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // "Войти" is enabled: neither field is empty as typed.
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    // The server's address line: host, colon, port.
    Q_PROPERTY(QString address READ address CONSTANT)

public:
    explicit ClassicSignInForm(QObject* parent = nullptr);

    QString login() const { return login_; }
    QString password() const { return password_; }
    QString notice() const { return notice_; }
    QString validation() const { return validation_; }
    QString message() const;
    bool canSubmit() const { return !login_.isEmpty() && !password_.isEmpty(); }
    QString address() const;

    void setLogin(const QString& login);
    void setPassword(const QString& password);
    void setNotice(const QString& notice);

    // Cleans the typed login with the account login rule; when it passes,
    // hands the clean login and the password as typed to `submitted` and
    // empties the password; otherwise complains "Введите логин QEL." and
    // keeps the password.
    Q_INVOKABLE void submit();

    static QString addressOf(const QString& host, int port);

Q_SIGNALS:
    void loginChanged();
    void passwordChanged();
    void noticeChanged();
    void validationChanged();
    void messageChanged();
    void canSubmitChanged();
    void submitted(const QString& login, const QString& password);

private:
    // Emits what a change of a field moved.
    void changed(QString& field, const QString& value, void (ClassicSignInForm::*signal)());

    QString login_;
    QString password_;
    QString notice_;
    QString validation_;
};

}  // namespace qel
