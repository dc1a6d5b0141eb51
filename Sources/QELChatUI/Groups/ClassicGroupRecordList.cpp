/*
 * A list model that is handed complete new row sets and tells the view only what differs. show()
 * treats filling and emptying as one change, then tries showAround() for a single inserted or
 * removed block, and leaves the rest to replaceRows(). Rows are matched by id, and their shown
 * maps decide whether a kept row has to be updated.
 */
#include "QELChatUI/Groups/ClassicGroupRecordList.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qel {

void ClassicGroupRecordList::show(std::vector<Row> rows) {
    const int before = count();
    if (rows_.empty() || rows.empty()) {
        // Into an empty list (or out to one) the rows go whole: one change
        // for the view instead of one per row.
        if (rows_.empty() && rows.empty()) return;
        if (rows_.empty()) {
            // Qt takes the last row inclusively, hence the minus one.
            beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
            rows_ = std::move(rows);
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, count() - 1);
            rows_.clear();
            endRemoveRows();
        }
    } else if (!showAround(rows)) {
        replaceRows(rows_, std::move(rows), [](const Row& row) -> const std::string& { return row.id; },
                    [](const Row& a, const Row& b) { return a.shown == b.shown; });
    }
    if (count() != before) Q_EMIT countChanged();
}

bool ClassicGroupRecordList::showAround(std::vector<Row>& rows) {
    // The rows that keep their places at the head and at the tail.
    const std::size_t most = std::min(rows_.size(), rows.size());
    std::size_t head = 0;
    while (head < most && rows_[head].id == rows[head].id) ++head;
    // The limit keeps head and tail from sharing a row when ids repeat: from [a] to [a, a] the
    // head is 1, the tail 0, and one row comes.
    std::size_t tail = 0;
    while (tail < most - head && rows_[rows_.size() - 1 - tail].id == rows[rows.size() - 1 - tail].id) ++tail;
    // From [a, b, c] to [a, b, x, c] the head is 2 and the tail 1, so nothing goes and one row
    // comes at index 2.
    const std::size_t gone = rows_.size() - head - tail;
    const std::size_t come = rows.size() - head - tail;
    // Decided before anything is changed or moved, because the caller then passes the same rows to
    // replaceRows().
    if (gone > 0 && come > 0) return false;
    const auto at = [](std::size_t i) { return static_cast<std::ptrdiff_t>(i); };
    if (gone > 0) {
        beginRemoveRows({}, static_cast<int>(head), static_cast<int>(head + gone) - 1);
        rows_.erase(rows_.begin() + at(head), rows_.begin() + at(head + gone));
        endRemoveRows();
    } else if (come > 0) {
        beginInsertRows({}, static_cast<int>(head), static_cast<int>(head + come) - 1);
        rows_.insert(rows_.begin() + at(head), std::make_move_iterator(rows.begin() + at(head)),
                     std::make_move_iterator(rows.begin() + at(head + come)));
        endInsertRows();
    }
    // The rows kept (all but those just inserted) take their new maps,
    // told a run at a time.
    std::size_t from = 0;
    std::size_t to = 0;
    // Runs one step past the end to report a run that reaches the last row. With rows 1 and 2
    // changed, from is 1 and to is 3, and step 3 reports rows 1 to 2.
    for (std::size_t i = 0; i <= rows.size(); ++i) {
        const bool kept = i < head || i >= head + come;
        if (i < rows.size() && kept && rows_[i].shown != rows[i].shown) {
            rows_[i].shown = std::move(rows[i].shown);
            if (to != i) from = i;
            to = i + 1;
            continue;
        }
        if (to == i && to > from) {
            Q_EMIT dataChanged(index(static_cast<int>(from)), index(static_cast<int>(to) - 1));
            from = to;
        }
    }
    return true;
}

QVariant ClassicGroupRecordList::row(int index) const {
    if (index < 0 || index >= count()) return {};
    return rows_[static_cast<std::size_t>(index)].shown;
}

// A flat list: no row has children.
int ClassicGroupRecordList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ClassicGroupRecordList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::UserRole) return {};
    return row(index.row());
}

// Under this name delegates read a row as modelData, as they would with a plain list.
QHash<int, QByteArray> ClassicGroupRecordList::roleNames() const { return {{Qt::UserRole, "modelData"}}; }

}  // namespace qel
