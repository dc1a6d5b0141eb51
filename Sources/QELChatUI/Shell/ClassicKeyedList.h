#pragma once

// A list of rows handed over whole (a QVariantList property of a view) as a
// model that changes row by row: each new `rows` reaches the view as the
// rows removed, moved, inserted and changed, known by their `key` field, so
// the rows that stay keep their delegates, an open menu on a row stays open
// and the list keeps its place. Delegates read the row as `modelData`.
//   Repeater { model: ClassicKeyedList { rows: view.records; key: "id" } }
// Rows without the key are handed over whole; of rows naming one key, the
// first is kept and the later ones dropped.

#include "QELChatUI/Shell/ClassicKeyedRows.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qel {

class ClassicKeyedList : public ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    using ClassicKeyedRows::ClassicKeyedRows;

    QVariantList rows() const;
    void setRows(const QVariantList& rows);
    QString key() const { return key_; }
    void setKey(const QString& key);
    int count() const { return static_cast<int>(rows_.size()); }
    // The row at `index`, or nothing past the list's ends.
    Q_INVOKABLE QVariant row(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void rowsChanged();
    void keyChanged();

private:
    QString key_;
    std::vector<QVariant> rows_;
};

}  // namespace qel
