// Keyed lists: what a view is told when a new list replaces the rows, read
// by a stand-in for a view that keeps its own copy from the signals alone.
#include "QELChatUI/Shell/ClassicKeyedList.h"
#include "QELChatUI/Shell/ClassicKeyedRows.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

// A row that counts how often it is copied or moved: the work of a change.
struct Row {
    QString key;
    QString text;
    static inline long shifts = 0;

    Row(QString k, QString t) : key(std::move(k)), text(std::move(t)) {}
    Row(const Row& other) : key(other.key), text(other.text) { ++shifts; }
    Row(Row&& other) noexcept : key(std::move(other.key)), text(std::move(other.text)) { ++shifts; }
    Row& operator=(const Row& other) {
        key = other.key;
        text = other.text;
        ++shifts;
        return *this;
    }
    Row& operator=(Row&& other) noexcept {
        key = std::move(other.key);
        text = std::move(other.text);
        ++shifts;
        return *this;
    }
    friend bool operator==(const Row& a, const Row& b) { return a.key == b.key && a.text == b.text; }
};

class Rows final : public ClassicKeyedRows {
public:
    void replace(std::vector<Row> next) {
        replaceRows(rows_, std::move(next), [](const Row& row) { return row.key; });
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        return row.key + QLatin1Char(':') + row.text;
    }
    std::vector<Row> rows_;
};

// "a b:new" is the list of rows a (text "a") and b (text "new").
std::vector<Row> listOf(const std::string& words) {
    std::vector<Row> rows;
    for (const QString& word : QString::fromStdString(words).split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype colon = word.indexOf(u':');
        rows.emplace_back(word.left(colon < 0 ? word.size() : colon), colon < 0 ? word : word.mid(colon + 1));
    }
    return rows;
}

// A view's copy of the model, kept from the signals alone: each row with the
// number of the delegate that shows it. After every signal the copy must be
// what the model answers, row by row.
class View {
public:
    explicit View(Rows& model) : model_(model) {
        auto check = [this] { compare(); };
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, check);
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, check);
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, check);
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            shown_.erase(shown_.begin() + first, shown_.begin() + last + 1);
            compare();
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            for (int i = first; i <= last; ++i) shown_.insert(shown_.begin() + i, {read(i), ++made_});
            compare();
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                             std::vector<Shown> moving(shown_.begin() + first, shown_.begin() + last + 1);
                             shown_.erase(shown_.begin() + first, shown_.begin() + last + 1);
                             const int at = to > last ? to - (last - first + 1) : to;
                             shown_.insert(shown_.begin() + at, moving.begin(), moving.end());
                             ++moves;
                             compare();
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
            for (int i = from.row(); i <= to.row(); ++i) shown_[static_cast<std::size_t>(i)].text = read(i);
            compare();
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] {
            ++resets;
            shown_.clear();
            for (int i = 0; i < model_.rowCount(); ++i) shown_.push_back({read(i), ++made_});
        });
    }

    // The delegate number of the row showing each key.
    QHash<QString, int> delegates() const {
        QHash<QString, int> out;
        for (const Shown& row : shown_) out.insert(row.text.section(u':', 0, 0), row.delegate);
        return out;
    }
    int delegateOf(const QString& key) const { return delegates().value(key); }
    QStringList texts() const {
        QStringList out;
        for (const Shown& row : shown_) out.push_back(row.text);
        return out;
    }

    int resets = 0;
    int moves = 0;

private:
    struct Shown {
        QString text;
        int delegate;
    };
    QString read(int row) const { return model_.data(model_.index(row), Qt::DisplayRole).toString(); }
    void compare() {
        ASSERT_EQ(static_cast<int>(shown_.size()), model_.rowCount()) << "the view's count";
        for (int i = 0; i < model_.rowCount(); ++i) {
            ASSERT_EQ(shown_[static_cast<std::size_t>(i)].text, read(i)) << "row " << i << " as the view has it";
        }
    }

    Rows& model_;
    std::vector<Shown> shown_;
    int made_ = 0;
};

