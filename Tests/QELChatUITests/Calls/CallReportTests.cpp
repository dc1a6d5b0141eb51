// The call check of the settings page: loading while open, reloading,
// collapsing during a load, copying for ten minutes, and its panel drawn.

#include "QELChatUI/Calls/ClassicVoiceDiagnostics.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "CallFakes.h"
#include "FakeClientClock.h"
#include "InkBox.h"
#include "SceneWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

#include <algorithm>

#include <gtest/gtest.h>

namespace qel {
namespace {

using namespace qel::testing;

// Turns a narrow literal into a QString as UTF-8, so that the Cyrillic texts below compare equal
// to what the panel shows.
QString u(const char* text) { return QString::fromUtf8(text); }

// Keeps every copied text in order, so a test can check both what was copied and how often,
// without touching the desktop's clipboard.
class RecordingClipboard final : public ClassicReportClipboard {
public:
    void copy(const QString& text) override { copies.push_back(text); }
    std::vector<QString> copies;
};

// Gives each test a fresh check wired to a fake mailbox and a recording clipboard. The test keeps
// its own shared handles to both, so it can steer the answers and read the copies while the check
// uses them.
class Report : public ::testing::Test {
public:
    std::shared_ptr<test::FakeCallMailbox> box = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    // Has to stay below box and clipboard: members are initialised in the order they are declared,
    // and this one is built from the other two.
    std::unique_ptr<ClassicVoiceDiagnostics> check = std::make_unique<ClassicVoiceDiagnostics>(box, clipboard);

