#pragma once

// Scenes of the photo editor's sections, the still camera, the photo sheet
// as a modal, and the menus of the settings page, My data and a message,
// set up over the walks' shared stand in the app's own window.

#include "LegibleStand.h"
#include "MeshPhotoScenes.h"
#include "MessageMenuScenes.h"
#include "ModalProbe.h"

#include "QELChatUI/Attachments/ChatCameraProbe.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoPicker.h"

#include <QQmlProperty>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qel::testing {

// A screen a walk judges: its name and the texts it is there to show.
using EditorCheck = std::function<void(const std::string& screen, const std::vector<std::string>& expected)>;
// A popup a walk judges once it has come in whole: an item inside it, the
// screen's name and the texts it is there to show.
using PopupCheck =
    std::function<void(const char* inside, const std::string& screen, const std::vector<std::string>& expected)>;
// A screen a walk goes through with the keyboard and a screen reader.
using ControlsCheck = std::function<void(const std::string& screen)>;

// A camera that is there and that the user lets the app use.
class EditorCamera final : public ChatCameraAccess {
public:
    bool hasCamera() override { return true; }
    asio::awaitable<bool> requestVideo() override { co_return true; }
};

// The label of each named control, on the page or on the overlay, as the
// walk names a control's drawn words.
inline std::vector<std::string> labelsOf(QQuickView& window, const std::vector<QString>& names) {
    std::vector<std::string> out;
    for (const QString& name : names) {
        QQuickItem* item = itemNamed(window, name);
        if (item == nullptr) item = test::overlayItem(window, name);
        EXPECT_NE(item, nullptr) << name.toStdString() << " is not there";
        if (item != nullptr) out.push_back(item->property("text").toString().toStdString());
    }
    return out;
}

inline std::vector<QString> numbered(const char* prefix, int count) {
    std::vector<QString> out;
    for (int n = 0; n < count; ++n) out.push_back(QString::fromUtf8(prefix) + QString::number(n));
    return out;
}

// The names of a popup's entries numbered from 0 on, as far as they go.
inline std::vector<QString> entriesOf(QQuickView& window, const char* prefix) {
    std::vector<QString> out;
    for (int n = 0; test::overlayItem(window, QString::fromUtf8(prefix) + QString::number(n)) != nullptr; ++n)
        out.push_back(QString::fromUtf8(prefix) + QString::number(n));
    return out;
}

// The open editor of the conversation's photo draft at each of its tool
// sections: crop (its first aspect chips, "Повернуть" and "Отразить"),
// colour (its first filter chips and the three sliders' titles and
// values), ink (its eraser chip, then its full-drawing notice) and the
// panel a new label is written in, then the label tools it gives way to.
// The editor is left at its label tools, its photo as it found it.
inline void editorSectionsTexts(LegibleStand& f, const EditorCheck& check) {
    ChatPhotoDraft* draft = f.view()->conversation()->photoDraft();
    ASSERT_NE(draft, nullptr);
    QQuickView& window = *f.window;
    draft->setSection(0);
    ASSERT_TRUE(f.showing("photo-aspect-0"));
    std::vector<std::string> crop = labelsOf(window, numbered("photo-aspect-", 2));
    for (const std::string& label : labelsOf(window, {QStringLiteral("photo-rotate"), QStringLiteral("photo-mirror")}))
        crop.push_back(label);
    check("photo-editor-crop", crop);
    draft->setSection(1);
    ASSERT_TRUE(f.showing("photo-level-title-0"));
    std::vector<std::string> color = labelsOf(window, numbered("photo-filter-", 2));
    for (const char* name : {"photo-level-title-0", "photo-level-title-1", "photo-level-title-2",
                             "photo-level-value-0", "photo-level-value-1", "photo-level-value-2"})
        color.push_back(name);
    check("photo-editor-color", color);
    draft->setSection(3);
    ASSERT_TRUE(f.showing("photo-eraser"));
    check("photo-editor-ink", labelsOf(window, {QStringLiteral("photo-eraser")}));
    fillDrawing(*draft);
    ASSERT_TRUE(f.showing("photo-ink-full"));
    check("photo-editor-ink-full", {"photo-ink-full"});
    draft->undo();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("photo-ink-full")); }, longWait));
    draft->setSection(2);
    draft->newLabel();
    ASSERT_TRUE(f.showing("photo-label-text"));
    std::vector<std::string> writing =
        labelsOf(window, {QStringLiteral("photo-label-cancel"), QStringLiteral("photo-label-done")});
    for (const std::string& label : labelsOf(window, numbered("photo-label-size-", 3))) writing.push_back(label);
    for (const std::string& label : labelsOf(window, numbered("photo-label-back-", 2))) writing.push_back(label);
    check("photo-label-writing", writing);
    draft->cancelWriting();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("photo-label-text")); }, longWait));
    ASSERT_TRUE(f.showing("photo-new-label"));
    check("photo-editor-label", {});
}