QStringList textsOf(const std::string& words) {
    QStringList out;
    for (const Row& row : listOf(words)) out.push_back(row.key + QLatin1Char(':') + row.text);
    return out;
}

TEST(KeyedRows, EachListReachesTheViewWithTheRowsThatStayKept) {
    struct Case {
        const char* name;
        std::vector<std::string> lists;  // handed over in turn
        std::string shown;               // what the view shows at the end
        std::string stays;               // keys whose rows stay the same rows through the last list
        int moves;                       // rows the last list moves
    };
    const Case cases[] = {
        {"a key named twice, then once", {"p1 p2", "p1 p1:forged", "p1"}, "p1", "p1", 0},
        {"a forged copy between", {"p1 p2", "p1 p1:forged p2"}, "p1 p2", "p1 p2", 0},
        {"a key named twice in the first list", {"a a:copy b"}, "a b", "", 0},
        {"a key named twice, far apart", {"a b c", "c b a b:again c:again"}, "c b a", "a b c", 2},
        {"a list that shrinks at its end", {"a b c d", "a b"}, "a b", "a b", 0},
        {"a row to the top", {"a b c d e", "d a b c e"}, "d a b c e", "a b c d e", 1},
        {"a row further down", {"a b c d e", "b c d a e"}, "b c d a e", "a b c d e", 1},
        {"two rows swapped", {"a b c d e", "a d c b e"}, "a d c b e", "a b c d e", 2},
        {"reversed", {"a b c d", "d c b a"}, "d c b a", "a b c d", 3},
        {"removed and inserted between", {"a b c d e", "a x c y e"}, "a x c y e", "a c e", 0},
        {"moved among new and gone rows", {"a b c d e", "x e b y c"}, "x e b y c", "b c e", 1},
        {"new content", {"a b c", "a b:new c:new"}, "a b:new c:new", "a b c", 0},
        {"moved and changed", {"a b c", "c:new a b"}, "c:new a b", "a b c", 1},
        {"emptied", {"a b", ""}, "", "", 0},
        {"filled", {"", "a b"}, "a b", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows model;
        View view(model);
        for (std::size_t i = 0; i + 1 < c.lists.size(); ++i) model.replace(listOf(c.lists[i]));
        std::vector<int> before;
        for (const Row& row : listOf(c.stays)) before.push_back(view.delegateOf(row.key));
        view.moves = 0;
        model.replace(listOf(c.lists.back()));
        EXPECT_EQ(view.texts(), textsOf(c.shown));
        EXPECT_EQ(view.resets, 0);
        EXPECT_EQ(view.moves, c.moves);
        std::size_t at = 0;
        for (const Row& row : listOf(c.stays)) {
            EXPECT_NE(before[at], 0);
            EXPECT_EQ(view.delegateOf(row.key), before[at]) << row.key.toStdString() << " stays the same row";
            ++at;
        }
        // The same list again tells nothing new.
        const QStringList now = view.texts();
        model.replace(listOf(c.lists.back()));
        EXPECT_EQ(view.texts(), now);
    }
}

// Short random lists, keys repeated at times: whatever the change, the view
// that follows the signals ends with the new list, each key once, and
// every key in both lists keeps its row.
TEST(KeyedRows, RandomChangesOfShortListsKeepTheViewRight) {
    std::uint32_t seed = 12345;
    const auto random = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const auto randomList = [&] {
        std::vector<Row> rows;
        const std::uint32_t count = random(9);
        for (std::uint32_t i = 0; i < count; ++i) {
            rows.emplace_back(QString(QChar(u'a' + static_cast<char16_t>(random(10)))), QString::number(random(3)));
        }
        return rows;
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Rows model;
        View view(model);
        model.replace(randomList());
        const QHash<QString, int> before = view.delegates();
        const std::vector<Row> next = randomList();
        model.replace(next);
        QStringList expected;
        QSet<QString> seen;
        for (const Row& row : next) {
            if (!seen.contains(row.key)) expected.push_back(row.key + QLatin1Char(':') + row.text);
            seen.insert(row.key);
        }
        ASSERT_EQ(view.texts(), expected);
        EXPECT_EQ(view.resets, 0);
        const QHash<QString, int> after = view.delegates();
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (before.contains(it.key())) {
                EXPECT_EQ(it.value(), before.value(it.key())) << it.key().toStdString();
            }
        }
    }
}