    // With the hold on, an answer waits in the mailbox until release(), which gives a test time to
    // look at the loading state. release() lets out what is waiting but leaves the hold on, so a
    // later reload waits again.
    void SetUp() override { box->hold = true; }
    // The check's panel alone in the light look, filling the window.
    void showPanel(QQuickView& window, QSize size) {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Has to come before setSource(), which creates the root object with these values. The
        // view gets only a plain pointer to the check; the tests' windows are locals of the test
        // body, so they are gone before TearDown() destroys it.
        window.setInitialProperties({{QStringLiteral("check"), QVariant::fromValue(check.get())},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        // The root item takes the window's size, so the size passed in decides the width the panel
        // is laid out at.
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(size);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Calls/ClassicVoiceDiagnosticsPanel.qml")));
        // A failed ASSERT leaves only this function, not the test that called it. That is why
        // callers wrap showPanel() in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
    }
    // The order matters: the hold goes off first, then a waiting answer is released and delivered
    // while the check still exists. Only then is the check destroyed, and the second drain runs
    // whatever its end has left in the event queue.
    void TearDown() override {
        box->hold = false;
        box->release();
        test::drainEvents();
        check.reset();
        test::drainEvents();
    }
};

// The mailbox's report is left unset, so the answer that arrives means that there is nothing to
// report.
TEST_F(Report, NoCallYet) {
    EXPECT_FALSE(check->loading());
    check->setExpanded(true);
    test::drainEvents();
    EXPECT_TRUE(check->showsProgress());
    // Until the answer is in, the panel may not claim that there were no calls; progress and the
    // empty note exclude each other here.
    EXPECT_FALSE(check->showsEmpty());
    // Opening asks by itself, and exactly once: a second request would make the list longer and
    // fail the comparison.
    EXPECT_EQ(box->calls, std::vector<std::string>{"diagnostics"});
    box->release();
    test::drainEvents();
    EXPECT_FALSE(check->loading());
    EXPECT_TRUE(check->showsEmpty());
    EXPECT_FALSE(check->hasSummary());
}

TEST_F(Report, ReloadKeepsTheReportUntilTheNewOne) {
    box->report = "cj01 first";
    check->setExpanded(true);
    test::drainEvents();
    box->release();
    test::drainEvents();
    ASSERT_EQ(check->summary(), u("cj01 first"));
    check->copy();
    EXPECT_TRUE(check->copied());
    EXPECT_EQ(clipboard->copies, std::vector<QString>{u("cj01 first")});

    box->report = "cj01 second";
    // A reload drops the copied mark at once, since it spoke of the old report, but the old text
    // stays readable and no progress replaces it until the new answer is released.
    check->refresh();
    test::drainEvents();
    EXPECT_FALSE(check->copied());
    EXPECT_EQ(check->summary(), u("cj01 first"));
    EXPECT_FALSE(check->showsProgress());
    box->release();
    test::drainEvents();
    EXPECT_EQ(check->summary(), u("cj01 second"));
}

TEST_F(Report, CollapsingDropsTheLoadAndTheReport) {
    box->report = "cj01 report";
    check->setExpanded(true);
    test::drainEvents();
    check->setExpanded(false);
    // The answer to the first opening arrives only now, after the collapse. It must not bring back
    // a summary or leave the check loading.
    box->release();
    test::drainEvents();
    EXPECT_FALSE(check->hasSummary());
    EXPECT_FALSE(check->loading());

    check->setExpanded(true);
    test::drainEvents();
    // One request from the first opening and one from this one: reopening asks anew and does not
    // wait for the dropped answer.
    EXPECT_EQ(box->calls.size(), 2u);
    box->release();
    test::drainEvents();
    EXPECT_EQ(check->summary(), u("cj01 report"));
    check->copy();
    check->setExpanded(false);
    EXPECT_FALSE(check->copied());
    EXPECT_FALSE(check->hasSummary());
    // Nothing to copy while closed.
    check->copy();
    // Still the single copy made while the report was open; the call after closing added none.
    EXPECT_EQ(clipboard->copies.size(), 1u);
}

// Uses the real system clipboard, with only the time faked, so it needs a running QGuiApplication
// and overwrites whatever the clipboard held.
TEST(ReportClipboard, ClearedAfterTenMinutesUnlessReplaced) {
    auto clock = std::make_shared<test::FakeClock>();
    QClipboard* board = QGuiApplication::clipboard();
    ASSERT_NE(board, nullptr);
    {
        ClassicSystemReportClipboard clipboard(clock);
        clipboard.copy(u("cj01 a"));
        test::drainEvents();
        EXPECT_EQ(board->text(), u("cj01 a"));
        // The wait is counted in nanoseconds: 600'000'000'000 / 1'000'000'000 = 600 seconds, which
        // is ten minutes. The list also proves that one copy asks for one wait.
        EXPECT_EQ(clock->requested, std::vector<std::uint64_t>{600'000'000'000});
        clock->tick();
        test::drainEvents();
        EXPECT_TRUE(board->text().isEmpty());

        clipboard.copy(u("cj01 b"));
        test::drainEvents();
        // Another text takes the clipboard before the time is up. The tick must then leave it
        // alone, because only the report itself may be cleared.
        board->setText(u("something else"));
        clock->tick();
        test::drainEvents();
        EXPECT_EQ(board->text(), u("something else"));
    }
    // The clipboard object is gone by now. A tick after its end has no expectation of its own; it
    // has to pass without reaching the destroyed object.
    test::drainEvents();
    clock->tick();
    test::drainEvents();
}

TEST_F(Report, ThePanelDrawn) {
    QQuickView window;
    ASSERT_NO_FATAL_FAILURE(showPanel(window, QSize(430, 400)));
    test::drainEvents();
    EXPECT_FALSE(shows(window, QStringLiteral("call-report-refresh")));
    click(window, QStringLiteral("call-report-toggle"));
    test::drainEvents();
    EXPECT_TRUE(check->expanded());
    EXPECT_TRUE(shows(window, QStringLiteral("call-report-progress")));
    box->release();
    test::drainEvents();
    EXPECT_EQ(textOf(window, QStringLiteral("call-report-empty")), u("В этом сеансе ещё не было звонков."));
    EXPECT_TRUE(shows(window, QStringLiteral("call-report-refresh")));
    // With no report there is nothing to copy, so only the reload button is offered.
    EXPECT_FALSE(shows(window, QStringLiteral("call-report-copy")));
    expectDrawn(window, "call-report-empty");

    // Two lines on purpose: the line break has to survive both in the shown text and in the copied
    // one.
    box->report = "Проверка звонка\ncj01 abc";
    click(window, QStringLiteral("call-report-refresh"));
    box->release();
    test::drainEvents();
    EXPECT_EQ(textOf(window, QStringLiteral("call-report-text")), u("Проверка звонка\ncj01 abc"));
    EXPECT_EQ(textOf(window, QStringLiteral("call-report-copy")), u("Скопировать отчёт"));
    click(window, QStringLiteral("call-report-copy"));
    test::drainEvents();
    EXPECT_EQ(textOf(window, QStringLiteral("call-report-copied")), u("Отчёт скопирован на 10 минут"));
    EXPECT_TRUE(shows(window, QStringLiteral("call-report-copied")));
    EXPECT_EQ(clipboard->copies, std::vector<QString>{u("Проверка звонка\ncj01 abc")});
    expectDrawn(window, "call-report-shown");
}

// The panel's texts are in the footnote style: the report, the note that
// no call was made and the copied note are drawn twice as large at twice
// the user's text size.
TEST_F(Report, ThePanelFollowsTheUsersTextSize) {
    // Plays the desktop's text size setting. watch() stores the callback, and the test calls
    // said(2.0) as if the user had doubled the size. Before watch() has run, said is empty and
    // calling it would throw.
    class HandDesktop final : public ClassicDesktopTextScale {
    public:
        void watch(std::function<void(double)> changed) override { said = std::move(changed); }
        std::function<void(double)> said;
    };
    // Wider than in the other tests, to leave room for the doubled text: a line that wrapped would
    // grow by more than twice in height.
    QQuickView window;
    ASSERT_NO_FATAL_FAILURE(showPanel(window, QSize(900, 500)));
    auto desktop = std::make_unique<HandDesktop>();
    // Taken before the object is moved into size, which owns it from then on; the pointer is good
    // only as long as size lives.
    HandDesktop* hand = desktop.get();
    ClassicTextSize size(nullptr, std::move(desktop));
    ClassicWindowTextScale::of(&window)->setSource(&size);
    test::drainEvents();
    // Measures the drawn letters, not the item: it looks for pixels of the item's own colour
    // inside its place in the window. A missing item gives an empty rectangle, which expectTwice()
    // then rejects.
    const auto glyphs = [&](const char* name) {
        // Drawn once first: the layout settles as the window is drawn.
        (void)window.grabWindow();
        test::drainEvents();
        QQuickItem* item = itemNamed(window, QString::fromUtf8(name));
        EXPECT_NE(item, nullptr) << name;
        if (item == nullptr) return QRect();
        return test::inkBox(window.grabWindow(),
                            item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect(),
                            item->property("color").value<QColor>());
    };
    const auto expectTwice = [&](const char* name) {
        SCOPED_TRACE(name);
        hand->said(1.0);
        const QRect regular = glyphs(name);
        hand->said(2.0);
        const QRect large = glyphs(name);
        ASSERT_FALSE(regular.isEmpty());
        ASSERT_FALSE(large.isEmpty());
        // Three pixels of slack for the rounding of glyph edges: letters 12 pixels high at the
        // normal size may be 21 to 27 high at twice the size.
        EXPECT_NEAR(large.height(), 2.0 * regular.height(), 3.0);
    };

    click(window, QStringLiteral("call-report-toggle"));
    box->release();
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("call-report-empty")));
    expectTwice("call-report-empty");

    // expectTwice() leaves the scale at 2.0, so it is set back before the panel is used further.
    hand->said(1.0);
    box->report = "cj01 abc";
    click(window, QStringLiteral("call-report-refresh"));
    box->release();
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("call-report-text")));
    click(window, QStringLiteral("call-report-copy"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("call-report-copied")));
    expectTwice("call-report-text");
    expectTwice("call-report-copied");
}

// The panel as a screen reader reads it: the shown lines as texts, the
// report itself, and the buttons by their titles.
TEST_F(Report, ThePanelIsRead) {
    QQuickView window;
    ASSERT_NO_FATAL_FAILURE(showPanel(window, QSize(430, 400)));
    test::drainEvents();
    // What is read of the shown elements: their names, and for the report
    // (an editable text) its value.
    const auto read = [&] {
        // Names and values go into one flat list, so a match says that a text is read somewhere,
        // not by which element.
        std::vector<QString> texts;
        for (QAccessibleInterface* element : test::accessibleElements(window)) {
            auto* item = qobject_cast<QQuickItem*>(element->object());
            // isVisible() is also false when a parent is hidden, so elements of a closed part of
            // the panel are left out even if the accessible tree lists them.
            if (item == nullptr || !item->isVisible()) continue;
            texts.push_back(element->text(QAccessible::Name));
            texts.push_back(element->text(QAccessible::Value));
        }
        return texts;
    };
    // Compares whole strings; a text that merely contains the wanted one does not count.
    const auto reads = [](const std::vector<QString>& texts, const char* text) {
        return std::find(texts.begin(), texts.end(), u(text)) != texts.end();
    };

    EXPECT_TRUE(reads(read(), "Проверка звонка"));
    click(window, QStringLiteral("call-report-toggle"));
    box->release();
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("call-report-empty")));
    std::vector<QString> empty = read();
    EXPECT_TRUE(reads(empty, "В этом сеансе ещё не было звонков."));
    EXPECT_TRUE(reads(empty, "Обновить"));
    EXPECT_FALSE(reads(empty, "Скопировать отчёт"));

