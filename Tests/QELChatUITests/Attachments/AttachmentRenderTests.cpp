// The chooser, the card faces and the viewer drawn offscreen: exact texts
// by object name, taps forwarded, and grabs that are not blank (saved as
// PNG when QEL_SCREENSHOTS names a folder).

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"
#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include "../Notes/NoteFixtures.h"
#include "DrawnLabel.h"
#include "FakeAttachmentMailbox.h"
#include "HandTextSize.h"
#include "InkBox.h"
#include "PictureFixtures.h"
#include "../Root/ContrastProbe.h"
#include "QtWait.h"
#include "AccessibleTree.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

using test::fileInfo;
using test::fileRecord;
using test::toBytes;

QObject* findUnder(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findUnder(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == item) continue;
            if (QObject* found = findUnder(child, name)) return found;
        }
    }
    return nullptr;
}

class Render : public ::testing::Test {
protected:
    // Loads `qml` as the window's one item; `properties` go in as its
    // initial (required) properties.
    QQuickItem* load(const char* qml, const QVariantMap& properties) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/tests/attachments.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item == nullptr) return nullptr;
        window.resize(390, 700);
        item->setParentItem(window.contentItem());
        loaded = item;
        window.show();
        test::drainEvents();
        return item;
    }

    QQuickItem* named(const char* name) {
        return qobject_cast<QQuickItem*>(findUnder(window.contentItem(), QString::fromUtf8(name)));
    }
    QString textOf(const char* name) {
        QObject* object = findUnder(window.contentItem(), QString::fromUtf8(name));
        return object ? object->property("text").toString() : QString();
    }
    bool shows(const char* name) {
        QQuickItem* item = named(name);
        return item != nullptr && item->isVisible();
    }
    void click(const char* name) {
        QQuickItem* item = named(name);
        ASSERT_NE(item, nullptr) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        test::drainEvents();
    }
    void expectDrawn(const char* name) {
        test::drainEvents();
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("attachments-%1.png").arg(QString::fromUtf8(name))));
        }
    }

    QQmlEngine engine;
    QQuickWindow window;
    QPointer<QQuickItem> loaded;
};

TEST_F(Render, ChooserListsFiveSourcesAndReports) {
    const char* qml = R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    width: 390; height: 700; color: "#2a6f97"
    property var picked: []
    property int cancels: 0
    ChatAttachmentChooserPanel {
        night: false
        onChosen: choice => picked = picked.concat([choice])
        onCancelled: cancels += 1
    }
})";
    QQuickItem* root = load(qml, {});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(textOf("attachment-chooser-title"), QStringLiteral("Добавить вложение"));
    const char* titles[] = {"Выбрать файл", "Выбрать фото", "Сфотографировать", "Холст для рисования",
                            "Совместный холст"};
    for (int i = 0; i < 5; ++i) {
        const std::string name = "attachment-choice-" + std::to_string(i);
        EXPECT_EQ(textOf(name.c_str()), QString::fromUtf8(titles[i]));
    }
    EXPECT_EQ(textOf("attachment-chooser-cancel"), QStringLiteral("ОТМЕНА"));
    QQuickItem* panel = named("attachment-chooser-panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_DOUBLE_EQ(panel->width(), 350);
    EXPECT_DOUBLE_EQ(panel->height(), 378);
    expectDrawn("chooser");

    click("attachment-choice-2");
    click("attachment-chooser-cancel");
    const QVariantList picked = root->property("picked").toList();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].toInt(), static_cast<int>(ChatAttachmentChoice::camera));
    EXPECT_EQ(root->property("cancels").toInt(), 1);
    // A tap on the backdrop, outside the panel, cancels too.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    test::drainEvents();
    EXPECT_EQ(root->property("cancels").toInt(), 2);
    EXPECT_EQ(root->property("picked").toList().size(), 1);
}

// The title stands above the sources, which scroll under it; only where
// the title and "ОТМЕНА" would leave no room for one source does the title
// scroll with them. Each source is a button to assistive technology, and
// its press chooses it.
TEST_F(Render, TheTitleStandsAboveTheSourcesThatScroll) {
    const char* qml = R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    width: 390; height: 700; color: "#2a6f97"
    property real scale: 1
    property var picked: []
    ChatAttachmentChooserPanel {
        night: false; textScale: parent.scale
        onChosen: choice => picked = picked.concat([choice])
    }
})";
    QQuickItem* root = load(qml, {});
    ASSERT_NE(root, nullptr);
    struct Case {
        double scale;
        int height;
        bool titleAbove;
    };
    for (const Case c : {Case{1, 700, true}, Case{2, 700, true}, Case{2, 400, true}, Case{5, 400, false}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << ", height " << c.height);
        root->setProperty("scale", c.scale);
        root->setHeight(c.height);
        window.resize(390, c.height);
        static_cast<void>(window.grabWindow());
        test::drainEvents();
        QQuickItem* title = named("attachment-chooser-title");
        QQuickItem* sources = named("attachment-chooser-sources");
        QQuickItem* cancel = named("attachment-chooser-cancel");
        QQuickItem* panel = named("attachment-chooser-panel");
        ASSERT_TRUE(title && sources && cancel && panel);
        QQuickItem* flick = nullptr;
        for (QQuickItem* child : sources->childItems()) {
            if (child->inherits("QQuickFlickable")) flick = child;
        }
        ASSERT_NE(flick, nullptr);
        bool insideSources = false;
        for (QQuickItem* at = title; at != nullptr; at = at->parentItem()) insideSources = insideSources || at == sources;
        EXPECT_EQ(!insideSources, c.titleAbove);
        const double panelBottom = panel->mapToScene(QPointF(0, panel->height())).y();
        EXPECT_LE(cancel->mapToScene(QPointF(0, cancel->height())).y(), panelBottom + 0.5) << "«ОТМЕНА» is whole";
        const double titleTop = title->mapToScene(QPointF(0, 0)).y();
        if (c.titleAbove) {
            EXPECT_LE(title->mapToScene(QPointF(0, title->height())).y(), sources->mapToScene(QPointF(0, 0)).y() + 0.5);
            EXPECT_GE(sources->height(), panel->height() - title->height() - cancel->parentItem()->height() - 0.5);
        }
        // Scrolled to the end of the sources, the title stays where it was
        // (or goes with them where it scrolls).
        const double end = flick->property("contentHeight").toDouble() - flick->height();
        flick->setProperty("contentY", std::max(0.0, end));
        test::drainEvents();
        if (c.titleAbove) {
            EXPECT_DOUBLE_EQ(title->mapToScene(QPointF(0, 0)).y(), titleTop);
        } else {
            ASSERT_GT(end, 0);
            EXPECT_LT(title->mapToScene(QPointF(0, 0)).y(), titleTop);
        }
        flick->setProperty("contentY", 0);
    }
    root->setProperty("scale", 1.0);
    root->setHeight(700);
    window.resize(390, 700);
    test::drainEvents();
    // As a screen reader meets them in the app: through the window's tree,
    // with the app's elements for its controls.
    installAccessibleButtons();
    const std::vector<QAccessibleInterface*> elements = test::accessibleElements(window);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* row = named(("attachment-choice-" + std::to_string(i)).c_str());
        ASSERT_NE(row, nullptr);
        const auto found = std::find_if(elements.begin(), elements.end(),
                                        [&](QAccessibleInterface* e) { return e->object() == row; });
        ASSERT_NE(found, elements.end()) << "the source is in the tree";
        QAccessibleInterface* element = *found;
        EXPECT_EQ(element->role(), QAccessible::Button);
        QAccessibleActionInterface* actions = element->actionInterface();
        ASSERT_NE(actions, nullptr);
        actions->doAction(QAccessibleActionInterface::pressAction());
        test::drainEvents();
        const QVariantList picked = root->property("picked").toList();
        ASSERT_EQ(picked.size(), i + 1);
        EXPECT_EQ(picked.back().toInt(), i);
    }
}

