#pragma once

// The open group's records as the page's list draws them: one row (the map
// the delegates read as `modelData`) per record, known by the record's id.
// A new list of rows reaches the view as the rows removed, moved, inserted
// and changed, so a record added to a long group costs the one row, the
// rows that stay keep their delegates and an open menu on one stays open.
// Main thread.

#include "QELChatUI/Shell/ClassicKeyedRows.h"

#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace qel {

class ClassicGroupRecordList : public ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the groups page's view")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        std::string id;
        QVariant shown;
    };

    using ClassicKeyedRows::ClassicKeyedRows;

    // The rows now, in order; a row whose map is the one already shown
    // (shared, or equal) is left as it is.
    void show(std::vector<Row> rows);
    int count() const { return static_cast<int>(rows_.size()); }
    // The row's map at `index`, or nothing past the list's ends.
    Q_INVOKABLE QVariant row(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    // A change of rows only inserted or only removed in one place, kept
    // rows taking their new maps: told as that, without the general
    // comparison. False for any other change, left as it was.
    bool showAround(std::vector<Row>& rows);

    std::vector<Row> rows_;
};

}  // namespace qel
