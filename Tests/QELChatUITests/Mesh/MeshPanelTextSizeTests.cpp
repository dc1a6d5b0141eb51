// The nearby panel drawn offscreen at the user's default text size and at
// twice it: the texts in named text styles (the hint, the headlines, the
// comparison's title and code, a contact's identifier, a message's state
// and the composer's warning) are drawn with glyphs twice as large, and at
// twice the size they still fit the panel's width.
#include "MeshDeskFixture.h"

#include "QtWait.h"
#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"
#include "TextSizeRender.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {
namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name)) return found;
    }
    return nullptr;
}

class MeshPanelTextSize : public MeshDeskWorld {
protected:
    void SetUp() override {
        MeshDeskWorld::SetUp();
        desk_->attach({"Аня", "scope-anna"});
        window_ = std::make_unique<QQuickView>();
        window_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window_->setInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(desk_.get())}});
        window_->setResizeMode(QQuickView::SizeRootObjectToView);
        window_->resize(420, 900);
        window_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Mesh/ClassicMeshPanel.qml")));
        ASSERT_EQ(window_->status(), QQuickView::Ready)
            << (window_->errors().isEmpty() ? std::string() : window_->errors().first().toString().toStdString());
        hand_ = std::make_unique<test::HandTextSize>(window_.get());
        window_->show();
        test::drainEvents();
        panel_ = window_->rootObject()->findChild<ClassicMeshPanelModel*>(QStringLiteral("mesh-panel-model"));
        ASSERT_NE(panel_, nullptr);
    }
    void TearDown() override {
        window_.reset();
        hand_.reset();
        test::drainEvents();
        MeshDeskWorld::TearDown();
    }

    void run(double seconds) {
        loop_.runFor(seconds);
        test::drainEvents();
    }
    QQuickItem* item(const std::string& name) {
        return findIn(window_->contentItem(), QString::fromStdString(name));
    }
    void click(const std::string& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name;
        scrollTo(found);
        const QPoint at = found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint();
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, at);
        test::drainEvents();
    }
    // The panel scrolled so that the item stands near the window's top.
    void scrollTo(QQuickItem* item) {
        auto* flick = window_->rootObject()->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        flick->setProperty("contentY", 0);
        static_cast<void>(window_->grabWindow());
        test::drainEvents();
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        const double top = item->mapToItem(content, QPointF(0, 0)).y();
        const double most = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", std::clamp(top - 40, 0.0, most));
        test::drainEvents();
    }

    struct Drawn {
        double cover = 0;   // the pixels its glyphs cover
        QRectF box;         // the text item
        bool fits = false;  // laid out whole inside the window
    };
    // The text as drawn at the user's size `scale`.
    Drawn drawnAt(const std::string& name, double scale) {
        hand_->say(scale);
        test::drainEvents();
        QQuickItem* text = item(name);
        EXPECT_NE(text, nullptr) << name;
        if (text == nullptr) return {};
        scrollTo(text);
        const QImage grab = window_->grabWindow();
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0' && scale > 1) {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            grab.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("mesh-large-" + name + ".png")));
        }
        const QColor ink = text->property("color").value<QColor>();
        Drawn out;
        out.box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        // Drawn whole in the window.
        EXPECT_TRUE(QRectF(grab.rect()).contains(out.box)) << out.box.top() << " " << out.box.bottom();
        out.cover = test::inkIn(grab, out.box.toAlignedRect(), ink);
        // Laid out whole in its own box, and that box in the window.
        const bool whole = text->property("contentWidth").toDouble() <= text->width() + 0.5;
        out.fits = whole && out.box.left() >= -0.5 && out.box.right() <= grab.width() + 0.5;
        return out;
    }
    void measure(const std::string& name) {
        ASSERT_NE(item(name), nullptr) << name;
        ASSERT_TRUE(item(name)->isVisible()) << name;
        const Drawn regular = drawnAt(name, 1.0);
        const Drawn large = drawnAt(name, 2.0);
        measured_[name] = {regular, large};
        hand_->say(1.0);
        test::drainEvents();
    }

    std::unique_ptr<QQuickView> window_;
    std::unique_ptr<test::HandTextSize> hand_;
    ClassicMeshPanelModel* panel_ = nullptr;
    std::map<std::string, std::pair<Drawn, Drawn>> measured_;
};

TEST_F(MeshPanelTextSize, TheStyledTextsFollowTheUsersTextSize) {
    // Off: the hint under the switch.
    measure("mesh-hint");

    // On, beside a neighbour: the two section headlines.
    desk_->setEnabled(true);
    ASSERT_TRUE(desk_->enabled()) << desk_->error().toStdString();
    MeshNode& b = other("Борис");
    run(20);
    measure("mesh-pairing-title");
    measure("mesh-contacts-title");

    // This phone invites: the code's headline.
    click("mesh-invite");
    ASSERT_TRUE(desk_->hasInvitation());
    measure("mesh-invitation");

    // The comparison: its title and the code.
    run(2);
    ASSERT_FALSE(b.invitations().empty());
    b.accept(b.invitations().front());
    run(5);
    ASSERT_TRUE(desk_->hasSas());
    measure("mesh-sas-title");
    measure("mesh-sas");
    const std::string sas = desk_->sas().toStdString();
    panel_->setEnteredCode(desk_->sas());
    test::drainEvents();
    click("mesh-confirm");
    b.confirm(sas);
    run(5);

    // The contact's identifier under its name.
    ASSERT_EQ(mine().peers().size(), 1u);
    const std::string row = "mesh-contact-" + mine().peers()[0].id;
    measure("mesh-contact-id");

    // The conversation: the contact's name, a message's state and the
    // composer's warning.
    click(row);
    ASSERT_TRUE(panel_->conversationOpen());
    b.send(b.peers()[0].id, "привет от Бориса");
    run(10);
    ASSERT_NE(item("mesh-message-state"), nullptr);
    measure("mesh-peer-name");
    measure("mesh-message-state");
    panel_->setDraft(QString(1001, QLatin1Char('a')));
    test::drainEvents();
    measure("mesh-too-long");

    const char* const styled[] = {
        "mesh-hint",           // footnote
        "mesh-pairing-title",  // headline
        "mesh-contacts-title", // headline
        "mesh-invitation",     // headline
        "mesh-sas-title",      // subheadline
        "mesh-sas",            // title 2, monospaced
        "mesh-contact-id",     // caption
        "mesh-peer-name",      // headline
        "mesh-message-state",  // caption
        "mesh-too-long",       // footnote
    };
    for (const char* name : styled) {
        SCOPED_TRACE(name);
        const auto found = measured_.find(name);
        ASSERT_NE(found, measured_.end());
        const auto& [regular, large] = found->second;
        ASSERT_GT(regular.cover, 0);
        EXPECT_NEAR(std::sqrt(large.cover / regular.cover), 2.0, 0.2) << regular.cover << " then " << large.cover;
        // At twice the size it still fits: it wraps rather than running out.
        EXPECT_TRUE(regular.fits);
        EXPECT_TRUE(large.fits);
    }
}

}  // namespace
}  // namespace qel::testing
