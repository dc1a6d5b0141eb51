// The photo sheet's and the editor's texts as drawn at the user's text
// size: the preview, the editor's bars and tool rows and the label panel
// shown inside a root that names the size, measured in the grab at the
// default size and at twice it: every text in a named style (body,
// footnote, caption) is drawn twice as large.

#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "../Root/RootRender.h"
#include "InkBox.h"
#include "PhotoHeldWork.h"
#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

class HandDesktop final : public ClassicDesktopTextScale {
public:
    void watch(std::function<void(double)> changed) override { said = std::move(changed); }
    std::function<void(double)> said;
};

ChatPickedPhoto smallPhoto() {
    QImage pixels(40, 30, QImage::Format_RGBX8888);
    pixels.fill(QColor(200, 120, 40));
    return ChatPickedPhoto{ChatAttachmentDraft{u("Фото.jpg"), QByteArray("jpeg"), u("image"), std::nullopt},
                           pixels};
}

ChatPhotoLabel label(int id) {
    ChatPhotoLabel made;
    made.id = id;
    made.text = QStringLiteral("a");
    made.center = QPointF(20, 15);
    return made;
}

// One photo view over its own draft inside a root that names the text
// size for its window.
struct Sized {
    Sized() {
        auto desktop = std::make_unique<HandDesktop>();
        hand = desktop.get();
        size = std::make_unique<ClassicTextSize>(nullptr, std::move(desktop));
    }

    // `body` binds to `root.draft`.
    void show(const char* body) {
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const QByteArray source = QByteArray(R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    id: root
    required property ClassicTextSize size
    required property ChatPhotoDraft draft
    color: "white"
    ClassicTextScale.source: root.size
)") + body + "\n}\n";
        QQmlComponent component(window->engine());
        component.setData(source, QUrl(QStringLiteral("qrc:/tests/photo-text-size.qml")));
        QObject* root = component.createWithInitialProperties({{QStringLiteral("size"), QVariant::fromValue(size.get())},
                                                               {QStringLiteral("draft"), QVariant::fromValue(&draft)}});
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window->setContent(QUrl(), &component, root);
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(900, 1400);
        window->show();
        layOut();
    }
    void layOut() {
        test::drainEvents();
        (void)window->grabWindow();
        test::drainEvents();
    }
    // The glyphs of the text item named `name`, or of the content item of
    // the control named so.
    QRect glyphs(const char* name, bool content) {
        QQuickItem* item = itemNamed(*window, u(name));
        if (item != nullptr && content) item = item->property("contentItem").value<QQuickItem*>();
        EXPECT_NE(item, nullptr) << name;
        if (item == nullptr || !item->isVisible()) return {};
        const QImage grab = window->grabWindow();
        const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        return test::inkBox(grab, area, item->property("color").value<QColor>());
    }

    HandDesktop* hand = nullptr;
    std::unique_ptr<ClassicTextSize> size;
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDraft draft{smallPhoto(), work};
    std::unique_ptr<QQuickView> window;
};

TEST(PhotoTextSize, TheNamedTextStylesAreDrawnAtTheUsersTextSize) {
    struct Text {
        const char* name;
        bool content;  // the control's content item, not the item itself
    };
    struct Case {
        const char* what;
        const char* body;
        int section;  // the editor's open section; −1 for the preview
        std::function<void(ChatPhotoDraft&)> setUp;
        std::vector<Text> texts;
    };
    const Case cases[] = {
        {"the preview",
         R"(ChatPhotoPreview { anchors.fill: parent; draft: root.draft })", -1,
         [](ChatPhotoDraft& d) { d.sendFailed(u("Не отправлено")); },
         {{"photo-cancel", true}, {"photo-send", true}, {"photo-edit", true}, {"photo-problem", false}}},
        {"the editor's bars and crop tools",
         R"(ChatPhotoEditor { anchors.fill: parent; draft: root.draft })", 0,
         [](ChatPhotoDraft&) {},
         {{"photo-editor-done", true}, {"photo-section-title-0", false}, {"photo-rotate", true}}},
        {"the colour sliders",
         R"(ChatPhotoEditor { anchors.fill: parent; draft: root.draft })", 1,
         [](ChatPhotoDraft& d) {
             d.slide(ChatPhotoLevel::brightness, -25);
         },
         {{"photo-level-title-0", false}, {"photo-level-value-0", false}}},
        {"the label limit",
         R"(ChatPhotoEditor { anchors.fill: parent; draft: root.draft })", 2,
         [](ChatPhotoDraft& d) {
             d.step([](ChatPhotoState& state) {
                 for (int id = 1; id <= 30; ++id) state.put(label(id));
             });
         },
         {{"photo-label-limit", false}}},
        {"the full drawing",
         R"(ChatPhotoEditor { anchors.fill: parent; draft: root.draft })", 3,
         [](ChatPhotoDraft& d) {
             d.step([](ChatPhotoState& state) {
                 auto& strokes = state.strokes.edit();
                 for (int i = 0; i < 700; ++i) strokes.push_back({ChatPhotoInk::graphite, 0, false, {QPointF(1, 1)}});
             });
         },
         {{"photo-ink-full", false}}},
        {"the label panel",
         R"(ChatPhotoEditor { anchors.fill: parent; draft: root.draft })", 2,
         [](ChatPhotoDraft& d) {
             d.newLabel();
             d.typed(u("Надпись"));
         },
         {{"photo-label-done", true}, {"photo-label-text", false}, {"photo-label-size-0", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sized s;
        if (c.section >= 0) {
            s.draft.edit();
            s.work->drain();
            ASSERT_TRUE(s.draft.prepared());
            s.draft.setSection(c.section);
        }
        c.setUp(s.draft);
        s.show(c.body);
        if (::testing::Test::HasFatalFailure()) return;

        std::vector<QRect> regular;
        for (const Text& t : c.texts) regular.push_back(s.glyphs(t.name, t.content));
        s.hand->said(2.0);
        s.layOut();
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            SCOPED_TRACE(c.texts[i].name);
            const QRect large = s.glyphs(c.texts[i].name, c.texts[i].content);
            ASSERT_FALSE(regular[i].isEmpty());
            ASSERT_FALSE(large.isEmpty());
            // The width of a line scales exactly; the height of small glyphs
            // less so (their faint descenders are not counted).
            EXPECT_NEAR(double(large.width()) / regular[i].width(), 2.0, 0.3);
            EXPECT_GT(double(large.height()) / regular[i].height(), 1.6);
        }
    }
}

}  // namespace
}  // namespace qel::testing
