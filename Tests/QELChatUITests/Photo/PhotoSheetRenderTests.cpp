// The photo sheet drawn offscreen over a real desk and draft, with the
// draft's pixel work run when the test lets it and a send that waits at a
// gate: the send button's text before and after an edit is rendered, what
// "Отмена" does for an untouched and an edited photo, the question's two
// answers from the preview and from the editor, the sending state and a
// failed send, an empty draft, the question cleared when the sheet goes,
// and the colours of both schemes.

#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoDesk.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"
#include "QELChatUI/Photo/ChatPhotoSheet.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include "../Drawing/DrawingFixtures.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "PhotoHeldWork.h"

#include <QFile>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

ChatPickedPhoto pickedPhoto(int width = 40, int height = 30) {
    QImage pixels;
    if (width > 0) {
        pixels = QImage(width, height, QImage::Format_RGBX8888);
        pixels.fill(QColor(200, 120, 40));
    }
    return ChatPickedPhoto{ChatAttachmentDraft{u("Фото.jpg"), QByteArray("plain jpeg"), u("image"), std::nullopt},
                           pixels};
}

}  // namespace

// The conversation's side of the send step: the sheet calls sendPhoto with
// its draft, which hands it to the desk with an action that waits at the
// gate and then queues or fails.
class PhotoSendProbe : public QObject {
    Q_OBJECT

public:
    explicit PhotoSendProbe(ChatPhotoDesk& desk) : desk_(desk) {}

    Q_INVOKABLE void sendPhoto(qel::ChatPhotoDraft* draft) {
        ++calls;
        desk_.send(draft, [this](ChatAttachmentDraft item) -> asio::awaitable<void> {
            ++started;
            auto waiting = gate.pass();
            co_await std::move(waiting);
            if (refuse) throw ChatMediaError(ChatMediaError::Code::invalidImage);
            sent.push_back(std::move(item));
        });
    }

    Gate gate;
    bool refuse = false;
    int calls = 0;
    int started = 0;
    std::vector<ChatAttachmentDraft> sent;

private:
    ChatPhotoDesk& desk_;
};

namespace {

class PhotoSheetRender : public ::testing::Test {
protected:
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDesk desk{work};
    PhotoSendProbe probe{desk};
    std::unique_ptr<QQuickView> window;

    ChatPhotoDraft& draft() { return *desk.draftObject(); }