// "ОТМЕНА" is at least 44 high and grows with its label, its row with it,
// and is never wider than the panel: at the largest text size its glyphs
// are drawn whole, as the same text laid out alone in the label's box on
// the panel's colour shows them.
TEST_F(Render, TheChoosersCancelGrowsWithItsLabel) {
    const char* qml = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
Rectangle {
    width: 390; height: 700; color: "#2a6f97"
    property real scale: 1
    property bool alone: false
    ChatAttachmentChooserPanel { visible: !parent.alone; night: false; textScale: parent.scale }
    // The same text alone, where the chooser's label lies.
    Rectangle {
        objectName: "cancel-alone"
        visible: parent.alone
        anchors.fill: parent
        color: "#ffffff"
        Label {
            objectName: "cancel-alone-text"
            textFormat: Text.PlainText
            text: "ОТМЕНА"
            font.pixelSize: 15 * parent.parent.scale
            font.weight: Font.DemiBold
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            color: "#005E78"
        }
    }
})";
    QQuickItem* root = load(qml, {});
    ASSERT_NE(root, nullptr);
    const QColor ink = QColor::fromRgb(0x005E78);
    for (const double scale : {1.0, 2.0, 5.0}) {
        SCOPED_TRACE(scale);
        root->setProperty("scale", scale);
        root->setProperty("alone", false);
        // A frame lays out what the new size changed before it is measured.
        static_cast<void>(window.grabWindow());
        test::drainEvents();
        QQuickItem* cancel = named("attachment-chooser-cancel");
        QQuickItem* panel = named("attachment-chooser-panel");
        ASSERT_NE(cancel, nullptr);
        ASSERT_NE(panel, nullptr);
        QQuickItem* label = test::drawnLabel(cancel);
        ASSERT_NE(label, nullptr);
        EXPECT_GE(cancel->height(), 44);
        EXPECT_GE(cancel->height(), label->implicitHeight());
        EXPECT_NEAR(cancel->parentItem()->height(), cancel->height() + 12, 0.5) << "its row is 6 above and below it";
        EXPECT_LE(cancel->width(), panel->width() - 40);
        const QPointF at = label->mapToScene(QPointF(0, 0));
        const QImage chooser = window.grabWindow().convertToFormat(QImage::Format_RGB32);

        root->setProperty("alone", true);
        QQuickItem* alone = named("cancel-alone-text");
        ASSERT_NE(alone, nullptr);
        // In the label's box, its words laid out as the label lays them.
        alone->setPosition(at);
        // (Half a pixel wider, so that rounding breaks no line the label
        // keeps whole.)
        alone->setSize(label->size() + QSizeF(0.5, 0));
        static_cast<void>(window.grabWindow());
        test::drainEvents();
        const QImage reference = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const QRect area = QRectF(at, QSizeF(alone->width(), alone->height())).toAlignedRect().adjusted(-2, -2, 2, 2);
        const QRect whole = test::inkBox(reference, area, ink, 60);
        ASSERT_FALSE(whole.isEmpty()) << "the text alone draws nothing";
        // The glyphs drawn on the panel fill the same box as those drawn
        // alone, with as many of their cores.
        const QRect drawn = test::inkBox(chooser, area, ink, 60);
        EXPECT_LE(std::abs(drawn.left() - whole.left()), 1);
        EXPECT_LE(std::abs(drawn.top() - whole.top()), 1);
        EXPECT_LE(std::abs(drawn.right() - whole.right()), 1);
        EXPECT_LE(std::abs(drawn.bottom() - whole.bottom()), 1) << "cut at the bottom";
        const auto cores = [&](const QImage& image) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (image.rect().contains(x, y) && !test::inkBox(image, QRect(x, y, 1, 1), ink, 60).isEmpty()) ++count;
                }
            }
            return count;
        };
        const int wholeCores = cores(reference);
        EXPECT_GT(wholeCores, 0);
        EXPECT_GE(cores(chooser), wholeCores * 97 / 100) << "glyphs are missing on the panel";
    }
}

