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
#include "QELChatUI/Photo/ChatPhotoPicker.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"
#include "QELChatUI/Photo/ChatPhotoSheet.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include "../Drawing/DrawingFixtures.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "FingerSwipe.h"
#include "PhotoHeldWork.h"
#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Transition/ConversationTransition.h"

#include <QFile>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qel::testing {
namespace {

// Decodes the literal as UTF-8, which the Cyrillic labels need.
QString u(const char* text) { return QString::fromUtf8(text); }

// The attachment's bytes are a marker text rather than a real JPEG, so a test can tell the photo
// sent as picked from one that was rendered. A width of 0 leaves the pixels a null image, for the
// draft without a picture.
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
    // Keeps a reference, so the desk has to outlive the probe.
    explicit PhotoSendProbe(ChatPhotoDesk& desk) : desk_(desk) {}

    // Q_INVOKABLE lets the script function made in load call it by name.
    Q_INVOKABLE void sendPhoto(qel::ChatPhotoDraft* draft) {
        // Counts every request, while started counts those the desk went on to run. The difference
        // shows whether a second send was refused.
        ++calls;
        desk_.send(draft, [this](ChatAttachmentDraft item) -> asio::awaitable<void> {
            ++started;
            auto waiting = gate.pass();
            co_await std::move(waiting);
            // Read after the gate lets go, so a test may set it while the send waits. The item is
            // stored after this point, so a refused send leaves sent as it was.
            if (refuse) throw ChatMediaError(ChatMediaError::Code::invalidImage);
            sent.push_back(std::move(item));
        });
    }

    // Open unless a test closes it, in which case the send stays at its wait until the gate is
    // opened again.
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
    // The order of these members matters: window, probe, desk and work are destroyed in that
    // order, so the scene, which points to the probe and the desk, goes before either of them.
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDesk desk{work};
    PhotoSendProbe probe{desk};
    std::unique_ptr<QQuickView> window;

    // Valid only while the desk holds a draft. After a cancel, a drop or a finished send, ask the
    // desk for the pointer instead.
    ChatPhotoDraft& draft() { return *desk.draftObject(); }

