#pragma once

// An open file chooser while the screen under it refreshes: the user goes
// into a folder of the one the chooser shows, the screen is refreshed (its
// view reports a change, as a poll or a progress does), and the chooser is
// to be the very one the user is in, still in that folder, alone on the
// window.

#include "OwnChooser.h"
#include "QtWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>

#include <gtest/gtest.h>

namespace qel::test {

// The user goes into `into`, a folder the open chooser lists; then
// `refresh`.
inline void expectChooserKeptThroughARefresh(QQuickWindow& window, const QString& into,
                                             const std::function<void()>& refresh) {
    const QString folderText = QStringLiteral("file-chooser-folder");
    const QString entry = QStringLiteral("file-chooser-entry-") + into;
    ASSERT_TRUE(waitUntil([&] { return overlayItem(window, entry) != nullptr; }))
        << "the chooser does not list " << into.toStdString();
    const QString start = overlayItemText(window, folderText);
    const QString inside = QDir(start).filePath(into);
    ASSERT_TRUE(clickOverlayItem(window, entry));
    ASSERT_TRUE(waitUntil([&] { return overlayItemText(window, folderText) == inside; }))
        << "the chooser did not go into " << into.toStdString();
    const QPointer<QQuickItem> shown = overlayItem(window, folderText);
    refresh();
    // Whatever the refresh made or dropped is made or dropped by now.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(shown.isNull()) << "the refresh dropped the chooser the user was in";
    EXPECT_EQ(overlayItem(window, folderText), shown.data()) << "the refresh made the chooser anew";
    EXPECT_EQ(overlayItemText(window, folderText).toStdString(), inside.toStdString())
        << "the chooser left the folder the user went into";
    EXPECT_EQ(overlayShows(window), 1) << "not one chooser on the window";
}

}  // namespace qel::test
