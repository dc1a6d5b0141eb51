#pragma once

// The text a control draws: its label when that is a text itself, or the
// text inside a stock control's icon label; null where it draws none.

#include <QQuickItem>
#include <QVariant>

#include <algorithm>

namespace qel::test {

inline QQuickItem* drawnLabel(QQuickItem* control) {
    auto* label = control != nullptr ? control->property("contentItem").value<QQuickItem*>() : nullptr;
    if (label == nullptr || label->inherits("QQuickText")) return label;
    const auto parts = label->childItems();
    const auto text =
        std::find_if(parts.begin(), parts.end(), [](QQuickItem* part) { return part->inherits("QQuickText"); });
    return text != parts.end() ? *text : nullptr;
}

}  // namespace qel::test