    void load(bool dark = false, ChatPickedPhoto picked = pickedPhoto(),
              const QUrl& source = QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Photo/ChatPhotoSheet.qml"))) {
        // Has to come first: the draft handed to the sheet as an initial property exists only once
        // the desk has started.
        desk.start(picked, u("bob"));
        window = std::make_unique<QQuickView>();
        QQmlEngine* engine = window->engine();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The probe has no parent, so wrapping it with newQObject would otherwise hand it to the
        // script engine, whose garbage collector could then delete a member of this fixture.
        QQmlEngine::setObjectOwnership(&probe, QQmlEngine::CppOwnership);
        // The outer function is called at once and binds the probe, which leaves a plain function
        // of the draft for the sheet to call.
        QJSValue send = engine->evaluate(QStringLiteral("(function (probe) { return function (draft) { "
                                                        "probe.sendPhoto(draft) } })"))
                            .call({engine->newQObject(&probe)});
        ASSERT_TRUE(send.isCallable());
        // Set before the source is loaded, because initial properties are applied while the root
        // object is being created.
        window->setInitialProperties({{QStringLiteral("draft"), QVariant::fromValue(desk.draftObject())},
                                      {QStringLiteral("desk"), QVariant::fromValue(&desk)},
                                      {QStringLiteral("peer"), u("bob")},
                                      {QStringLiteral("send"), QVariant::fromValue(send)},
                                      {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(dark))}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 820);
        window->setSource(source);
        // A fatal failure here returns from load, not from the test that called it.
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        layOut();
    }
    void TearDown() override {
        // A send still waiting must be let through and finished while the probe it refers to
        // exists. After that the window goes, ahead of the desk.
        probe.gate.open();
        test::drainEvents();
        window.reset();
    }
    // Lets the scene settle; items a loader let go of are deleted, so only
    // the ones shown are found by name.
    void layOut() {
        test::drainEvents();
        // Processing events outside a running event loop leaves deferred deletions waiting, so
        // they are delivered explicitly. Otherwise an item that was let go could still be found by
        // its name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)window->grabWindow();
        // Drawing the frame can itself cause new events, such as layout changes, which are handled
        // before the test looks.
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
    // The dialog is looked up as an object and asked for visible, since a popup is not an item in
    // the page. A missing dialog counts as not shown.
    bool questionShown() {
        QObject* dialog = findNamed(*window, u("photo-question"));
        return dialog != nullptr && dialog->property("visible").toBool();
    }
    // A missing item gives the invalid size −1 × −1, which differs from the 0 × 0 of a photo area
    // that is there but empty.
    QSize picture() {
        QObject* item = findNamed(*window, u("photo-picture"));
        return item ? QSize(item->property("pictureWidth").toInt(), item->property("pictureHeight").toInt()) : QSize();
    }
    // Opens the editor (its preparation run), turns the photo once and
    // finishes, the rendering run: the preview shows the result.
    void editAndFinish() {
        tap("photo-edit");
        // The pixel work is held until drained, so the editor is not ready before this call. The
        // same goes for the rendering after Done.
        work->drain();
        layOut();
        // A failed assert leaves only this helper. Callers therefore wrap it in
        // ASSERT_NO_FATAL_FAILURE, so that they do not go on with a half-finished edit.
        ASSERT_TRUE(draft().editing());
        ASSERT_TRUE(showing("photo-editor"));
        tap("photo-rotate");
        tap("photo-editor-done");
        work->drain();
        layOut();
        ASSERT_FALSE(draft().editing());
        ASSERT_TRUE(draft().rendered());
    }
    // In window coordinates; a missing item gives an empty rectangle.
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

// With nothing changed there is nothing to lose, so cancelling closes the draft at once and no
// question appears.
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

    // A guarded pointer, because the draft may be deleted at once or a little later. Either it is
    // gone or it is closed; both are accepted below.
    QPointer<ChatPhotoDraft> held(desk.draftObject());
    tap("photo-cancel");
    EXPECT_FALSE(questionShown());
    EXPECT_EQ(desk.draftObject(), nullptr) << "the desk let go of the draft";
    EXPECT_TRUE(held.isNull() || held->closed());
    EXPECT_EQ(probe.calls, 0);
}

// One finished edit changes two things: the send button's text, and cancelling, which now asks
// first. Both answers are tried in turn, the harmless one first because the other ends the draft.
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
    // The draft, its rendering and the picture on show must all survive the answer, and asking
    // must be reset, or the question would come up again.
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
    // Kept as a pointer to compare identity later: the same address means the first rendering was
    // left in place, not made again.
    const ChatPhotoResult* result = draft().result();

    tap("photo-edit");
    work->drain();
    layOut();
    ASSERT_TRUE(showing("photo-editor"));
    tap("photo-mirror");
    // The second edit starts from the first one's quarter turn, so the working state now holds a
    // turn and a mirror.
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
    // Discarding goes back to where this visit to the editor began, not to the untouched photo:
    // the mirror is gone, the earlier quarter turn remains.
    EXPECT_EQ(draft().history().current.turn.quarters, 1);
    EXPECT_EQ(draft().result(), result) << "the earlier rendering stays";
    EXPECT_EQ(text("photo-send"), u("Отправить"));
}

TEST_F(PhotoSheetRender, WhileSendingEverythingWaitsAndAFailureIsShownAboveTheButtons) {
    load();
    // Closed before the press, so the send stops at the gate and the sending state can be looked
    // at for as long as needed.
    probe.gate.closed = true;
    probe.refuse = true;
    tap("photo-send");
    // Waits until the action has really begun; the press alone does not show that the coroutine
    // has reached the gate.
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
    // The refusal raised after the gate ends the sending state but leaves the draft with the desk,
    // so that the user can try again.
    ASSERT_TRUE(test::waitUntil([&] { return !draft().sending(); }));
    layOut();
    EXPECT_FALSE(showing("photo-busy"));
    for (const char* name : {"photo-cancel", "photo-send", "photo-edit"}) EXPECT_TRUE(usable(name)) << name;
    ASSERT_TRUE(showing("photo-problem"));
    // The text belonging to the invalidImage code that the probe throws.
    EXPECT_EQ(text("photo-problem"), u("Не удалось открыть изображение."));
    EXPECT_TRUE(test::reachableNamed(*window, u("Не удалось открыть изображение.")))
        << "a screen reader does not read the problem";
    // Checks the order from top to bottom, picture, problem, send button, with no overlap. The
    // picture has to give up room for the message.
    EXPECT_LE(sceneRect("photo-picture").bottom(), sceneRect("photo-problem").top());
    EXPECT_LE(sceneRect("photo-problem").bottom(), sceneRect("photo-send").top());

    // Sending again queues the photo as picked; the desk lets go.
    probe.refuse = false;
    tap("photo-send");
    // Success is seen by the desk letting go of the draft, so draft() must not be used from here
    // on.
    ASSERT_TRUE(test::waitUntil([&] { return desk.draftObject() == nullptr; }));
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0].name, u("Фото.jpg"));
    EXPECT_EQ(probe.sent[0].bytes, QByteArray("plain jpeg"));
    EXPECT_EQ(probe.sent[0].kind, u("image"));
}