TEST_F(Render, AttachButton) {
    const char* qml = R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    width: 390; height: 700; color: "#ffffff"
    property int opens: 0
    ChatAttachmentButton { x: 100; y: 100; night: true; onOpen: opens += 1 }
})";
    QQuickItem* root = load(qml, {});
    ASSERT_NE(root, nullptr);
    QQuickItem* button = named("conversation-attach");
    ASSERT_NE(button, nullptr);
    EXPECT_DOUBLE_EQ(button->width(), 56);
    expectDrawn("attach-button");
    click("conversation-attach");
    EXPECT_EQ(root->property("opens").toInt(), 1);
}

// The button's orbits are ellipses of 22 × 9.2, not capsules: the grab of
// the glyph is compared with three ellipses and with three capsules of that
// size, each drawn here over the button's fill; away from the core and the
// plus it matches the ellipses far better.
TEST_F(Render, TheAttachGlyphsOrbitsAreEllipses) {
    const char* qml = R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    width: 390; height: 700; color: "#ffffff"
    ChatAttachmentButton { x: 100; y: 100; night: false }
})";
    ASSERT_NE(load(qml, {}), nullptr);
    QQuickItem* glyph = named("conversation-attach-glyph");
    ASSERT_NE(glyph, nullptr);
    test::drainEvents();
    const QImage grab = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    const QPointF centre = glyph->mapToScene(QPointF(glyph->width() / 2, glyph->height() / 2));
    const QColor fill = QColor::fromRgb(0xE3EBF2);
    const QColor tint = QColor::fromRgb(0x005E78);
    // The orbits drawn over the fill, as ellipses or as capsules.
    const auto drawn = [&](bool capsules) {
        QImage image = grab.copy();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(centre - QPointF(16, 16), QSizeF(32, 32)), fill);
        painter.setPen(QPen(tint, 1.45));
        painter.setBrush(Qt::NoBrush);
        for (const double angle : {0.0, 60.0, 120.0}) {
            painter.save();
            painter.translate(centre);
            painter.rotate(angle);
            const QRectF orbit(-11, -4.6, 22, 9.2);
            if (capsules) {
                painter.drawRoundedRect(orbit, 4.6, 4.6);
            } else {
                painter.drawEllipse(orbit);
            }
            painter.restore();
        }
        return image;
    };
    // How far the grab is from a drawing, over the orbits' square, leaving
    // out the core and the plus at the top right.
    const auto distance = [&](const QImage& other) {
        long sum = 0;
        for (int y = int(centre.y()) - 14; y <= int(centre.y()) + 14; ++y) {
            for (int x = int(centre.x()) - 14; x <= int(centre.x()) + 14; ++x) {
                const double dx = x + 0.5 - centre.x();
                const double dy = y + 0.5 - centre.y();
                if (dx * dx + dy * dy < 16) continue;
                if (dx > 5 && dy < -5) continue;
                sum += std::abs(qGray(grab.pixel(x, y)) - qGray(other.pixel(x, y)));
            }
        }
        return sum;
    };
    const long toEllipses = distance(drawn(false));
    const long toCapsules = distance(drawn(true));
    EXPECT_LT(toEllipses * 3, toCapsules) << "ellipses " << toEllipses << ", capsules " << toCapsules;
    expectDrawn("attach-glyph");
}

TEST(ChooserRules, PanelFrameAndRequests) {
    EXPECT_EQ(ChatAttachmentChooser::panelSize(30, 10, 52), QSizeF(1, 1));
    EXPECT_EQ(ChatAttachmentChooser::panelSize(2000, 2000, 52), QSizeF(420, 378));
    EXPECT_EQ(ChatAttachmentChooser::panelSize(390, 300, 52), QSizeF(350, 284));
    const auto a = ChatAttachmentRequest::make(QStringLiteral("bob"), ChatAttachmentChoice::photo);
    const auto b = ChatAttachmentRequest::make(QStringLiteral("bob"), ChatAttachmentChoice::photo);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);
}

