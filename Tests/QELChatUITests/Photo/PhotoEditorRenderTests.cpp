// The photo editor screen drawn offscreen over a real draft whose pixel work
// runs only when the test lets it: the top bar's step buttons, the tabs and
// the tool row they choose, "Сбросить", the crop and colour tools with a
// slider dragged by the mouse, the label panel taking the place of the bars,
// and the whole screen held while the draft works.

#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoEditor.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "PhotoHeldWork.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>

namespace qel {
namespace {

using namespace qel::testing;

// Drives the real editor screen in an offscreen window and checks it against the draft behind it.
// A test taps items by their object names, lets the screen settle, then reads both what is shown
// and what draft.history() recorded. The draft's jobs wait in PhotoHeldWork until drain(), so a
// test can look at the screen while a rendering is pending. load() has to come first in the
// fixture tests: it brings the draft into editing before the QML is created. The later groups add
// mouse drags on a slider and measure colours and contrast in grabbed frames.
QString u(const char* text) { return QString::fromUtf8(text); }

// The attachment's bytes are not a real JPEG; the picture is the QImage beside them. Its 40 × 30
// size is what the crop test calculates with.
ChatPickedPhoto smallPhoto() {
    QImage pixels(40, 30, QImage::Format_RGBX8888);
    pixels.fill(QColor(200, 120, 40));
    return ChatPickedPhoto{ChatAttachmentDraft{u("Фото.jpg"), QByteArray("jpeg"), u("image"), std::nullopt},
                           pixels};
}

// The order of the members matters. The draft is built from work, and the window is destroyed
// first, so the QML never outlives the draft it points to.
class PhotoEditorRender : public ::testing::Test {
protected:
    // Shared with the draft, so the test can run or take the very jobs that the draft queues.
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDraft draft{smallPhoto(), work};
    QQuickView window;

    // Opens the editor on the draft (preparation run) and shows the screen.
    void load(bool dark = false) {
        draft.edit();
        // Runs the preparation that edit() queued; the screen is then created over a draft that is
        // editing and idle.
        work->drain();
        ASSERT_TRUE(draft.editing());
        ASSERT_FALSE(draft.working());
        // The import path and the initial properties have to be set before setSource(), which
        // creates the root object from them.
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("draft"), QVariant::fromValue(&draft)},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(dark))}});
        // Makes the root item follow the window's 430 × 820, which the positions of clicks and
        // sampled pixels depend on.
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 820);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Photo/ChatPhotoEditor.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        layOut();
    }
    // Grabbing a frame forces the pending layout and drawing through, and its image is dropped.
    // The second drain handles events which that frame itself brought about. Without this, a check
    // could read positions or bindings from before the input.
    void layOut() {
        test::drainEvents();
        (void)window.grabWindow();
        test::drainEvents();
    }
    void tap(const char* name) {
        click(window, u(name));
        layOut();
    }
    QQuickItem* item(const char* name) { return itemNamed(window, u(name)); }
    // Shown and taking input: the item and all its parents enabled.
    bool enabled(const char* name) {
        // A missing item counts as not enabled, so the positive checks also prove that the item
        // exists.
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible() && found->isEnabled();
    }
    // The item's own opacity, without that of its parents. A missing item gives -1, which no real
    // opacity equals.
    double opacity(const char* name) {
        QQuickItem* found = item(name);
        return found ? found->opacity() : -1;
    }
    // The number of changes that can be undone; a live drag is not among them until it is
    // committed.
    std::size_t steps() const { return draft.history().past.size(); }
    QColor tabTint(int index) {
        return findNamed(window, QStringLiteral("photo-section-title-%1").arg(index))->property("color").value<QColor>();
    }
};