TEST_F(PhotoSheetRender, AnEditedPhotoIsSentAsRendered) {
    load();
    ASSERT_NO_FATAL_FAILURE(editAndFinish());
    // Copied before the press, because the result belongs to the draft and the draft goes once the
    // send succeeds.
    const QByteArray rendered = draft().result()->item.bytes;
    tap("photo-send");
    ASSERT_TRUE(test::waitUntil([&] { return desk.draftObject() == nullptr; }));
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0].bytes, rendered);
    EXPECT_NE(probe.sent[0].bytes, QByteArray("plain jpeg"));
}

// A picked file whose pixels could not be shown can still be sent, edited or cancelled; the photo
// area merely stays blank.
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
    // Destroys the sheet with the question still open. The draft belongs to the desk and stays, so
    // a flag left set would bring the question up in the next sheet.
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
        // From the second round on the old window goes first, because its scene refers to the
        // draft that the desk then drops. Only after that does load start a new one.
        if (window) {
            window.reset();
            desk.drop();
        }
        load(scheme.dark);
        expectDrawn(*window, scheme.dark ? "photo-sheet-dark" : "photo-sheet-light");
        EXPECT_EQ(fillOf("photo-send"), QColor(255, 180, 84));
        // Read from the label's property, not from the picture, where smoothed edges blend the
        // text with the button behind it.
        EXPECT_EQ(findNamed(*window, u("photo-send"))->property("contentItem").value<QObject*>()->property("color").value<QColor>(),
                  QColor(34, 21, 3));
        EXPECT_EQ(fillOf("photo-edit"), scheme.edit);
        const QRectF cancel = sceneRect("photo-cancel");
        // Forty points to the right of the cancel button there is bare page, so this is the
        // background colour.
        EXPECT_EQ(colourAt(*window, QPoint(int(cancel.right() + 40), int(cancel.center().y()))), scheme.page);
    }
}

// The question "Удалить изменения?" is drawn in the look of the sheet it
// asks over: a dark card with light text in the dark look, a light card
// with dark text in the light one.
TEST_F(PhotoSheetRender, TheQuestionFollowsTheColourScheme) {
    // Weighted brightness from 0 for black to 1 for white. Green counts most; the dark page colour
    // 0B 14 21, for example, comes to about 0.07.
    const auto lightness = [](QColor c) { return (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue()) / 255; };
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (window) {
            window.reset();
            desk.drop();
        }
        load(dark);
        ASSERT_NO_FATAL_FAILURE(editAndFinish());
        tap("photo-cancel");
        ASSERT_TRUE(questionShown());
        expectDrawn(*window, dark ? "photo-question-dark" : "photo-question-light");

        // The card: a grab's colour just inside its top left corner.
        auto* question = qobject_cast<QQuickItem*>(
            findNamed(*window, u("photo-question"))->property("contentItem").value<QObject*>());
        ASSERT_NE(question, nullptr);
        // The dialog's content item sits inside the popup's own item, which also spans the
        // padding. That parent is the card whose colour is wanted.
        auto* card = question->parentItem();
        ASSERT_NE(card, nullptr);
        const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const QColor back = colourAt(*window, QPoint(int(cardRect.left() + 6), int(cardRect.top() + 6)));
        // The title and the keep button's text as drawn: the darkest (light
        // look) or lightest (dark look) pixels of their rows.
        const QImage grab = window->grabWindow();
        // Looks for the one pixel furthest from the card's colour, which lies inside a letter, so
        // smoothed edges do not matter. Scene coordinates are used directly as pixel positions,
        // which fits a grab with a pixel ratio of 1.
        const auto extreme = [&](const QRectF& rect) {
            // Starts at the opposite end, so an empty rectangle gives 0 in the dark look or 1 in
            // the light one and fails the check instead of passing by accident.
            double most = dark ? 0 : 1;
            for (int y = int(rect.top()); y < int(rect.bottom()); ++y) {
                for (int x = int(rect.left()); x < int(rect.right()); ++x) {
                    const double l = lightness(grab.pixelColor(x, y));
                    most = dark ? std::max(most, l) : std::min(most, l);
                }
            }
            return most;
        };
        const QRectF keep = sceneRect("photo-question-keep");
        if (dark) {
            EXPECT_LT(lightness(back), 0.3);
            EXPECT_GT(extreme(keep), 0.7);
        } else {
            EXPECT_GT(lightness(back), 0.8);
            EXPECT_LT(extreme(keep), 0.3);
        }
        // Answers the question before the next round tears the window down.
        tap("photo-question-keep");
    }
}