// The shown entries of an open menu whose names start with `prefix`, each
// with its words, in the order they stand.
inline std::vector<QQuickItem*> shownEntries(QObject* menu, const char* prefix) {
    std::vector<QQuickItem*> out;
    auto* content = menu != nullptr ? menu->property("contentItem").value<QQuickItem*>() : nullptr;
    std::vector<QQuickItem*> stack{content};
    while (!stack.empty()) {
        QQuickItem* at = stack.back();
        stack.pop_back();
        if (at == nullptr || !at->isVisible() || at->height() < 1) continue;
        if (at->objectName().startsWith(QString::fromUtf8(prefix)) && !at->property("text").toString().isEmpty()) {
            out.push_back(at);
            continue;
        }
        for (QQuickItem* child : at->childItems()) stack.push_back(child);
    }
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
    });
    return out;
}

// Bob's chat opened, ready for typing, with a message of Alice's sent in it:
// `bubble` is its bubble once the bubble offers its menu.
inline void openChatWithAMessage(LegibleStand& f, QQuickItem*& bubble) {
    f.view()->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(test::waitUntil([&] {
        ClassicConversationView* c = f.view()->conversation();
        return c != nullptr && c->draftReady() && c->editorEnabled();
    }, longWait)) << "Bob's chat is not ready";
    onRuntime(*f.runtime, f.model->mailbox()->send("Привет", "bob", std::nullopt, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return (bubble = bubbleWithMenu(f.window->contentItem())) != nullptr; }, longWait))
        << "no message with a menu";
}

// The settings page's look menu, My data's "+" menu and a tile's menu, and
// the menu of a message of Alice's to Bob (a confirmed contact already)
// with its reactions where `reactions` says: every entry judged as it is
// drawn. Each is closed by Escape.
inline void menusTexts(LegibleStand& f, const PopupCheck& popup, bool reactions = true) {
    QQuickView& window = *f.window;
    const auto escaped = [&](const char* inside) {
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QString::fromUtf8(inside)); }, longWait)) << inside;
        test::drainEvents();
    };
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("appearance-mode"));
    click(window, QStringLiteral("appearance-mode"));
    ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(window, QStringLiteral("appearance-light")); }, longWait));
    popup("appearance-light", "settings-look-menu",
          labelsOf(window, {QStringLiteral("appearance-automatic"), QStringLiteral("appearance-light"),
                            QStringLiteral("appearance-dark")}));
    ASSERT_NO_FATAL_FAILURE(escaped("appearance-light"));
    f.view()->back();
    test::drainEvents();

    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    click(window, QStringLiteral("horizon-menu"));
    ASSERT_TRUE(f.showing("horizon-menu-files"));
    {
        std::vector<QString> entries;
        for (const QVariant& entry : f.view()->horizon()->menu())
            entries.push_back(QStringLiteral("horizon-menu-") + entry.toMap().value(QStringLiteral("id")).toString());
        ASSERT_FALSE(entries.empty());
        popup("horizon-menu-files", "cloud-menu", labelsOf(window, entries));
    }
    ASSERT_NO_FATAL_FAILURE(escaped("horizon-menu-files"));
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QString thing;
    ASSERT_NO_FATAL_FAILURE(f.importNote(files, thing));
    QQuickItem* tile = itemNamed(window, QStringLiteral("horizon-tile-") + thing);
    ASSERT_NE(tile, nullptr);
    tile->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Menu);
    ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(window, QStringLiteral("horizon-tile-menu-0")); }, longWait));
    popup("horizon-tile-menu-0", "cloud-tile-menu", labelsOf(window, entriesOf(window, "horizon-tile-menu-")));
    ASSERT_NO_FATAL_FAILURE(escaped("horizon-tile-menu-0"));
    f.view()->back();
    test::drainEvents();

    QQuickItem* bubble = nullptr;
    ASSERT_NO_FATAL_FAILURE(openChatWithAMessage(f, bubble));
    ASSERT_NO_FATAL_FAILURE(openMessageMenu(window, bubble));
    QObject* menu = findUnder(bubble, QStringLiteral("bubble-menu"));
    std::vector<QQuickItem*> entries;
    ASSERT_TRUE(test::waitUntil([&] { return !(entries = shownEntries(menu, "bubble-menu-")).empty(); }, longWait))
        << "the message's menu shows no entry";
    std::vector<std::string> words;
    for (QQuickItem* entry : entries) words.push_back(entry->property("text").toString().toStdString());
    const std::string firstEntry = entries.front()->objectName().toStdString();
    popup(firstEntry.c_str(), "message-menu", words);
    if (!reactions) {
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }, longWait));
        f.view()->back();
        test::drainEvents();
        return;
    }
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_Right);
    QObject* react = findUnder(bubble, QStringLiteral("bubble-menu-react"));
    ASSERT_NE(react, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return react->property("opened").toBool(); }, longWait));
    std::vector<QQuickItem*> quick;
    ASSERT_TRUE(test::waitUntil([&] { return !(quick = shownEntries(react, "bubble-react-")).empty(); }, longWait))
        << "the reactions show none";
    const std::string firstReaction = quick.front()->objectName().toStdString();
    // The emoji are drawn in their own colours, which tell nothing of their
    // size: they are held whole, not measured.
    popup(firstReaction.c_str(), "message-reactions", {});
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !react->property("visible").toBool(); }, longWait));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }, longWait));
    f.view()->back();
    test::drainEvents();
}

