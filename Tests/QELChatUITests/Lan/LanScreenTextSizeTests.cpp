// The LAN screen drawn offscreen at the user's default text size and at
// twice it: every text in a named text style (the headlines, the
// fingerprints, the card, the notes, the chat's lines, an entry's text,
// its caption and its file buttons, the status line and the footer) is
// drawn with glyphs twice as large, still inside the screen's width, while
// the QR code keeps its fixed size.
#include "LanDeskFixture.h"

#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"
#include "TextSizeRender.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

using namespace lantest;

QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name)) return found;
    }
    return nullptr;
}

class LanScreenTextSize : public LanDeskTest {
public:
    void open() {
        make();
        hand = std::make_unique<test::HandTextSize>(&window);
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(desk.get())}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 900);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Lan/ClassicLanScreen.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        settle();
    }
    ~LanScreenTextSize() override {
        window.setSource({});
        settle();
    }
    QQuickItem* item(const std::string& name, QQuickItem* under = nullptr) {
        return findIn(under ? under : window.contentItem(), QString::fromStdString(name));
    }
    bool shows(QQuickItem* found) {
        if (found == nullptr) return false;
        for (QQuickItem* at = found; at != nullptr; at = at->parentItem()) {
            if (!at->isVisible()) return false;
        }
        return true;
    }
    // The screen scrolled so that the item stands near the window's top.
    void scrollTo(QQuickItem* target) {
        QQuickItem* flick = target->parentItem();
        while (flick != nullptr && !flick->inherits("QQuickFlickable")) flick = flick->parentItem();
        ASSERT_NE(flick, nullptr);
        flick->setProperty("contentY", 0);
        static_cast<void>(window.grabWindow());
        settle();
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        const double top = target->mapToItem(content, QPointF(0, 0)).y();
        const double most = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", std::clamp(top - 40, 0.0, most));
        settle();
    }

    struct Drawn {
        double cover = 0;   // the pixels its glyphs cover
        QRectF box;         // the text item (a button's face)
        bool fits = false;  // laid out whole inside the window
    };
    // The text, or a button's label, as drawn at the user's size `scale`.
    Drawn drawnAt(const std::string& key, QQuickItem* text, double scale) {
        hand->say(scale);
        settle();
        scrollTo(text);
        const QImage grab = window.grabWindow();
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0' && scale > 1) {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            grab.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("lan-large-" + key + ".png")));
        }
        QQuickItem* label = text->inherits("QQuickAbstractButton") ? text->property("contentItem").value<QQuickItem*>()
                                                                    : text;
        const QColor ink = label->property("color").value<QColor>();
        Drawn out;
        out.box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        // Drawn whole in the window.
        EXPECT_TRUE(QRectF(grab.rect()).contains(out.box)) << out.box.top() << " " << out.box.bottom();
        out.cover = test::inkIn(grab, out.box.toAlignedRect(), ink);
        // Laid out whole in its own box, and that box in the window.
        const bool whole = label->inherits("QQuickText")
                               ? label->property("contentWidth").toDouble() <= label->width() + 0.5
                               : label->implicitWidth() <= label->width() + 0.5;
        out.fits = whole && out.box.left() >= -0.5 && out.box.right() <= grab.width() + 0.5;
        return out;
    }
    void measure(const std::string& key, QQuickItem* text) {
        ASSERT_TRUE(shows(text)) << key;
        const Drawn regular = drawnAt(key, text, 1.0);
        const Drawn large = drawnAt(key, text, 2.0);
        measured[key] = {regular, large};
        hand->say(1.0);
        settle();
    }
    void measure(const std::string& name) { measure(name, item(name)); }

    QQuickView window;
    std::unique_ptr<test::HandTextSize> hand;
    std::map<std::string, std::pair<Drawn, Drawn>> measured;
};