TEST_F(PhotoSheetRender, NothingUnderTheSheetTakesAClick) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("Over.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The root declares every property that load passes in. The mouse area lies below the sheet
    // and counts the clicks that get through to it.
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
    // Closing writes out what is still buffered; the engine reads the file by its path right
    // afterwards.
    file.close();
    load(false, pickedPhoto(), QUrl::fromLocalFile(file.fileName()));
    // Aims at the empty page beside the button. A press on a control would be taken by that
    // control and say nothing about the sheet's own background.
    const QRectF cancel = sceneRect("photo-cancel");
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(cancel.right() + 40), int(cancel.center().y())));
    layOut();
    EXPECT_EQ(window->rootObject()->property("under").toInt(), 0);
    // The click must also not count as a cancel.
    ASSERT_NE(desk.draftObject(), nullptr);
}

// The photo and camera sheets lie over a page that a finger swipes back
// (the conversation under them): a finger drawn to the right on a sheet (the
// preview, the editor, the camera's picture) stays with the sheet and never
// takes the page away while the sheet is up. Once the sheets have gone, the
// same finger does.
TEST(PhotoSheetSwipe, AFingerOnTheSheetNeverSwipesThePageUnderIt) {
    auto work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDesk desk(work);
    desk.start(pickedPhoto(), u("bob"));
    QImage frame(64, 48, QImage::Format_RGBX8888);
    frame.fill(QColor(30, 140, 90));
    // Gives the camera a still picture as its source, so no device is needed. The outcome is
    // ignored, as the test looks only at the swipe.
    ChatStillCamera camera([](std::optional<ChatPhotoOutcome>) {}, StillFrameSource::synthetic(frame), work);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // Each sheet sits in a loader tied to its object: the photo sheet exists while the desk has a
    // draft, the camera sheet while camera is set. The rectangle beneath marks the page as a place
    // where a swipe back may start, so it is the sheet that has to stop it.
    component.setData(R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    id: area
    required property ChatPhotoDesk desk
    property ChatStillCamera camera: null
    width: 430; height: 820
    // qmllint disable unqualified
    home: Component {
        Rectangle { color: "#2a6f97" }
    }
    conversation: Component {
        Item {
            // The page's content, where a swipe back may start.
            Rectangle { anchors.fill: parent; color: "#dde3ea"; ChatSwipeRegion.excluding: false }
            Loader {
                anchors.fill: parent
                active: area.desk.draft !== null
                sourceComponent: ChatPhotoSheet { draft: area.desk.draft; desk: area.desk }
            }
            Loader {
                anchors.fill: parent
                active: area.camera !== null
                sourceComponent: ChatStillCameraSheet { camera: area.camera }
            }
        }
    }
    // qmllint enable unqualified
}
)",
                      QUrl(QStringLiteral("qrc:/tests/photo-swipe.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<ConversationTransition> transition(qobject_cast<ConversationTransition*>(
        component.createWithInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(&desk)}})));
    ASSERT_NE(transition, nullptr);
    QQuickWindow window;
    window.resize(430, 820);
    transition->setParentItem(window.contentItem());
    window.show();
    int backs = 0;
    QObject::connect(transition.get(), &ConversationTransition::back, [&] { ++backs; });
    transition->setPage(ClassicClientPage::conversation(u("bob")));
    test::drainEvents();
    // Grabbing draws a frame, so the items have their places before the swipes aim at them.
    static_cast<void>(window.grabWindow());
    // Searches the visual tree depth first and returns the first match or null. It is a
    // std::function because a lambda held in auto could not call itself by name.
    const std::function<QQuickItem*(QQuickItem*, const QString&)> under = [&](QQuickItem* at, const QString& name) {
        if (at->objectName() == name) return at;
        for (QQuickItem* child : at->childItems()) {
            if (QQuickItem* found = under(child, name)) return found;
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    const auto named = [&](const char* name) { return under(window.contentItem(), u(name)); };
    const auto swipe = [&](const char* from) {
        // The asserts leave only this lambda, so each call that matters is wrapped in
        // ASSERT_NO_FATAL_FAILURE.
        QQuickItem* item = named(from);
        ASSERT_NE(item, nullptr) << from;
        ASSERT_TRUE(item->isVisible()) << from;
        test::swipeRightFrom(window, *item);
        test::drainEvents();
        // Gives a swipe that was wrongly accepted time to finish and report back, so that it is
        // counted before the check.
        QTest::qWait(400);
        test::drainEvents();
    };

    ASSERT_NO_FATAL_FAILURE(swipe("photo-picture"));
    EXPECT_EQ(backs, 0) << "swiped away from the preview";
    // Enters the editor through the draft, not by a tap; the drained work makes the editor's
    // surface available.
    desk.draftObject()->edit();
    work->drain();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(swipe("photo-editor-surface"));
    EXPECT_EQ(backs, 0) << "swiped away from the editor";
    ASSERT_NE(desk.draftObject(), nullptr);

    // The photo sheet has to go before the camera's comes up, or the swipe would be tried on both
    // at once.
    desk.drop();
    transition->setProperty("camera", QVariant::fromValue(&camera));
    test::drainEvents();
    ASSERT_EQ(named("photo-sheet"), nullptr);
    ASSERT_NO_FATAL_FAILURE(swipe("photo-camera-preview"));
    EXPECT_EQ(backs, 0) << "swiped away from the camera";

    // The null pointer is given its type so that the variant still matches the property; the
    // assert would catch a refused write.
    ASSERT_TRUE(transition->setProperty("camera", QVariant::fromValue(static_cast<ChatStillCamera*>(nullptr))));
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(named("photo-camera"), nullptr);
    // The counterpart to the zeros above: the same gesture does go back once no sheet is in the
    // way, which shows that the gesture itself works in this scene.
    test::swipeRightFrom(window, *transition);
    EXPECT_TRUE(test::waitUntil([&] { return backs == 1; }, std::chrono::seconds(5)));
    // Taken down by hand while the window still exists, since the window is declared later and
    // would otherwise be destroyed first.
    transition.reset();
    test::drainEvents();
}

// The photo and camera sheets are modal for the keyboard too: a field
// under one that held the focus when it came up (the conversation's
// composer) takes no key while the sheet is up, and the sheet's own label
// field does.
TEST(PhotoSheetKeys, TheKeyboardStaysWithTheSheet) {
    auto work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDesk desk(work);
    QImage frame(64, 48, QImage::Format_RGBX8888);
    frame.fill(QColor(30, 140, 90));
    ChatStillCamera camera([](std::optional<ChatPhotoOutcome>) {}, StillFrameSource::synthetic(frame), work);
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(window.engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI

Item {
    id: root
    required property ChatPhotoDesk desk
    property ChatStillCamera camera: null
    width: 430; height: 820
    TextField { objectName: "under"; width: 300; focus: true }
    // qmllint disable unqualified
    Loader {
        anchors.fill: parent
        active: root.desk.draft !== null
        sourceComponent: ChatPhotoSheet { draft: root.desk.draft; desk: root.desk }
    }
    Loader {
        anchors.fill: parent
        active: root.camera !== null
        sourceComponent: ChatStillCameraSheet { camera: root.camera }
    }
    // qmllint enable unqualified
}
)",
                      QUrl(QStringLiteral("qrc:/tests/photo-keys.qml")));
    QObject* root = component.createWithInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(&desk)}});
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    window.setContent(QUrl(), &component, root);
    window.resize(430, 820);
    window.show();
    // Keys go to the focus item of an active window, so activation comes before the focus is
    // forced below.
    window.requestActivate();
    test::drainEvents();
    auto* under = qobject_cast<QQuickItem*>(findNamed(window, u("under")));
    ASSERT_NE(under, nullptr);
    under->forceActiveFocus();
    ASSERT_TRUE(under->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_A);
    test::drainEvents();
    // Without this the later checks could pass simply because the field never received keys at
    // all.
    ASSERT_EQ(under->property("text").toString(), u("a")) << "the fixture's field takes keys before the sheet";

    // Starting the desk makes the loader create the sheet while the field under it still has the
    // focus, which is the situation being tested.
    desk.start(pickedPhoto(), u("bob"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, u("photo-sheet")));
    QTest::keyClick(&window, Qt::Key_B);
    test::drainEvents();
    EXPECT_EQ(under->property("text").toString(), u("a")) << "a key reached the field under the sheet";

    // The label field of the sheet's editor takes the keys once it comes up.
    desk.draftObject()->edit();
    // The editor opens after the preparation has run; the section and the new label are set on the
    // draft after that.
    work->drain();
    desk.draftObject()->setSection(2);
    desk.draftObject()->newLabel();
    test::drainEvents();
    auto* field = qobject_cast<QQuickItem*>(findNamed(window, u("photo-label-text")));
    ASSERT_NE(field, nullptr);
    // The focus may move a little after the field appears, so it is awaited; a key sent earlier
    // could be lost.
    EXPECT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }, std::chrono::seconds(2)));
    QTest::keyClick(&window, Qt::Key_C);
    test::drainEvents();
    // The letter arrives in the draft's own text, which shows that the field is connected to it,
    // while the field underneath stays at one letter.
    EXPECT_EQ(desk.draftObject()->text(), u("c"));
    EXPECT_EQ(under->property("text").toString(), u("a"));

    // With the sheet gone the field under it may take the focus again; the
    // camera's sheet keeps the keys from it as well.
    desk.drop();
    test::drainEvents();
    under->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_D);
    test::drainEvents();
    // The second letter proves that the lower field can take keys again, so silence under the
    // camera is due to the camera's sheet.
    EXPECT_EQ(under->property("text").toString(), u("ad"));
    ASSERT_TRUE(root->setProperty("camera", QVariant::fromValue(&camera)));
    test::drainEvents();
    ASSERT_TRUE(shows(window, u("photo-camera")));
    QTest::keyClick(&window, Qt::Key_E);
    test::drainEvents();
    EXPECT_EQ(under->property("text").toString(), u("ad")) << "a key reached the field under the camera";
}

