#pragma once

#include "QELChatUI/Shell/ClassicKeyedRows.h"
#include "QELMessaging/chats/ChatsValues.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qel {

// What one row of the chat list shows, line by line; an empty text is a
// line not shown.
struct ChatsRowText {
    QString name;       // the title, or "@" and the login
    QString loginLine;  // "@" and the login under a title
    QString time;       // the last activity, short date and time
    QString preview;
    QString unread;
    bool keyChanged = false;
    bool queued = false;
    // The row read out as one element: every line shown, in order.
    QString spoken;

    static constexpr const char* keyChangedText = "Ключи собеседника изменились";
    static constexpr const char* queuedText = "Есть неотправленные сообщения";

    static ChatsRowText of(const ChatsRow& row);
};

// The chat list of the home screen, in the order of the snapshot.
class ChatsListModel : public qel::ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the home screen makes its list")

public:
    enum Role { loginRole = Qt::UserRole + 1, nameRole, loginLineRole, timeRole, previewRole, unreadRole,
                keyChangedRole, queuedRole, spokenRole };

    using ClassicKeyedRows::ClassicKeyedRows;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const std::vector<ChatsRow>& rows);
    const std::vector<ChatsRow>& rows() const noexcept { return rows_; }

private:
    std::vector<ChatsRow> rows_;
};

}  // namespace qel
