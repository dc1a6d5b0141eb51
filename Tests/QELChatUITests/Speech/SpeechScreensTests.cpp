/*
 * Drives the speech screens of the chat interface in offscreen windows: the text row of a voice
 * note, the dictation button and strip, and the read-aloud strip with its voice cards and
 * settings. Each fixture builds a desk, which holds the shared state, over a fake mailbox, and
 * hands rows, strips and lists made on that desk to a QML file as initial properties. A test then
 * changes state by a click, a key or a direct call, drains the event loop, and compares what the
 * desk holds with what the window shows, draws and tells a screen reader. Gates hold a fake answer
 * back so that a passing state, such as running or sending, stays long enough to be looked at. A
 * gate therefore has to be set before the step that starts the work, and opened and drained before
 * the next state is expected.
 */
#include "QELChatUI/Speech/ClassicSpeakViews.h"
#include "QELChatUI/Speech/ClassicSpeechViews.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include "FakeSpeechMailbox.h"
#include "SpeechFixtures.h"
#include "QtWait.h"
#include "AccessibleTree.h"
#include "HandTextSize.h"
#include "InkBox.h"
#include "KeyboardReach.h"
#include "MarkupProbe.h"
#include "../Root/RootRender.h"

#include <QAccessible>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace qel {
namespace {

using testing::FakeSpeechMailbox;
using testing::Gate;
using Dictation = voice::ClassicSpeechDesk::Dictation;

// The consent notes quote this name in parentheses, so the expected sentences further down contain
// it letter for letter. Changing it here means changing them too.
const QString host = QStringLiteral("speech.qel.test");

// Searches depth first and returns the first match, the object itself included. It walks two
// trees, since a QML item can sit inside another on screen while a different object owns it, as
// happens with items made by a Repeater. A search through QObject children alone would miss those.
QObject* findIn(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findIn(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            // An item that is also a QObject child was already searched by the loop above, so it
            // is passed over here. Without this, nested items would be searched again at each
            // level, and the work would multiply with depth.
            if (child->parent() == item) continue;
            if (QObject* found = findIn(child, name)) return found;
        }
    }
    return nullptr;
}

// Whether a screen reader walking the window reaches a shown element that
// reads `text`.
bool readsIn(QQuickView& window, const QString& text) {
    // The whole accessible name has to equal the text; a name that merely contains it does not
    // count. Elements marked invisible are left out, so a sentence from an earlier state that is
    // still in the tree but hidden does not pass as read.
    for (QAccessibleInterface* element : test::accessibleElements(window))
        if (!element->state().invisible && element->text(QAccessible::Name) == text) return true;
    return false;
}

// One speech screen in an offscreen window.
class Screen {
public:
    // The order matters: the import path and the initial properties have to be in place before
    // setSource, because that call loads the file and creates the root item, whose bindings read
    // the properties at once. Callers check `loaded` before anything else and print `error` when
    // it is false.
    Screen(const QString& file, const QVariantMap& properties, int height = 420) {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties(properties);
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, height);
        window.setColor(Qt::white);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Speech/") + file));
        // The source is a qrc address, which the view loads before setSource returns, so the
        // status can be read here without waiting. Only the first QML error is kept.
        loaded = window.status() == QQuickView::Ready;
        if (!loaded && !window.errors().isEmpty()) error = window.errors().first().toString().toStdString();
        window.show();
        test::drainEvents();
    }

    // Gives null both when nothing has the name and when the object found is not a visual item.
    // `text` does its own search, so it can also read an object that is not an item.
    QQuickItem* item(const QString& name) { return qobject_cast<QQuickItem*>(findIn(window.contentItem(), name)); }
    // Visible, its ancestors too.
    bool shows(const QString& name) {
        // Pending events run first, so a state set by a direct call on a row, strip or desk has
        // reached the bindings before the item is looked at. A name that is not found counts as
        // not shown.
        test::drainEvents();
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    bool enabled(const QString& name) {
        // No events are drained here, unlike in `shows`, so after a direct change of state the
        // test has to drain them itself. isEnabled takes the ancestors into account: a control
        // inside a disabled parent reads as disabled.
        QQuickItem* found = item(name);
        return found != nullptr && found->isEnabled();
    }
    QString text(const QString& name) {
        QObject* found = findIn(window.contentItem(), name);
        // A missing object reads as an empty string, so a comparison with a real sentence fails
        // instead of crashing.
        return found ? found->property("text").toString() : QString();
    }
    // Sends a real mouse click to the middle of the item, through the window, so the item must be
    // visible and within the window, and whatever lies on top there gets the press. A failed
    // assertion leaves only this helper; the test goes on. The events are drained afterwards, so
    // work that is not held by a gate has moved on by the time it returns.
    void click(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        ASSERT_TRUE(found->isVisible()) << name.toStdString();
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        test::drainEvents();
    }
    // Guards against an empty picture, not against a wrong one: the grab must hold at least three
    // different colours. A window that shows just its white ground gives one colour and fails,
    // while text passes easily through its smoothed edges.
    void expectDrawn(const std::string& name) {
        test::drainEvents();
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        // Every second pixel of every second row is enough, and both loops stop once 16 colours
        // are known, so a colourful screen costs little while a blank one is sampled to the end.
        for (int y = 0; y < image.height() && colours.size() < 16; y += 2) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 2) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        // Pictures are written only when the variable is set and not empty. The name given by the
        // test becomes part of the file name: "voice-text-offer" is saved as
        // speech-voice-text-offer.png, so names must differ between tests or one picture
        // overwrites another.
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("speech-" + name + ".png")));
        }
    }

    // The window's properties carry raw pointers to objects the test owns. Those objects therefore
    // have to be created before the Screen and outlive it, which declaring the Screen after them
    // ensures.
    QQuickView window;
    bool loaded = false;
    std::string error;
};

// The voice-note text row.

class VoiceTextRowTest : public ::testing::Test {
protected:
    // Sets up the one case that may be sent: a voice note whose file is ready, with `makeRow`
    // using the incoming direction by default. Tests of refusals start from here and spoil one
    // condition at a time.
    VoiceTextRowTest() {
        box->info = ClassicAttachmentInfo{};
        box->info->kind = "voice";
        box->info->ready = true;
        box->file = ClassicVoiceNote::wav({Bytes(32000, 0x33)});
    }
    // Each call makes a new row on the same desk and mailbox. What the row shows lives in the desk
    // under the row's key, so a second row made for the same record picks up the state left by the
    // first.
    std::unique_ptr<ClassicVoiceTextRow> makeRow(RecordDirection direction = RecordDirection::incoming) {
        return std::make_unique<ClassicVoiceTextRow>(&desk, box, testing::recordOf(direction, "voice"), "anna", host);
    }
    testing::Microphone microphone;
    // The desk is built from `microphone`, which therefore has to be declared above it. The last
    // argument, where the dictation fixture passes its recorder, is null because no test on this
    // fixture records.
    voice::ClassicSpeechDesk desk{std::make_shared<ClassicAudioUse>(), microphone.make(), nullptr};
    std::shared_ptr<FakeSpeechMailbox> box = std::make_shared<FakeSpeechMailbox>();
};