// Takes one draft through its life and checks the picture on show at each stage: picked pixels,
// then the prepared source, then the rendering, and nothing once closed. The stages depend on each
// other, so the order is fixed.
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
    // Finishing only requests the rendering; there is no result until the held work is drained on
    // the next line.
    draft.finish();
    work->drain();
    ASSERT_NE(draft.result(), nullptr);
    EXPECT_EQ(ChatPhotoSheetRules::shown(draft).size(), QSize(30, 40));
    EXPECT_EQ(ChatPhotoSheetRules::shown(draft), draft.result()->image);

    draft.close();
    // Closing releases the pictures, so the rule has to answer with a null image and not reach for
    // a result that is gone.
    EXPECT_TRUE(ChatPhotoSheetRules::shown(draft).isNull());
}

TEST(PhotoSheetRules, ThePictureFitsCentredInItsFrame) {
    struct Case {
        QSizeF picture;
        double width, height;
        QRectF expected;
    };
    // The smaller of the two side ratios sets the scale, and the spare room is split evenly. For
    // 40 × 30 in 400 × 600 the ratios are 10 and 20, giving 400 × 300 with (600 − 300) / 2 = 150
    // above. For 10 × 100 the height decides: 60 × 600, with 170 on the left. A picture too large
    // for its frame is scaled down, and an empty picture or frame gives an empty rectangle instead
    // of a division by zero.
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
