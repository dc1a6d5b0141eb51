#pragma once

// The sheets and states a walk reaches only through another screen: a
// fetched file shown in its viewer and a picture's saver, opened from its
// viewer; the LAN page's own card and the sheet of a received file; My
// data's plain list of copies over a cloud holding an archive, with its
// "Раздел" tabs, and the archive restored with its file's saver; the
// savers of the LAN chat and the chooser of My data's photos; and the
// pointer's help over the status mark of a message Alice sent.

#include "../Horizon/HorizonPlayFakes.h"
#include "CloudCopyScenes.h"
#include "ClockScenes.h"
#include "DialogScenes.h"
#include "LegibleStand.h"
#include "MeshPhotoScenes.h"
#include "PictureScenes.h"
#include "UsersFolders.h"

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentViewer.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"

#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qel::testing {

// `peer` sends the text file `name` into the open conversation with them;
// Alice fetches it. `card` is its card, its copy kept.
inline void fetchedTextFile(LegibleStand& f, Peer& peer, const QString& name, const QByteArray& words,
                            ChatAttachmentCard*& card) {
    peer.send(words, name.toStdString(), "file");
    ASSERT_TRUE(test::waitUntil([&] {
        card = cardNamed(*f.window, name);
        return card != nullptr && card->row() == QStringLiteral("download") && card->downloadEnabled();
    }, longWait)) << name.toStdString() << " has no card to fetch it";
    card->download();
    ASSERT_TRUE(test::waitUntil([&] { return card->row() == QStringLiteral("ready"); }, longWait))
        << name.toStdString() << " was not fetched: " << card->error().toStdString();
}

// The sheet of the shown card `card`, where its viewer opens.
inline QObject* sheetOf(QQuickView& window, ChatAttachmentCard* card) {
    for (const auto& [item, shown] : shownCards(window)) {
        if (shown == card) return findUnder(item, QStringLiteral("attachment-card-sheet"));
    }
    return nullptr;
}

// The fetched file of `card` opened as a tap on its «Открыть» opens it: its
// viewer's sheet, its words in the preview.
inline void openFilePreview(LegibleStand& f, ChatAttachmentCard* card) {
    card->open();
    ASSERT_TRUE(test::waitUntil([&] {
        QObject* sheet = sheetOf(*f.window, card);
        QQuickItem* text = shownNamed(*f.window, QStringLiteral("file-preview-text"));
        return card->viewer() != nullptr && sheet != nullptr && sheet->property("opened").toBool() && text != nullptr;
    }, longWait)) << "the file's preview did not open: viewer " << (card->viewer() != nullptr) << ", preview "
                  << (card->viewer() != nullptr && card->viewer()->filePreview() != nullptr) << ", text "
                  << (itemNamed(*f.window, QStringLiteral("file-preview-text")) != nullptr) << ", error \""
                  << card->error().toStdString() << "\"";
    ChatFilePreview* preview = card->viewer()->filePreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !preview->loading() && !preview->text().isEmpty(); }, longWait))
        << "the preview shows no words";
}

// The picture's viewer (open) gives way to the app's saver, as its
// «Сохранить в…» does; the saver has come in whole.
inline void openPictureSaver(LegibleStand& f, ChatAttachmentCard* card) {
    ASSERT_NE(card->viewer(), nullptr);
    card->viewer()->saveNow();
    ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(*f.window, QStringLiteral("file-chooser-save")) != nullptr; },
                                longWait))
        << "no saver";
    ASSERT_TRUE(popupIn(f, "file-chooser-save"));
    ASSERT_TRUE(test::waitUntil([&] { return card->viewer() == nullptr; }, longWait)) << "the viewer stays under the saver";
    const QString folder = test::overlayItemText(*f.window, QStringLiteral("file-chooser-folder"));
    EXPECT_TRUE(folder.startsWith(QDir::tempPath())) << "the saver stands in " << folder.toStdString();
}

// The saver closed by its «Отмена».
inline void cancelPictureSaver(LegibleStand& f, ChatAttachmentCard* card) {
    ASSERT_TRUE(test::clickOverlayItem(*f.window, QStringLiteral("file-chooser-cancel")));
    ASSERT_TRUE(test::waitUntil([&] { return !card->exporting(); }, longWait)) << "the saver stayed";
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::overlayItem(*f.window, QStringLiteral("file-chooser-cancel")) == nullptr; }, longWait));
}