    void load(bool dark = false, ChatPickedPhoto picked = pickedPhoto(),
              const QUrl& source = QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Photo/ChatPhotoSheet.qml"))) {
        desk.start(picked, u("bob"));
        window = std::make_unique<QQuickView>();
        QQmlEngine* engine = window->engine();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlEngine::setObjectOwnership(&probe, QQmlEngine::CppOwnership);
        QJSValue send = engine->evaluate(QStringLiteral("(function (probe) { return function (draft) { "
                                                        "probe.sendPhoto(draft) } })"))
                            .call({engine->newQObject(&probe)});
        ASSERT_TRUE(send.isCallable());
        window->setInitialProperties({{QStringLiteral("draft"), QVariant::fromValue(desk.draftObject())},
                                      {QStringLiteral("desk"), QVariant::fromValue(&desk)},
                                      {QStringLiteral("peer"), u("bob")},
                                      {QStringLiteral("send"), QVariant::fromValue(send)},
                                      {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(dark))}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 820);
        window->setSource(source);
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        layOut();
    }
    void TearDown() override {
        probe.gate.open();
        test::drainEvents();
        window.reset();
    }
    // Lets the scene settle; items a loader let go of are deleted, so only
    // the ones shown are found by name.
    void layOut() {
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)window->grabWindow();
        test::drainEvents();
    }
    void tap(const char* name) {
        click(*window, u(name));
        layOut();
    }
    QString text(const char* name) { return textOf(*window, u(name)); }
    bool showing(const char* name) { return shows(*window, u(name)); }
    // Shown and taking input: the item and every parent enabled.
    bool usable(const char* name) {
        QQuickItem* item = itemNamed(*window, u(name));
        return item != nullptr && item->isVisible() && item->isEnabled();
    }
    bool questionShown() {
        QObject* dialog = findNamed(*window, u("photo-question"));
        return dialog != nullptr && dialog->property("visible").toBool();
    }
    QSize picture() {
        QObject* item = findNamed(*window, u("photo-picture"));
        return item ? QSize(item->property("pictureWidth").toInt(), item->property("pictureHeight").toInt()) : QSize();
    }
    // Opens the editor (its preparation run), turns the photo once and
    // finishes, the rendering run: the preview shows the result.
    void editAndFinish() {
        tap("photo-edit");
        work->drain();
        layOut();
        ASSERT_TRUE(draft().editing());
        ASSERT_TRUE(showing("photo-editor"));
        tap("photo-rotate");
        tap("photo-editor-done");
        work->drain();
        layOut();
        ASSERT_FALSE(draft().editing());
        ASSERT_TRUE(draft().rendered());
    }
    QRectF sceneRect(const char* name) {
        QQuickItem* item = itemNamed(*window, u(name));
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // A grab's colour a few points inside the left end of an item, clear of
    // its centred text and its rounded corners.
    QColor fillOf(const char* name) {
        const QRectF rect = sceneRect(name);
        return colourAt(*window, QPoint(int(rect.left() + 20), int(rect.center().y())));
    }
};

TEST_F(PhotoSheetRender, AnUntouchedPhotoIsSentAsItIsOrLetGoWithoutAQuestion) {
    load();
    EXPECT_EQ(text("photo-send"), u("Отправить как есть"));
    EXPECT_EQ(text("photo-edit"), u("Изменить фото"));
    EXPECT_EQ(text("photo-cancel"), u("Отмена"));
    EXPECT_TRUE(showing("photo-picture"));
    EXPECT_EQ(picture(), QSize(40, 30)) << "the photo as picked";
    EXPECT_FALSE(showing("photo-problem"));
    EXPECT_FALSE(showing("photo-busy"));
    EXPECT_FALSE(questionShown());
    expectDrawn(*window, "photo-sheet-preview");

    QPointer<ChatPhotoDraft> held(desk.draftObject());
    tap("photo-cancel");
    EXPECT_FALSE(questionShown());
    EXPECT_EQ(desk.draftObject(), nullptr) << "the desk let go of the draft";
    EXPECT_TRUE(held.isNull() || held->closed());
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(PhotoSheetRender, FinishingAnEditTurnsTheSendButtonAndAsksBeforeDropping) {
    load();
    ASSERT_NO_FATAL_FAILURE(editAndFinish());
    EXPECT_EQ(text("photo-send"), u("Отправить"));
    EXPECT_EQ(picture(), QSize(30, 40)) << "the rendered, turned photo";
    expectDrawn(*window, "photo-sheet-rendered");

    // The question's "Отмена" leaves everything as it was.
    tap("photo-cancel");
    ASSERT_TRUE(questionShown());
    QObject* question = findNamed(*window, u("photo-question"));
    EXPECT_EQ(question->property("title").toString(), u("Удалить изменения?"));
    EXPECT_EQ(text("photo-question-delete"), u("Удалить"));
    EXPECT_EQ(text("photo-question-keep"), u("Отмена"));
    // While the question is open only it is read: the editor is not.
    EXPECT_EQ(test::reachableUnder(*window, window->rootObject()), 0);
    EXPECT_TRUE(test::reachable(*window, itemNamed(*window, u("photo-question-keep"))));
    tap("photo-question-keep");
    EXPECT_FALSE(questionShown());
    EXPECT_GT(test::reachableUnder(*window, window->rootObject()), 0) << "the editor is read again";
    ASSERT_NE(desk.draftObject(), nullptr);
    EXPECT_FALSE(draft().asking());
    EXPECT_TRUE(draft().rendered());
    EXPECT_EQ(text("photo-send"), u("Отправить"));
    EXPECT_EQ(picture(), QSize(30, 40));

    // Its "Удалить" closes the draft and lets it go.
    tap("photo-cancel");
    ASSERT_TRUE(questionShown());
    QPointer<ChatPhotoDraft> held(desk.draftObject());
    tap("photo-question-delete");
    EXPECT_EQ(desk.draftObject(), nullptr);
    EXPECT_TRUE(held.isNull() || held->closed());
    EXPECT_FALSE(questionShown());
}

TEST_F(PhotoSheetRender, DiscardingInTheEditorReturnsToThePreviewAndKeepsTheEarlierResult) {
    load();
    ASSERT_NO_FATAL_FAILURE(editAndFinish());
    const ChatPhotoResult* result = draft().result();

    tap("photo-edit");
    work->drain();
    layOut();
    ASSERT_TRUE(showing("photo-editor"));
    tap("photo-mirror");
    ASSERT_TRUE(draft().history().current.turn.mirrored);
    tap("photo-editor-cancel");
    ASSERT_TRUE(questionShown()) << "the editor's changes are asked about";

    // Keeping them stays in the editor.
    tap("photo-question-keep");
    EXPECT_TRUE(draft().editing());
    EXPECT_TRUE(showing("photo-editor"));
    EXPECT_TRUE(draft().history().current.turn.mirrored);

    tap("photo-editor-cancel");
    ASSERT_TRUE(questionShown());
    tap("photo-question-delete");
    EXPECT_FALSE(questionShown());
    ASSERT_NE(desk.draftObject(), nullptr) << "the sheet stays";
    EXPECT_FALSE(draft().editing());
    EXPECT_FALSE(draft().asking());
    EXPECT_TRUE(showing("photo-preview"));
    EXPECT_FALSE(showing("photo-editor"));
    EXPECT_FALSE(draft().history().current.turn.mirrored) << "back to the state at entry";
    EXPECT_EQ(draft().history().current.turn.quarters, 1);
    EXPECT_EQ(draft().result(), result) << "the earlier rendering stays";
    EXPECT_EQ(text("photo-send"), u("Отправить"));
}

TEST_F(PhotoSheetRender, WhileSendingEverythingWaitsAndAFailureIsShownAboveTheButtons) {
    load();
    probe.gate.closed = true;
    probe.refuse = true;
    tap("photo-send");
    ASSERT_TRUE(test::waitUntil([&] { return probe.started == 1; }));
    layOut();
    EXPECT_TRUE(draft().sending());
    EXPECT_TRUE(showing("photo-busy"));
    for (const char* name : {"photo-cancel", "photo-send", "photo-edit"}) EXPECT_FALSE(usable(name)) << name;

    // A second press while sending (the button is off; the desk refuses
    // anyway) starts nothing.
    probe.sendPhoto(desk.draftObject());
    test::drainEvents();
    EXPECT_EQ(probe.started, 1);

    probe.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return !draft().sending(); }));
    layOut();
    EXPECT_FALSE(showing("photo-busy"));
    for (const char* name : {"photo-cancel", "photo-send", "photo-edit"}) EXPECT_TRUE(usable(name)) << name;
    ASSERT_TRUE(showing("photo-problem"));
    EXPECT_EQ(text("photo-problem"), u("Не удалось открыть изображение."));
    EXPECT_LE(sceneRect("photo-picture").bottom(), sceneRect("photo-problem").top());
    EXPECT_LE(sceneRect("photo-problem").bottom(), sceneRect("photo-send").top());

    // Sending again queues the photo as picked; the desk lets go.
    probe.refuse = false;
    tap("photo-send");
    ASSERT_TRUE(test::waitUntil([&] { return desk.draftObject() == nullptr; }));
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0].name, u("Фото.jpg"));
    EXPECT_EQ(probe.sent[0].bytes, QByteArray("plain jpeg"));
    EXPECT_EQ(probe.sent[0].kind, u("image"));
}

