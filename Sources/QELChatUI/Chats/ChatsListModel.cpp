/*
 * Holds the chat list's rows and hands them to the view role by role. setRows() replaces the
 * stored rows; data() finds one and has ChatsRowText::of() turn it into display text, which is
 * built again for each role read and not kept. roleNames() ties the role numbers to the names QML
 * uses, so a new role needs an entry there and a case in data().
 */
#include "QELChatUI/Chats/ChatsListModel.h"

#include "QELChatUI/Chats/ChatsCopy.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace qel {

ChatsRowText ChatsRowText::of(const ChatsRow& row) {
    ChatsRowText text;
    const QString login = QStringLiteral("@") + QString::fromStdString(row.login);
    text.name = row.title ? QString::fromStdString(*row.title) : login;
    if (row.title) text.loginLine = login;
    if (row.at) {
        const double seconds = ChatsCopy::date(*row.at).time_since_epoch().count();
        // The stamp comes back from seconds to whole milliseconds; floor rounds down before 1970
        // too, where a bare cast would go toward zero. The text is in local time and the default
        // locale.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000.0)));
        text.time = QLocale().toString(when, QLocale::ShortFormat);
    }
    if (row.preview) {
        switch (row.preview->kind) {
        case ChatPreview::Kind::text: text.preview = QString::fromStdString(row.preview->text); break;
        case ChatPreview::Kind::attachment: text.preview = QStringLiteral("Вложение"); break;
        case ChatPreview::Kind::unsupported: text.preview = QStringLiteral("Тип сообщения не поддерживается"); break;
        }
    }
    if (row.unread >= 1) text.unread = QStringLiteral("Новых сообщений: ") + QString::number(row.unread);
    text.keyChanged = row.keyState == ChatKeyState::changed;
    text.queued = row.hasQueued;
    QStringList parts;
    // Empty lines are left out, and the time is read before the login. Title "Work", login "team"
    // and 2 unread, with no time or preview, give "Work, @team, Новых сообщений: 2".
    for (const QString& line : {text.name, text.time, text.loginLine, text.preview, text.unread}) {
        if (!line.isEmpty()) parts << line;
    }
    if (text.keyChanged) parts << QString::fromUtf8(keyChangedText);
    if (text.queued) parts << QString::fromUtf8(queuedText);
    text.spoken = parts.join(QStringLiteral(", "));
    return text;
}

int ChatsListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a row has no children, so a valid parent counts zero.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChatsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const ChatsRow& row = rows_[static_cast<std::size_t>(index.row())];
    const ChatsRowText text = ChatsRowText::of(row);
    switch (role) {
    // The bare login, without the "@" that the shown lines carry.
    case loginRole: return QString::fromStdString(row.login);
    case nameRole: return text.name;
    case loginLineRole: return text.loginLine;
    case timeRole: return text.time;
    case previewRole: return text.preview;
    case unreadRole: return text.unread;
    case keyChangedRole: return text.keyChanged;
    case queuedRole: return text.queued;
    case spokenRole: return text.spoken;
    default: return {};
    }
}

QHash<int, QByteArray> ChatsListModel::roleNames() const {
    return {{loginRole, "login"},       {nameRole, "name"},       {loginLineRole, "loginLine"},
            {timeRole, "time"},         {previewRole, "preview"}, {unreadRole, "unread"},
            {keyChangedRole, "keyChanged"}, {queuedRole, "queued"},
            {spokenRole, "spoken"}};
}

// Row by row, known by the login: the rows that stay keep their place in
// the view and the list its scroll.
void ChatsListModel::setRows(const std::vector<ChatsRow>& rows) {
    // The home screen passes its rows here with each snapshot, even when only the phase or notice
    // changed; equal rows return before the view is disturbed.
    if (rows == rows_) return;
    replaceRows(rows_, rows, [](const ChatsRow& row) { return row.login; });
}

}  // namespace qel