class CardRender : public Render {
protected:
    CardRender() {
        auto path = std::make_unique<test::FakePath>();
        network = std::make_unique<ChatAttachmentNetwork>(std::move(path));
        root = std::make_unique<ChatPreviewRoot>(std::filesystem::path(folder.path().toStdString()) / "qel" / "QELFilePreviews");
    }
    // The view goes before the cards it draws.
    void TearDown() override {
        delete loaded.data();
        test::drainEvents();
        cards.clear();
    }
    ChatAttachmentCard* card(const StoredMessage& record) {
        ChatAttachmentCardServices services{clock, decoder, root.get()};
        cards.push_back(std::make_unique<ChatAttachmentCard>(box, record, QStringLiteral("alice"), network.get(), services));
        cards.back()->setOnline(true);
        return cards.back().get();
    }
    // A photo received and downloaded, 640 by 480.
    ChatAttachmentCard* pictureCard(std::uint8_t id = 2) {
        const auto record = fileRecord(id, RecordDirection::incoming, MessageStatus::received);
        box->infos[record.id] = fileInfo("Фото.jpg", 40'000, "image", true);
        box->bytes[record.id] = toBytes(test::encoded(test::gradient(640, 480), "jpeg"));
        return card(record);
    }
    // The first of an album of two downloaded pictures, one across and
    // one upright.
    ChatAttachmentCard* albumCard(const std::string& firstName = "Первое.jpg", const char* firstFormat = "jpeg") {
        const auto first = fileRecord(2, RecordDirection::incoming, MessageStatus::received);
        const auto second = fileRecord(3, RecordDirection::incoming, MessageStatus::received);
        box->infos[first.id] = fileInfo(firstName, 40'000, "image", true);
        box->infos[second.id] = fileInfo("Второе.jpg", 40'000, "image", true);
        box->bytes[first.id] = toBytes(test::encoded(test::gradient(640, 480), firstFormat));
        box->bytes[second.id] = toBytes(test::encoded(test::gradient(480, 640), "jpeg"));
        ChatAttachmentCard* shown = card(first);
        shown->setAlbum({first, second});
        return shown;
    }
    QQuickItem* show(ChatAttachmentCard* shown, bool night = false) {
        const char* qml = R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    id: page
    required property ChatAttachmentCard card
    required property bool night
    width: 390; height: 700; color: night ? "#0B1421" : "#f3f6f9"
    ChatAttachmentCardView { x: 20; y: 20; card: page.card; night: page.night }
})";
        return load(qml, {{QStringLiteral("card"), QVariant::fromValue(shown)}, {QStringLiteral("night"), night}});
    }

    QTemporaryDir folder;
    std::shared_ptr<test::FakeAttachmentMailbox> box = std::make_shared<test::FakeAttachmentMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::InlineDecoder> decoder = std::make_shared<test::InlineDecoder>();
    std::unique_ptr<ChatAttachmentNetwork> network;
    std::unique_ptr<ChatPreviewRoot> root;
    std::vector<std::unique_ptr<ChatAttachmentCard>> cards;
};

TEST_F(CardRender, DownloadFace) {
    const auto record = fileRecord(1, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("договор.pdf", 1'572'864, "file", false);
    auto shown = card(record);
    ASSERT_NE(show(shown), nullptr);
    EXPECT_EQ(textOf("attachment-card-name"), QStringLiteral("договор.pdf"));
    EXPECT_EQ(textOf("attachment-card-size"), QStringLiteral("1,5 МБ"));
    EXPECT_TRUE(shows("attachment-card-download"));
    EXPECT_EQ(textOf("attachment-card-download"), QStringLiteral("Скачать"));
    EXPECT_FALSE(shows("attachment-card-ready"));
    expectDrawn("card-download");
    click("attachment-card-download");
    EXPECT_EQ(box->downloads.size(), 1u);
}

TEST_F(CardRender, ReadyPictureFaceAndViewer) {
    auto shown = pictureCard();
    ASSERT_NE(show(shown), nullptr);
    EXPECT_TRUE(shows("attachment-card-thumb"));
    EXPECT_EQ(textOf("attachment-card-open"), QStringLiteral("Открыть"));
    EXPECT_EQ(textOf("attachment-card-save"), QStringLiteral("Сохранить в…"));
    EXPECT_FALSE(shows("attachment-card-download"));
    expectDrawn("card-picture");

    click("attachment-card-open");
    test::drainEvents();
    ASSERT_NE(shown->viewer(), nullptr);
    EXPECT_EQ(textOf("attachment-viewer-close"), QStringLiteral("Закрыть"));
    EXPECT_EQ(textOf("attachment-viewer-actions"), QStringLiteral("Действия"));
    EXPECT_EQ(textOf("attachment-viewer-title"), QStringLiteral("Фото.jpg"));
    expectDrawn("viewer-picture");
    // While the viewer is open only it is read: the card under it is not.
    QQuickItem* page = loaded.data();
    EXPECT_EQ(test::reachableUnder(window, page), 0);
    EXPECT_TRUE(test::reachable(window, named("attachment-viewer-close")));
    click("attachment-viewer-close");
    test::drainEvents();
    EXPECT_EQ(shown->viewer(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return test::reachableUnder(window, page) > 0; })) << "the card is read again";
}

// Two fingers spread over the shown picture zoom it in, through the pinch
// bridge behind the picture, although the picture's own drag and tap
// handlers sit above it.
TEST_F(CardRender, ViewerZoomsWithTwoFingers) {
    auto shown = pictureCard();
    ASSERT_NE(show(shown), nullptr);
    click("attachment-card-open");
    test::drainEvents();
    ASSERT_NE(shown->viewer(), nullptr);
    QQuickItem* picture = named("attachment-viewer-picture");
    ASSERT_NE(picture, nullptr);
    const QPoint c = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2)).toPoint();
    QPointingDevice* device = QTest::createTouchDevice();
    QTest::touchEvent(&window, device).press(0, c - QPoint(30, 0)).press(1, c + QPoint(30, 0));
    for (int spread = 40; spread <= 90; spread += 10) {
        QTest::touchEvent(&window, device).move(0, c - QPoint(spread, 0)).move(1, c + QPoint(spread, 0));
        test::drainEvents();
    }
    QTest::touchEvent(&window, device).release(0, c - QPoint(90, 0)).release(1, c + QPoint(90, 0));
    test::drainEvents();
    // The pinch starts at the first spread (40 apart) and ends 90 apart.
    EXPECT_NEAR(shown->viewer()->scale(), 90.0 / 40.0, 0.01);
    click("attachment-viewer-close");
    test::drainEvents();
}

// The shown picture is one accessible element whose two actions turn the
// album, as the swipes do.
TEST_F(CardRender, ViewerTurnsByItsAccessibilityActions) {
    auto shown = albumCard();
    ASSERT_NE(show(shown), nullptr);
    click("attachment-card-open");
    test::drainEvents();
    ASSERT_NE(shown->viewer(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-counter") == QStringLiteral("1 из 2"); }));

    QQuickItem* picture = named("attachment-viewer-picture");
    ASSERT_NE(picture, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(picture);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Graphic);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Изображение"));
    EXPECT_EQ(element->childCount(), 0) << "the picture's parts are not read out";
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{QStringLiteral("Следующее фото"), QStringLiteral("Предыдущее фото")}));
    expectDrawn("viewer-album-first");

    actions->doAction(QStringLiteral("Следующее фото"));
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-title") == QStringLiteral("Второе.jpg"); }));
    EXPECT_EQ(textOf("attachment-viewer-counter"), QStringLiteral("2 из 2"));
    expectDrawn("viewer-album-second");
    // Past the end nothing happens; back again to the first.
    actions->doAction(QStringLiteral("Следующее фото"));
    test::drainEvents();
    EXPECT_EQ(textOf("attachment-viewer-title"), QStringLiteral("Второе.jpg"));
    actions->doAction(QStringLiteral("Предыдущее фото"));
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-title") == QStringLiteral("Первое.jpg"); }));
    EXPECT_EQ(textOf("attachment-viewer-counter"), QStringLiteral("1 из 2"));
    click("attachment-viewer-close");
    test::drainEvents();
}

