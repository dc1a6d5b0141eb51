#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/ChatList/ClassicChatOrder.h"
#include "QELChatUI/ChatList/ClassicChatTime.h"
#include "QELChatUI/Shell/ClassicKeyedRows.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// The home page's list of one-to-one chats: the developer row first, then
// the chats that answer the search, and a panel when nothing is shown. It
// owns no data: the page hands it the chats, the link flag and the
// developer contact's state, and every action leaves through a signal.
// The model's rows are the shown chats.
class ClassicChatsList : public qel::ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the home page")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY changed)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY changed)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused NOTIFY changed)
    Q_PROPERTY(bool showsLead READ showsLead NOTIFY changed)
    Q_PROPERTY(bool showsList READ showsList NOTIFY changed)
    Q_PROPERTY(bool showsClear READ showsClear NOTIFY changed)
    Q_PROPERTY(QString panel READ panelText NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelButton READ panelButton NOTIFY changed)
    Q_PROPERTY(bool panelUnderCard READ panelUnderCard NOTIFY changed)
    Q_PROPERTY(bool newChatEnabled READ newChatEnabled NOTIFY changed)
    // The developer row, while it shows.
    Q_PROPERTY(QString leadName READ leadName NOTIFY changed)
    Q_PROPERTY(bool leadChecked READ leadChecked NOTIFY changed)
    Q_PROPERTY(bool leadBold READ leadBold NOTIFY changed)
    Q_PROPERTY(QString leadKeyLine READ leadKeyLine NOTIFY changed)
    Q_PROPERTY(bool leadKeyWarning READ leadKeyWarning NOTIFY changed)
    Q_PROPERTY(QString leadPreview READ leadPreview NOTIFY changed)
    Q_PROPERTY(QString leadBadge READ leadBadge NOTIFY changed)
    Q_PROPERTY(QString leadBadgeLabel READ leadBadgeLabel NOTIFY changed)
    // The developer row read out as one element.
    Q_PROPERTY(QString leadSpoken READ leadSpoken NOTIFY changed)

public:
    // A row's time text is empty without a record; its preview kind is
    // "keyWarning", "draft", "content" or empty (no preview line); its
    // status look "clock", "sent", "delivered", "failed" or empty; its
    // badge empty below one unread message.
    enum Role {
        PeerRole = Qt::UserRole + 1,
        NameRole,
        PinnedRole,
        PinLabelRole,
        LastRole,
        AvatarNameRole,
        BoldRole,
        TimeRole,
        PreviewKindRole,
        PreviewRole,
        PreviewEmphasisedRole,
        StatusLookRole,
        StatusTextRole,
        StatusLabelRole,
        BadgeRole,
        BadgeLabelRole,
        SpokenRole,  // the row read out as one element: its parts' labels in order
    };
    Q_ENUM(Role)

    // Which panel stands in place of the list (or under the card).
    enum class Panel { none, noChats, noMatches };

    explicit ClassicChatsList(QObject* parent = nullptr);

    // Inputs.
    void setRows(std::vector<StoredChatPreview> rows);
    void setDeveloper(std::optional<ClassicDeveloperState> developer);
    const std::optional<ClassicDeveloperState>& developer() const noexcept { return developer_; }
    QString query() const { return query_; }
    void setQuery(const QString& query);
    bool online() const noexcept { return online_; }
    void setOnline(bool online);
    bool visible() const noexcept { return visible_; }
    // Leaving the front drops the search focus; coming back does nothing.
    void setVisible(bool visible);
    bool searchFocused() const noexcept { return searchFocused_; }
    void setSearchFocused(bool focused);
    // The clock and the place the row times are read against; the current
    // time and the user's locale and zone unless set.
    void setNow(std::function<std::int64_t()> now);
    void setPlace(ClassicChatTime::Place place);
    // Where the user's zone is read (the system's unless set): once per
    // pass over the rows, and once per row's time drawn.
    void setHostZone(std::shared_ptr<const ClassicChatTime::HostZoneReader> reader);
    // Reads every row's time again when the day or the zone changed since
    // the times were last read (past midnight a time becomes a date; a new
    // zone moves them); else nothing. Called at each round of the chats.
    void refreshTimes();

    // What is shown.
    const std::optional<ClassicDeveloperLead>& shownLead() const noexcept { return shownLead_; }
    const std::vector<StoredChatPreview>& shownRows() const noexcept { return shown_; }
    bool showsLead() const noexcept { return shownLead_.has_value(); }
    bool showsList() const noexcept { return shownLead_ || !shown_.empty(); }
    bool showsClear() const { return !query_.isEmpty(); }
    Panel panel() const noexcept;
    // The panel under the developer row: no chats, not searching.
    bool panelUnderCard() const noexcept { return showsList() && noChats_ && !searching_; }
    bool newChatEnabled() const noexcept { return online_; }
    // The developer row's parts in order, one spoken label: the name, the
    // key mark, the pin, the unread count, the key line and the preview.
    QString leadSpoken() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Actions.
    Q_INVOKABLE void clearQuery() { setQuery({}); }
    Q_INVOKABLE void openRow(int row);
    Q_INVOKABLE void pinRow(int row);
    Q_INVOKABLE void startNewChat();

Q_SIGNALS:
    void changed();
    // The search text moved (written by the field, cleared, or set).
    void queryChanged();
    void settings();
    void newChat();
    void open(const QString& login);
    void pin(bool pinned, const QString& login);
    void openDeveloper();

private:
    QString leadName() const;
    bool leadChecked() const noexcept;
    bool leadBold() const noexcept;
    QString leadKeyLine() const;
    bool leadKeyWarning() const;
    QString leadPreview() const;
    QString leadBadge() const;
    QString leadBadgeLabel() const;
    QString panelText() const;
    QString panelTitle() const;
    QString panelButton() const;
    void arrange();

    std::vector<StoredChatPreview> rows_;
    std::optional<ClassicDeveloperState> developer_;
    QString query_;
    bool online_ = false;
    bool visible_ = true;
    bool searchFocused_ = false;
    std::function<std::int64_t()> now_;
    ClassicChatTime::Place place_;
    std::shared_ptr<const ClassicChatTime::HostZoneReader> hostZone_;
    // The place with the user's zone read now.
    ClassicChatTime::Place pass() const;
    // The instant and the zone the shown times were read at.
    std::int64_t timesReadAt_ = 0;
    std::string timesZone_;
    // The place of the last pass, its zone read then: the rows' times and
    // spoken texts are read in it until the next pass.
    ClassicChatTime::Place shownPlace_;

    std::optional<ClassicDeveloperLead> shownLead_;
    std::vector<StoredChatPreview> shown_;
    bool noChats_ = true;
    bool searching_ = false;
};

}  // namespace qel
