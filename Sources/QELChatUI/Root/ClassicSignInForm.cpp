/*
 * Field writes go through changed(), which compares the derived values before and after, so bound
 * views hear of the message and of canSubmit only when those move. submit() takes the same path to
 * raise its complaint and to empty the password.
 */
#include "QELChatUI/Root/ClassicSignInForm.h"

#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELClassicAccount/ClassicAccount.h"

namespace qel {

ClassicSignInForm::ClassicSignInForm(QObject* parent) : QObject(parent) {}

QString ClassicSignInForm::message() const {
    if (!validation_.isNull()) return validation_;
    return notice_;
}

QString ClassicSignInForm::address() const {
    return addressOf(QString::fromStdString(ClassicAccount::host()), ClassicAccount::port);
}

QString ClassicSignInForm::addressOf(const QString& host, int port) {
    return host + QLatin1Char(':') + QString::number(port);
}

void ClassicSignInForm::changed(QString& field, const QString& value, void (ClassicSignInForm::*signal)()) {
    // QString's == holds a null and an empty text equal, so nullness is compared separately;
    // message() depends on it.
    if (field == value && field.isNull() == value.isNull()) return;
    // Read before the write: with a login typed, a password going from empty to "x" signals
    // canSubmit, from "x" to "xy" does not.
    const bool could = canSubmit();
    const QString before = message();
    field = value;
    Q_EMIT (this->*signal)();
    if (could != canSubmit()) Q_EMIT canSubmitChanged();
    if (before != message() || before.isNull() != message().isNull()) Q_EMIT messageChanged();
}

void ClassicSignInForm::setLogin(const QString& login) { changed(login_, login, &ClassicSignInForm::loginChanged); }

void ClassicSignInForm::setPassword(const QString& password) {
    changed(password_, password, &ClassicSignInForm::passwordChanged);
}

void ClassicSignInForm::setNotice(const QString& notice) {
    changed(notice_, notice, &ClassicSignInForm::noticeChanged);
}

void ClassicSignInForm::submit() {
    if (!canSubmit()) return;
    const std::optional<std::string> clean = ClassicMessageCopy::login(login_.toStdString());
    if (!clean) {
        changed(validation_, QStringLiteral("Введите логин QEL."), &ClassicSignInForm::validationChanged);
        return;
    }
    // Copied because the next call empties the field; receivers of submitted then find canSubmit
    // already false.
    const QString password = password_;
    setPassword(QString());
    Q_EMIT submitted(QString::fromStdString(*clean), password);
}

}  // namespace qel
