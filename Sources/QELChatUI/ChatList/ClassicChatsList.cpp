/*
 * Filters and orders the chats it is handed, keeps the result in shown_, and answers a view's
 * questions about those rows and the developer row. Setters for the chats, the developer, the
 * query, the clock and the zone store their value and call arrange(), which rebuilds what is
 * shown; the link, visibility and focus setters just emit changed. data() derives a row's texts on
 * demand, with times in shownPlace_, so that place must be renewed before views are told to read
 * again. Row actions change nothing here: they emit a signal, and new state arrives by setRows().
 */
#include "QELChatUI/ChatList/ClassicChatsList.h"

#include "QELChatUI/ChatList/ClassicChatRowRules.h"
#include "QELChatUI/ChatList/ClassicChatSearch.h"
#include "QELLetters/DeveloperKeys.h"

#include <QDateTime>

#include <utility>

namespace qel {

namespace {

// The length is passed along, since a string_view need not end in a zero byte.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString lookName(ClassicChatRowRules::StatusMark::Look look) {
    using Look = ClassicChatRowRules::StatusMark::Look;
    switch (look) {
    case Look::clock: return QStringLiteral("clock");
    case Look::sent: return QStringLiteral("sent");
    case Look::delivered: return QStringLiteral("delivered");
    case Look::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumeration; with no default label, a compiler can
    // report an enumerator the switch lacks.
    return {};
}

QString kindName(ClassicChatRowRules::Preview::Kind kind) {
    using Kind = ClassicChatRowRules::Preview::Kind;
    switch (kind) {
    case Kind::keyWarning: return QStringLiteral("keyWarning");
    case Kind::draft: return QStringLiteral("draft");
    case Kind::content: return QStringLiteral("content");
    }
    return {};
}

// A row read out as one element: its parts' labels in order, the empty ones
// left out.
QString joined(const QStringList& parts) {
    QStringList shown;
    for (const QString& part : parts) {
        if (!part.isEmpty()) shown << part;
    }
    return shown.join(QStringLiteral(", "));
}

// Compares two versions of a chat. A field that a row draws belongs in this list: left out, a
// change to it alone would make the two count as equal.
bool sameRow(const StoredChatPreview& a, const StoredChatPreview& b) {
    return a.summary == b.summary && a.at == b.at && a.kind == b.kind && a.text == b.text &&
           a.hasQueued == b.hasQueued && a.isPinned == b.isPinned && a.draft == b.draft && a.lastStatus == b.lastStatus;
}

}  // namespace

// The clock is set in the initialiser because arrange() calls it at once, and an empty
// std::function would throw.
ClassicChatsList::ClassicChatsList(QObject* parent)
    : ClassicKeyedRows(parent), now_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    arrange();
}

// Needs a callable function, since arrange() calls it before this returns.
void ClassicChatsList::setNow(std::function<std::int64_t()> now) {
    now_ = std::move(now);
    arrange();
}

void ClassicChatsList::setPlace(ClassicChatTime::Place place) {
    place_ = std::move(place);
    arrange();
}

void ClassicChatsList::setHostZone(std::shared_ptr<const ClassicChatTime::HostZoneReader> reader) {
    hostZone_ = std::move(reader);
    arrange();
}

// zoneID() and sameDay() are both given the place returned here, so they cannot disagree if the
// host's zone moves between the two calls.
ClassicChatTime::Place ClassicChatsList::pass() const {
    return ClassicChatTime::once(place_, hostZone_ ? *hostZone_ : ClassicChatTime::systemHostZone());
}

void ClassicChatsList::setRows(std::vector<StoredChatPreview> rows) {
    rows_ = std::move(rows);
    arrange();
}

void ClassicChatsList::setDeveloper(std::optional<ClassicDeveloperState> developer) {
    developer_ = developer;
    arrange();
}

// By the time queryChanged goes out, arrange() has already emitted changed and the rows answer the
// new text. The equality test lets a field write back the same text without another rearrangement.
void ClassicChatsList::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    arrange();
    Q_EMIT queryChanged();
}

void ClassicChatsList::setOnline(bool online) {
    if (online == online_) return;
    online_ = online;
    Q_EMIT changed();
}

// Focus is dropped before the signal, so one changed covers both values and no listener sees a
// hidden page that still holds the focus.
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