// Follows a single step through undo and redo. The two buttons swap at each move, since the step
// lies either in past or in future, and an unavailable button is dimmed to 0.4 as well as
// disabled.
TEST_F(PhotoEditorRender, StepButtonsFollowTheHistory) {
    load();
    EXPECT_EQ(textOf(window, QStringLiteral("photo-editor-cancel")), u("Отмена"));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-editor-done")), u("Готово"));
    EXPECT_FALSE(enabled("photo-undo"));
    EXPECT_FALSE(enabled("photo-redo"));
    EXPECT_DOUBLE_EQ(opacity("photo-undo"), 0.4);
    EXPECT_DOUBLE_EQ(opacity("photo-redo"), 0.4);
    expectDrawn(window, "photo-editor-untouched");

    tap("photo-rotate");
    EXPECT_EQ(draft.history().current.turn.quarters, 1);
    EXPECT_TRUE(enabled("photo-undo"));
    EXPECT_DOUBLE_EQ(opacity("photo-undo"), 1.0);
    EXPECT_FALSE(enabled("photo-redo"));

    tap("photo-undo");
    EXPECT_EQ(draft.history().current.turn.quarters, 0);
    EXPECT_FALSE(enabled("photo-undo"));
    EXPECT_TRUE(enabled("photo-redo"));
    EXPECT_DOUBLE_EQ(opacity("photo-redo"), 1.0);

    tap("photo-redo");
    EXPECT_EQ(draft.history().current.turn.quarters, 1);
    EXPECT_TRUE(enabled("photo-undo"));
    EXPECT_FALSE(enabled("photo-redo"));
}

TEST_F(PhotoEditorRender, TabsOpenTheirToolRow) {
    load();
    struct Case {
        int tab;
        const char* title;
        const char* row;
    };
    // Tab 0 comes last. The editor opens on it, so each click in this table really changes the
    // section.
    const Case cases[] = {
        {1, "Цвет", "photo-color-tools"},
        {2, "Надпись", "photo-label-tools"},
        {3, "Рисовать", "photo-ink-tools"},
        {0, "Обрезать", "photo-crop-tools"},
    };
    const char* rows[] = {"photo-crop-tools", "photo-color-tools", "photo-label-tools", "photo-ink-tools"};
    const ClassicPalette palette(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString tabName = QStringLiteral("photo-section-%1").arg(c.tab);
        EXPECT_EQ(textOf(window, QStringLiteral("photo-section-title-%1").arg(c.tab)), u(c.title));
        click(window, tabName);
        layOut();
        EXPECT_EQ(draft.section(), c.tab);
        expectDrawn(window, "photo-editor-tab-" + std::to_string(c.tab));
        // Checks all four rows, so a row left open from the previous tab fails too.
        for (const char* row : rows) EXPECT_EQ(shows(window, u(row)), std::string(row) == c.row) << row;
        for (int other = 0; other < 4; ++other) {
            // tone() takes the light colour first and the dark one second; this palette is light,
            // so the open tab has to be 0x005E78.
            EXPECT_EQ(tabTint(other), other == c.tab ? palette.tone(0x005E78, 0x87E6F5) : palette.tone(0x43566B, 0xCAD7E7))
                << other;
            QAccessibleInterface* tab =
                QAccessible::queryAccessibleInterface(itemNamed(window, QStringLiteral("photo-section-%1").arg(other)));
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->role(), QAccessible::Button);
            // The accessibility state keeps its flags as one-bit fields, hence the cast before
            // comparing with a bool.
            EXPECT_EQ(bool(tab->state().selected), other == c.tab) << other;
        }
    }

    // The open tab again: nothing changes, no step.
    const std::size_t before = steps();
    tap("photo-section-0");
    EXPECT_EQ(draft.section(), 0);
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(shows(window, u("photo-crop-tools")));
}