TEST_F(LanScreenTextSize, TheStyledTextsFollowTheUsersTextSize) {
    // A sent text and a received file that is still in the store.
    prefillTextAndFile(*place, other);
    place->wifi = "192.168.1.7";
    place->stored = true;
    open();
    ASSERT_TRUE(desk->accepting());

    // The own section with the card unfolded, the form's note, a status
    // line and the footer.
    QQuickItem* cardButton = item("lan-card-button");
    ASSERT_NE(cardButton, nullptr);
    QMetaObject::invokeMethod(cardButton, "clicked");
    settle();
    ASSERT_TRUE(shows(item("lan-qr")));
    desk->setStatus(QStringLiteral("Связь прервалась. Проверьте отметки доставки в истории."));
    settle();
    for (const char* name : {"lan-own-title", "lan-own-fingerprint", "lan-card-text", "lan-card-hint",
                             "lan-own-address", "lan-listening", "lan-accept-note", "lan-form-hint", "lan-status",
                             "lan-footer"})
        measure(name);
    // The QR code keeps its fixed size.
    hand->say(2.0);
    settle();
    EXPECT_EQ(item("lan-qr")->width(), 220);
    EXPECT_EQ(item("lan-qr")->height(), 220);
    hand->say(1.0);
    desk->setStatus({});
    settle();

    // The comparison: its headline and the peer's fingerprint.
    dial();
    ASSERT_EQ(desk->stage(), ClassicLanDesk::Stage::verify);
    measure("lan-peer-title");
    measure("lan-peer-fingerprint");

    // The chat: its title, the peer's line, the sent text's caption and the
    // received file's two buttons.
    desk->confirm();
    other.run(other.link->confirm());
    settle();
    ASSERT_EQ(desk->stage(), ClassicLanDesk::Stage::secure);
    measure("lan-chat-title");
    measure("lan-peer");
    QQuickItem* sent = item("lan-entry-0");
    QQuickItem* received = item("lan-entry-1");
    ASSERT_TRUE(sent && received);
    measure("lan-entry-text", item("lan-entry-text", sent));
    measure("lan-entry-caption", item("lan-entry-caption", sent));
    measure("lan-entry-open", item("lan-entry-open", received));
    measure("lan-entry-save", item("lan-entry-save", received));

    const char* const styled[] = {
        "lan-own-title",        // headline
        "lan-own-fingerprint",  // footnote size, monospaced
        "lan-card-text",        // caption 2 size, monospaced
        "lan-card-hint",        // footnote
        "lan-own-address",      // footnote
        "lan-listening",        // footnote
        "lan-accept-note",      // footnote
        "lan-form-hint",        // footnote
        "lan-status",           // footnote
        "lan-footer",           // footnote
        "lan-peer-title",       // headline
        "lan-peer-fingerprint", // footnote size, monospaced
        "lan-chat-title",       // headline
        "lan-peer",             // footnote
        "lan-entry-text",       // body
        "lan-entry-caption",    // caption
        "lan-entry-open",       // footnote
        "lan-entry-save",       // footnote
    };
    for (const char* name : styled) {
        SCOPED_TRACE(name);
        const auto found = measured.find(name);
        ASSERT_NE(found, measured.end());
        const auto& [regular, large] = found->second;
        ASSERT_GT(regular.cover, 0);
        EXPECT_NEAR(std::sqrt(large.cover / regular.cover), 2.0, 0.2) << regular.cover << " then " << large.cover;
        // At twice the size it still fits: it wraps rather than running out.
        EXPECT_TRUE(regular.fits);
        EXPECT_TRUE(large.fits);
    }

    // At twice the size the chat's title wraps beside its button rather
    // than running under it.
    hand->say(2.0);
    settle();
    QQuickItem* title = item("lan-chat-title");
    QQuickItem* disconnect = item("lan-disconnect");
    ASSERT_TRUE(shows(title) && shows(disconnect));
    const QRectF titleBox = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
    const QRectF buttonBox = disconnect->mapRectToScene(QRectF(0, 0, disconnect->width(), disconnect->height()));
    EXPECT_LE(titleBox.right(), buttonBox.left() + 0.5);
    EXPECT_LE(buttonBox.right(), window.width() + 0.5);
    EXPECT_FALSE(title->property("truncated").toBool());
    hand->say(1.0);
    settle();
}

}  // namespace
}  // namespace qel