// One row is walked through its states in a single run: offer, consent, running, text, offer
// again, consent, offer and failed. Each section starts from the state the previous one left, so a
// section cannot be moved or dropped on its own.
TEST_F(VoiceTextRowTest, EveryStateDrawn) {
    auto row = makeRow();
    Screen screen(QStringLiteral("VoiceTextRow.qml"), {{QStringLiteral("row"), QVariant::fromValue(row.get())}});
    ASSERT_TRUE(screen.loaded) << screen.error;

    // Offer.
    EXPECT_TRUE(screen.shows(QStringLiteral("voice-text-show")));
    EXPECT_EQ(screen.text(QStringLiteral("voice-text-show")), QStringLiteral("Показать текст"));
    EXPECT_TRUE(screen.enabled(QStringLiteral("voice-text-show")));
    screen.expectDrawn("voice-text-offer");

    // Checking: two quick presses, one check, the button disabled.
    box->availableGate = std::make_shared<Gate>();
    screen.click(QStringLiteral("voice-text-show"));
    // The second press calls the row directly, because the button is disabled by now and would
    // swallow a click. This way the row itself has to refuse the second check, and the count of
    // one below proves that it does.
    row->show();
    test::drainEvents();
    EXPECT_EQ(box->availabilityChecks, 1);
    EXPECT_FALSE(screen.enabled(QStringLiteral("voice-text-show")));
    // The gate stays in the mailbox but is open from here on, so the later presses of the same
    // button go through their check without being held.
    box->availableGate->open();
    test::drainEvents();

    // Consent.
    ASSERT_EQ(row->state(), QStringLiteral("consent"));
    EXPECT_FALSE(screen.shows(QStringLiteral("voice-text-show")));
    EXPECT_EQ(screen.text(QStringLiteral("voice-text-consent-title")), QStringLiteral("Показать текст голосового?"));
    EXPECT_EQ(screen.text(QStringLiteral("voice-text-consent-note")),
              QStringLiteral("Голосовое уйдёт на сервер распознавания QEL (speech.qel.test). Сервер услышит эту "
                             "запись и вернёт текст. Другие сообщения и ключи переписки останутся на устройстве."));
    EXPECT_EQ(screen.text(QStringLiteral("voice-text-consent-send")), QStringLiteral("Отправить на распознавание"));
    EXPECT_TRUE(box->bodies.empty()) << "nothing leaves before consent";
    screen.expectDrawn("voice-text-consent");

    // Running.
    box->answerGate = std::make_shared<Gate>();
    screen.click(QStringLiteral("voice-text-consent-send"));
    EXPECT_EQ(row->state(), QStringLiteral("running"));
    EXPECT_TRUE(screen.shows(QStringLiteral("voice-text-cancel")));
    EXPECT_TRUE(screen.shows(QStringLiteral("voice-text-progress")));
    screen.expectDrawn("voice-text-running");

    // Text.
    box->answerGate->open();
    test::drainEvents();
    ASSERT_EQ(row->state(), QStringLiteral("text"));
    EXPECT_EQ(screen.text(QStringLiteral("voice-text")), QStringLiteral("hello world"));
    EXPECT_EQ(screen.text(QStringLiteral("voice-text-hide")), QStringLiteral("Скрыть текст"));
    // Exactly one body, equal to what speechBody makes of the mailbox's file, shows both that the
    // note was sent once and that the right audio went out. The size is asserted first because the
    // next line reads element zero.
    ASSERT_EQ(box->bodies.size(), 1u);
    EXPECT_EQ(box->bodies[0], ClassicVoiceNote::speechBody(box->file));
    screen.expectDrawn("voice-text-text");

    // Hidden, then the consent is asked again.
    screen.click(QStringLiteral("voice-text-hide"));
    EXPECT_EQ(row->state(), QStringLiteral("offer"));
    screen.click(QStringLiteral("voice-text-show"));
    EXPECT_EQ(row->state(), QStringLiteral("consent"));
    screen.click(QStringLiteral("voice-text-consent-cancel"));
    // Leaving the consent brings back what the row showed before it, here the offer. The test of a
    // cancelled consent below covers the other case, where a failure lies underneath.
    EXPECT_EQ(row->state(), QStringLiteral("offer"));

    // Failed: the service is not offered.
    box->available = false;
    // With the service away the row goes from the press straight to the failure and never asks for
    // consent, since there is nothing to consent to.
    screen.click(QStringLiteral("voice-text-show"));
    ASSERT_EQ(row->state(), QStringLiteral("failed"));
    EXPECT_EQ(screen.text(QStringLiteral("voice-text-failure")),
              QStringLiteral("Служба распознавания пока недоступна. Голосовое осталось на устройстве."));
    EXPECT_TRUE(screen.shows(QStringLiteral("voice-text-retry")));
    EXPECT_TRUE(screen.shows(QStringLiteral("voice-text-failure-hide")));
    screen.expectDrawn("voice-text-failed");

    // Disabled by the card.
    row->setEnabled(false);
    test::drainEvents();
    EXPECT_FALSE(screen.enabled(QStringLiteral("voice-text-retry")));
    EXPECT_TRUE(screen.enabled(QStringLiteral("voice-text-failure-hide")));
}

// What a screen reader reaches in each state of the row: the consent's
// question and what it explains, the progress text, the text and the
// failure are read, not only the buttons beside them.
TEST_F(VoiceTextRowTest, EveryStateIsReadByAScreenReader) {
    // The row is driven by its methods here, not by clicks, since the presses are covered above.
    // The point is what the accessible tree holds in each state.
    auto row = makeRow();
    Screen screen(QStringLiteral("VoiceTextRow.qml"), {{QStringLiteral("row"), QVariant::fromValue(row.get())}});
    ASSERT_TRUE(screen.loaded) << screen.error;
    const auto reads = [&](const QString& text) { return readsIn(screen.window, text); };

    row->show();
    test::drainEvents();
    ASSERT_EQ(row->state(), QStringLiteral("consent"));
    EXPECT_TRUE(reads(QStringLiteral("Показать текст голосового?")));
    EXPECT_TRUE(reads(QStringLiteral("Голосовое уйдёт на сервер распознавания QEL (speech.qel.test). Сервер услышит "
                                     "эту запись и вернёт текст. Другие сообщения и ключи переписки останутся на "
                                     "устройстве.")));

    box->answerGate = std::make_shared<Gate>();
    row->send();
    test::drainEvents();
    ASSERT_EQ(row->state(), QStringLiteral("running"));
    EXPECT_TRUE(reads(QStringLiteral("Распознаём…")));
    // The question must leave the tree together with the consent; a reader would otherwise still
    // announce a choice that has already been made.
    EXPECT_FALSE(reads(QStringLiteral("Показать текст голосового?")));

    box->answerGate->open();
    test::drainEvents();
    ASSERT_EQ(row->state(), QStringLiteral("text"));
    EXPECT_TRUE(reads(QStringLiteral("hello world")));

    // A failure is written into the desk under the row's key, which is where the row reads its
    // state from. That gives the failed state with a known sentence, without making the fake
    // mailbox fail.
    desk.setText(row->key(), ClassicVoiceTextState::failed("Связь с сервером распознавания прервалась."));
    test::drainEvents();
    ASSERT_EQ(row->state(), QStringLiteral("failed"));
    EXPECT_TRUE(reads(QStringLiteral("Связь с сервером распознавания прервалась.")));
}

// Starting again from a failure lays the consent over it. Refusing the consent has to uncover the
// same failure with its sentence, not fall back to the plain offer and lose the reason.
TEST_F(VoiceTextRowTest, CancellingTheConsentKeepsAFailure) {
    auto row = makeRow();
    desk.setText(row->key(), ClassicVoiceTextState::failed("Связь с сервером распознавания прервалась."));
    row->show();
    test::drainEvents();
    ASSERT_EQ(row->state(), QStringLiteral("consent"));
    row->cancelConsent();
    EXPECT_EQ(row->state(), QStringLiteral("failed"));
    EXPECT_EQ(row->text(), QStringLiteral("Связь с сервером распознавания прервалась."));
}

// Each case breaks one condition of the good setup: the direction, the readiness, the kind, or the
// presence of a file. All four have to end in the same sentence with nothing sent.
TEST_F(VoiceTextRowTest, OnlyAnIncomingReadyVoiceNoteIsSent) {
    struct Case {
        const char* name;
        RecordDirection direction;
        std::optional<std::string> kind;
        bool ready;
    };
    const Case cases[] = {
        {"outgoing", RecordDirection::outgoing, "voice", true},
        {"not on the device", RecordDirection::incoming, "voice", false},
        {"a picture", RecordDirection::incoming, "image", true},
        {"no file", RecordDirection::incoming, std::nullopt, true},
    };
    // Taken from the problem type instead of being spelled out, so a change in the wording does
    // not break this test. Only the choice of the reason is checked.
    const QString notVoice =
        QString::fromStdString(ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::notVoice).text());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->bodies.clear();
        if (c.kind) {
            box->info = ClassicAttachmentInfo{};
            box->info->kind = *c.kind;
            box->info->ready = c.ready;
        } else {
            box->info.reset();
        }
        auto row = makeRow(c.direction);
        // The cases share a desk and the rows may share a key. Forgetting the key keeps the
        // failure of one case from being read as the result of the next, which would let a row
        // that did nothing pass.
        desk.forget(row->key());
        row->show();
        test::drainEvents();
        // send is called even though show has been given an item it should refuse. Skipping ahead
        // like this must not get the audio out either, which the empty `bodies` below confirms.
        row->send();
        test::drainEvents();
        EXPECT_EQ(row->state(), QStringLiteral("failed"));
        EXPECT_EQ(row->text(), notVoice);
        EXPECT_TRUE(box->bodies.empty());
    }
}

