#pragma once

// A conversation whose file bubbles are not its last rows, and whose list
// made its rows out of their order: it let go of the older rows while the
// window was short and made them again after the newer ones, so that the
// items' own order (Qt's order of Tab) is not the rows' order.

#include "LegibleStand.h"
#include "PictureScenes.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <string>
#include <vector>

namespace qel::testing {

// The rows the conversation's list holds now, in the order of its items.
inline std::vector<QQuickItem*> transcriptRows(QQuickView& window) {
    std::vector<QQuickItem*> rows;
    QQuickItem* list = itemNamed(window, QStringLiteral("conversation-transcript"));
    QQuickItem* content = list != nullptr ? list->property("contentItem").value<QQuickItem*>() : nullptr;
    if (content == nullptr) return rows;
    for (QQuickItem* child : content->childItems()) {
        if (child->isVisible() && child->property("kind").isValid()) rows.push_back(child);
    }
    return rows;
}

// `peer` writes `lines` messages after the files the open conversation
// with them holds; each is shown.
inline void linesAfterTheFiles(LegibleStand& f, Peer& peer, int lines) {
    std::vector<QString> texts;
    for (int i = 1; i <= lines; ++i) texts.push_back(QStringLiteral("Строка после файлов %1").arg(i));
    for (const QString& text : texts) {
        (void)onRuntime(*peer.runtime, peer.box->send(text.toStdString(), "alice", std::nullopt, std::nullopt));
    }
    for (const QString& text : texts) {
        ASSERT_TRUE(f.rowShows("bubble-", "bubble-text", text)) << text.toStdString() << " is not shown";
    }
}

// The row of the open conversation's list that holds the card of `file`,
// or null.
inline QQuickItem* rowOfTheCard(QQuickView& window, const QString& file) {
    for (const auto& [item, shown] : shownCards(window)) {
        if (shown->name() != file) continue;
        for (QQuickItem* row : transcriptRows(window)) {
            if (row->isAncestorOf(item)) return row;
        }
    }
    return nullptr;
}

// The window made short, so that the list lets go of the row holding the
// card of `file` while it keeps newer rows, then as tall as before: the
// list makes that row again, after the newer rows it kept. Ends with every
// row of the conversation made.
inline void rowsMadeOutOfOrder(LegibleStand& f, const QString& file) {
    QQuickView& window = *f.window;
    const QPointer<QQuickItem> before = rowOfTheCard(window, file);
    ASSERT_FALSE(before.isNull()) << file.toStdString() << " is not shown";
    const QSize size = window.size();
    window.resize(size.width(), 240);
    test::drainEvents();
    ASSERT_TRUE(before.isNull() || before->parentItem() == nullptr)
        << "the list kept the row of " << file.toStdString() << " in a short window";
    ASSERT_FALSE(transcriptRows(window).empty()) << "the list kept no newer row";
    window.resize(size);
    test::drainEvents();
    QQuickItem* list = itemNamed(window, QStringLiteral("conversation-transcript"));
    ASSERT_NE(list, nullptr);
    const int count = list->property("count").toInt();
    ASSERT_TRUE(test::waitUntil([&] { return int(transcriptRows(window).size()) == count; }, longWait))
        << "the list holds " << transcriptRows(window).size() << " of its " << count << " rows";
    ASSERT_NE(rowOfTheCard(window, file), nullptr) << file.toStdString() << " is not shown again";
}

}  // namespace qel::testing
