#pragma once

// A screen's fixed texts by name: each screen keeps its table next to its
// rules, and its QML asks for a text by name, so that every text a screen
// shows is reachable from a test without drawing it.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

namespace qel {

struct ClassicLabel {
    std::string_view key;
    std::string_view text;
};

// The text named `key`; empty for a name the table does not hold.
template <std::size_t N>
QString labelOf(const ClassicLabel (&table)[N], const QString& key) {
    const QByteArray wanted = key.toUtf8();
    const std::string_view name(wanted.constData(), static_cast<std::size_t>(wanted.size()));
    for (const ClassicLabel& label : table) {
        if (label.key == name) return QString::fromUtf8(label.text.data(), static_cast<qsizetype>(label.text.size()));
    }
    return {};
}

}  // namespace qel