// Only the first row is shown and sent; the second is never touched. It still has the text,
// because the result is kept in the desk per note and not in the row that asked for it.
TEST_F(VoiceTextRowTest, RowsOfTheSameNoteShareItsText) {
    auto first = makeRow();
    auto second = makeRow();
    first->show();
    test::drainEvents();
    first->send();
    test::drainEvents();
    EXPECT_EQ(second->state(), QStringLiteral("text"));
    EXPECT_EQ(second->text(), QStringLiteral("hello world"));
}

// Dictation controls.

class DictationTest : public ::testing::Test {
protected:
    // One desk serves two chats: the button and `strip` belong to "anna", `other` to "boris".
    // `other` is there for the checks that nothing of anna's dictation shows up in another chat.
    // They are made in the body, once the desk and mailbox they point to exist.
    DictationTest() {
        recorder->record(32000);
        button = std::make_unique<ClassicDictationButton>(&desk, box, "anna", allowed);
        strip = std::make_unique<ClassicDictationStrip>(&desk, "anna", host);
        other = std::make_unique<ClassicDictationStrip>(&desk, "boris", host);
    }
    // Answers yes at once, so the button is never held back by it. It has to be a coroutine
    // because the button awaits the answer.
    ClassicDictationButton::Allowed allowed = []() -> asio::awaitable<bool> { co_return true; };
    testing::Microphone microphone;
    std::shared_ptr<testing::SpeechRecorder> recorder = std::make_shared<testing::SpeechRecorder>();
    // Hands out the fixture's own recorder whenever the desk asks for one. A test can therefore
    // set a gate on `recorder` or make it report, and the running dictation sees it.
    voice::ClassicSpeechDesk desk{std::make_shared<ClassicAudioUse>(), microphone.make(), [this] { return recorder; }};
    std::shared_ptr<FakeSpeechMailbox> box = std::make_shared<FakeSpeechMailbox>();
    // Declared after the desk, so the button and both strips are destroyed before the desk they
    // hold a pointer to.
    std::unique_ptr<ClassicDictationButton> button;
    std::unique_ptr<ClassicDictationStrip> strip;
    std::unique_ptr<ClassicDictationStrip> other;
};

// No check has been made and no events are drained, so the button cannot know yet whether the
// service is there. Until it knows, it behaves as unavailable: dimmed to 0.45, with the notice
// going to its own chat only.
TEST_F(DictationTest, FirstTapBeforeTheAnswerShowsTheUnavailableNotice) {
    button->tap();
    EXPECT_EQ(strip->notice(), QStringLiteral("Диктовка недоступна: служба распознавания пока не подключена."));
    EXPECT_TRUE(other->notice().isEmpty());
    EXPECT_DOUBLE_EQ(button->iconOpacity(), 0.45);
    EXPECT_EQ(button->hint(), QStringLiteral("Диктовка недоступна: служба распознавания пока не подключена."));
}

// Walks one dictation through consent, starting, recording, sending and cancelling, each section
// building on the one before. The screen shows just the strip, so the button is driven by tap()
// while the strip's own controls are clicked.
TEST_F(DictationTest, EveryStripStateDrawn) {
    Screen screen(QStringLiteral("DictationStrip.qml"), {{QStringLiteral("strip"), QVariant::fromValue(strip.get())}},
                  260);
    ASSERT_TRUE(screen.loaded) << screen.error;
    // The answer about the service arrives during the drain that follows. Without it the first tap
    // would bring up the unavailable notice, as in the test above, and not the consent.
    button->check();
    test::drainEvents();
    ASSERT_TRUE(button->available());
    EXPECT_DOUBLE_EQ(button->iconOpacity(), 1.0);
    EXPECT_EQ(button->label(), QStringLiteral("Надиктовать"));
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-consent")));
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-status")));

    // Consent prompt.
    button->tap();
    test::drainEvents();
    EXPECT_EQ(desk.dictation(), Dictation::idle) << "nothing starts before consent";
    ASSERT_TRUE(screen.shows(QStringLiteral("dictation-consent")));
    EXPECT_EQ(screen.text(QStringLiteral("dictation-consent-note")),
              QStringLiteral("Диктовка отправит ваш голос на сервер распознавания QEL (speech.qel.test). Сервер "
                             "услышит запись и вернёт текст в поле ввода. Само сообщение не отправится."));
    // Read by a screen reader, not only drawn.
    EXPECT_TRUE(readsIn(screen.window, QStringLiteral("Надиктовать текст?")));
    EXPECT_TRUE(readsIn(screen.window, screen.text(QStringLiteral("dictation-consent-note"))));
    EXPECT_FALSE(other->consentShown());
    screen.expectDrawn("dictation-consent");
    screen.click(QStringLiteral("dictation-consent-cancel"));
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-consent")));
    button->tap();
    ASSERT_TRUE(screen.shows(QStringLiteral("dictation-consent"))) << "asked again after a cancel";

    // Starting: "Продолжить" starts at once.
    auto gate = std::make_shared<Gate>();
    // The start is held by this gate, which makes the starting state visible. It has to be set
    // before the consent is given, because that press starts the recorder at once.
    recorder->startGate = gate;
    screen.click(QStringLiteral("dictation-consent-proceed"));
    ASSERT_EQ(desk.dictation(), Dictation::starting);
    EXPECT_TRUE(button->active());
    EXPECT_EQ(button->label(), QStringLiteral("Закончить диктовку"));
    EXPECT_EQ(screen.text(QStringLiteral("dictation-status-text")),
              QStringLiteral("Идёт диктовка… Нажмите ещё раз, чтобы закончить"));
    EXPECT_TRUE(readsIn(screen.window, QStringLiteral("Идёт диктовка… Нажмите ещё раз, чтобы закончить")));
    EXPECT_TRUE(screen.shows(QStringLiteral("dictation-progress")));
    // While starting there is no recorded time to show, so the progress mark stands in its place.
    // The recording section expects exactly the reverse.
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-time")));
    EXPECT_FALSE(other->statusShown()) << "another chat shows nothing of it";
    screen.expectDrawn("dictation-starting");
    button->tap();
    EXPECT_EQ(desk.dictation(), Dictation::starting) << "a tap while starting does nothing";

    // Recording.
    gate->open();
    test::drainEvents();
    ASSERT_EQ(desk.dictation(), Dictation::recording);
    // The time comes from what the recorder reports, not from a clock: the strip reads 0:01 right
    // after this call, although the test has not waited a second.
    recorder->report({20800, 0.2});
    test::drainEvents();
    EXPECT_EQ(screen.text(QStringLiteral("dictation-time")), QStringLiteral("0:01"));
    EXPECT_TRUE(readsIn(screen.window, QStringLiteral("0:01")));
    EXPECT_TRUE(screen.shows(QStringLiteral("dictation-time")));
    EXPECT_FALSE(screen.shows(QStringLiteral("dictation-progress")));
    EXPECT_TRUE(screen.shows(QStringLiteral("dictation-cancel")));
    screen.expectDrawn("dictation-recording");

    // Sending: the second tap sends.
    box->answerGate = std::make_shared<Gate>();
    button->tap();
    test::drainEvents();
    ASSERT_EQ(desk.dictation(), Dictation::sending);
    EXPECT_EQ(screen.text(QStringLiteral("dictation-status-text")), QStringLiteral("Распознаём диктовку…"));
    EXPECT_TRUE(screen.shows(QStringLiteral("dictation-progress")));
    screen.expectDrawn("dictation-sending");

    // Cancelled after the audio went out: the notice.
    screen.click(QStringLiteral("dictation-cancel"));
    // Cancelling takes effect at once, without waiting for the held answer. The notice that
    // follows admits that the recording may have arrived, since it had already been sent.
    EXPECT_EQ(desk.dictation(), Dictation::idle);
    EXPECT_EQ(screen.text(QStringLiteral("dictation-notice")),
              QStringLiteral("Распознавание отменено. Запись могла уже дойти до сервера."));
    EXPECT_TRUE(other->notice().isEmpty());
    screen.expectDrawn("dictation-notice");
    // The notice is the voice notes' row: its close reads "Скрыть".
    EXPECT_EQ(screen.text(QStringLiteral("dictation-notice-close")), QStringLiteral("Скрыть"));
    screen.click(QStringLiteral("dictation-notice-close"));
    // The notice the strip shows is the desk's message. Closing it has to clear it there, or it
    // would come back with the next strip made for this chat.
    EXPECT_FALSE(desk.message());
}

