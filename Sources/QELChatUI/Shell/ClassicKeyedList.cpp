#include "QELChatUI/Shell/ClassicKeyedList.h"

#include <QSet>
#include <QVariantMap>

#include <utility>

namespace qel {

QVariantList ClassicKeyedList::rows() const { return QVariantList(rows_.begin(), rows_.end()); }

void ClassicKeyedList::setRows(const QVariantList& rows) {
    std::vector<QVariant> next(rows.begin(), rows.end());
    const QString field = key_;
    bool keyed = !field.isEmpty();
    for (const QVariant& row : next) {
        if (!keyed) break;
        keyed = row.toMap().contains(field);
    }
    // Into an empty list (or out to one) the rows go whole: one change for
    // the view instead of one per row.
    if (!keyed || next.empty() || rows_.empty()) {
        // A key named twice keeps its first row here too, as it does below.
        if (keyed) {
            QSet<QString> seen;
            std::erase_if(next, [&](const QVariant& row) {
                const QString key = row.toMap().value(field).toString();
                if (seen.contains(key)) return true;
                seen.insert(key);
                return false;
            });
        }
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    } else {
        replaceRows(rows_, std::move(next), [&](const QVariant& row) { return row.toMap().value(field).toString(); });
    }
    Q_EMIT rowsChanged();
}

void ClassicKeyedList::setKey(const QString& key) {
    if (key == key_) return;
    key_ = key;
    Q_EMIT keyChanged();
}

int ClassicKeyedList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ClassicKeyedList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || role != Qt::UserRole) return {};
    return rows_[static_cast<std::size_t>(index.row())];
}

QVariant ClassicKeyedList::row(int index) const {
    if (index < 0 || index >= count()) return {};
    return rows_[static_cast<std::size_t>(index)];
}

QHash<int, QByteArray> ClassicKeyedList::roleNames() const { return {{Qt::UserRole, "modelData"}}; }

}  // namespace qel