TEST_F(PhotoSheetRender, AnEditedPhotoIsSentAsRendered) {
    load();
    ASSERT_NO_FATAL_FAILURE(editAndFinish());
    const QByteArray rendered = draft().result()->item.bytes;
    tap("photo-send");
    ASSERT_TRUE(test::waitUntil([&] { return desk.draftObject() == nullptr; }));
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0].bytes, rendered);
    EXPECT_NE(probe.sent[0].bytes, QByteArray("plain jpeg"));
}

TEST_F(PhotoSheetRender, ADraftWithoutAnyPictureShowsAnEmptyPhotoArea) {
    load(false, pickedPhoto(0, 0));
    EXPECT_EQ(picture(), QSize(0, 0));
    EXPECT_TRUE(showing("photo-picture"));
    EXPECT_GT(sceneRect("photo-picture").height(), 100) << "the row keeps its place";
    EXPECT_TRUE(usable("photo-send"));
    EXPECT_TRUE(usable("photo-edit"));
    tap("photo-cancel");
    EXPECT_EQ(desk.draftObject(), nullptr);
}

TEST_F(PhotoSheetRender, TheQuestionIsAnsweredWhenTheSheetGoes) {
    load();
    ASSERT_NO_FATAL_FAILURE(editAndFinish());
    tap("photo-cancel");
    ASSERT_TRUE(draft().asking());
    window.reset();
    test::drainEvents();
    ASSERT_NE(desk.draftObject(), nullptr);
    EXPECT_FALSE(draft().asking()) << "shown again, the sheet must not ask at once";
}