TEST_F(DictationTest, DisabledComposerIgnoresTaps) {
    button->check();
    test::drainEvents();
    // Availability and consent are both given beforehand, so being disabled is the only thing left
    // that can stop the tap below.
    desk.setDictationConsented(true);
    button->setEnabled(false);
    button->tap();
    test::drainEvents();
    EXPECT_EQ(desk.dictation(), Dictation::idle);
    // A disabled button is dimmed just like one whose service is missing, even though this one is
    // available.
    EXPECT_DOUBLE_EQ(button->iconOpacity(), 0.45);
    button->setEnabled(true);
    button->tap();
    test::drainEvents();
    EXPECT_EQ(desk.dictation(), Dictation::recording) << "consent holds: the tap starts at once";
    auto boris = std::make_unique<ClassicDictationButton>(&desk, box, "boris", allowed);
    // This button gets its own check first. Its tap is then refused because anna's dictation holds
    // the desk, and not because its service is still unknown.
    boris->check();
    test::drainEvents();
    boris->tap();
    EXPECT_EQ(desk.dictationPeer(), "anna") << "another chat's button starts nothing";
    EXPECT_FALSE(boris->active());
}

// Nothing calls check() here, so a button that turns available proves that the screen asked by
// itself on being shown. The name is read from the root item because the button is the root of its
// file.
TEST_F(DictationTest, ButtonDrawn) {
    Screen screen(QStringLiteral("DictationButton.qml"), {{QStringLiteral("button"), QVariant::fromValue(button.get())}},
                  80);
    ASSERT_TRUE(screen.loaded) << screen.error;
    test::drainEvents();
    EXPECT_TRUE(button->available()) << "the button asks when it comes on screen";
    QQuickItem* root = screen.window.rootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->objectName(), QStringLiteral("conversation-dictate"));
    screen.expectDrawn("dictation-button");
}

// Read-aloud screens.

class SpeakScreensTest : public ::testing::Test {
protected:
    // make() runs in the body, when every member it uses already has its value. Tests that need a
    // saved voice from the start set `saved` and call it again, so that a new desk begins with
    // that choice.
    SpeakScreensTest() { make(); }
    // Replaces the desk, the voice list and the strip together, since the last two point to the
    // desk. It must be called before a Screen is made: stripProperties hands out raw pointers, and
    // the objects behind them are destroyed by the next call.
    void make() {
        voice::ClassicSpeakDesk::Setup setup;
        setup.audio = audio;
        // The desk reads and writes the chosen voice through this pair. `saved` plays the lasting
        // setting, which lets a test see that a choice was stored and not merely shown.
        setup.choice = {[this] { return saved; }, [this](const std::optional<std::string>& v) { saved = v; }};
        setup.fetch = [this]() -> asio::awaitable<ClassicSpeakVoices> {
            // A local copy of the pointer keeps the gate alive while this coroutine waits on it,
            // even if the test puts another gate in the member meanwhile. With no gate the list is
            // returned without waiting.
            std::shared_ptr<Gate> gate = listGate;
            if (gate) {
                auto w = gate->wait();
                co_await std::move(w);
            }
            // The flag and the list are read after the wait and on each fetch anew, so a test can
            // change either one and see the change with the next request.
            if (listFails) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::noService);
            co_return list;
        };
        // Each sound the desk makes writes to the same log, so a test can ask what was played
        // without knowing which sound object played it.
        setup.makeSound = [this] { return std::make_unique<testing::ScriptedSound>(sounds); };
        setup.fetchFace = [](std::string) -> asio::awaitable<Bytes> { co_return testing::bytesOf("png"); };
        // The bytes are ignored and a small dark green picture comes back. The test of the round
        // face looks for this very colour, so the two have to change together.
        setup.decodeFace = [](const Bytes&) {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::darkGreen);
            return image;
        };
        desk = std::make_unique<voice::ClassicSpeakDesk>(std::move(setup));
        voices = std::make_unique<ClassicSpeakVoiceList>(desk.get());
        strip = std::make_unique<ClassicSpeakStrip>(desk.get(), "anna", host);
    }
    // The strip's screen is given the strip and its voice list.
    QVariantMap stripProperties() {
        return {{QStringLiteral("strip"), QVariant::fromValue(strip.get())},
                {QStringLiteral("voices"), QVariant::fromValue(voices.get())}};
    }
    // Anna's message "Привет", asked to be read aloud.
    StoredMessage askToRead() {
        // The mailbox is given the same message that is asked about, since a message that no
        // longer matches is refused. The drain lets the list of voices arrive, so unless a gate
        // holds it the cards are ready on return.
        StoredMessage record = testing::recordOf(RecordDirection::incoming, "text", "Привет");
        box->current = record;
        ClassicSpeakLaunch::ask(*desk, record, "anna", box);
        test::drainEvents();
        return record;
    }
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    std::optional<std::string> saved;
    // Only the first voice names a picture, which is why the test of the round face waits for
    // exactly one face.
    ClassicSpeakVoices list{{testing::voiceOf("v-1", "Алиса", "/tts/v1/avatars/alisa.png"),
                             testing::voiceOf("v-2", "Борис")},
                            {}};
    std::shared_ptr<Gate> listGate;
    bool listFails = false;
    std::shared_ptr<testing::ScriptedSound::Log> sounds = std::make_shared<testing::ScriptedSound::Log>();
    std::shared_ptr<FakeSpeechMailbox> box = std::make_shared<FakeSpeechMailbox>();
    // Declared before the voice list and the strip, so it is destroyed after them; both keep a
    // plain pointer to it.
    std::unique_ptr<voice::ClassicSpeakDesk> desk;
    std::unique_ptr<ClassicSpeakVoiceList> voices;
    std::unique_ptr<ClassicSpeakStrip> strip;
};

TEST_F(SpeakScreensTest, LaunchOffersOnlyTextMessagesThatAreNotNotes) {
    EXPECT_TRUE(ClassicSpeakLaunch::offers(testing::recordOf(RecordDirection::incoming, "text", "Привет")));
    EXPECT_FALSE(ClassicSpeakLaunch::offers(testing::recordOf(RecordDirection::note, "text", "Привет")));
    EXPECT_FALSE(ClassicSpeakLaunch::offers(testing::recordOf(RecordDirection::incoming, "voice", "Привет")));
    // Text made up of spaces and line breaks has nothing to say aloud and is not offered.
    EXPECT_FALSE(ClassicSpeakLaunch::offers(testing::recordOf(RecordDirection::outgoing, "text", "  \n")));
    // The refusal does not depend on the menu hiding its entry: asking directly for a note also
    // leaves the desk without a key.
    ClassicSpeakLaunch::ask(*desk, testing::recordOf(RecordDirection::note, "text", "Привет"), "anna", box);
    test::drainEvents();
    EXPECT_FALSE(desk->key());
}

