#include "QELChatUI/Groups/ClassicGroupRecordList.h"

#include <utility>

namespace qel {

void ClassicGroupRecordList::show(std::vector<Row> rows) {
    const int before = count();
    if (rows_.empty() || rows.empty()) {
        // Into an empty list (or out to one) the rows go whole: one change
        // for the view instead of one per row.
        if (rows_.empty() && rows.empty()) return;
        if (rows_.empty()) {
            beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
            rows_ = std::move(rows);
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, count() - 1);
            rows_.clear();
            endRemoveRows();
        }
    } else {
        replaceRows(rows_, std::move(rows), [](const Row& row) -> const std::string& { return row.id; },
                    [](const Row& a, const Row& b) { return a.shown == b.shown; });
    }
    if (count() != before) Q_EMIT countChanged();
}

QVariant ClassicGroupRecordList::row(int index) const {
    if (index < 0 || index >= count()) return {};
    return rows_[static_cast<std::size_t>(index)].shown;
}

int ClassicGroupRecordList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ClassicGroupRecordList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::UserRole) return {};
    return row(index.row());
}

QHash<int, QByteArray> ClassicGroupRecordList::roleNames() const { return {{Qt::UserRole, "modelData"}}; }

}  // namespace qel