// Rebuilds what is shown from the stored inputs. rows_ keeps the chats the query hides, so
// clearing the query brings them back without a new setRows().
void ClassicChatsList::arrange() {
    const std::string query = query_.toStdString();
    ClassicChatOrder::Arranged arranged = ClassicChatOrder::arranged(rows_, developer_);
    // Cleared first, so a lead shown for the earlier query does not survive when the present one
    // matches neither its title nor its login.
    shownLead_.reset();
    if (arranged.lead &&
        ClassicChatSearch::matches(query, std::string(ClassicDeveloper::title), DeveloperKeys::login))
        shownLead_ = std::move(arranged.lead);
    std::vector<StoredChatPreview> shown;
    for (auto& row : arranged.rest) {
        if (ClassicChatSearch::matches(query, row.summary.title, row.summary.peer)) shown.push_back(row);
    }
    // Taken before the search, to tell an empty result from an empty list: with 3 chats and a
    // query that matches none, noChats_ is false and, with no lead shown, panel() gives noMatches.
    noChats_ = arranged.rest.empty();
    // Blanks alone are no search: with a query of two spaces showsClear() is true, yet the panel
    // under the card can still show.
    searching_ = !query_.trimmed().isEmpty();
    // Row by row, known by the login; then every shown row is read again,
    // since its time follows the clock and its separator its place.
    replaceRows(shown_, std::move(shown), [](const StoredChatPreview& row) { return row.summary.peer; },
                sameRow);
    // The instant, place and zone are set before dataChanged, because a view may call data() from
    // within that signal and would otherwise get times in the previous zone.
    timesReadAt_ = now_();
    shownPlace_ = pass();
    timesZone_ = ClassicChatTime::zoneID(shownPlace_);
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    Q_EMIT changed();
}

// Compares calendar days, not elapsed time. Times read at 23:50 and checked at 23:59 stay; checked
// at 00:05, the day differs and the evening's times become dates. The early return leaves
// timesReadAt_ alone, which is enough as it lies in the same day.
void ClassicChatsList::refreshTimes() {
    const std::int64_t now = now_();
    const ClassicChatTime::Place here = pass();
    std::string zone = ClassicChatTime::zoneID(here);
    if (zone == timesZone_ && ClassicChatTime::sameDay(timesReadAt_, now, here)) return;
    timesReadAt_ = now;
    timesZone_ = std::move(zone);
    shownPlace_ = here;
    // Only the time, and the spoken label that contains it, depend on the day and the zone, so
    // views need not read the other roles.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TimeRole, SpokenRole});
    Q_EMIT changed();
}

// The order of the tests matters, since panelUnderCard() holds while the list shows and would be
// lost behind showsList(). With nothing shown, noChats also needs developer_ to be empty: if the
// query hid the developer row, there is something to find again, so noMatches and its button to
// clear the search apply.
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

// The list is flat: a valid parent is a row, and rows have no children.
int ClassicChatsList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

// An index outside the rows gives an invalid QVariant. Within them, a missing time, preview text,
// status or badge gives an empty string, so a text binding still gets a string.
QVariant ClassicChatsList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const StoredChatPreview& row = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case PeerRole: return QString::fromStdString(row.summary.peer);
    case NameRole: return QString::fromStdString(ClassicChatRowRules::name(row));
    case PinnedRole: return row.isPinned;
    case PinLabelRole: return row.isPinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить");
    case LastRole: return index.row() + 1 == rowCount();
    case AvatarNameRole: return QString::fromStdString(ClassicChatRowRules::avatarName(row));
    case BoldRole: return row.summary.unread >= 1;
    case TimeRole: {
        // The zone is the one the pass read: a drawn row reads none, and
        // which of a time and a date, and the text, come from one reading.
        const std::optional<std::string> time = ClassicChatTime::rowTime(row.at, now_(), shownPlace_);
        return time ? QString::fromStdString(*time) : QString();
    }
    case PreviewKindRole:
    case PreviewRole:
    case PreviewEmphasisedRole: {
        const std::optional<ClassicChatRowRules::Preview> preview = ClassicChatRowRules::preview(row);
        if (role == PreviewKindRole) return preview ? kindName(preview->kind) : QString();
        if (role == PreviewRole) return preview ? QString::fromStdString(preview->text) : QString();
        return preview && preview->emphasised;
    }
    case StatusLookRole:
    case StatusTextRole:
    case StatusLabelRole: {
        // The mark depends on the draft as well as on the last status, and draftLine() decides
        // whether the stored draft counts as one.
        const bool drafted = ClassicChatRowRules::draftLine(row.draft).has_value();
        const std::optional<ClassicChatRowRules::StatusMark> mark = ClassicChatRowRules::statusMark(row.lastStatus, drafted);
        if (!mark) return QString();
        if (role == StatusLookRole) return lookName(mark->look);
        return qtext(role == StatusTextRole ? mark->text : mark->label);
    }
    case BadgeRole: {
        const std::optional<std::string> badge = ClassicChatRowRules::badge(row.summary.unread);
        return badge ? QString::fromStdString(*badge) : QString();
    }
    case BadgeLabelRole: return QString::fromStdString(ClassicChatRowRules::badgeLabel(row.summary.unread));
    case SpokenRole: {
        // Name and pin, status and time, the preview line, the badge.
        QStringList parts{data(index, NameRole).toString()};
        if (row.isPinned) parts << qtext(ClassicChatRowRules::pinnedLabel);
        // Read through data(), so the spoken time follows the same clock and place as the drawn
        // one.
        parts << data(index, StatusLabelRole).toString() << data(index, TimeRole).toString();
        if (const std::optional<ClassicChatRowRules::Preview> preview = ClassicChatRowRules::preview(row)) {
            const QString text = QString::fromStdString(preview->text);
            parts << (preview->kind == ClassicChatRowRules::Preview::Kind::draft
                          ? qtext(ClassicChatRowRules::draftLead) + text
                          : text);
        }
        // Asks badge() first, so a count is spoken only where one is drawn.
        if (ClassicChatRowRules::badge(row.summary.unread)) parts << data(index, BadgeLabelRole).toString();
        return joined(parts);
    }
    default: return {};
    }
}