std::vector<Row> numbered(int count, int step = 1, int first = 0) {
    std::vector<Row> rows;
    for (int i = first; i < count; i += step) rows.emplace_back(QString::number(i), QStringLiteral("chat"));
    return rows;
}

// A change in one place of a long list is told row by row: every other row
// stays the row it was.
TEST(KeyedRows, AFewChangesInALongListKeepEveryOtherRow) {
    constexpr int count = 3000;
    Rows model;
    View view(model);
    model.replace(numbered(count));
    const QHash<QString, int> before = view.delegates();

    std::vector<Row> next = numbered(count);
    std::rotate(next.begin(), next.end() - 1, next.end());           // the last chat to the top
    next.erase(next.begin() + 1500);                                  // one gone
    next.insert(next.begin() + 700, Row(QStringLiteral("new"), QStringLiteral("chat")));
    next[10].text = QStringLiteral("changed");
    model.replace(next);

    EXPECT_EQ(view.resets, 0);
    QStringList expected;
    for (const Row& row : next) expected.push_back(row.key + QLatin1Char(':') + row.text);
    EXPECT_EQ(view.texts(), expected);
    const QHash<QString, int> after = view.delegates();
    int stayed = 0;
    for (int i = 0; i < count; ++i) stayed += after.value(QString::number(i)) == before.value(QString::number(i)) ? 1 : 0;
    EXPECT_EQ(stayed, count - 1) << "all but the removed row stay";
}

// A search that keeps every third of many rows, and clearing it, cost a
// few copies of each row, not one per row for each gap above it.
TEST(KeyedRows, ASearchAndItsClearingCostInProportionToTheList) {
    constexpr int count = 3000;
    Rows model;
    model.replace(numbered(count));
    const std::vector<Row> found = numbered(count, 3, 1);
    const std::vector<Row> all = numbered(count);
    for (const auto* list : {&found, &all}) {
        std::vector<Row> next = *list;
        Row::shifts = 0;
        model.replace(std::move(next));
        EXPECT_LE(Row::shifts, 12L * count) << "copies and moves of rows";
        ASSERT_EQ(model.rows_.size(), list->size());
        EXPECT_TRUE(std::equal(model.rows_.begin(), model.rows_.end(), list->begin()));
    }
}

// The list model QML uses, from empty as from a list it holds: a key named
// twice keeps its first row, and the copy never becomes a row of its own.
TEST(KeyedRows, TheListModelKeepsTheFirstRowOfAKeyNamedTwice) {
    const auto row = [](const char* id, const char* text) {
        return QVariant(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(id)},
                                    {QStringLiteral("text"), QString::fromUtf8(text)}});
    };
    const auto texts = [](const ClassicKeyedList& list) {
        QStringList out;
        for (const QVariant& r : list.rows()) out << r.toMap().value(QStringLiteral("text")).toString();
        return out;
    };
    ClassicKeyedList list;
    list.setKey(QStringLiteral("id"));
    list.setRows({row("p1", "first"), row("p1", "forged copy"), row("p2", "second")});
    EXPECT_EQ(texts(list), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    list.setRows({row("p1", "first"), row("p1", "forged copy")});
    EXPECT_EQ(texts(list), QStringList{QStringLiteral("first")});
    list.setRows({row("p1", "first")});
    EXPECT_EQ(list.rowCount(), 1);
}

}  // namespace
}  // namespace qel