// The viewer in a portrait window on a desktop screen (one that reports no
// natural orientation of its own) stands upright: its bar at the top with
// "Закрыть" left of "Действия", the title under it and the picture in its
// own proportions. A horizontal drag and the arrow keys turn the album.
TEST_F(CardRender, ViewerStandsUprightAndTurnsByDragAndKeys) {
    auto shown = albumCard("Первое.png", "png");
    ASSERT_NE(show(shown), nullptr);
    click("attachment-card-open");
    test::drainEvents();
    ASSERT_NE(shown->viewer(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-counter") == QStringLiteral("1 из 2"); }));
    test::drainEvents();
    expectDrawn("viewer-upright");

    const auto rectOf = [&](const char* name) {
        QQuickItem* item = named(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    const QRectF close = rectOf("attachment-viewer-close");
    const QRectF actions = rectOf("attachment-viewer-actions");
    const QRectF title = rectOf("attachment-viewer-title");
    const QRectF picture = rectOf("attachment-viewer-picture");
    // Upright: the buttons lie along the top edge, read left to right.
    EXPECT_GT(close.width(), close.height()) << "\"Закрыть\" is drawn turned";
    EXPECT_LT(close.top(), 60);
    EXPECT_LT(close.left(), 60);
    EXPECT_NEAR(actions.top(), close.top(), 2);
    EXPECT_GT(actions.left(), close.right());
    EXPECT_GT(title.top(), close.top());
    EXPECT_GT(title.width(), title.height());
    // The picture area fills the portrait window below the bar: taller than wide.
    EXPECT_GT(picture.height(), picture.width());
    EXPECT_NEAR(picture.width(), 390, 1);

    // A drag from right to left across the picture brings the second one.
    window.requestActivate();
    const QPoint centre = picture.center().toPoint();
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(120, 0));
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(&window, centre + QPoint(120 - step * 20, 0), 16);
        test::drainEvents();
    }
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, centre - QPoint(120, 0), 16);
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-counter") == QStringLiteral("2 из 2"); }))
        << "the drag did not turn the album";
    EXPECT_EQ(textOf("attachment-viewer-title"), QStringLiteral("Второе.jpg"));

    // The left arrow goes back, the right one forward again.
    QTest::keyClick(&window, Qt::Key_Left);
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-counter") == QStringLiteral("1 из 2"); }))
        << "the left arrow did not turn the album";
    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-counter") == QStringLiteral("2 из 2"); }))
        << "the right arrow did not turn the album";
    click("attachment-viewer-close");
    test::drainEvents();
}

// The title is set in the subheadline style (15) and the counter in the
// caption style (12), both following the user's text size as drawn.
TEST_F(CardRender, ViewerTitleAndCounterUseTheirTextStylesAtTheUsersSize) {
    auto shown = albumCard();
    ASSERT_NE(show(shown), nullptr);
    test::HandTextSize size(&window);
    click("attachment-card-open");
    test::drainEvents();
    ASSERT_NE(shown->viewer(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return textOf("attachment-viewer-counter") == QStringLiteral("1 из 2"); }));

    struct Case {
        const char* name;
        int pixels;
    };
    const Case cases[] = {{"attachment-viewer-title", 15}, {"attachment-viewer-counter", 12}};
    const auto ink = [&](const char* name) {
        test::drainEvents();
        const QImage grab = window.grabWindow();
        QQuickItem* item = named(name);
        EXPECT_NE(item, nullptr) << name;
        if (item == nullptr) return QRect();
        return test::inkBox(grab, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect(),
                            item->property("color").value<QColor>());
    };
    std::vector<QRect> regular;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(named(c.name)->property("font").value<QFont>().pixelSize(), c.pixels);
        regular.push_back(ink(c.name));
        ASSERT_FALSE(regular.back().isEmpty());
    }
    size.say(2.0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(named(cases[i].name)->property("font").value<QFont>().pixelSize(), 2 * cases[i].pixels);
        const QRect large = ink(cases[i].name);
        EXPECT_NEAR(double(large.height()) / regular[i].height(), 2.0, 0.3);
    }
    click("attachment-viewer-close");
    test::drainEvents();
}

// The viewer's actions menu keeps the stock menu's width while its entries
// fit it, grows with its widest entry at a larger text size, no wider than
// the window, and past that wraps its entries' words: at each size both
// entries are whole and inside the window.
TEST_F(CardRender, TheViewerMenuGrowsWithItsEntriesWithinTheWindow) {
    auto shown = pictureCard();
    ASSERT_NE(show(shown), nullptr);
    test::HandTextSize size(&window);
    click("attachment-card-open");
    ASSERT_NE(shown->viewer(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shows("attachment-viewer-actions"); }));
    click("attachment-viewer-actions");
    QObject* menu = findUnder(window.contentItem(), QStringLiteral("attachment-viewer-menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    const struct {
        double scale;
        // The menu's width: the stock one's, or more, up to the window's.
        bool stockWidth;
    } cases[] = {{1.0, true}, {2.0, false}, {3.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        size.say(c.scale);
        test::drainEvents();
        (void)window.grabWindow();
        const double width = menu->property("width").toDouble();
        if (c.stockWidth) EXPECT_EQ(width, 200);
        else EXPECT_GT(width, 200);
        EXPECT_LE(width, window.width());
        for (const char* name : {"attachment-viewer-save", "attachment-viewer-draw"}) {
            SCOPED_TRACE(name);
            QQuickItem* entry = named(name);
            ASSERT_NE(entry, nullptr);
            ASSERT_TRUE(entry->isVisible());
            QQuickItem* label = test::drawnLabel(entry);
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->property("truncated").toBool()) << "elided";
            EXPECT_LE(label->property("contentWidth").toDouble(), label->width() + 1) << "wider than its place";
            const QRectF drawn = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
            EXPECT_TRUE(QRectF(0, 0, window.width(), window.height()).contains(drawn)) << "past the window";
        }
        expectDrawn(("viewer-menu-at-" + std::to_string(int(c.scale))).c_str());
    }
    size.say(1.0);
    QMetaObject::invokeMethod(menu, "close");
    click("attachment-viewer-close");
    test::drainEvents();
}

