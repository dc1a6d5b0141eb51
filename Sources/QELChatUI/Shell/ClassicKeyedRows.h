#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel {

// The steps that turn a list of `before` rows into the new list, as a view
// is told them: every state between two steps is a list the view may read.
// `newPlace[i]` is where old row i stands in the new list, or `gone`.
struct KeyedRowsPlan {
    static constexpr std::size_t gone = static_cast<std::size_t>(-1);
    struct Step {
        enum class Kind { remove, move, insert };
        Kind kind;
        std::size_t at;     // remove, insert: the first row; move: where the row stands after it
        std::size_t count;  // remove, insert: how many rows
        std::size_t from;   // move: the row that moves; insert: its first row in the new list
    };
    std::vector<Step> steps;
    // For each row of the new list: whether it is an old row kept (and may
    // only have changed its content) rather than one inserted.
    std::vector<bool> kept;

    // Row by row (every old row whose key stays stays the same row, the
    // fewest of them moved) while that shifts the rows at most a few times
    // the two lists' lengths; else, the change being spread over the whole
    // list, the span between the unchanged first and last rows as one
    // removal and one insertion. Either way linear in the lists' lengths
    // (n log n for rows that change their order).
    static KeyedRowsPlan make(const std::vector<std::size_t>& newPlace, std::size_t newCount);
};

// A list model whose rows are known by a key: a new list reaches the view
// as the rows removed, moved, inserted and changed, key by key, so that the
// rows that stay keep their delegates, the list its scroll position and an
// open menu on a row stays open. A key named twice in a list counts once:
// its first row is kept and the later ones are dropped.
class ClassicKeyedRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Turns `rows` into `next` without its repeated keys. `keyOf(row)`
    // gives a row's key (hashed with std::hash); `same(a, b)` (equality
    // unless given) tells that a row kept its key and its content, else the
    // row is reported changed. Costs what KeyedRowsPlan::make says.
    template <class Row, class KeyOf, class Same = std::equal_to<>>
    void replaceRows(std::vector<Row>& rows, std::vector<Row> next, KeyOf keyOf, Same same = {}) {
        using Key = std::decay_t<decltype(keyOf(std::declval<const Row&>()))>;
        // The new list, each key once, and where each key stands in it.
        std::unordered_map<Key, std::size_t> placeOf;
        placeOf.reserve(next.size());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!placeOf.try_emplace(keyOf(next[i]), kept).second) continue;
            if (kept != i) next[kept] = std::move(next[i]);
            ++kept;
        }
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(kept), next.end());
        // Each old row's place in it; a key the old list names twice keeps
        // its first row there.
        std::vector<std::size_t> newPlace(rows.size(), KeyedRowsPlan::gone);
        std::vector<bool> taken(next.size(), false);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto found = placeOf.find(keyOf(rows[i]));
            if (found == placeOf.end() || taken[found->second]) continue;
            taken[found->second] = true;
            newPlace[i] = found->second;
        }

        // Each step as the view is told it; all the rows the steps shift
        // together are what the plan allowed for.
        const KeyedRowsPlan plan = KeyedRowsPlan::make(newPlace, next.size());
        using Step = KeyedRowsPlan::Step;
        const auto at = [](std::size_t i) { return static_cast<std::ptrdiff_t>(i); };
        for (const Step& step : plan.steps) {
            switch (step.kind) {
            case Step::Kind::remove:
                beginRemoveRows({}, static_cast<int>(step.at), static_cast<int>(step.at + step.count) - 1);
                rows.erase(rows.begin() + at(step.at), rows.begin() + at(step.at + step.count));
                endRemoveRows();
                break;
            case Step::Kind::move:
                // Qt names the place before which the row goes, counted
                // before it left.
                beginMoveRows({}, static_cast<int>(step.from), static_cast<int>(step.from), {},
                              static_cast<int>(step.at > step.from ? step.at + 1 : step.at));
                if (step.at < step.from) {
                    std::rotate(rows.begin() + at(step.at), rows.begin() + at(step.from), rows.begin() + at(step.from + 1));
                } else {
                    std::rotate(rows.begin() + at(step.from), rows.begin() + at(step.from + 1), rows.begin() + at(step.at + 1));
                }
                endMoveRows();
                break;
            case Step::Kind::insert:
                beginInsertRows({}, static_cast<int>(step.at), static_cast<int>(step.at + step.count) - 1);
                rows.insert(rows.begin() + at(step.at), std::make_move_iterator(next.begin() + at(step.from)),
                            std::make_move_iterator(next.begin() + at(step.from + step.count)));
                endInsertRows();
                break;
            }
        }
        // The rows kept are in place: the changed ones take their new
        // content, told a run at a time.
        std::size_t changedFrom = 0;
        std::size_t changedTo = 0;
        for (std::size_t i = 0; i <= next.size(); ++i) {
            const bool changed = i < next.size() && plan.kept[i] && !same(rows[i], next[i]);
            if (changed) {
                rows[i] = std::move(next[i]);
                if (changedTo != i) changedFrom = i;
                changedTo = i + 1;
                continue;
            }
            if (changedTo == i && changedTo > changedFrom) {
                Q_EMIT dataChanged(index(static_cast<int>(changedFrom)), index(static_cast<int>(changedTo) - 1));
                changedFrom = changedTo;
            }
        }
    }
};

}  // namespace qel