TEST_F(SpeakScreensTest, EditedMessageIsNotRead) {
    // A voice has to be chosen already. Otherwise go() might stop for want of one, and the test
    // would not show that the edit is the reason.
    saved = "v-1";
    make();
    StoredMessage record = testing::recordOf(RecordDirection::incoming, "text", "Привет");
    box->current = record;
    // The mailbox now holds the message with an edit mark while its text stays the same, so the
    // mark alone must be enough to refuse. The notice appears and nothing reaches the server.
    box->current->content->edited = 17;
    ClassicSpeakLaunch::ask(*desk, record, "anna", box);
    test::drainEvents();
    strip->go();
    test::drainEvents();
    EXPECT_EQ(strip->notice(), QStringLiteral("Исходное сообщение недоступно"));
    EXPECT_TRUE(box->spoken.empty());
}

TEST_F(SpeakScreensTest, EveryStripStateDrawn) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    EXPECT_FALSE(screen.shows(QStringLiteral("speak-panel")));

    // Asking, the list still loading: the menu loads by itself, "Озвучить" off.
    saved.reset();
    // Asking fetches the list by itself, so the gate has to be in place before ask() for the
    // loading state to be seen.
    listGate = std::make_shared<Gate>();
    // Thirty characters against the limit of 22 set below: the message is too long, so the note
    // about reading only its beginning appears. The number also decides the Russian word form, "22
    // знака".
    StoredMessage record = testing::recordOf(RecordDirection::incoming, "text", std::string(30, 'a'));
    box->current = record;
    box->limit = 22;
    ClassicSpeakLaunch::ask(*desk, record, "anna", box);
    test::drainEvents();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-panel")));
    EXPECT_EQ(screen.text(QStringLiteral("speak-consent-title")), QStringLiteral("Озвучить текст?"));
    EXPECT_EQ(screen.text(QStringLiteral("speak-consent-note")),
              QStringLiteral("Текст уйдёт на сервер озвучки QEL (speech.qel.test). Сервер вернёт звук и ничего не "
                             "сохранит."));
    EXPECT_EQ(screen.text(QStringLiteral("speak-truncation")),
              QStringLiteral("Озвучим только начало сообщения. Лимит сервера — 22 знака."));
    EXPECT_EQ(screen.text(QStringLiteral("speak-instruction")), QStringLiteral("Выберите голос и нажмите «Озвучить»."));
    // Read by a screen reader, not only drawn.
    for (const QString& read : {QStringLiteral("Озвучить текст?"),
                                QStringLiteral("Текст уйдёт на сервер озвучки QEL (speech.qel.test). Сервер вернёт звук "
                                               "и ничего не сохранит."),
                                QStringLiteral("Озвучим только начало сообщения. Лимит сервера — 22 знака."),
                                QStringLiteral("Выберите голос и нажмите «Озвучить».")})
        EXPECT_TRUE(readsIn(screen.window, read)) << read.toStdString();
    EXPECT_TRUE(screen.shows(QStringLiteral("speak-voices-loading")));
    EXPECT_TRUE(readsIn(screen.window, screen.text(QStringLiteral("speak-voices-loading"))));
    EXPECT_FALSE(screen.enabled(QStringLiteral("speak-consent-go")));
    screen.expectDrawn("speak-asking-loading");

    // The cards arrive; a card tap chooses, a sample only samples.
    listGate->open();
    test::drainEvents();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    // The voices are there but none is chosen, so the button stays off. Loading was not the only
    // thing holding it back.
    EXPECT_FALSE(screen.enabled(QStringLiteral("speak-consent-go")));
    // No gate holds the sample, so it already plays when the click returns and its button offers
    // to stop. Listening to a voice must not choose it, hence the empty choice checked after it.
    screen.click(QStringLiteral("speak-sample-v-2"));
    EXPECT_EQ(desk->sampling(), "v-2");
    EXPECT_FALSE(desk->chosen());
    EXPECT_EQ(screen.text(QStringLiteral("speak-sample-v-2")), QStringLiteral("■ Остановить"));
    // The card's accessible default action chooses its voice, as a tap does.
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(screen.item(QStringLiteral("speak-card-body-v-2")));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->actionInterface(), nullptr);
    // Runs the card's action the way assistive software does, with no mouse involved. A card that
    // answered to pointer events alone would fail here.
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_EQ(desk->chosen(), "v-2");
    screen.click(QStringLiteral("speak-card-body-v-1"));
    EXPECT_EQ(desk->chosen(), "v-1");
    // The new choice replaces v-2 and is also written through the setup's setter, so it would
    // outlast this desk.
    EXPECT_EQ(saved, "v-1");
    EXPECT_TRUE(screen.enabled(QStringLiteral("speak-consent-go")));
    EXPECT_FALSE(screen.shows(QStringLiteral("speak-consent-title"))) << "consent given by the sample";
    screen.expectDrawn("speak-asking-cards");

    // Preparing, then playing.
    screen.click(QStringLiteral("speak-consent-go"));
    test::drainEvents();
    // With no gate on the speech the preparing state passes within the drain and playing is
    // reached at once. The preparing state is held and looked at in a test of its own.
    ASSERT_EQ(desk->phase(), voice::ClassicSpeakDesk::Phase::playing);
    EXPECT_EQ(screen.text(QStringLiteral("speak-playing")), QStringLiteral("Озвучивается…"));
    EXPECT_TRUE(readsIn(screen.window, QStringLiteral("Озвучивается…")));
    EXPECT_TRUE(screen.shows(QStringLiteral("speak-stop")));
    testing::expectIcon(screen.window, screen.item(QStringLiteral("speak-playing-icon")),
                        "Icons/Speech/speaker.wave.2.fill.svg", QColor(0x00, 0x5E, 0x78));
    screen.expectDrawn("speak-playing");
    screen.click(QStringLiteral("speak-stop"));
    EXPECT_FALSE(screen.shows(QStringLiteral("speak-panel")));

    // Notices belong to their chat.
    desk->setMessage("Озвучка пока недоступна.", "anna");
    EXPECT_TRUE(screen.shows(QStringLiteral("speak-notice")));
    EXPECT_EQ(screen.text(QStringLiteral("speak-notice")), QStringLiteral("Озвучка пока недоступна."));
    // A second strip on the same desk, for another chat. The desk has one message, and the name
    // stored with it decides which strip shows it.
    ClassicSpeakStrip boris(desk.get(), "boris", host);
    EXPECT_TRUE(boris.notice().isEmpty());
    screen.expectDrawn("speak-notice");

    // The notice's close mark reads "Скрыть" and takes the notice away.
    QQuickItem* close = screen.item(QStringLiteral("speak-notice-close"));
    ASSERT_NE(close, nullptr);
    QAccessibleInterface* closeAccess = QAccessible::queryAccessibleInterface(close);
    ASSERT_NE(closeAccess, nullptr);
    EXPECT_EQ(closeAccess->text(QAccessible::Name), QStringLiteral("Скрыть"));
    EXPECT_EQ(closeAccess->role(), QAccessible::Button);
    screen.click(QStringLiteral("speak-notice-close"));
    EXPECT_FALSE(desk->message());
    EXPECT_FALSE(screen.shows(QStringLiteral("speak-notice")));
}

// While a sample is fetched its button shows a spinning indicator, drawn
// at seven tenths of its size, before "Остановить"; once it plays, the stop
// mark stands there instead.
// A keyboard user chooses a voice: each card's body is a stop of Tab, and
// Space or Return on it chooses its voice, which lets "Озвучить" go.
TEST_F(SpeakScreensTest, AVoiceIsChosenFromTheKeyboard) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    saved.reset();
    askToRead();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    ASSERT_FALSE(screen.enabled(QStringLiteral("speak-consent-go")));
    // Keys and active focus need an active window, and activation comes from the platform some
    // time later, so it is waited for and not assumed.
    screen.window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return screen.window.isActive(); }));
    struct Case {
        const char* card;
        Qt::Key key;
        std::string voice;
    };
    // The second case moves the choice from v-2 to v-1, so a Return that does nothing leaves v-2
    // in place and fails. One starting voice for both keys would hide that.
    for (const Case& c : {Case{"speak-card-body-v-2", Qt::Key_Space, "v-2"},
                          Case{"speak-card-body-v-1", Qt::Key_Return, "v-1"}}) {
        SCOPED_TRACE(c.card);
        QQuickItem* body = screen.item(QString::fromUtf8(c.card));
        ASSERT_NE(body, nullptr);
        // Checked apart from the key press, because forceActiveFocus puts the focus on the card
        // whether or not Tab can reach it.
        ASSERT_TRUE(test::onTabChain(screen.window, body)) << "Tab never reaches the card";
        body->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&screen.window, c.key);
        test::drainEvents();
        EXPECT_EQ(desk->chosen(), c.voice);
    }
    EXPECT_TRUE(screen.enabled(QStringLiteral("speak-consent-go")));
}

