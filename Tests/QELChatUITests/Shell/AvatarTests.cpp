/*
 * Checks the letter avatar twice: first the bare rule that turns a name into an initial, a
 * checksum and a palette colour, then the QML item that draws the result. The rule is tested from
 * a table of names without a window. The drawing tests load the real QML through AvatarView, read
 * child items by object name, then grab the window and compare single pixels with the expected
 * colour. Both halves use the name "abc" and the same literal colour, so rule and drawing are held
 * to one answer.
 */
#include "ShellFakes.h"

#include "QELChatUI/Shell/ClassicAvatarRule.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

// Names that differ only in case must share a checksum and so a colour, in Cyrillic as well as
// Latin. The initial skips what is neither letter nor digit and falls back to "?", while the
// checksum still covers such characters: "..." has no initial but a checksum of its own.
TEST(Avatar, InitialChecksumAndSwatch) {
    struct Case {
        const char* name;
        const char* initial;
        std::uint32_t crc;  // zlib's crc32 of the folded name
        // In the rows below this is the checksum's remainder by 8: 0x352441C2 ends in the bits
        // 010, which gives 2. A negative value marks a row that checks the initial alone.
        int swatch;
    };
    for (const Case& c : std::vector<Case>{
             {"abc", "A", 0x352441C2, 2},
             {"ABC", "A", 0x352441C2, 2},
             {"", "?", 0, 0},
             {"...", "?", 0x1A43B61B, 3},
             {"  7up", "7", 0x84B878BD, 5},
             {"ёж", "Ё", 0xE0470081, 1},
             {"ЁЖ", "Ё", 0xE0470081, 1},
             {"ÀB", "À", 0x61134D96, 6},
             {"—", "?", 0x99C612CA, 2},
             {"🙂bob", "B", 0, -1},
         }) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(ClassicAvatarRule::initial(name), QString::fromUtf8(c.initial));
        if (c.swatch < 0) continue;
        EXPECT_EQ(ClassicAvatarRule::checksum(name), c.crc);
        EXPECT_EQ(ClassicAvatarRule::swatch(name), c.swatch);
        EXPECT_EQ(ClassicAvatarRule::swatchColor(name), ClassicPalette::rgb(ClassicAvatarRule::swatches[c.swatch]));
    }
    // Literal colours pin the palette itself. The loop compares two tables of the program with
    // each other and would still pass if a palette entry changed.
    EXPECT_EQ(ClassicAvatarRule::swatchColor(QStringLiteral("abc")), QColor(0x8E, 0x44, 0xAD));
    EXPECT_EQ(ClassicAvatarRule::swatchColor(QString()), QColor(0x26, 0x74, 0xA7));
}

// Loads the avatar with the given properties into a window of its size.
class AvatarView {
public:
    // The properties must be set before the source, because they are applied while the root object
    // is created. The window then takes the root's size, so a side of 80 gives a grab 80 wide.
    explicit AvatarView(const QVariantMap& properties) {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties(properties);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Shell/ClassicAvatar.qml")));
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.show();
    }
    // The root object is null when loading failed, so the tests assert the Ready status before
    // they call this. An unknown object name gives null.
    QQuickItem* item(const char* name) const { return view.rootObject()->findChild<QQuickItem*>(name); }
    QQuickView view;
};

TEST(Avatar, DrawsTheLetterOnItsSwatch) {
    AvatarView avatar({{QStringLiteral("name"), QStringLiteral("abc")}, {QStringLiteral("side"), 80}});
    ASSERT_EQ(avatar.view.status(), QQuickView::Ready);
    QQuickItem* initial = avatar.item("avatar-initial");
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->property("text").toString(), QStringLiteral("A"));
    EXPECT_NEAR(initial->property("font").value<QFont>().pixelSize(), 34, 1);
    const QImage image = avatar.view.grabWindow();
    test::keepScreenshot(image, QStringLiteral("avatar-abc"));
    // The pixel positions below assume one image pixel per unit of the scene, which this width
    // confirms.
    ASSERT_EQ(image.width(), 80);
    // On the circle but away from the letter: the swatch; outside the
    // circle in the corner: not the swatch.
    EXPECT_EQ(image.pixelColor(40, 6), QColor(0x8E, 0x44, 0xAD));
    // With the centre at (40, 40) and a radius of 40, the point (40, 6) lies 34 away and inside,
    // while (1, 1) lies about 55 away.
    EXPECT_NE(image.pixelColor(1, 1), QColor(0x8E, 0x44, 0xAD));
    EXPECT_TRUE(test::notBlank(image));
}

TEST(Avatar, DeveloperPictureOnlyWhenThereIsOne) {
    {
        // This build ships no developer picture: the letter avatar.
        AvatarView avatar({{QStringLiteral("name"), QStringLiteral("QEL")},
                           {QStringLiteral("side"), 60},
                           {QStringLiteral("developer"), true}});
        ASSERT_EQ(avatar.view.status(), QQuickView::Ready);
        EXPECT_TRUE(avatar.item("avatar-circle")->isVisible());
        EXPECT_FALSE(avatar.item("avatar-picture")->isVisible());
        EXPECT_EQ(avatar.item("avatar-initial")->property("text").toString(), QStringLiteral("Q"));
    }
    // Declared before the second avatar, so the folder is removed only after the view that shows
    // its picture is gone.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Three times as wide as high, so that fitting by width and filling by height give different
    // drawings. PNG keeps colours exactly, which lets the pixels be compared for equality.
    QImage picture(30, 10, QImage::Format_RGB32);
    picture.fill(QColor(0x10, 0xC0, 0x20));
    const QString file = folder.filePath(QStringLiteral("developer.png"));
    ASSERT_TRUE(picture.save(file));
    AvatarView avatar({{QStringLiteral("name"), QStringLiteral("QEL")},
                       {QStringLiteral("side"), 60},
                       {QStringLiteral("developer"), true},
                       {QStringLiteral("developerSource"), QUrl::fromLocalFile(file)}});
    ASSERT_EQ(avatar.view.status(), QQuickView::Ready);
    EXPECT_FALSE(avatar.item("avatar-circle")->isVisible());
    // Read without running the event loop first, so the picture has to be loaded by the time the
    // view is ready.
    EXPECT_TRUE(avatar.item("avatar-picture")->property("loaded").toBool());
    const QImage image = avatar.view.grabWindow();
    test::keepScreenshot(image, QStringLiteral("avatar-developer"));
    // The wide picture fills the height and is cut at the sides; the
    // corners lie outside the circle.
    EXPECT_EQ(image.pixelColor(30, 30), QColor(0x10, 0xC0, 0x20));
    // Tells filling from fitting: scaled to the height, the picture becomes 180 by 60 and reaches
    // this row, but fitted to the width it would be 60 by 20 and cover only rows 20 to 39.
    EXPECT_EQ(image.pixelColor(30, 2), QColor(0x10, 0xC0, 0x20));
    EXPECT_NE(image.pixelColor(1, 1), QColor(0x10, 0xC0, 0x20));
}

}  // namespace
}  // namespace qel