// "Сбросить" only while the open section holds changes of the committed state.
TEST_F(PhotoEditorRender, ResetFollowsTheOpenSection) {
    load();
    // On an untouched draft no section has anything to reset, whichever tab is open.
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tab);
        click(window, QStringLiteral("photo-section-%1").arg(tab));
        layOut();
        EXPECT_FALSE(enabled("photo-reset"));
        EXPECT_DOUBLE_EQ(opacity("photo-reset"), 0.4);
    }
    tap("photo-section-0");
    tap("photo-rotate");
    EXPECT_TRUE(enabled("photo-reset"));
    EXPECT_DOUBLE_EQ(opacity("photo-reset"), 1.0);
    // The turn belongs to the crop section, so the other three must keep the button off although
    // the history holds a step.
    for (int tab = 1; tab < 4; ++tab) {
        SCOPED_TRACE(tab);
        click(window, QStringLiteral("photo-section-%1").arg(tab));
        layOut();
        EXPECT_FALSE(enabled("photo-reset"));
    }

    // A filter: reset enabled in the colour section only, and it takes the
    // filter back without touching the turn.
    tap("photo-section-1");
    tap("photo-filter-2");
    EXPECT_EQ(draft.history().current.color.filter, ChatPhotoFilter::sepia);
    EXPECT_TRUE(enabled("photo-reset"));
    tap("photo-reset");
    EXPECT_EQ(draft.history().current.color.filter, ChatPhotoFilter::original);
    // The turn made earlier survives the colour reset, which is why the crop tab still offers its
    // own reset below.
    EXPECT_EQ(draft.history().current.turn.quarters, 1);
    EXPECT_FALSE(enabled("photo-reset"));

    tap("photo-section-0");
    EXPECT_TRUE(enabled("photo-reset"));
    tap("photo-reset");
    EXPECT_EQ(draft.history().current.turn.quarters, 0);
    EXPECT_FALSE(enabled("photo-reset"));
}

TEST_F(PhotoEditorRender, CropChipsChooseTurnAndMirror) {
    load();
    const char* texts[] = {"Свободно", "Как в оригинале", "1:1", "4:3", "16:9"};
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("photo-aspect-%1").arg(i);
        EXPECT_EQ(textOf(window, name), u(texts[i]));
        // The free crop is chosen when the editor opens, and no other chip may be lit beside it.
        EXPECT_EQ(findNamed(window, name)->property("on").toBool(), i == 0) << i;
    }
    EXPECT_EQ(textOf(window, QStringLiteral("photo-rotate")), u("Повернуть"));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-mirror")), u("Отразить"));

    // 1:1 on the uncropped 40 × 30 photo: the centred 30 × 30 square, one step.
    tap("photo-aspect-2");
    EXPECT_EQ(draft.aspectText(), u("1:1"));
    EXPECT_TRUE(findNamed(window, QStringLiteral("photo-aspect-2"))->property("on").toBool());
    EXPECT_FALSE(findNamed(window, QStringLiteral("photo-aspect-0"))->property("on").toBool());
    ASSERT_TRUE(draft.history().current.crop.has_value());
    // The square takes the full height of 30, and the spare width is split evenly: (40 - 30) / 2 =
    // 5.
    EXPECT_TRUE(chatPhotoSameRect(*draft.history().current.crop, QRectF(5, 0, 30, 30)));
    EXPECT_EQ(steps(), 1u);

    tap("photo-mirror");
    EXPECT_TRUE(draft.history().current.turn.mirrored);
    EXPECT_EQ(steps(), 2u);
    // Mirroring is an action and not a choice, so its chip stays unlit while the photo is
    // mirrored.
    EXPECT_FALSE(findNamed(window, QStringLiteral("photo-mirror"))->property("on").toBool());
}