// The card's name is in the body style and its size and error lines in the
// caption style: at twice the user's text size their glyphs are drawn twice
// as large.
TEST_F(CardRender, TheCardsTextsFollowTheUsersTextSize) {
    const auto record = fileRecord(1, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("договор.pdf", 1'572'864, "file", false);
    auto shown = card(record);
    ASSERT_NE(show(shown), nullptr);
    test::HandTextSize size(&window);
    test::drainEvents();

    // The glyphs of the text's first line (a longer text may wrap at the
    // larger size).
    const auto firstLine = [&](const char* name) {
        test::drainEvents();
        QQuickItem* item = named(name);
        EXPECT_NE(item, nullptr) << name;
        if (item == nullptr) return QRect();
        const QImage grab = window.grabWindow();
        const QColor ink = item->property("color").value<QColor>();
        const QRect all = test::inkBox(
            grab, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect(), ink);
        if (all.isEmpty()) return all;
        int bottom = all.top();
        while (bottom < all.bottom() &&
               !test::inkBox(grab, QRect(all.left(), bottom + 1, all.width(), 1), ink).isEmpty())
            ++bottom;
        return test::inkBox(grab, QRect(all.left(), all.top(), all.width(), bottom - all.top() + 1), ink);
    };
    const auto expectTwice = [&](const char* name) {
        SCOPED_TRACE(name);
        size.say(1.0);
        const QRect regular = firstLine(name);
        size.say(2.0);
        const QRect large = firstLine(name);
        ASSERT_FALSE(regular.isEmpty());
        ASSERT_FALSE(large.isEmpty());
        // Within the rounding of a small text's glyphs to whole pixels.
        EXPECT_NEAR(large.height(), 2.0 * regular.height(), 3.0);
    };
    expectTwice("attachment-card-name");
    expectTwice("attachment-card-size");

    size.say(1.0);
    box->failState = true;
    shown->readAgain();
    test::drainEvents();
    ASSERT_TRUE(shows("attachment-card-error"));
    expectTwice("attachment-card-error");
}

// The curtain: a drag of the unzoomed picture moves the page only past
// 10; the page pulled aside casts a shadow on what lies behind it while its
// edge is plain (with reduced motion), and none while the lattice cuts it.
TEST_F(CardRender, TheCurtainStartsAtTenAndCastsAShadowWhenPlain) {
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        auto shown = pictureCard(reduced ? 2 : 3);
        shown->setReducedMotion(reduced);
        ASSERT_NE(show(shown), nullptr);
        click("attachment-card-open");
        test::drainEvents();
        ASSERT_NE(shown->viewer(), nullptr);
        QQuickItem* page = named("attachment-viewer-picture");
        ASSERT_NE(page, nullptr);
        window.requestActivate();
        test::drainEvents();
        const double rest = page->mapToScene(QPointF(0, 0)).x();
        const QPoint start = page->mapToScene(QPointF(page->width() / 2, page->height() / 2)).toPoint();
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, start);
        for (int dx = 2; dx <= 8; dx += 2) {
            QTest::mouseMove(&window, start + QPoint(dx, 0), 16);
            test::drainEvents();
        }
        EXPECT_EQ(page->mapToScene(QPointF(0, 0)).x(), rest) << "the page moved before 10";
        for (int dx = 12; dx <= 60; dx += 4) {
            QTest::mouseMove(&window, start + QPoint(dx, 0), 16);
            test::drainEvents();
        }
        const double edge = page->mapToScene(QPointF(0, 0)).x();
        EXPECT_GT(edge, rest + 40) << "the page did not follow the drag";
        const QImage image = window.grabWindow();
        const int y = start.y();
        const int near = qGray(image.pixel(int(edge) - 2, y));
        const int far = qGray(image.pixel(int(edge) - 30, y));
        if (reduced) {
            EXPECT_LT(near, far - 8) << "no shadow beside the plain page";
        } else {
            EXPECT_NEAR(near, far, 2) << "a shadow beside the lattice edge";
        }
        expectDrawn(reduced ? "curtain-plain-shadow" : "curtain-lattice");
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, start + QPoint(60, 0), 300);
        test::drainEvents();
        if (shown->viewer() != nullptr) click("attachment-viewer-close");
        test::drainEvents();
        delete loaded.data();
        test::drainEvents();
    }
}

// The viewer's "Закрыть" and "Действия" read at 4.5:1 or more against the
// viewer's page in both looks, measured from the drawn pixels, and so do
// its texts.
TEST_F(CardRender, ViewerButtonsAreLegibleInBothLooks) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        auto shown = pictureCard(night ? 5 : 4);
        delete loaded.data();
        test::drainEvents();
        ASSERT_NE(show(shown, night), nullptr);
        click("attachment-card-open");
        test::drainEvents();
        ASSERT_NE(shown->viewer(), nullptr);
        expectDrawn(night ? "viewer-dark" : "viewer-light");
        const std::vector<testing::ButtonReading> readings = testing::readButtons(window, window.grabWindow());
        for (const char* name : {"attachment-viewer-close", "attachment-viewer-actions"}) {
            const auto found = std::find_if(readings.begin(), readings.end(),
                                            [&](const testing::ButtonReading& r) { return r.name == name; });
            ASSERT_NE(found, readings.end()) << name << " was not read";
            EXPECT_GE(found->ratio, 4.5) << name << ": " << found->ink.name().toStdString() << " on "
                                         << found->ground.name().toStdString();
        }
        // Every text of the viewer, the notice over the picture that
        // captures are not kept out included, read from its glyphs.
        const std::vector<testing::TextReading> texts = testing::readTexts(window, window.grabWindow());
        for (const char* name : {"capture-unavailable-text", "attachment-viewer-title"}) {
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [&](const testing::TextReading& r) { return r.name == name; }))
                << name << " was not read";
        }
        for (const testing::TextReading& r : texts) {
            EXPECT_GE(r.glyph, 4.5) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        click("attachment-viewer-close");
        test::drainEvents();
    }
}