// The LAN page (open) with its own card shown: the card's text, its hint
// and its copy button under the fingerprint.
inline void lanOwnCard(LegibleStand& f) {
    ASSERT_TRUE(f.showing("lan-card-button"));
    if (!shows(*f.window, QStringLiteral("lan-card"))) click(*f.window, QStringLiteral("lan-card-button"));
    ASSERT_TRUE(f.showing("lan-card"));
    ASSERT_TRUE(f.showing("lan-card-text"));
}

// The LAN chat's received file (open in `openLanChat`) shown in its sheet,
// as a tap on its «Открыть» shows it; the sheet has come in whole.
inline void lanPreviewSheet(LegibleStand& f) {
    QObject* open = findUnder(itemNamed(*f.window, QStringLiteral("lan-entry-1")), QStringLiteral("lan-entry-open"));
    ASSERT_NE(open, nullptr);
    QMetaObject::invokeMethod(open, "clicked");
    ASSERT_TRUE(popupIn(f, "lan-preview-close")) << "the file's sheet did not open";
}

inline void closeLanPreviewSheet(LegibleStand& f) {
    ASSERT_TRUE(test::clickOverlayItem(*f.window, QStringLiteral("lan-preview-close")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::overlayItem(*f.window, QStringLiteral("lan-preview-close")) == nullptr; }, longWait));
}

// The app's own chooser or saver closed by its cancel: gone from the
// overlay.
inline void cancelChooser(LegibleStand& f) {
    ASSERT_TRUE(test::clickOverlayItem(*f.window, QStringLiteral("file-chooser-cancel")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::overlayItem(*f.window, QStringLiteral("file-chooser-cancel")) == nullptr; }, longWait))
        << "the chooser stayed";
}

// The LAN chat's received file (open in `openLanChat`) saved out, as its
// «Сохранить» does: the app's saver over the chat, come in whole.
inline void openLanSaver(LegibleStand& f) {
    QObject* save = findUnder(itemNamed(*f.window, QStringLiteral("lan-entry-1")), QStringLiteral("lan-entry-save"));
    ASSERT_NE(save, nullptr);
    QMetaObject::invokeMethod(save, "clicked");
    ASSERT_TRUE(popupIn(f, "file-chooser-cancel")) << "the LAN chat's saver did not open";
}

// My data's chooser of the device's photos, over the board (open).
inline void openPhotoChooserOfMyData(LegibleStand& f) {
    f.view()->horizon()->choose(QStringLiteral("photo"));
    ASSERT_TRUE(popupIn(f, "file-chooser-cancel")) << "My data's photo chooser did not open";
}

// My data's plain list of copies over a cloud that takes copies, both
// temporary and permanent (so the copy section offers its "Раздел" tabs),
// and holds an archive with a file; Bob's chat among the chats to copy.
// `panel` is the list's; the code is typed, so the archive's «Восстановить»
// is enabled.
inline void openCloudArchives(LegibleStand& f, ClassicCloudPanel*& panel) {
    auto cloud = std::make_shared<play_test::PlayCloud>();
    cloud->write = ClassicCloudAccess::copyOnly;
    cloud->policy.temporarySeconds = 86'400;
    cloud->put(play_test::selectionOf({play_test::fileOf("f1", "plan.txt", QByteArray("план"))}), 1'700'000'000);
    ASSERT_NO_FATAL_FAILURE(openCloudPanelOver(f, cloud, panel));
    ASSERT_TRUE(f.showing("cloud-kind")) << "no tabs of the copy's section";
    ASSERT_TRUE(f.showing("cloud-archive-0")) << "the archive is not listed";
}

// The cloud's code typed into the panel's field: the archive's
// «Восстановить копию» is enabled.
inline void typeCloudCode(LegibleStand& f, ClassicCloudPanel* panel) {
    panel->setRecovery(QString::fromStdString(play_test::codeOf(play_test::secretBytes())));
    ASSERT_TRUE(f.enabledSoon("cloud-restore"));
}

// The page of copies scrolled so that the restored archive's part begins
// at its top (or the page at its end).
inline void scrollToRestored(LegibleStand& f) {
    // Where the page's layouts have settled at the size now drawn.
    (void)f.window->grabWindow();
    test::drainEvents();
    QQuickItem* page = itemNamed(*f.window, QStringLiteral("cloud-panel"));
    QQuickItem* preview = itemNamed(*f.window, QStringLiteral("cloud-preview"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(preview, nullptr);
    auto* flick = page->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    auto* content = flick->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    const double top = preview->mapToItem(content, QPointF(0, 0)).y();
    const double end = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
    flick->setProperty("contentY", std::min(top, end));
    test::drainEvents();
}

// The listed archive restored with the typed code, as its «Восстановить
// копию» does: its file is offered to save, and the page scrolled to the
// restored archive.
inline void restoreCloudArchive(LegibleStand& f, ClassicCloudPanel* panel) {
    ASSERT_NO_FATAL_FAILURE(typeCloudCode(f, panel));
    panel->restore(0);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }, longWait));
    ASSERT_EQ(panel->restoredFiles(), QStringList{QStringLiteral("plan.txt")}) << panel->statusText().toStdString();
    ASSERT_TRUE(f.showing("cloud-file-0"));
    ASSERT_NO_FATAL_FAILURE(scrollToRestored(f));
}