// Opens the colour tab and works the brightness slider with real mouse events, at window points
// calculated from the slider's own geometry.
class PhotoSliderRender : public PhotoEditorRender {
protected:
    void SetUp() override {
        // An ASSERT inside load() returns from load() alone. This wrapper stops SetUp() as well,
        // so it does not go on with a window that failed to load.
        ASSERT_NO_FATAL_FAILURE(load());
        // The sliders belong to the colour tab's tool row, so that tab is opened before the slider
        // is looked up.
        tap("photo-section-1");
        slider = item("photo-level-0");
        ASSERT_NE(slider, nullptr);
    }
    // The window point where the handle's middle sits at `value` (−100…100).
    QPoint at(double value) {
        auto* handle = slider->property("handle").value<QQuickItem*>();
        const double grip = handle ? handle->width() : 0;
        // The handle's middle travels the available width less one handle, half a handle being
        // kept free at either end. A value of 40 lies at (40 + 100) / 200 = 0.7 of that distance.
        const double track = slider->property("availableWidth").toDouble() - grip;
        const double x = slider->property("leftPadding").toDouble() + grip / 2 + (value + 100) / 200 * track;
        return slider->mapToScene(QPointF(x, slider->height() / 2)).toPoint();
    }
    // Presses at the first value, moves through the rest and releases at the last. The list must
    // not be empty, since its first value is read at once. Settling after each move lets the
    // slider handle them one at a time.
    void drag(std::initializer_list<double> values) {
        auto value = values.begin();
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at(*value));
        layOut();
        for (++value; value != values.end(); ++value) {
            QTest::mouseMove(&window, at(*value));
            layOut();
        }
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at(*std::prev(values.end())));
        layOut();
    }
    // Belongs to the window's scene and is looked up again for each test, so nothing here deletes
    // it.
    QQuickItem* slider = nullptr;
};

TEST_F(PhotoSliderRender, ADragIsOneStep) {
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-title-0")), u("Яркость"));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-title-1")), u("Контраст"));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-title-2")), u("Насыщенность"));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-value-0")), u("0"));

    // Held at 40: the number and the live colour follow, nothing recorded yet.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at(0));
    layOut();
    QTest::mouseMove(&window, at(20));
    layOut();
    QTest::mouseMove(&window, at(40));
    layOut();
    EXPECT_TRUE(draft.isSliding());
    // Within one level, because at() rounds to a whole window pixel. The label is compared with
    // the draft's own number for the same reason.
    EXPECT_NEAR(draft.brightness(), 40, 1);
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-value-0")), QString::number(draft.brightness()));
    // While the drag lasts, draft.brightness() gives the live level and the history's current
    // state still holds the old one.
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(draft.history().current.color.brightness, 0);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at(40));
    layOut();
    EXPECT_FALSE(draft.isSliding());
    EXPECT_EQ(steps(), 1u);
    EXPECT_NEAR(draft.history().current.color.brightness, 40, 1);
    // The slider must settle on the whole level that was recorded, not on the fractional position
    // of the mouse.
    EXPECT_EQ(slider->property("value").toDouble(), double(draft.history().current.color.brightness));

    // There and back again: no step.
    drag({40, 70, 90, 40});
    // The drag ends on the same pixel as the one before it, so its final level equals the recorded
    // one and the commit changes nothing, however far it went in between.
    EXPECT_EQ(steps(), 1u);

    // One undo takes the whole drag back.
    tap("photo-undo");
    EXPECT_EQ(draft.history().current.color.brightness, 0);
    EXPECT_EQ(slider->property("value").toDouble(), 0.0);
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-value-0")), u("0"));
}