TEST_F(PhotoSheetRender, TheSendButtonKeepsItsAmberInBothSchemesAndTheRestFollows) {
    struct Scheme {
        bool dark;
        QColor page;
        QColor edit;
    };
    const Scheme schemes[] = {{false, QColor(0xF8, 0xFA, 0xFC), QColor(0xE3, 0xEB, 0xF2)},
                              {true, QColor(0x0B, 0x14, 0x21), QColor(0x22, 0x33, 0x4A)}};
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.dark ? "dark" : "light");
        if (window) {
            window.reset();
            desk.drop();
        }
        load(scheme.dark);
        expectDrawn(*window, scheme.dark ? "photo-sheet-dark" : "photo-sheet-light");
        EXPECT_EQ(fillOf("photo-send"), QColor(255, 180, 84));
        EXPECT_EQ(findNamed(*window, u("photo-send"))->property("contentItem").value<QObject*>()->property("color").value<QColor>(),
                  QColor(34, 21, 3));
        EXPECT_EQ(fillOf("photo-edit"), scheme.edit);
        const QRectF cancel = sceneRect("photo-cancel");
        EXPECT_EQ(colourAt(*window, QPoint(int(cancel.right() + 40), int(cancel.center().y()))), scheme.page);
    }
}

TEST_F(PhotoSheetRender, NothingUnderTheSheetTakesAClick) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("Over.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(import QtQuick
import QEL.ChatUI
Item {
    id: root
    required property ChatPhotoDraft draft
    required property ChatPhotoDesk desk
    property var send
    property string peer
    property classicPalette colors
    property int under: 0
    MouseArea { anchors.fill: parent; onClicked: root.under += 1 }
    ChatPhotoSheet { anchors.fill: parent; draft: root.draft; desk: root.desk; colors: root.colors }
}
)");
    file.close();
    load(false, pickedPhoto(), QUrl::fromLocalFile(file.fileName()));
    const QRectF cancel = sceneRect("photo-cancel");
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(cancel.right() + 40), int(cancel.center().y())));
    layOut();
    EXPECT_EQ(window->rootObject()->property("under").toInt(), 0);
    ASSERT_NE(desk.draftObject(), nullptr);
}

TEST(PhotoSheetRules, ThePreviewShowsTheRenderingElseTheWorkingCopyElseThePhotoAsPicked) {
    auto work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDraft draft(pickedPhoto(), work);
    ASSERT_TRUE(draft.pixels());
    EXPECT_EQ(ChatPhotoSheetRules::shown(draft), *draft.pixels());

    draft.edit();
    work->drain();
    ASSERT_FALSE(draft.pixels()) << "preparation releases the picked pixels";
    ASSERT_NE(draft.source(), nullptr);
    EXPECT_EQ(ChatPhotoSheetRules::shown(draft), draft.source()->image());

    draft.rotate();
    draft.finish();
    work->drain();
    ASSERT_NE(draft.result(), nullptr);
    EXPECT_EQ(ChatPhotoSheetRules::shown(draft).size(), QSize(30, 40));
    EXPECT_EQ(ChatPhotoSheetRules::shown(draft), draft.result()->image);

    draft.close();
    EXPECT_TRUE(ChatPhotoSheetRules::shown(draft).isNull());
}

TEST(PhotoSheetRules, ThePictureFitsCentredInItsFrame) {
    struct Case {
        QSizeF picture;
        double width, height;
        QRectF expected;
    };
    const Case cases[] = {
        {{40, 30}, 400, 600, {0, 150, 400, 300}},
        {{30, 40}, 400, 600, {0, 33.333333333333336, 400, 533.3333333333334}},
        {{10, 100}, 400, 600, {170, 0, 60, 600}},
        {{40, 30}, 4, 3, {0, 0, 4, 3}},
        {{0, 0}, 400, 600, {}},
        {{40, 30}, 0, 600, {}},
    };
    for (const Case& c : cases) {
        const QRectF got = ChatPhotoPreviewPicture::fitted(c.picture, c.width, c.height);
        EXPECT_DOUBLE_EQ(got.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(got.y(), c.expected.y());
        EXPECT_DOUBLE_EQ(got.width(), c.expected.width());
        EXPECT_DOUBLE_EQ(got.height(), c.expected.height());
    }
}

}  // namespace
}  // namespace qel::testing

#include "PhotoSheetRenderTests.moc"