// The restored archive's file (`restoreCloudArchive`) saved out: the app's
// saver over the list of copies. `cancelCloudSaver` closes it.
inline void openCloudSaver(LegibleStand& f, ClassicCloudPanel* panel) {
    panel->exportFile(0);
    ASSERT_TRUE(popupIn(f, "file-chooser-cancel")) << "the cloud's saver did not open";
}

inline void cancelCloudSaver(LegibleStand& f, ClassicCloudPanel* panel) {
    ASSERT_NO_FATAL_FAILURE(cancelChooser(f));
    ASSERT_TRUE(test::waitUntil([&] { return !panel->exporting(); }, longWait)) << "the saver's export stayed";
}

// The status mark of the last message Alice sent in the open conversation.
inline QQuickItem* sentStatusMark(LegibleStand& f, const QString& text) {
    QQuickItem* found = nullptr;
    std::vector<QQuickItem*> stack{f.window->contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible()) continue;
        if (item->objectName() == QStringLiteral("bubble-text") && item->property("text").toString() == text) {
            for (QQuickItem* up = item->parentItem(); up != nullptr && found == nullptr; up = up->parentItem()) {
                if (QObject* mark = findUnder(up, QStringLiteral("bubble-status")); mark != nullptr)
                    found = qobject_cast<QQuickItem*>(mark);
            }
        }
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return found;
}

// The pointer resting on the status mark of Alice's message `text` until
// the mark's help `help` shows, the window's layouts settled first.
inline void pointerOnStatus(LegibleStand& f, const QString& text, const QString& help) {
    test::drainEvents();
    (void)f.window->grabWindow();
    QQuickItem* mark = sentStatusMark(f, text);
    ASSERT_NE(mark, nullptr) << "the message shows no status mark";
    const QPoint on = mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint();
    QTest::mouseMove(f.window.get(), on - QPoint(3, 0));
    QTest::mouseMove(f.window.get(), on);
    ASSERT_TRUE(test::waitUntil([&] { return shownHelp(*f.window, help) != nullptr; }, modalWait))
        << "no help while the pointer rests on the status mark";
}

// Alice sends `text` into the open conversation with a peer whose app is
// running; once the peer's app has told that it has the message, the
// pointer rests on its status mark until the mark's help shows. `help` is
// the help's words (the status no more changes under the pointer).
inline void statusHelpShown(LegibleStand& f, const QString& text, QString& help) {
    f.type("conversation-draft", text);
    ASSERT_TRUE(f.enabledSoon("conversation-send"));
    click(*f.window, QStringLiteral("conversation-send"));
    const auto helpOf = [&](QQuickItem* mark) {
        QObject* tip = mark != nullptr ? mark->findChild<QObject*>(QStringLiteral("bubble-status-help")) : nullptr;
        return tip != nullptr ? tip->property("text").toString() : QString();
    };
    ASSERT_TRUE(test::waitUntil(
        [&] { return helpOf(sentStatusMark(f, text)) == QStringLiteral("✓✓ Доставлено"); }, longWait))
        << "the sent message's mark has not come to tell its delivery: its help reads \""
        << helpOf(sentStatusMark(f, text)).toStdString() << "\"";
    help = helpOf(sentStatusMark(f, text));
    ASSERT_NO_FATAL_FAILURE(pointerOnStatus(f, text, help));
}

}  // namespace qel::testing