// Undo and a filter chip tapped while a finger still holds the slider: the
// drag is committed first, and lifting the finger afterwards adds nothing.
TEST_F(PhotoSliderRender, StepsTakenDuringADrag) {
    // Gives the history a committed state with a filter, so that undoing the drag has something
    // distinct from the unedited state to return to.
    tap("photo-filter-1");
    ASSERT_EQ(steps(), 1u);
    const ChatPhotoState mono = draft.history().current;

    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at(0));
    layOut();
    QTest::mouseMove(&window, at(30));
    layOut();
    ASSERT_TRUE(draft.isSliding());
    const int dragged = draft.brightness();
    ASSERT_GT(dragged, 0);
    ASSERT_TRUE(enabled("photo-undo"));
    // The signal is sent directly because the mouse button is still held on the slider; a
    // simulated click would press and release that same button.
    QMetaObject::invokeMethod(item("photo-undo"), "clicked");
    layOut();
    EXPECT_FALSE(draft.isSliding());
    EXPECT_TRUE(draft.history().current == mono) << "exactly the drag was undone";
    // The drag was committed as a second step and then undone, which leaves one step in past and
    // the dragged level in future.
    EXPECT_EQ(steps(), 1u);
    ASSERT_EQ(draft.history().future.size(), 1u);
    EXPECT_EQ(draft.history().future.back().color.brightness, dragged);
    // This late release belongs to a drag that has already been committed, so it must neither
    // record a step nor change the colour.
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at(30));
    layOut();
    EXPECT_EQ(steps(), 1u);
    EXPECT_TRUE(draft.history().current == mono);
    EXPECT_EQ(slider->property("value").toDouble(), 0.0) << "the thumb follows the draft back";

    // A filter during a drag: the dragged colour, then the filter.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at(0));
    layOut();
    QTest::mouseMove(&window, at(-30));
    layOut();
    const int darker = draft.brightness();
    ASSERT_LT(darker, 0);
    QMetaObject::invokeMethod(item("photo-filter-2"), "clicked");
    layOut();
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at(-30));
    layOut();
    // The three steps are the mono filter, the drag and the sepia filter. The last past state
    // therefore has the dragged level with mono still on, which proves that the drag was committed
    // before the new filter.
    EXPECT_EQ(steps(), 3u);
    EXPECT_EQ(draft.history().past.back().color.brightness, darker);
    EXPECT_EQ(draft.history().past.back().color.filter, ChatPhotoFilter::mono);
    EXPECT_EQ(draft.history().current.color.brightness, darker);
    EXPECT_EQ(draft.history().current.color.filter, ChatPhotoFilter::sepia);
}

// Keys move the slider without a drag: every change is a step of its own.
TEST_F(PhotoSliderRender, KeysStepOneByOne) {
    // Key events go to the item with the active focus, so the contrast slider has to take it
    // first.
    item("photo-level-1")->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Right);
    layOut();
    QTest::keyClick(&window, Qt::Key_Right);
    layOut();
    EXPECT_EQ(draft.history().current.color.contrast, 2);
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-value-1")), u("2"));
    // Going back to 1 is a new change and not an undo, so the count rises to 3.
    QTest::keyClick(&window, Qt::Key_Left);
    layOut();
    EXPECT_EQ(draft.history().current.color.contrast, 1);
    EXPECT_EQ(steps(), 3u);
}

// Assistive technology moves the slider without a drag, through its
// element's actions and value: every change is a step of its own, and the
// slider then shows what the draft holds.
TEST_F(PhotoSliderRender, AssistiveTechnologyStepsOneByOne) {
    QAccessibleInterface* element = nullptr;
    // Searches the window's accessibility tree instead of asking the slider for its interface, so
    // a slider that a screen reader cannot reach fails the test.
    for (QAccessibleInterface* e : test::accessibleElements(window)) {
        if (e->object() == slider) element = e;
    }
    ASSERT_NE(element, nullptr) << "the slider is reached in the window's tree";
    EXPECT_EQ(element->role(), QAccessible::Slider);
    EXPECT_EQ(element->text(QAccessible::Name), u("Яркость"));
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The action has to be on offer before it is used, and one action then moves the slider by one
    // level.
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));

    actions->doAction(QAccessibleActionInterface::increaseAction());
    layOut();
    actions->doAction(QAccessibleActionInterface::increaseAction());
    layOut();
    EXPECT_EQ(draft.history().current.color.brightness, 2);
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(textOf(window, QStringLiteral("photo-level-value-0")), u("2"));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    layOut();
    EXPECT_EQ(draft.history().current.color.brightness, 1);
    EXPECT_EQ(steps(), 3u);

    // A value set at once is one step too, and the slider keeps to it.
    QAccessibleValueInterface* value = element->valueInterface();
    ASSERT_NE(value, nullptr);
    // A jump from 1 to 30 in a single call. Levels passed over on the way must not be recorded, so
    // the count goes from 3 to 4.
    value->setCurrentValue(30);
    layOut();
    EXPECT_EQ(draft.history().current.color.brightness, 30);
    EXPECT_EQ(steps(), 4u);
    EXPECT_EQ(slider->property("value").toDouble(), 30);

    // Undo brings the slider back with the colour.
    tap("photo-undo");
    EXPECT_EQ(draft.history().current.color.brightness, 1);
    EXPECT_EQ(slider->property("value").toDouble(), 1);
    // Reads through the interface obtained before the undo, so assistive technology must see the
    // restored level too.
    EXPECT_EQ(value->currentValue().toDouble(), 1);
}

