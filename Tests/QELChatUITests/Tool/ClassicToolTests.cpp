// The square tool button: its looks by rule, and drawn offscreen.

#include "QELChatUI/Tool/ClassicToolRule.h"

#include "QtWait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace qel {
namespace {

TEST(ClassicToolRule, ColoursOfBothLooksInBothSchemes) {
    const ClassicToolRule rule;
    struct Case {
        bool filled;
        bool night;
        QColor icon;
        QColor background;
    };
    // The plain look changes both colours between day and night, while the filled look keeps one
    // pair in both schemes.
    const Case cases[] = {
        {false, false, QColor(0x15, 0x24, 0x39), QColor(0xE3, 0xEB, 0xF2)},
        {false, true, QColor(0xE9, 0xEE, 0xF7), QColor(0x22, 0x33, 0x4A)},
        {true, false, QColor(0x22, 0x15, 0x03), QColor(0xFF, 0xB4, 0x54)},
        {true, true, QColor(0x22, 0x15, 0x03), QColor(0xFF, 0xB4, 0x54)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.filled ? "filled" : "plain") << (c.night ? " night" : " day"));
        EXPECT_EQ(rule.iconColor(c.filled, ClassicPalette(c.night)), c.icon);
        EXPECT_EQ(rule.background(c.filled, ClassicPalette(c.night)), c.background);
    }
    EXPECT_EQ(rule.opacity(true), 1.0);
    EXPECT_EQ(rule.opacity(false), 0.5);
}

TEST(ClassicToolRule, EveryNamedIconIsOneOfOurs) {
    const ClassicToolRule rule;
    for (const char* name : {"chevron.left", "phone.fill", "gearshape", "lock", "plus"}) {
        SCOPED_TRACE(name);
        const QUrl source = rule.iconSource(QString::fromLatin1(name));
        // An assert, since an empty URL would leave nothing meaningful to look up in the next
        // check.
        ASSERT_FALSE(source.isEmpty());
        // A qrc URL's path starts with a slash, so a leading colon turns it into the resource path
        // that QFile opens.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":") + source.path()));
    }
    // Names that must give an empty URL: nothing at all, a climb into another folder, a capital
    // letter, and a slash inside.
    for (const char* name : {"", "../Shell/xmark", "Gear", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(rule.iconSource(QString::fromLatin1(name)).isEmpty());
    }
}

// The two handlers add different amounts, so the final count tells which buttons fired: 1 for the
// enabled one alone, 101 if the disabled one also reacted.
const char* const tools = R"(
import QtQuick
import QEL.ChatUI

Row {
    spacing: 10
    property int taps: 0
    ClassicTool { objectName: "settings"; name: "Настройки"; icon.name: "gearshape"; onClicked: parent.taps += 1 }
    ClassicTool {
        objectName: "new"; name: "Написать по логину"; icon.name: "plus"; filled: true; enabled: false
        onClicked: parent.taps += 100
    }
}
)";

TEST(ClassicTool, DrawsASquareThatTapsOnlyWhenEnabled) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(tools, QUrl(QStringLiteral("qrc:/tests/tools.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> row(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(row, nullptr);
    QQuickWindow window;
    window.resize(120, 60);
    window.setColor(Qt::white);
    // This sets only the visual parent; the unique_ptr still owns the row, and the window,
    // declared later, is destroyed before it.
    row->setParentItem(window.contentItem());
    window.show();
    test::drainEvents();

    QQuickItem* plain = row->findChild<QQuickItem*>(QStringLiteral("settings"));
    QQuickItem* filled = row->findChild<QQuickItem*>(QStringLiteral("new"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(plain->size(), QSizeF(44, 44));
    EXPECT_EQ(plain->opacity(), 1.0);
    EXPECT_EQ(filled->opacity(), 0.5);

    const QImage image = window.grabWindow();
    // The picture is saved only when the variable is set and not empty; the checks below run
    // either way.
    if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("tools.png")));
    }
    // Three pixels in from the left at mid-height, clear of the icon area searched below, which
    // starts at x = 12.
    EXPECT_EQ(image.pixelColor(3, 22), QColor(0xE3, 0xEB, 0xF2)) << "the plain tool's fill";
    // The disabled filled tool: amber at half opacity over white.
    const QColor half = image.pixelColor(54 + 3, 22);
    // Each channel is the mean of the fill and white: green is (180 + 255) / 2 = 217 and blue (84
    // + 255) / 2 = 169, with 2 allowed for rounding in blending.
    EXPECT_NEAR(half.red(), (0xFF + 0xFF) / 2, 2);
    EXPECT_NEAR(half.green(), (0xB4 + 0xFF) / 2, 2);
    EXPECT_NEAR(half.blue(), (0x54 + 0xFF) / 2, 2);
    // The icon is drawn in the middle, in the text colour.
    bool icon = false;
    // Searches the central 20 by 20 pixels of the 44-pixel square. The icon colour has a lightness
    // of about 39 and the fill about 234, so a value under 100 can only come from the icon.
    for (int x = 12; x < 32 && !icon; ++x) {
        for (int y = 12; y < 32 && !icon; ++y) icon = image.pixelColor(x, y).lightness() < 100;
    }
    EXPECT_TRUE(icon);

    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
    // The second button starts at x = 54, the first one's width of 44 plus the spacing of 10, so
    // this hits its centre.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(54 + 22, 22));
    test::drainEvents();
    EXPECT_EQ(row->property("taps").toInt(), 1);
}

}  // namespace
}  // namespace qel