// The voice's name shrinks to fit its card, to no less than 70 % of the
// headline at the user's text size.
TEST_F(SpeakScreensTest, TheNameShrinksToNoLessThanSevenTenthsOfItsSize) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    test::HandTextSize size(&screen.window);
    askToRead();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    QQuickItem* card = screen.item(QStringLiteral("speak-card-v-1"));
    ASSERT_NE(card, nullptr);
    QQuickItem* name = nullptr;
    // The name has no object name of its own, so it is found by type and by what it reads. The
    // lambda takes itself as an argument, since a lambda held in an auto variable cannot name
    // itself.
    const auto find = [&](QQuickItem* at, auto&& self) -> void {
        if (at->inherits("QQuickText") && at->property("text").toString() == QStringLiteral("Алиса")) name = at;
        for (QQuickItem* child : at->childItems()) self(child, self);
    };
    find(card, find);
    ASSERT_NE(name, nullptr);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        size.say(scale);
        const double headline = 17 * scale;
        // At scale 1 the headline is 17 px and the least size 11.9; at scale 2 they are 34 and
        // 23.8. The least size is a whole number in the item, so the tolerance of 1 accepts it
        // rounded up or down. The font's pixel size is the size asked for, not the one it shrank
        // to.
        EXPECT_EQ(name->property("font").value<QFont>().pixelSize(), static_cast<int>(headline));
        EXPECT_NEAR(name->property("minimumPixelSize").toInt(), 0.7 * headline, 1);
    }
}

// The chosen voice's check mark is drawn in the system font at 20 px,
// bold, whatever the user's text size: its glyph as large as a 20 px bold
// check drawn beside the cards.
TEST_F(SpeakScreensTest, TheChosenVoicesCheckIsDrawnAtTwentyPixelsBold) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    test::HandTextSize size(&screen.window);
    askToRead();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    // Chosen by a direct call, since the tap is covered elsewhere; this test needs only the mark
    // to be there.
    voices->choose(QStringLiteral("v-2"));
    test::drainEvents();
    ASSERT_EQ(desk->chosen(), "v-2");
    QQuickItem* card = screen.item(QStringLiteral("speak-card-v-2"));
    ASSERT_NE(card, nullptr);
    QQuickItem* check = nullptr;
    const auto find = [&](QQuickItem* at, auto&& self) -> void {
        if (at->inherits("QQuickText") && at->property("text").toString() == QStringLiteral("\u2713")) check = at;
        for (QQuickItem* child : at->childItems()) self(child, self);
    };
    find(card, find);
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(check->isVisible());
    // The yardstick is a real text item made by the same engine and drawn in the same window. Both
    // marks then go through the same fonts and rendering, and no glyph size has to be written into
    // the test.
    QQmlComponent component(screen.window.engine());
    component.setData("import QtQuick\nText { text: \"\u2713\"; font.pixelSize: 20; font.bold: true }", QUrl());
    std::unique_ptr<QQuickItem> twenty(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(twenty, nullptr) << component.errorString().toStdString();
    // The measurement finds a glyph by its colour, so both marks need the same one.
    twenty->setProperty("color", check->property("color"));
    twenty->setParentItem(screen.window.contentItem());
    // Placed 60 px in from the right and bottom edges, inside the window so that the grab contains
    // it.
    twenty->setPosition(QPointF(screen.window.width() - 60, screen.window.height() - 60));
    const QColor ink = check->property("color").value<QColor>();
    // The glyph's cores inside its own box, and for the card's check inside
    // its disc too (the face around the disc is a green of its own).
    const auto glyph = [&](const QImage& grab, const QQuickItem* text, const QQuickItem* within) {
        const auto area = [](const QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        return test::inkBox(grab, (area(text) & area(within)).toAlignedRect(), ink, 40);
    };
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        size.say(scale);
        // The first grab is thrown away: it makes the window lay out and render at the new text
        // size, and the drain then runs whatever that set off. The second grab is the one
        // measured.
        static_cast<void>(screen.window.grabWindow());
        test::drainEvents();
        const QImage grab = screen.window.grabWindow();
        const QRect drawn = glyph(grab, check, check->parentItem());
        const QRect atTwenty = glyph(grab, twenty.get(), twenty.get());
        ASSERT_FALSE(atTwenty.isEmpty()) << "the 20 px check draws nothing";
        ASSERT_FALSE(drawn.isEmpty()) << "the chosen voice's check draws nothing";
        // The yardstick has a fixed size, so matching it at scale 2 as well as at scale 1 shows
        // that the mark does not grow with the text. One pixel is left for smoothed edges and
        // positions between pixels.
        EXPECT_NEAR(drawn.width(), atTwenty.width(), 1) << "the check is not drawn at 20 px";
        EXPECT_NEAR(drawn.height(), atTwenty.height(), 1) << "the check is not drawn at 20 px";
    }
}

TEST_F(SpeakScreensTest, TheSampleButtonIsDrawnInTheAccentColour) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    askToRead();
    ASSERT_TRUE(test::waitUntil([&] { return screen.shows(QStringLiteral("speak-sample-v-2")); }));
    QQuickItem* button = screen.item(QStringLiteral("speak-sample-v-2"));
    ASSERT_NE(button, nullptr);
    const QColor accent = ClassicPalette(false).accent();
    const QColor ink = ClassicPalette(false).ink();
    // The label's strokes: the pixels of the button that are near either
    // colour, and how many of them are the accent.
    const auto near = [](QRgb pixel, const QColor& colour) {
        // Adds up the differences of the three channels. A pixel off by 20, 20 and 19 makes 59 and
        // counts as near; 20 in each makes 60 and does not. That takes in the smoothed edges of
        // the strokes near the full colour.
        return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
                   std::abs(qBlue(pixel) - colour.blue()) < 60;
    };
    // The scene rectangle is used directly as pixel positions in the grab, which holds as long as
    // the window is drawn with one image pixel for each unit.
    const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect();
    int accented = 0;
    int inked = 0;
    const QImage grab = screen.window.grabWindow();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The button may reach beyond the window, and reading a pixel outside the image is not
            // valid.
            if (!grab.rect().contains(x, y)) continue;
            accented += near(grab.pixel(x, y), accent);
            inked += near(grab.pixel(x, y), ink) || qGray(grab.pixel(x, y)) < 40;
        }
    }
    EXPECT_GT(accented, 10) << "«Прослушать» is not drawn in the accent colour";
    // The division drops the remainder: with 11 accent pixels the bound is 2, so at most one dark
    // pixel is allowed. A few dark pixels are forgiven, a label in the ink is not.
    EXPECT_LT(inked, accented / 4) << "«Прослушать» is drawn in the ink";
}