// The chips are numbered in the order of these texts, so chip 3 is the warm filter. Checking the
// old chip as well as the new one shows that the light moves and does not spread.
TEST_F(PhotoSliderRender, FilterChipsShowTheLiveColour) {
    const char* texts[] = {"Оригинал", "Ч/Б", "Сепия", "Тёплый", "Холодный", "Яркий"};
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("photo-filter-%1").arg(i);
        EXPECT_EQ(textOf(window, name), u(texts[i]));
        EXPECT_EQ(findNamed(window, name)->property("on").toBool(), i == 0) << i;
    }
    tap("photo-filter-3");
    EXPECT_EQ(draft.history().current.color.filter, ChatPhotoFilter::warm);
    EXPECT_TRUE(findNamed(window, QStringLiteral("photo-filter-3"))->property("on").toBool());
    EXPECT_FALSE(findNamed(window, QStringLiteral("photo-filter-0"))->property("on").toBool());
    EXPECT_EQ(steps(), 1u);

    // Undo brings the chips back with the colour.
    tap("photo-undo");
    EXPECT_TRUE(findNamed(window, QStringLiteral("photo-filter-0"))->property("on").toBool());
    EXPECT_FALSE(findNamed(window, QStringLiteral("photo-filter-3"))->property("on").toBool());
}

TEST(PhotoEditorRules, SliderPositionsBecomeWholeLevels) {
    struct Case {
        double position;
        int level;
    };
    // Halves round away from zero, so 12.5 gives 13 and -12.5 gives -13, and the result stays
    // within -100 to 100. -1e300 does not fit an int, so the limit has to be applied before the
    // conversion. NaN has no nearest level and gives 0.
    const Case cases[] = {
        {12.5, 13}, {-12.5, -13}, {12.49, 12}, {-0.4, 0}, {0.5, 1}, {99.6, 100}, {-100, -100},
        {250, 100}, {-1e300, -100}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ChatPhotoEditorRules::levelValue(c.position), c.level) << c.position;
}

TEST_F(PhotoEditorRender, WritingALabelReplacesTheBars) {
    load();
    tap("photo-section-2");
    tap("photo-new-label");
    ASSERT_TRUE(draft.writingLabel());
    EXPECT_TRUE(shows(window, u("photo-label-done")));
    expectDrawn(window, "photo-editor-writing");
    for (const char* gone : {"photo-editor-top-bar", "photo-tools", "photo-sections"}) {
        EXPECT_FALSE(shows(window, u(gone))) << gone;
    }
    QQuickItem* surface = item("photo-surface");
    ASSERT_NE(surface, nullptr);
    // The photo stays in place behind the label panel but takes no input, so a touch there cannot
    // edit it while text is being written.
    EXPECT_FALSE(surface->isEnabled());

    // Called on the draft and not through a button, so the bars can return only by following the
    // draft's state.
    draft.cancelWriting();
    layOut();
    EXPECT_FALSE(shows(window, u("photo-label-done")));
    for (const char* back : {"photo-editor-top-bar", "photo-tools", "photo-sections"}) {
        EXPECT_TRUE(shows(window, u(back))) << back;
    }
    EXPECT_TRUE(surface->isEnabled());
}