QString ClassicChatsList::leadName() const { return QLatin1Char('@') + qtext(DeveloperKeys::login); }

// Reads shownLead_, not developer_, as the lead getters below do: while the search hides the
// developer row they give false or empty text.
bool ClassicChatsList::leadChecked() const noexcept {
    return shownLead_ && shownLead_->state == ClassicDeveloperState::yes;
}

bool ClassicChatsList::leadBold() const noexcept {
    return shownLead_ && ClassicChatRowRules::developerUnread(*shownLead_) >= 1;
}

QString ClassicChatsList::leadKeyLine() const {
    if (!shownLead_) return {};
    return QString::fromStdString(ClassicChatRowRules::developerKeyLine(shownLead_->state).text);
}

bool ClassicChatsList::leadKeyWarning() const {
    return shownLead_ && ClassicChatRowRules::developerKeyLine(shownLead_->state).warning;
}

QString ClassicChatsList::leadPreview() const {
    if (!shownLead_) return {};
    const std::optional<std::string> preview = ClassicChatRowRules::developerPreview(*shownLead_);
    return preview ? QString::fromStdString(*preview) : QString();
}

QString ClassicChatsList::leadBadge() const {
    if (!shownLead_) return {};
    const std::optional<std::string> badge = ClassicChatRowRules::badge(ClassicChatRowRules::developerUnread(*shownLead_));
    return badge ? QString::fromStdString(*badge) : QString();
}

QString ClassicChatsList::leadBadgeLabel() const {
    if (!shownLead_) return {};
    return QString::fromStdString(ClassicChatRowRules::badgeLabel(ClassicChatRowRules::developerUnread(*shownLead_)));
}

// The key line and the preview may be empty; joined() drops them, so no stray comma is left.
QString ClassicChatsList::leadSpoken() const {
    if (!shownLead_) return {};
    QStringList parts{leadName()};
    if (leadChecked()) parts << qtext(ClassicChatRowRules::developerMatch);
    parts << qtext(ClassicChatRowRules::pinnedLabel);
    if (!leadBadge().isEmpty()) parts << leadBadgeLabel();
    parts << leadKeyLine() << leadPreview();
    return joined(parts);
}

// QML delegates find values by these names, so renaming one breaks its bindings with no compile
// error here.
QHash<int, QByteArray> ClassicChatsList::roleNames() const {
    return {{PeerRole, "peer"}, {NameRole, "name"}, {PinnedRole, "pinned"}, {PinLabelRole, "pinLabel"},
            {LastRole, "last"}, {AvatarNameRole, "avatarName"}, {BoldRole, "bold"}, {TimeRole, "time"},
            {PreviewKindRole, "previewKind"}, {PreviewRole, "preview"}, {PreviewEmphasisedRole, "previewEmphasised"},
            {StatusLookRole, "statusLook"}, {StatusTextRole, "statusText"}, {StatusLabelRole, "statusLabel"},
            {BadgeRole, "badge"}, {BadgeLabelRole, "badgeLabel"}, {SpokenRole, "spoken"}};
}

// The row number comes from the view and may be out of date, so it is checked; the signal carries
// the login, which still names the same chat when rows move.
void ClassicChatsList::openRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    Q_EMIT open(QString::fromStdString(shown_[static_cast<std::size_t>(row)].summary.peer));
}

// Sends the state wanted, not the present one: a pinned row emits pin(false, login). Both
// arguments are made before a slot runs, so a slot that replaces shown_ at once does not affect
// them.
void ClassicChatsList::pinRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const StoredChatPreview& chat = shown_[static_cast<std::size_t>(row)];
    Q_EMIT pin(!chat.isPinned, QString::fromStdString(chat.summary.peer));
}

// Without the link the request is dropped, by the same flag that newChatEnabled() reports.
void ClassicChatsList::startNewChat() {
    if (online_) Q_EMIT newChat();
}

}  // namespace qel
