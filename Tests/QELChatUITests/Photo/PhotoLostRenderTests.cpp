// The chat list's lost-edit notice, drawn offscreen in a column like the
// home page's: no row and no gap while the desk's flag is down, the notice
// while it is up, and its close lowering the flag.
#include "PhotoHeldWork.h"
#include "../Root/RootRender.h"

#include "QELChatUI/Photo/ChatPhotoDesk.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qel::testing {
namespace {

constexpr const char* column = R"(import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

ColumnLayout {
    id: home
    property ChatPhotoDesk desk: null
    width: 360
    spacing: 0
    ChatPhotoLost {
        Layout.fillWidth: true
        desk: home.desk
    }
    Rectangle {
        objectName: "below"
        Layout.fillWidth: true
        implicitHeight: 40
        color: "steelblue"
    }
}
)";

TEST(PhotoLostNotice, ShowsWhileTheDeskRemembersALostEdit) {
    auto work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDesk desk(work);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Home.qml"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(column);
    }
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(&desk)}});
    window.setSource(QUrl::fromLocalFile(path));
    ASSERT_EQ(window.status(), QQuickView::Ready);
    window.resize(360, 200);
    window.show();
    test::drainEvents();
    QQuickItem* below = itemNamed(window, QStringLiteral("below"));
    ASSERT_NE(below, nullptr);

    EXPECT_FALSE(shows(window, QStringLiteral("photo-lost")));
    EXPECT_EQ(below->y(), 0) << "no gap for the hidden row";

    // The app went to the background with an edited photo open.
    desk.start(ChatPickedPhoto{ChatAttachmentDraft{}, QImage(4, 4, QImage::Format_RGB32)}, QStringLiteral("bob"));
    desk.draft()->edit();
    work->drain();
    desk.draft()->rotate();
    desk.accountClosed(true);
    test::drainEvents();
    ASSERT_TRUE(desk.lost());
    ASSERT_TRUE(shows(window, QStringLiteral("photo-lost")));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-lost")), QStringLiteral("Правка фото не сохранена: QEL свернули"));
    EXPECT_TRUE(test::waitUntil([&] { return below->y() > 0; }, std::chrono::seconds(5))) << "the row takes its place";
    expectDrawn(window, "photo-lost");

    click(window, QStringLiteral("photo-lost-close"));
    test::drainEvents();
    EXPECT_FALSE(desk.lost());
    EXPECT_FALSE(shows(window, QStringLiteral("photo-lost")));
    EXPECT_TRUE(test::waitUntil([&] { return below->y() == 0; }, std::chrono::seconds(5))) << "and gives it back";
}

}  // namespace
}  // namespace qel::testing