TEST_F(PhotoEditorRender, RenderingHoldsEveryControl) {
    load();
    // Undo and reset would be disabled on an untouched draft anyway. After this step, finding them
    // disabled shows that the rendering holds them.
    tap("photo-rotate");
    EXPECT_FALSE(shows(window, u("photo-editor-progress")));
    // Queues the rendering. Nothing runs it until work->drain() below, so the draft stays at work
    // for all the checks in between.
    tap("photo-editor-done");
    ASSERT_TRUE(draft.working());
    EXPECT_TRUE(shows(window, u("photo-editor-progress")));
    for (const char* control : {"photo-editor-cancel", "photo-editor-done", "photo-undo", "photo-rotate",
                                "photo-aspect-1", "photo-section-1", "photo-reset"}) {
        EXPECT_FALSE(enabled(control)) << control;
    }
    QQuickItem* surface = item("photo-surface");
    ASSERT_NE(surface, nullptr);
    EXPECT_FALSE(surface->isEnabled());

    // A tap on a held control does nothing.
    tap("photo-section-1");
    EXPECT_EQ(draft.section(), 0);

    work->drain();
    layOut();
    EXPECT_FALSE(draft.working());
    EXPECT_FALSE(shows(window, u("photo-editor-progress")));
}

// A rendering that brings no picture back leaves the editor open with the
// draft's problem under the photo and the controls usable again.
TEST_F(PhotoEditorRender, AFailedRenderingShowsTheProblem) {
    load();
    EXPECT_FALSE(shows(window, u("photo-editor-problem")));
    tap("photo-mirror");
    tap("photo-editor-done");
    ASSERT_EQ(work->jobs.size(), 1u);
    // A queued entry pairs the job with its completion callback. The callback is moved out before
    // pop_front() destroys the pair, and it then runs with the entry already gone from the queue.
    auto done = std::move(work->jobs.front().second);
    work->jobs.pop_front();
    done();  // the job never ran: no result
    layOut();
    ASSERT_TRUE(draft.editing());
    ASSERT_FALSE(draft.problemText().isEmpty());
    EXPECT_TRUE(shows(window, u("photo-editor-problem")));
    EXPECT_EQ(textOf(window, QStringLiteral("photo-editor-problem")), draft.problemText());
    // The text also has to be found in the accessibility tree, since being drawn does not prove
    // that it is announced.
    EXPECT_TRUE(test::reachableNamed(window, draft.problemText())) << "a screen reader does not read the problem";
    EXPECT_TRUE(enabled("photo-editor-done"));
    EXPECT_TRUE(enabled("photo-undo"));
    expectDrawn(window, "photo-editor-problem");
}

// The palette: the screen's page, the tool row and the tabs take the light
// or the dark member of each pair.
TEST(PhotoEditorLook, LightAndDark) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Both looks run in one test, so each pass builds its own draft and window; a brightness
        // left over from the light pass would spoil the dark one. The draft is declared before the
        // window and so outlives it.
        auto work = std::make_shared<PhotoHeldWork>();
        ChatPhotoDraft draft(smallPhoto(), work);
        draft.edit();
        work->drain();
        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("draft"), QVariant::fromValue(&draft)},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(dark))}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 820);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Photo/ChatPhotoEditor.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready);
        window.show();
        test::drainEvents();
        const ClassicPalette palette(dark);
        // One frame serves all the checks up to the colour row, so they judge the same drawing.
        const QImage grab = window.grabWindow();
        expectDrawn(window, dark ? "photo-editor-dark" : "photo-editor-light");

        // Samples a pixel near the item's lower left corner, where its background is expected. A
        // missing item is reported with EXPECT, because ASSERT returns without a value and cannot
        // be used in a lambda that returns a colour.
        auto corner = [&](const char* name) {
            QQuickItem* found = itemNamed(window, u(name));
            EXPECT_NE(found, nullptr) << name;
            if (found == nullptr) return QColor();
            return grab.pixelColor(found->mapToScene(QPointF(1, found->height() - 2)).toPoint());
        };
        EXPECT_EQ(corner("photo-sections"), palette.tone(0xFFFFFF, 0x142032));
        EXPECT_EQ(corner("photo-tools"), palette.tone(0xFFFFFF, 0x142032));
        QQuickItem* bar = itemNamed(window, u("photo-editor-top-bar"));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(grab.pixelColor(bar->mapToScene(QPointF(bar->width() / 2, 1)).toPoint()),
                  palette.tone(0xF8FAFC, 0x0B1421));
        EXPECT_EQ(findNamed(window, u("photo-section-title-0"))->property("color").value<QColor>(),
                  palette.tone(0x005E78, 0x87E6F5));

        // The colour row: brightness 50 fills the track in the accent tone
        // from the middle towards the thumb, and the rest in the outline
        // tone (the track alone shows where the slider runs).
        click(window, u("photo-section-1"));
        // Sets a live brightness as a drag would, without committing it. The slider has to show it
        // all the same.
        draft.slide(u("Яркость"), 50);
        test::drainEvents();
        // A new frame is needed, as the earlier one was taken with the crop tools open.
        const QImage colours = window.grabWindow();
        expectDrawn(window, dark ? "photo-editor-color-dark" : "photo-editor-color-light");
        QQuickItem* slider = itemNamed(window, u("photo-level-0"));
        ASSERT_NE(slider, nullptr);
        const double left = slider->property("leftPadding").toDouble();
        const double track = slider->property("availableWidth").toDouble();
        auto onTrack = [&](double share) {
            return colours.pixelColor(
                slider->mapToScene(QPointF(left + share * track, slider->height() / 2)).toPoint());
        };
        // Brightness 50 puts the thumb at about (50 + 100) / 200 = 0.75 of the track. The fill
        // runs from the middle at 0.5 up to there, so 0.6 lies inside it and 0.3 outside.
        EXPECT_EQ(onTrack(0.6), palette.tone(0x005E78, 0x87E6F5));
        EXPECT_EQ(onTrack(0.3), palette.outline());
    }
}