TEST_F(SpeakScreensTest, ASampleBeingFetchedShowsAProgressIndicator) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    const StoredMessage record = askToRead();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    ASSERT_TRUE(test::waitUntil([&] { return screen.shows(QStringLiteral("speak-sample-v-2")); }));
    const QString progressName = QStringLiteral("speak-sample-progress-v-2");
    EXPECT_FALSE(screen.shows(progressName)) << "an indicator before any sample";
    // Holds the sample's audio, which separates the two states: the desk is sampling v-2 but
    // nothing plays yet. Opening the gate further down moves it on to playing.
    box->speakGate = std::make_shared<Gate>();
    // The button's action (what its press calls); the press itself is
    // covered where the strip's states are drawn.
    voices->sampleOrStop(QStringLiteral("v-2"));
    test::drainEvents();
    ASSERT_EQ(desk->sampling(), "v-2");
    ASSERT_FALSE(desk->samplePlaying());

    // No stop mark in the label yet, since the indicator stands in that place. The mark comes with
    // the sound, as the last check shows.
    EXPECT_EQ(screen.text(QStringLiteral("speak-sample-v-2")), QStringLiteral("Остановить"));
    QQuickItem* progress = screen.item(progressName);
    ASSERT_NE(progress, nullptr) << "no progress indicator while the sample is fetched";
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->property("running").toBool());
    EXPECT_DOUBLE_EQ(progress->scale(), 0.7);
    // Drawn inside the button (once it has faded in): its square is not all
    // the card's ground.
    const QRect area = progress->mapRectToScene(QRectF(0, 0, progress->width(), progress->height())).toAlignedRect();
    QQuickItem* button = screen.item(QStringLiteral("speak-sample-v-2"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).contains(area.center()));
    const auto marked = [&] {
        const QImage grab = screen.window.grabWindow();
        // The corner of the square is taken as the ground, and each pixel that differs from it
        // counts as drawn. The colour is read anew from each grab, so no colour of the card has to
        // be known here.
        const QRgb ground = grab.pixel(area.topLeft());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) count += grab.rect().contains(x, y) && grab.pixel(x, y) != ground;
        }
        return count;
    };
    // Grabs again and again until more than four pixels differ, because a single grab could catch
    // the indicator before it has faded in.
    EXPECT_TRUE(test::waitUntil([&] { return marked() > 4; })) << "the indicator draws nothing";

    box->speakGate->open();
    test::drainEvents();
    ASSERT_TRUE(desk->samplePlaying());
    EXPECT_FALSE(screen.shows(progressName)) << "the indicator stays while the sample plays";
    EXPECT_EQ(screen.text(QStringLiteral("speak-sample-v-2")), QStringLiteral("■ Остановить"));
}

// Everything a card draws stays inside the card, at the user's text size
// and at twice it: its sample button ("▶ Прослушать", wider than the card
// with a button's padding) is cut to the card, so the name stays centred on
// it.
TEST_F(SpeakScreensTest, ACardsContentStaysInsideTheCard) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    test::HandTextSize size(&screen.window);
    askToRead();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        size.say(scale);
        for (const char* name : {"speak-card-v-1", "speak-card-v-2"}) {
            QQuickItem* card = screen.item(QString::fromUtf8(name));
            ASSERT_NE(card, nullptr) << name;
            // Half a pixel of slack on each side, so that centring and rounding do not count as
            // running out of the card.
            const QRectF bounds = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).adjusted(-0.5, -0.5, 0.5, 0.5);
            const QList<QQuickItem*> parts = card->childItems();
            std::vector<QQuickItem*> stack(parts.begin(), parts.end());
            while (!stack.empty()) {
                QQuickItem* item = stack.back();
                stack.pop_back();
                // Hidden or empty items are passed over together with everything inside them. The
                // labels kept for states not shown now would otherwise be measured as well.
                if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) continue;
                const QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                // Compares the item's own rectangle, not its pixels, so a part that is too wide
                // fails even when a clip would hide the overhang.
                EXPECT_TRUE(bounds.contains(drawn))
                    << name << ": " << item->metaObject()->className() << " \"" << item->property("text").toString().toStdString()
                    << "\" runs out of its card (" << drawn.left() << ".." << drawn.right() << " in " << bounds.left() << ".."
                    << bounds.right() << ")";
                for (QQuickItem* child : item->childItems()) stack.push_back(child);
            }
        }
    }
}

// The list fetched again while the cards show (a new request to read a
// message) changes the cards row by row: a sample button holding the
// keyboard focus keeps it, and a voice the server adds gets a card.
TEST_F(SpeakScreensTest, TheListFetchedAgainKeepsTheCardsThatStay) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    const StoredMessage record = askToRead();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    // A QPointer turns null when its item is destroyed. That tells a card that stayed from one
    // made anew under the same name, and the checks at the end can look at it without touching
    // freed memory.
    const QPointer<QQuickItem> sample = screen.item(QStringLiteral("speak-sample-v-2"));
    ASSERT_FALSE(sample.isNull());
    sample->forceActiveFocus(Qt::TabFocusReason);
    test::drainEvents();
    ASSERT_EQ(screen.window.activeFocusItem(), sample.data());

    // The fetch returns the list as it stands at that moment, so the second request brings three
    // voices where the first brought two.
    list.voices.push_back(testing::voiceOf("v-3", "Вера"));
    ClassicSpeakLaunch::ask(*desk, record, "anna", box);
    test::drainEvents();
    // Proves that the second fetch really happened. Without a new card, the focus and the sample
    // button would have stayed as they were simply because nothing changed.
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-card-v-3"))) << "the list was not fetched again";
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
    EXPECT_FALSE(sample.isNull()) << "the card was made anew";
    EXPECT_EQ(screen.item(QStringLiteral("speak-sample-v-2")), sample.data());
    EXPECT_EQ(screen.window.activeFocusItem(), sample.data()) << "the keyboard focus left the card";
}

// A voice's picture is drawn in a circle: the card shows in the corners of
// the face's square, the picture inside the circle.
TEST_F(SpeakScreensTest, AVoicesPictureIsCutToACircle) {
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
    ASSERT_TRUE(screen.loaded) << screen.error;
    const StoredMessage record = askToRead();
    // The picture is fetched apart from the list, so it may come after the cards do. One face is
    // all there is to wait for, since only v-1 names a picture.
    ASSERT_TRUE(test::waitUntil([&] { return desk->faces().size() == 1; }));
    test::drainEvents();
    QQuickItem* face = screen.item(QStringLiteral("speak-face-v-1"));
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(face->isVisible());
    const QImage grab = screen.window.grabWindow();
    const auto at = [&](QPointF p) { return grab.pixelColor(face->mapToScene(p).toPoint()); };
    const QColor green(Qt::darkGreen);
    const auto near = [](QColor a, QColor b) {
        // Each channel may differ by up to 30, which allows for scaling and smoothing of the
        // picture.
        return std::abs(a.red() - b.red()) <= 30 && std::abs(a.green() - b.green()) <= 30 &&
               std::abs(a.blue() - b.blue()) <= 30;
    };
    const double side = face->width();
    EXPECT_TRUE(near(at(QPointF(side / 2, side / 2)), green)) << at(QPointF(side / 2, side / 2)).name().toStdString();
    // Just inside the circle on each side, and the square's corners.
    EXPECT_TRUE(near(at(QPointF(2, side / 2)), green));
    // The last point is the strict one. A tenth of the side in from the corner both ways is 0.4 of
    // the side from the centre on each axis, about 0.57 in a straight line, and the circle ends at
    // 0.5. A square with slightly rounded corners would pass the outer points but show green here.
    for (const QPointF corner : {QPointF(1, 1), QPointF(side - 2, 1), QPointF(1, side - 2), QPointF(side - 2, side - 2),
                                 QPointF(side * 0.1, side * 0.1)}) {
        EXPECT_FALSE(near(at(corner), green)) << "at " << corner.x() << "," << corner.y();
    }
}

