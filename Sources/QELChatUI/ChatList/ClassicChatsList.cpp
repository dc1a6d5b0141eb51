#include "QELChatUI/ChatList/ClassicChatsList.h"

#include "QELChatUI/ChatList/ClassicChatRowRules.h"
#include "QELChatUI/ChatList/ClassicChatSearch.h"
#include "QELLetters/DeveloperKeys.h"

#include <utility>

namespace qel {

ClassicChatsList::ClassicChatsList(QObject* parent) : QAbstractListModel(parent) { arrange(); }

void ClassicChatsList::setRows(std::vector<StoredChatPreview> rows) {
    rows_ = std::move(rows);
    arrange();
}

void ClassicChatsList::setDeveloper(std::optional<ClassicDeveloperState> developer) {
    developer_ = developer;
    arrange();
}

void ClassicChatsList::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    arrange();
}

void ClassicChatsList::setOnline(bool online) {
    if (online == online_) return;
    online_ = online;
    Q_EMIT changed();
}

void ClassicChatsList::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (!visible) searchFocused_ = false;
    Q_EMIT changed();
}

void ClassicChatsList::setSearchFocused(bool focused) {
    if (focused == searchFocused_) return;
    searchFocused_ = focused;
    Q_EMIT changed();
}

void ClassicChatsList::arrange() {
    const std::string query = query_.toStdString();
    ClassicChatOrder::Arranged arranged = ClassicChatOrder::arranged(rows_, developer_);
    beginResetModel();
    shownLead_.reset();
    if (arranged.lead &&
        ClassicChatSearch::matches(query, std::string(ClassicDeveloper::title), DeveloperKeys::login))
        shownLead_ = std::move(arranged.lead);
    shown_.clear();
    for (auto& row : arranged.rest) {
        if (ClassicChatSearch::matches(query, row.summary.title, row.summary.peer)) shown_.push_back(row);
    }
    noChats_ = arranged.rest.empty();
    searching_ = !query_.trimmed().isEmpty();
    endResetModel();
    Q_EMIT changed();
}

ClassicChatsList::Panel ClassicChatsList::panel() const noexcept {
    if (panelUnderCard()) return Panel::noChats;
    if (showsList()) return Panel::none;
    const bool hadLead = developer_.has_value();
    return noChats_ && !hadLead ? Panel::noChats : Panel::noMatches;
}

QString ClassicChatsList::panelText() const {
    switch (panel()) {
    case Panel::none: return {};
    case Panel::noChats: return QStringLiteral("chats-empty");
    case Panel::noMatches: return QStringLiteral("chats-no-matches");
    }
    return {};
}

QString ClassicChatsList::panelTitle() const {
    switch (panel()) {
    case Panel::none: return {};
    case Panel::noChats: return QStringLiteral("Чатов пока нет");
    case Panel::noMatches: return QStringLiteral("Ничего не найдено");
    }
    return {};
}

QString ClassicChatsList::panelButton() const {
    switch (panel()) {
    case Panel::none: return {};
    case Panel::noChats: return QStringLiteral("Начать чат");
    case Panel::noMatches: return QStringLiteral("Очистить поиск");
    }
    return {};
}

int ClassicChatsList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant ClassicChatsList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const StoredChatPreview& row = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case PeerRole: return QString::fromStdString(row.summary.peer);
    case NameRole: return QString::fromStdString(ClassicChatRowRules::name(row));
    case PinnedRole: return row.isPinned;
    case PinLabelRole: return row.isPinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить");
    case LastRole: return index.row() + 1 == rowCount();
    default: return {};
    }
}

QHash<int, QByteArray> ClassicChatsList::roleNames() const {
    return {{PeerRole, "peer"}, {NameRole, "name"}, {PinnedRole, "pinned"}, {PinLabelRole, "pinLabel"},
            {LastRole, "last"}};
}

void ClassicChatsList::openRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    Q_EMIT open(QString::fromStdString(shown_[static_cast<std::size_t>(row)].summary.peer));
}

void ClassicChatsList::pinRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const StoredChatPreview& chat = shown_[static_cast<std::size_t>(row)];
    Q_EMIT pin(!chat.isPinned, QString::fromStdString(chat.summary.peer));
}

void ClassicChatsList::startNewChat() {
    if (online_) Q_EMIT newChat();
}

}  // namespace qel