// A voice note whose file the voice-note check refuses leaves its bubble
// for the file face, with the check's words under the name.
TEST_F(CardRender, ARefusedVoiceNoteShowsTheFileFaceWithTheCheckText) {
    auto audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()});
    const auto record = fileRecord(4, RecordDirection::incoming, MessageStatus::received);
    ClassicAttachmentInfo info = fileInfo("Голосовое.wav", 2048, "voice", true);
    info.seconds = 2;
    box->infos[record.id] = info;
    box->bytes[record.id] = bytesOf("это не запись");
    auto shown = card(record);
    shown->setNotePlayer(&player);
    ASSERT_NE(show(shown), nullptr);
    EXPECT_TRUE(shows("attachment-card-voice"));
    EXPECT_FALSE(shows("attachment-card-voice-problem"));
    expectDrawn("card-voice");

    shown->listen(0);
    test::drainEvents();
    EXPECT_FALSE(shows("attachment-card-voice")) << "the voice face stays";
    ASSERT_TRUE(shows("attachment-card-voice-problem"));
    EXPECT_EQ(textOf("attachment-card-voice-problem"), QStringLiteral("Файл не является поддерживаемым PCM WAV"));
    EXPECT_EQ(textOf("attachment-card-name"), QStringLiteral("Голосовое.wav"));
    EXPECT_TRUE(textOf("attachment-card-error").isEmpty());
    expectDrawn("card-voice-refused");
}

TEST_F(CardRender, FailedSendAndErrorFaces) {
    const auto failed = fileRecord(3, RecordDirection::outgoing, MessageStatus::failed);
    box->infos[failed.id] = fileInfo("отчёт.txt", 2048, "file", true);
    auto shown = card(failed);
    ASSERT_NE(show(shown), nullptr);
    EXPECT_EQ(textOf("attachment-card-resend"), QStringLiteral("Повторить отправку"));
    EXPECT_TRUE(shows("attachment-card-resend"));
    expectDrawn("card-failed");
    click("attachment-card-resend");
    EXPECT_EQ(box->retries.size(), 1u);

    box->failState = true;
    shown->readAgain();
    test::drainEvents();
    EXPECT_EQ(textOf("attachment-card-error"), QStringLiteral("Не удалось прочитать сведения о вложении."));
}

// A failed action shows the error's own text when it has one, whichever
// part of the app it comes from, and the card's general text otherwise.
TEST_F(CardRender, AFailedActionShowsTheErrorsOwnText) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* shown;
    };
    const Case cases[] = {
        {"the account is locked", std::make_exception_ptr(ClassicAccountError(ClassicAccountError::Code::locked)),
         "QEL заблокирован."},
        {"the file is gone from the server",
         std::make_exception_ptr(ClassicAttachmentError(ClassicAttachmentError::Code::unavailable)),
         "Файл больше недоступен на сервере."},
        {"the contact is not known",
         std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::unknownContact)),
         "Проверенный контакт не найден."},
        {"an error without a text", std::make_exception_ptr(std::runtime_error("disk")),
         "Не удалось выполнить действие с вложением."},
    };
    std::uint8_t n = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = fileRecord(n++, RecordDirection::incoming, MessageStatus::received);
        box->infos[record.id] = fileInfo("договор.pdf", 1'572'864, "file", false);
        box->downloadFailure = c.error;
        auto shown = card(record);
        ASSERT_NE(show(shown), nullptr);
        click("attachment-card-download");
        ASSERT_TRUE(test::waitUntil([&] { return shows("attachment-card-error"); }));
        EXPECT_EQ(textOf("attachment-card-error"), QString::fromUtf8(c.shown));
        expectDrawn("card-action-failed");
        delete loaded.data();
        test::drainEvents();
    }
}

// "Повторить отправку" belongs to the status group: not before the state
// of a failed send is read, nor beside "Повторить" after a failed read.
TEST_F(CardRender, TheResendButtonWaitsForTheState) {
    struct Case {
        const char* name;
        bool known;
        bool readFails;
        bool resend;
        bool readAgain;
    };
    const Case cases[] = {
        {"state known", true, false, true, false},
        {"state not read", false, false, false, false},
        {"the read failed", true, true, false, true},
    };
    std::uint8_t n = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failed = fileRecord(n++, RecordDirection::outgoing, MessageStatus::failed);
        box->infos[failed.id] = fileInfo("отчёт.txt", 2048, "file", true);
        box->holdState = !c.known;
        box->failState = c.readFails;
        auto shown = card(failed);
        ASSERT_NE(show(shown), nullptr);
        expectDrawn("card-resend-state");
        EXPECT_EQ(shows("attachment-card-resend"), c.resend);
        EXPECT_EQ(shows("attachment-card-read-again"), c.readAgain);
        delete loaded.data();
        test::drainEvents();
        box->holdState = false;
        box->release();
        test::drainEvents();
    }
}