// The editor in both looks, each tab's tool row open: every button the
// user can press has its text label at 4.5:1 on what it is drawn on, read
// by its glyphs, and a button without one (an icon, an ink's swatch with
// its outline) stands out at 3:1; every other text reads at 4.5:1, every
// switch at 3:1.
class PhotoEditorLegible : public PhotoEditorRender, public ::testing::WithParamInterface<bool> {};

TEST_P(PhotoEditorLegible, EveryTabInBothLooks) {
    const std::string look = GetParam() ? "dark" : "light";
    load(GetParam());
    for (const int tab : {0, 1, 2, 3}) {
        SCOPED_TRACE(look + " tab " + std::to_string(tab));
        // The temporary byte array lives until the end of the full statement, so the pointer stays
        // valid throughout tap().
        tap(QStringLiteral("photo-section-%1").arg(tab).toUtf8().constData());
        layOut();
        expectDrawn(window, "photo-editor-legible-" + look + "-" + std::to_string(tab));
        const QImage grab = window.grabWindow();
        // Collects the names of the buttons and texts that were measured. The loops below pass
        // when they find nothing, so without this an empty reading would look like a success.
        std::set<std::string> read;
        for (const ButtonReading& r : readButtons(window, grab)) {
            read.insert(r.name);
            // A button with a text label is held to the ratio for text, and one with just an icon
            // or a swatch to the lower ratio for graphics.
            EXPECT_GE(r.legibility(), r.textLabel ? 4.5 : 3.0) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString() << " on "
                                           << r.ground.name().toStdString();
        }
        for (const TextReading& r : readTexts(window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.glyph, 4.5) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        // A tab without switches passes here. The track and the knob are measured separately,
        // since either could blend into what lies behind it.
        for (const SwitchReading& r : readSwitches(window, grab)) {
            EXPECT_GE(r.track, 3.0) << r.name << ": the track";
            EXPECT_GE(r.knob, 3.0) << r.name << ": the knob";
        }
        // These two stand in the top bar on each of the tabs, so their absence means that the
        // reading itself went wrong.
        for (const char* name : {"photo-editor-cancel", "photo-editor-done"}) {
            EXPECT_TRUE(read.count(name)) << name << " was not read";
        }
    }
}

// The parameter is the dark flag. GoogleTest accepts just letters, digits and underscores in these
// names and requires them to be unique.
INSTANTIATE_TEST_SUITE_P(Looks, PhotoEditorLegible, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace qel