// The photo editor's sections over a picture from the library in the open
// conversation with `login`, then the menus; back in that conversation
// after. The message's reactions are opened where `reactions` says.
inline void editorAndMenusTexts(LegibleStand& f, const QString& login, const EditorCheck& check,
                                const PopupCheck& popup, bool reactions = true) {
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_NO_FATAL_FAILURE(f.openPhotoSheet(pictures));
    ChatPhotoDraft* draft = f.view()->conversation()->photoDraft();
    ASSERT_NO_FATAL_FAILURE(editorOf(*draft));
    ASSERT_NO_FATAL_FAILURE(editorSectionsTexts(f, check));
    draft->back();
    ASSERT_TRUE(test::waitUntil([&] { return !draft->editing(); }, longWait));
    click(*f.window, QStringLiteral("photo-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("photo-sheet")); }, longWait));
    f.view()->back();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(menusTexts(f, popup, reactions));
    f.view()->openConversation(login);
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
}

// The element a screen reader offers for the shown item of that name.
inline QAccessibleInterface* elementOfNamed(QQuickView& window, const QString& name) {
    for (QAccessibleInterface* element : test::shownElements(window)) {
        const auto* item = qobject_cast<const QQuickItem*>(element->object());
        if (item != nullptr && item->objectName() == name && item->isVisible()) return element;
    }
    return nullptr;
}

// The control's press as a screen reader makes it.
inline void pressedByReader(QQuickView& window, const char* name) {
    test::drainEvents();
    QAccessibleInterface* element = elementOfNamed(window, QString::fromUtf8(name));
    ASSERT_NE(element, nullptr) << name << " is not in the tree";
    ASSERT_NE(element->actionInterface(), nullptr) << name << " offers no action";
    ASSERT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << name << " offers no press";
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The control's press from the keyboard: the control takes the focus and
// the key is typed.
inline void pressedByKey(QQuickView& window, const char* name, Qt::Key key) {
    QQuickItem* item = itemNamed(window, QString::fromUtf8(name));
    ASSERT_NE(item, nullptr) << name;
    item->forceActiveFocus(Qt::TabFocusReason);
    test::drainEvents();
    ASSERT_EQ(window.activeFocusItem(), item) << name << " takes no keyboard";
    QTest::keyClick(&window, key);
}

// The open conversation's photo editor over a picture from the library, at
// its crop and colour sections, from the keyboard and a screen reader: an
// aspect chip, "Повернуть" and a filter chip chosen by each, a slider
// moved by each. Then the still camera over a camera that shows one
// picture: «Отменить» and the shutter pressed by each.
inline void editorAndCameraControls(LegibleStand& f, const ControlsCheck& work) {
    QQuickView& window = *f.window;
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_NO_FATAL_FAILURE(f.openPhotoSheet(pictures));
    ChatPhotoDraft* draft = conversation->photoDraft();
    ASSERT_NO_FATAL_FAILURE(editorOf(*draft));
    ASSERT_EQ(draft->section(), 0) << "the editor opens at another section";
    ASSERT_TRUE(f.showing("photo-aspect-1"));
    work("photo-editor-crop");
    const auto soon = [](const std::function<bool()>& done) { return test::waitUntil(done, modalWait); };
    // "Повернуть" and "Отразить" change the untouched crop, which
    // "Сбросить" gives back.
    for (const char* control : {"photo-rotate", "photo-mirror"}) {
        for (const auto& [how, press] : std::vector<std::pair<const char*, std::function<void()>>>{
                 {"the reader", [&] { pressedByReader(window, control); }},
                 {"Space", [&] { pressedByKey(window, control, Qt::Key_Space); }}}) {
            SCOPED_TRACE(std::string(control) + " by " + how);
            ASSERT_FALSE(draft->sectionChanged());
            ASSERT_NO_FATAL_FAILURE(press());
            EXPECT_TRUE(soon([&] { return draft->sectionChanged(); })) << how << " did not change the crop";
            draft->reset();
            ASSERT_TRUE(test::waitUntil([&] { return !draft->sectionChanged(); }, longWait));
        }
    }
    const QString aspect1 = itemNamed(window, QStringLiteral("photo-aspect-1"))->property("text").toString();
    const QString aspect2 = itemNamed(window, QStringLiteral("photo-aspect-2"))->property("text").toString();
    ASSERT_NE(draft->aspectText(), aspect1);
    ASSERT_NO_FATAL_FAILURE(pressedByReader(window, "photo-aspect-1"));
    EXPECT_TRUE(soon([&] { return draft->aspectText() == aspect1; })) << "the reader's press chose no aspect";
    ASSERT_NO_FATAL_FAILURE(pressedByKey(window, "photo-aspect-2", Qt::Key_Space));
    EXPECT_TRUE(soon([&] { return draft->aspectText() == aspect2; })) << "Space chose no aspect";

    draft->setSection(1);
    ASSERT_TRUE(f.showing("photo-level-0"));
    work("photo-editor-color");
    const QString filter1 = itemNamed(window, QStringLiteral("photo-filter-1"))->property("text").toString();
    const QString filter2 = itemNamed(window, QStringLiteral("photo-filter-2"))->property("text").toString();
    ASSERT_NO_FATAL_FAILURE(pressedByReader(window, "photo-filter-1"));
    EXPECT_TRUE(soon([&] { return draft->filterText() == filter1; })) << "the reader's press chose no filter";
    ASSERT_NO_FATAL_FAILURE(pressedByKey(window, "photo-filter-2", Qt::Key_Space));
    EXPECT_TRUE(soon([&] { return draft->filterText() == filter2; })) << "Space chose no filter";
    // The brightness slider: a step of the keyboard's and a value a screen
    // reader sets.
    ASSERT_NO_FATAL_FAILURE(pressedByKey(window, "photo-level-0", Qt::Key_Right));
    EXPECT_TRUE(soon([&] { return draft->brightness() == 1; })) << "Right did not move the slider";
    {
        QAccessibleInterface* slider = elementOfNamed(window, QStringLiteral("photo-level-0"));
        ASSERT_NE(slider, nullptr) << "the slider is not in the tree";
        QAccessibleValueInterface* value = slider->valueInterface();
        ASSERT_NE(value, nullptr) << "the slider tells no value";
        value->setCurrentValue(40);
        EXPECT_TRUE(soon([&] { return draft->brightness() == 40; })) << "the reader's value did not move the slider";
    }
    // Everything thrown away: back to the preview.
    draft->back();
    ASSERT_TRUE(test::waitUntil([&] { return !draft->editing(); }, longWait));
    click(window, QStringLiteral("photo-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("photo-sheet")); }, longWait));

    // The still camera.
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(QColor(0x33, 0x66, 0x99));
    conversation->setCamera(std::make_shared<EditorCamera>());
    conversation->setStillFrames(StillFrameSource::synthetic(frame));
    const auto openCamera = [&] {
        conversation->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(ChatAttachmentChoice::camera);
        ASSERT_TRUE(f.showing("photo-camera"));
        ASSERT_TRUE(f.enabledSoon("photo-camera-shutter"));
        test::drainEvents();
    };
    const auto cameraGone = [&] { return !shows(window, QStringLiteral("photo-camera")); };
    const auto photoTaken = [&] { return cameraGone() && shows(window, QStringLiteral("photo-preview")); };
    const auto sheetGone = [&] {
        click(window, QStringLiteral("photo-cancel"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("photo-sheet")); }, longWait));
    };
    // `name` pressed by the screen reader, then by Space and by Return,
    // the camera open for the first press and opened anew for each other:
    // each press does `done`, and `after` clears what it did.
    const auto pressedEachWay = [&](const char* name, const std::function<bool()>& done, const char* failed,
                                    const std::function<void()>& after) {
        const std::pair<Qt::Key, const char*> ways[] = {
            {Qt::Key_unknown, "the reader"}, {Qt::Key_Space, "Space"}, {Qt::Key_Return, "Return"}};
        for (const auto& [key, way] : ways) {
            SCOPED_TRACE(way);
            if (key == Qt::Key_unknown) {
                ASSERT_NO_FATAL_FAILURE(pressedByReader(window, name));
            } else {
                ASSERT_NO_FATAL_FAILURE(openCamera());
                ASSERT_NO_FATAL_FAILURE(pressedByKey(window, name, key));
            }
            EXPECT_TRUE(soon(done)) << "pressed by " << way << ", " << failed;
            ASSERT_TRUE(test::waitUntil(done, longWait));
            ASSERT_NO_FATAL_FAILURE(after());
        }
    };
    ASSERT_NO_FATAL_FAILURE(openCamera());
    work("still-camera");
    ASSERT_NO_FATAL_FAILURE(pressedEachWay("photo-camera-cancel", cameraGone, "«Отменить» left the camera open", [] {}));
    ASSERT_NO_FATAL_FAILURE(openCamera());
    ASSERT_NO_FATAL_FAILURE(pressedEachWay("photo-camera-shutter", photoTaken, "the shutter took no photo", sheetGone));
}

// An open modal alone in the window: `inside`, an item of it, is read and
// nothing outside it; the keyboard is inside it and stays there through
// `tabs` Tabs and three Backtabs (Shift+Tab); typing changes no field
// outside it.
inline void keptAlone(QQuickView& window, const QQuickItem* modal, const char* inside, const std::string& name, int tabs) {
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QString::fromUtf8(inside))))
        << name << ": " << inside << " is not read";
    const std::vector<std::string> outside = readOutside(window, modal);
    EXPECT_TRUE(outside.empty()) << name << ": read outside it: " << ::testing::PrintToString(outside);
    EXPECT_TRUE(under(window.activeFocusItem(), modal)) << name << ": the keyboard is at " << whereIs(window.activeFocusItem());
    std::vector<Qt::Key> keys(static_cast<std::size_t>(tabs), Qt::Key_Tab);
    keys.insert(keys.end(), 3, Qt::Key_Backtab);
    for (const Qt::Key key : keys) {
        QTest::keyClick(&window, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        test::drainEvents();
        EXPECT_TRUE(under(window.activeFocusItem(), modal)) << name << ": Tab left it for " << whereIs(window.activeFocusItem());
    }
    typingStaysInside(window, modal, name);
}

// The open photo sheet alone in the window, at its preview and in its
// editor: nothing outside it is read, the keyboard is inside it and stays
// there through Tab and Backtab, and typing changes no field outside it.
// The sheet is not dismissed but by its own «Отмена»: Escape leaves it, and
// the edit made in it, as they are.
inline void photoSheetAlone(LegibleStand& f) {
    QQuickView& window = *f.window;
    ChatPhotoDraft* draft = f.view()->conversation()->photoDraft();
    ASSERT_NE(draft, nullptr);
    const auto alone = [&](const std::string& name, const char* shown) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(f.showing(shown)) << name;
        test::drainEvents();
        QQuickItem* sheet = itemNamed(window, QStringLiteral("photo-sheet"));
        ASSERT_NE(sheet, nullptr);
        keptAlone(window, sheet, shown, name, 6);
        QTest::keyClick(&window, Qt::Key_Escape);
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_TRUE(shows(window, QStringLiteral("photo-sheet"))) << name << ": Escape dismissed the sheet";
        EXPECT_EQ(f.view()->conversation()->photoDraft(), draft) << name << ": Escape let go of the draft";
    };
    ASSERT_NO_FATAL_FAILURE(alone("the photo sheet's preview", "photo-send"));
    ASSERT_NO_FATAL_FAILURE(editorOf(*draft));
    draft->rotate();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(alone("the photo sheet's editor", "photo-editor-done"));
    if (f.view()->conversation()->photoDraft() != draft) return;
    EXPECT_TRUE(draft->editing()) << "Escape left the editor";
    EXPECT_TRUE(draft->canUndo()) << "Escape threw the edit away";
    draft->back();
    ASSERT_TRUE(test::waitUntil([&] { return !draft->editing(); }, longWait));
}

}  // namespace qel::testing