// The thumbnail is a button: the keyboard reaches it and a key opens the
// viewer; an assistive technology finds it in the window's tree and its
// press opens the viewer.
TEST_F(CardRender, TheThumbnailIsAButton) {
    auto shown = pictureCard();
    ASSERT_NE(show(shown), nullptr);
    ASSERT_TRUE(shows("attachment-card-thumb"));
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));

    QTest::keyClick(&window, Qt::Key_Tab);
    test::drainEvents();
    EXPECT_TRUE(named("attachment-card-thumb")->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Space);
    test::drainEvents();
    ASSERT_NE(shown->viewer(), nullptr);
    click("attachment-viewer-close");
    ASSERT_EQ(shown->viewer(), nullptr);

    const auto walk = [&](QAccessibleInterface* element, auto&& self) -> QAccessibleInterface* {
        if (element == nullptr) return nullptr;
        if (element->text(QAccessible::Name) == QStringLiteral("Открыть изображение")) return element;
        for (int i = 0; i < element->childCount(); ++i) {
            if (QAccessibleInterface* found = self(element->child(i), self)) return found;
        }
        return nullptr;
    };
    QAccessibleInterface* button = walk(QAccessible::queryAccessibleInterface(&window), walk);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_TRUE(button->state().focusable);
    QAccessibleActionInterface* actions = button->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_NE(shown->viewer(), nullptr);
    expectDrawn("viewer-by-press");
}

// A picture not yet downloaded while the conversation is offline: its
// thumbnail is drawn but cannot open, so its element says it is disabled,
// offers no focus and no press, and neither a press nor the card's own
// thumbnail action opens the viewer. Online again, it is a button again.
TEST_F(CardRender, TheDisabledThumbnailSaysSoAndOpensNothing) {
    const auto record = fileRecord(3, RecordDirection::incoming, MessageStatus::received);
    ClassicAttachmentInfo info = fileInfo("Фото.jpg", 40'000, "image", false);
    info.thumbnail = toBytes(test::encoded(test::gradient(64, 48), "jpeg"));
    box->infos[record.id] = info;
    auto shown = card(record);
    shown->setOnline(false);
    ASSERT_NE(show(shown), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shows("attachment-card-thumb"); }));
    QQuickItem* thumb = named("attachment-card-thumb");
    ASSERT_FALSE(thumb->isEnabled());

    const auto element = [&]() -> QAccessibleInterface* {
        for (QAccessibleInterface* e : test::shownElements(window)) {
            if (e->object() == thumb) return e;
        }
        return nullptr;
    };
    QAccessibleInterface* button = element();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_TRUE(button->state().disabled);
    EXPECT_FALSE(button->state().focusable);
    QAccessibleActionInterface* actions = button->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_EQ(shown->viewer(), nullptr) << "the element's press opened it";
    EXPECT_FALSE(shown->busy());
    shown->openThumb();
    test::drainEvents();
    EXPECT_EQ(shown->viewer(), nullptr) << "the card opened it";
    EXPECT_FALSE(shown->busy());

    shown->setOnline(true);
    test::drainEvents();
    ASSERT_TRUE(thumb->isEnabled());
    button = element();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->state().disabled);
    EXPECT_TRUE(button->state().focusable);
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// The voice face draws the note's bubble in place of the name, with no
// size and no "Открыть"; a note not downloaded has no "Скачать" either.
TEST_F(CardRender, TheVoiceFaceDrawsTheBubbleWithoutNameSizeOrOpen) {
    auto audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()});
    struct Case {
        const char* name;
        bool ready;
        bool save;
    };
    const Case cases[] = {{"downloaded", true, true}, {"not downloaded", false, false}};
    std::uint8_t n = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = fileRecord(n++, RecordDirection::incoming, MessageStatus::received);
        ClassicAttachmentInfo info = fileInfo("Голосовое.wav", 96044, "voice", c.ready);
        info.seconds = 3;
        box->infos[record.id] = info;
        auto shown = card(record);
        shown->setNotePlayer(&player);
        ASSERT_NE(show(shown), nullptr);
        test::drainEvents();
        EXPECT_TRUE(shows("attachment-card-voice"));
        EXPECT_FALSE(shows("attachment-card-name"));
        EXPECT_FALSE(shows("attachment-card-size"));
        EXPECT_FALSE(shows("attachment-card-open"));
        EXPECT_FALSE(shows("attachment-card-download"));
        EXPECT_EQ(shows("attachment-card-save"), c.save);
        expectDrawn(c.ready ? "card-voice-ready" : "card-voice-remote");
        delete loaded.data();
        test::drainEvents();
    }
}

// A card in a scrolling list counts as visible while its frame meets the
// list's visible band: scrolled out of it above or below, it does not.
TEST_F(CardRender, TheCardMeasuresItselfInTheVisibleBand) {
    const auto record = fileRecord(5, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("отчёт.txt", 2048, "file", true);
    auto shown = card(record);
    const char* qml = R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    id: page
    required property ChatAttachmentCard card
    width: 390; height: 700; color: "#f3f6f9"
    Flickable {
        id: list
        objectName: "band-list"
        anchors.fill: parent
        contentHeight: 3000
        ChatAttachmentCardView { x: 20; y: 1000; card: page.card; night: false; viewport: list; band: list.height }
    }
})";
    ASSERT_NE(load(qml, {{QStringLiteral("card"), QVariant::fromValue(shown)}}), nullptr);
    QQuickItem* list = named("band-list");
    ASSERT_NE(list, nullptr);
    QQuickItem* view = named("attachment-card");
    ASSERT_NE(view, nullptr);
    test::drainEvents();
    EXPECT_FALSE(shown->visible()) << "below the band";
    struct Step {
        const char* name;
        qreal contentY;
        bool visible;
    };
    const qreal h = view->height();
    const Step steps[] = {
        {"its top at the band's bottom", 1000 - 700, false},
        {"its top just inside the bottom", 1000 - 700 + 1, true},
        {"in the middle", 700, true},
        {"its bottom just inside the top", 1000 + h - 1, true},
        {"its bottom at the band's top", 1000 + h, false},
        {"far above", 2300, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        list->setProperty("contentY", step.contentY);
        test::drainEvents();
        EXPECT_EQ(shown->visible(), step.visible);
    }
}

}  // namespace
}  // namespace qel
