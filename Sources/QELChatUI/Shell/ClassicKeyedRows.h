#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

// A list model whose rows are known by a key: a new list reaches the view
// as the rows removed, moved, inserted and changed, key by key, so that the
// rows that stay keep their delegates, the list its scroll position and an
// open menu on a row stays open. Only a list that names a key twice is
// handed over whole.
class ClassicKeyedRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Turns `rows` into `next`. `keyOf(row)` gives a row's key (ordered by
    // <); `same(a, b)` (equality unless given) tells that a row kept its key
    // and its content, else the row is reported changed.
    template <class Row, class KeyOf, class Same = std::equal_to<>>
    void replaceRows(std::vector<Row>& rows, std::vector<Row> next, KeyOf keyOf, Same same = {}) {
        using Key = std::decay_t<decltype(keyOf(next.front()))>;
        std::set<Key> nextKeys;
        for (const Row& row : next) {
            if (!nextKeys.insert(keyOf(row)).second) {
                beginResetModel();
                rows = std::move(next);
                endResetModel();
                return;
            }
        }
        // Gone rows first, a run at a time from the bottom.
        for (std::size_t end = rows.size(); end > 0;) {
            if (nextKeys.count(keyOf(rows[end - 1])) != 0) {
                --end;
                continue;
            }
            std::size_t begin = end - 1;
            while (begin > 0 && nextKeys.count(keyOf(rows[begin - 1])) == 0) --begin;
            beginRemoveRows({}, static_cast<int>(begin), static_cast<int>(end) - 1);
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(begin), rows.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
            end = begin;
        }
        // Then place by place: the row due here is already here, further
        // down (moved up) or new (inserted).
        for (std::size_t at = 0; at < next.size(); ++at) {
            const Key key = keyOf(next[at]);
            const auto found = std::find_if(rows.begin() + static_cast<std::ptrdiff_t>(at), rows.end(),
                                            [&](const Row& row) { return keyOf(row) == key; });
            const int place = static_cast<int>(at);
            if (found == rows.end()) {
                beginInsertRows({}, place, place);
                rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(next[at]));
                endInsertRows();
                continue;
            }
            const int from = static_cast<int>(found - rows.begin());
            if (from != place) {
                beginMoveRows({}, from, from, {}, place);
                std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(at), found, found + 1);
                endMoveRows();
            }
            if (!same(rows[at], next[at])) {
                rows[at] = std::move(next[at]);
                Q_EMIT dataChanged(index(place), index(place));
            }
        }
    }
};

}  // namespace qel