TEST_F(SpeakScreensTest, PreparingDrawn) {
    saved = "v-1";
    make();
    Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 200);
    ASSERT_TRUE(screen.loaded) << screen.error;
    auto gate = std::make_shared<Gate>();
    // The request goes straight to the desk, with functions written here in place of the
    // mailbox's. Its speech waits on the local gate, which is what keeps the preparing state on
    // screen.
    static_cast<void>(desk->request({"anna", testing::bytesOf("m1")}, "Привет",
                                    []() -> asio::awaitable<std::optional<std::int64_t>> { co_return 5000; }, nullptr,
                                    [gate](std::string, std::string) -> asio::awaitable<Bytes> {
                                        auto w = gate->wait();
                                        co_await std::move(w);
                                        co_return testing::bytesOf("RIFF");
                                    }));
    test::drainEvents();
    strip->go();
    test::drainEvents();
    ASSERT_EQ(strip->phase(), QStringLiteral("preparing"));
    EXPECT_EQ(screen.text(QStringLiteral("speak-preparing")), QStringLiteral("Готовим озвучку…"));
    EXPECT_TRUE(readsIn(screen.window, QStringLiteral("Готовим озвучку…")));
    EXPECT_TRUE(screen.shows(QStringLiteral("speak-cancel")));
    screen.expectDrawn("speak-preparing");
    screen.click(QStringLiteral("speak-cancel"));
    EXPECT_EQ(desk->phase(), voice::ClassicSpeakDesk::Phase::idle);
    // Lets the audio arrive after the cancel. The desk is idle by then and must not play it, which
    // the empty log confirms.
    gate->open();
    test::drainEvents();
    EXPECT_TRUE(sounds->played.empty()) << "audio after cancel is dropped";
}

// The server names its voices in markup: the voice cards, the voice menu's
// button and its entries draw the characters as they are and fetch nothing.
TEST_F(SpeakScreensTest, VoiceNamesInMarkupAreDrawnAsText) {
    test::MarkupListener listener;
    const auto& cases = test::markupCases();
    std::vector<QString> names;
    // Replaces the fixture's voices with one for each markup case, before any screen asks for the
    // list.
    list.voices.clear();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each name carries an address of its own at the local listener. A name treated as markup
        // would then show up as a request there, besides being drawn wrongly.
        names.push_back(cases[i].text(listener.url(QStringLiteral("voice-%1").arg(i))));
        list.voices.push_back(testing::voiceOf("v-" + std::to_string(i), names.back().toStdString()));
    }
    // The text item under `outer` that shows `text`.
    const auto showing = [](QQuickItem* outer, const QString& text) {
        // A std::function, because the walk has to call itself and needs a named type for that. It
        // stops at the first text item that reads exactly the given name.
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            if (item == nullptr) return nullptr;
            if (item->inherits("QQuickText") && item->property("text").toString() == text) return item;
            for (QQuickItem* child : item->childItems()) {
                if (QQuickItem* found = walk(child)) return found;
            }
            return nullptr;
        };
        return walk(outer);
    };
    {
        // The strip lives in a block of its own, so its window is gone before the settings screen
        // opens on the same voice list.
        Screen screen(QStringLiteral("SpeakStrip.qml"), stripProperties(), 480);
        ASSERT_TRUE(screen.loaded) << screen.error;
        const StoredMessage record = askToRead();
        ASSERT_TRUE(screen.shows(QStringLiteral("speak-voices")));
        (void)screen.window.grabWindow();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            QQuickItem* card = screen.item(QStringLiteral("speak-card-v-%1").arg(i));
            ASSERT_NE(card, nullptr);
            test::expectDrawnPlain(showing(card, names[i]), names[i], "card");
        }
        // Asked after the window was grabbed and the cards examined, so anything their drawing
        // would fetch has had its chance to start.
        test::expectNothingFetched(screen.window.rootObject(), listener);
    }
    Screen screen(QStringLiteral("ClassicSpeakSettings.qml"),
                  {{QStringLiteral("voices"), QVariant::fromValue(voices.get())}}, 360);
    ASSERT_TRUE(screen.loaded) << screen.error;
    saved = "v-0";
    // With the first voice chosen, the menu's button carries that voice's name, so the button's
    // own text is tested with markup as well as the entries.
    desk->choose("v-0");
    voices->reload();
    test::drainEvents();
    ASSERT_TRUE(screen.shows(QStringLiteral("speak-voice")));
    // The menu has to be open before its entries are looked for.
    screen.click(QStringLiteral("speak-voice"));
    test::drainEvents();
    (void)screen.window.grabWindow();
    // For a control the drawn text is its content item, so that item is examined and not the
    // button around it.
    test::expectDrawnPlain(screen.item(QStringLiteral("speak-voice"))->property("contentItem").value<QQuickItem*>(),
                           names[0], "menu button");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        QQuickItem* entry = screen.item(QStringLiteral("speak-voice-v-%1").arg(i));
        ASSERT_NE(entry, nullptr);
        test::expectDrawnPlain(entry->property("contentItem").value<QQuickItem*>(), names[i], "menu entry");
    }
    test::expectNothingFetched(screen.window.rootObject(), listener);
}

TEST_F(SpeakScreensTest, SettingsAndTheVoiceMenuStates) {
    Screen screen(QStringLiteral("ClassicSpeakSettings.qml"),
                  {{QStringLiteral("voices"), QVariant::fromValue(voices.get())}}, 360);
    ASSERT_TRUE(screen.loaded) << screen.error;
    EXPECT_TRUE(screen.shows(QStringLiteral("speak-settings")) || screen.window.rootObject()->isVisible());
    EXPECT_TRUE(screen.shows(QStringLiteral("speak-show-voices"))) << "the settings page loads only on request";
    EXPECT_EQ(screen.text(QStringLiteral("speak-show-voices")), QStringLiteral("Показать голоса"));
    // The credits carry their own text as object name, so `shows` finds them by the words they
    // display.
    EXPECT_TRUE(screen.shows(QStringLiteral("Silero Models")));
    EXPECT_TRUE(screen.shows(QStringLiteral("Vosk TTS by Alpha Cephei")));
    // The headings and the credits are read by a screen reader too.
    for (const QString& read : {screen.text(QStringLiteral("speak-settings-title")),
                                screen.text(QStringLiteral("speak-settings-about")), QStringLiteral("Silero Models"),
                                QStringLiteral("Vosk TTS by Alpha Cephei")}) {
        // An empty string has to be ruled out first: a missing title reads as empty, and an
        // element without a name would match it in the check that follows.
        EXPECT_FALSE(read.isEmpty());
        EXPECT_TRUE(readsIn(screen.window, read)) << read.toStdString();
    }
    screen.expectDrawn("speak-settings-idle");

    // Set before the press, so the first fetch on this page fails. The expected sentence comes
    // from the same problem type that the fixture's fetch throws.
    listFails = true;
    screen.click(QStringLiteral("speak-show-voices"));
    EXPECT_EQ(screen.text(QStringLiteral("speak-voices-failure")),
              QString::fromStdString(ClassicSpeakProblem(ClassicSpeakProblem::Reason::noService).text()));
    EXPECT_EQ(screen.text(QStringLiteral("speak-voices-retry")), QStringLiteral("Повторить"));
    EXPECT_TRUE(readsIn(screen.window, QString::fromStdString(ClassicSpeakProblem(ClassicSpeakProblem::Reason::noService).text())));
    screen.expectDrawn("speak-settings-failed");

    // The retry now succeeds but brings no voices. That is a state of its own with its own
    // sentence, apart from the failure before it.
    listFails = false;
    list.voices.clear();
    screen.click(QStringLiteral("speak-voices-retry"));
    EXPECT_EQ(screen.text(QStringLiteral("speak-voices-empty")), QStringLiteral("Сервер не назвал ни одного голоса."));
    EXPECT_TRUE(readsIn(screen.window, QStringLiteral("Сервер не назвал ни одного голоса.")));
    screen.expectDrawn("speak-settings-empty");

    list.voices = {testing::voiceOf("v-1", "Алиса")};
    // The server's line already names Silero Models, so the page's own credit of that name has to
    // go, while the server's line is shown as it came.
    list.attribution = {"Голоса: Silero Models"};
    saved = "v-1";
    desk->choose("v-1");
    // The list does not notice changes in the fixture by itself; it has to be fetched again for
    // the new voice and credit to appear.
    voices->reload();
    test::drainEvents();
    EXPECT_EQ(screen.text(QStringLiteral("speak-voice")), QStringLiteral("Алиса"));
    EXPECT_TRUE(screen.shows(QStringLiteral("Голоса: Silero Models")));
    EXPECT_FALSE(voices->attribution().contains(QStringLiteral("Silero Models")))
        << "a credit the server gave is not repeated";
    screen.expectDrawn("speak-settings-voices");
}

}  // namespace
}  // namespace qel