    box->report = "cj01 abc";
    click(window, QStringLiteral("call-report-refresh"));
    box->release();
    test::drainEvents();
    click(window, QStringLiteral("call-report-copy"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("call-report-copied")));
    std::vector<QString> shown = read();
    EXPECT_TRUE(reads(shown, "cj01 abc"));
    EXPECT_TRUE(reads(shown, "Обновить"));
    EXPECT_TRUE(reads(shown, "Скопировать отчёт"));
    EXPECT_TRUE(reads(shown, "Отчёт скопирован на 10 минут"));
}

// "Обновить" and "Скопировать отчёт" in a phone's width, in the controls'
// font as a page gives it: side by side at the body size, 16 apart; at
// twice the size, where the two do not fit one line, one under the other,
// each whole inside the width.
TEST_F(Report, TheButtonsShareARowWhereTheyFit) {
    struct Case {
        const char* name;
        int body;
        bool oneRow;
    };
    const Case cases[] = {{"body size", 17, true}, {"twice the size", 34, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new check starts closed, so the click below opens it in each round. The previous one
        // is destroyed here, after its scene was dropped at the end of the last round.
        check = std::make_unique<ClassicVoiceDiagnostics>(box, clipboard);
        test::SceneWindow host(QSize(430, 600));
        QQuickView& window = host.window;
        // The Control hands its font down to the buttons, as a page would. Its padding is 0 so
        // that the panel begins at the window's left edge, which the check of refresh.left()
        // relies on.
        ASSERT_NE(host.show(R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
Control {
    required property ClassicVoiceDiagnostics check
    required property int body
    id: host
    font.pixelSize: host.body
    padding: 0
    contentItem: Item {
        ClassicVoiceDiagnosticsPanel {
            width: parent.width
            check: host.check
        }
    }
}
)", QStringLiteral("ReportButtons.qml"),
                            {{QStringLiteral("check"), QVariant::fromValue(check.get())}, {QStringLiteral("body"), c.body}}),
                  nullptr);
        click(window, QStringLiteral("call-report-toggle"));
        box->report = "cj01 abc";
        box->release();
        test::drainEvents();
        ASSERT_TRUE(shows(window, QStringLiteral("call-report-copy")));
        (void)window.grabWindow();
        // Grabbing the window forces a layout and a drawing first; positions read before that
        // could still be those of the closed panel.
        test::drainEvents();

        const auto placeOf = [&](const char* name) {
            QQuickItem* button = itemNamed(window, QString::fromUtf8(name));
            return button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        };
        const QRectF refresh = placeOf("call-report-refresh");
        const QRectF copy = placeOf("call-report-copy");
        for (const QRectF& b : {refresh, copy}) {
            EXPECT_GE(b.left(), 0);
            // Half a pixel over the window's 430 is allowed for fractional positions.
            EXPECT_LE(b.right(), 430.5) << "a button runs past the width";
        }
        for (const char* name : {"call-report-refresh", "call-report-copy"}) {
            QQuickItem* button = itemNamed(window, QString::fromUtf8(name));
            // The implicit width is what the label asks for. A button squeezed below it would fit
            // the window but cut its text, which the edge checks above would not notice.
            EXPECT_LE(button->implicitWidth(), button->width() + 0.5) << name << " is narrower than its label";
        }
        EXPECT_DOUBLE_EQ(refresh.left(), 0);
        if (c.oneRow) {
            EXPECT_DOUBLE_EQ(copy.top(), refresh.top());
            // In one row the gap is 16: if the first button ends at 100, the second starts at 116.
            // Stacked, the second starts 8 below the first one's bottom edge.
            EXPECT_NEAR(copy.left(), refresh.right() + 16, 0.5);
        } else {
            EXPECT_DOUBLE_EQ(copy.left(), refresh.left());
            EXPECT_NEAR(copy.top(), refresh.bottom() + 8, 0.5);
        }

        // The scene goes before the check it is bound to, since the next round replaces that check
        // at once.
        host.root.reset();
        test::drainEvents();
    }
}

}  // namespace
}  // namespace qel
