/*
 * Builds page values with or without a peer and turns them into short lower-case labels.
 */
#include "QELChatUI/Root/ClassicClientPage.h"

#include <QMetaEnum>

namespace qel {

ClassicClientPage ClassicClientPage::of(Kind kind) {
    Q_ASSERT(kind != Kind::Conversation);
    return ClassicClientPage(kind, QString());
}

ClassicClientPage ClassicClientPage::conversation(QString peer) {
    return ClassicClientPage(Kind::Conversation, std::move(peer));
}

QString ClassicClientPage::describe() const {
    // The label comes from the enumerator's own name, so renaming a Kind changes this text too.
    QString name = QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(static_cast<int>(kind_))).toLower();
    if (kind_ == Kind::Conversation) name += QLatin1Char('(') + peer_ + QLatin1Char(')');
    return name;
}

}  // namespace qel
