// The groups page's QML in an offscreen window over a scripted mailbox:
// each state's items by name, their Russian texts and enabled states, and
// grabs that are not blank.

#include "QELChatUI/Groups/ClassicGroupsView.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELClassicMessaging/Groups/Vault/GroupReactions.h"

#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "ChooserKept.h"
#include "EmojiPixels.h"
#include "FakeGroupsMailbox.h"
#include "KeyboardReach.h"
#include "MarkupProbe.h"
#include "OwnChooser.h"
#include "TextScaleProbe.h"
#include "UnreadTexts.h"
#include "UsersFolders.h"

#include <QDir>
#include <QFont>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <QTest>

#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qel {
namespace {

using namespace qel::testing;
using test::FakeGroupFileDisk;
using test::FakeGroupsMailbox;
using test::groupFeedOf;
using test::groupFile;
using test::groupNote;
using test::groupText;
using test::invitationOf;
using Status = ClassicGroupRecord::Status;

QString u(const char* text) { return QString::fromUtf8(text); }

class GroupsPage : public ::testing::Test {
protected:
    std::shared_ptr<FakeGroupsMailbox> box = std::make_shared<FakeGroupsMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<FakeGroupFileDisk> disk = std::make_shared<FakeGroupFileDisk>();
    ClassicGroupsView groups{box, clock, disk};
    QQuickView window;

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        groups.setOnline(true);
    }
    // The page in the day look, or in the look of `dark` on its page colour.
    void show(std::optional<bool> dark = std::nullopt) {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QVariantMap properties{{QStringLiteral("groups"), QVariant::fromValue(&groups)}};
        if (dark) {
            properties.insert(QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(*dark)));
            window.setColor(ClassicPalette(*dark).page());
        }
        window.setInitialProperties(properties);
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 1400);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Groups/ClassicGroupsPage.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        layOut();
    }
    void TearDown() override {
        box->releaseAll();
        test::drainEvents();
    }
    // Group "g1", "Проект", of `count` text records by ann and the user
    // (every third the user's), each a second after the one before.
    void longGroup(int count) {
        std::vector<ClassicGroupRecord> records;
        for (int i = 0; i < count; ++i) {
            records.push_back(groupText("r" + std::to_string(i), i % 3 ? "ann" : "me", "запись " + std::to_string(i),
                                        90'061'000 + i * 1000, i % 3 == 0, Status::sent));
        }
        box->feeds["g1"] = groupFeedOf("g1", "Проект", records);
        box->groups = {ClassicGroupSummary{"g1", "Проект", {}, "@ann: запись " + std::to_string(count - 1), 0, 0, 3}};
    }
    // A grab polishes the layouts, so new rows have their places before a click.
    void layOut() {
        test::drainEvents();
        (void)window.grabWindow();
    }
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
    QString under(const char* parent, const char* child) {
        QObject* found = findNamed(window, QString::fromUtf8(parent));
        QObject* item = found ? findUnder(found, QString::fromUtf8(child)) : nullptr;
        return item ? item->property("text").toString() : QString();
    }
    bool showsUnder(const char* parent, const char* child) {
        QObject* found = findNamed(window, QString::fromUtf8(parent));
        auto* item = qobject_cast<QQuickItem*>(found ? findUnder(found, QString::fromUtf8(child)) : nullptr);
        return item != nullptr && item->isVisible();
    }
    // A group with a note, text, file and failed records and chips.
    void fillGroup() {
        ClassicGroupRecord text = groupText("r1", "ann", "<b>привет</b>", 90'061'000);
        text.reactions = std::vector<GroupRecordReaction>{{"me", {0x1F44D}, 10, "aa"}, {"bob", {0x1F44D}, 11, "bb"}};
        ClassicGroupRecord failed = groupText("r2", "me", "не ушло", 90'062'000, true, Status::failed);
        failed.failure = "Ящик адресата переполнен";
        ClassicGroupRecord waiting = groupText("r3", "me", "ждёт", 90'063'000, true, Status::waiting);
        box->feeds["g1"] = groupFeedOf("g1", "Проект",
                                       {groupNote("n1", "@bob теперь в группе", 90'000'000), text, failed, waiting,
                                        groupFile("f1", "bob", "план.pdf", 2048, 90'064'000)});
        box->groups = {ClassicGroupSummary{"g1", "Проект", {}, std::string("@bob: план.pdf"), 90'064'000, 1, 3}};
        box->members["g1"] = ClassicGroupMembers{"owner",
                                                 {{"ann", "member", "member", true},
                                                  {"bob", "admin", "member", true},
                                                  {"cat", "member", "invited", false},
                                                  {"me", "owner", "member", true}}};
    }
};

TEST_F(GroupsPage, TheEmptyList) {
    show();
    EXPECT_EQ(box->calls, (std::vector<std::string>{"invitations", "list"}));
    EXPECT_FALSE(shows(window, QStringLiteral("group-invitations")));
    EXPECT_TRUE(shows(window, QStringLiteral("group-new")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-list-title")), u("Мои группы"));
    ASSERT_TRUE(shows(window, QStringLiteral("group-list-empty")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-list-empty")),
              u("Групп пока нет. Приглашения в группы появятся здесь."));
    EXPECT_FALSE(shows(window, QStringLiteral("group-status")));
    expectDrawn(window, "groups-empty");
    groups.setOnline(false);
    test::drainEvents();
    EXPECT_FALSE(enabled("group-new"));
}

TEST_F(GroupsPage, InvitationCardsWithBothWarnings) {
    box->invitations = {invitationOf("k1", "g9", "Клуб", "bob", "ann", false),
                        invitationOf("k2", "g9", "Клуб", "ann", "ann")};
    show();
    ASSERT_TRUE(shows(window, QStringLiteral("group-invitations")));
    ASSERT_TRUE(shows(window, QStringLiteral("group-invitation-k1")));
    EXPECT_EQ(under("group-invitation-k1", "group-invitation-headline"),
              u("Вас пригласили в группу «Клуб» (@bob)"));
    EXPECT_TRUE(showsUnder("group-invitation-k1", "group-invitation-warning"));
    EXPECT_EQ(under("group-invitation-k1", "group-invitation-warning"),
              u("одно из приглашений может быть поддельным; сверьте отпечаток"));
    EXPECT_TRUE(showsUnder("group-invitation-k1", "group-invitation-unvouched"));
    EXPECT_EQ(under("group-invitation-k1", "group-invitation-unvouched"), u("Ключи пригласившего не подтверждены"));
    EXPECT_EQ(under("group-invitation-k1", "group-invitation-owner"), u("Владелец @ann:"));
    EXPECT_EQ(under("group-invitation-k1", "group-invitation-owner-fp"), u("aa11 bb22"));
    EXPECT_TRUE(showsUnder("group-invitation-k1", "group-invitation-by"));
    EXPECT_EQ(under("group-invitation-k1", "group-invitation-by"), u("Пригласил @bob:"));
    // The owner's own invitation: vouched, no inviter lines.
    EXPECT_FALSE(showsUnder("group-invitation-k2", "group-invitation-unvouched"));
    EXPECT_FALSE(showsUnder("group-invitation-k2", "group-invitation-by"));
    EXPECT_TRUE(showsUnder("group-invitation-k2", "group-invitation-warning"));
    EXPECT_EQ(under("group-invitation-k2", "group-join"), u("Вступить"));
    EXPECT_EQ(under("group-invitation-k2", "group-decline"), u("Отклонить"));
    expectDrawn(window, "groups-invitations");
    // Joining runs alone: the buttons and rows wait, the spinner shows.
    box->held.insert("join");
    QObject* join = findUnder(findNamed(window, QStringLiteral("group-invitation-k2")), QStringLiteral("group-join"));
    ASSERT_NE(join, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(join, "clicked"));
    test::drainEvents();
    EXPECT_TRUE(shows(window, QStringLiteral("group-busy")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-status")), u("Вступаю…"));
    EXPECT_FALSE(qobject_cast<QQuickItem*>(join)->isEnabled());
    EXPECT_TRUE(enabled("group-new"));
    box->feeds["g9"] = groupFeedOf("g9", "Клуб");
    box->release("join");
    layOut();
    EXPECT_TRUE(shows(window, QStringLiteral("group-title")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-title")), u("Клуб"));
}

TEST_F(GroupsPage, TheCreationForm) {
    show();
    click(window, QStringLiteral("group-new"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-form")));
    EXPECT_FALSE(shows(window, QStringLiteral("group-new")));
    EXPECT_EQ(findNamed(window, QStringLiteral("group-form-title"))->property("placeholderText").toString(),
              u("Название"));
    EXPECT_EQ(findNamed(window, QStringLiteral("group-form-logins"))->property("placeholderText").toString(),
              u("Логины через пробел или запятую"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-create")), u("Создать"));
    expectDrawn(window, "groups-form");
    groups.setNewTitle(QStringLiteral("Проект"));
    groups.setNewLogins(QStringLiteral("ann bob"));
    test::drainEvents();
    EXPECT_EQ(findNamed(window, QStringLiteral("group-form-title"))->property("text").toString(), u("Проект"));
    click(window, QStringLiteral("group-form-cancel"));
    layOut();
    EXPECT_FALSE(shows(window, QStringLiteral("group-form")));
    click(window, QStringLiteral("group-new"));
    layOut();
    EXPECT_EQ(findNamed(window, QStringLiteral("group-form-logins"))->property("text").toString(), u("ann bob"));
    click(window, QStringLiteral("group-create"));
    layOut();
    EXPECT_EQ(box->createdMembers, (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(textOf(window, QStringLiteral("group-title")), u("Проект"));
}

// The buttons on the cards (an invitation's "Вступить" and "Отклонить",
// the creation form's "Создать" and "Отмена") are seen as buttons in both
// looks: their outline, or their fill, stands out at 3:1 from the card
// just beside them, read from the pixels.
class GroupCardButtons : public GroupsPage, public ::testing::WithParamInterface<bool> {};

TEST_P(GroupCardButtons, StandOutFromTheirCard) {
    box->invitations = {invitationOf("k2", "g9", "Клуб", "ann", "ann")};
    show(GetParam());
    ASSERT_TRUE(shows(window, QStringLiteral("group-invitation-k2")));
    click(window, QStringLiteral("group-new"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-form")));
    const QImage image = window.grabWindow();
    expectDrawn(window, GetParam() ? "groups-card-buttons-dark" : "groups-card-buttons-light");
    for (const char* name : {"group-join", "group-decline", "group-create", "group-form-cancel"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = itemNamed(window, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        const int middle = static_cast<int>(area.center().y());
        // The card beside the button, left of its edge.
        const QColor card = image.pixelColor(static_cast<int>(area.left()) - 4, middle);
        // The button's edge: the colour of its first pixels that differs
        // most from the card.
        double boundary = 1;
        for (int x = static_cast<int>(area.left()); x <= static_cast<int>(area.left()) + 3; ++x) {
            boundary = std::max(boundary, contrastRatio(image.pixelColor(x, middle), card));
        }
        EXPECT_GE(boundary, 3.0) << "the button's edge against the card " << card.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, GroupCardButtons, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

// The members panel's buttons are seen as buttons in both looks, on the
// page as the app shows it (the app gives every button the look's fill): a
// member's, the rename, invite and leave buttons and the rename form's;
// their outline, or their fill, stands out at 3:1 from the panel just
// beside them, read from the pixels.
class GroupMembersButtons : public GroupsPage, public ::testing::WithParamInterface<bool> {};

TEST_P(GroupMembersButtons, StandOutFromThePanel) {
    fillGroup();
    show(GetParam());
    const ClassicPalette look(GetParam());
    QQuickItem* root = window.rootObject();
    ASSERT_TRUE(QQmlProperty(root, u("palette.button"), qmlContext(root)).write(look.fill()));
    ASSERT_TRUE(QQmlProperty(root, u("palette.buttonText"), qmlContext(root)).write(look.ink()));
    groups.open(QStringLiteral("g1"));
    layOut();
    click(window, QStringLiteral("group-members"));
    groups.setInviteLogin(QStringLiteral("dan"));
    layOut();
    struct Stage {
        const char* name;
        std::function<void()> show;
        std::vector<std::pair<const char*, const char*>> buttons;  // under a parent, or anywhere
    };
    const Stage stages[] = {
        {"the panel",
         [] {},
         {{"group-member-ann", "group-member-set-role"},
          {"group-member-ann", "group-member-remove"},
          {nullptr, "group-rename"},
          {nullptr, "group-invite"},
          {nullptr, "group-leave"}}},
        {"the rename form",
         [&] { groups.startRename(); },
         {{nullptr, "group-rename-save"}, {nullptr, "group-rename-cancel"}}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        stage.show();
        layOut();
        const QImage image = window.grabWindow();
        for (const auto& [parentName, name] : stage.buttons) {
            SCOPED_TRACE(name);
            QObject* parent = parentName ? findNamed(window, QString::fromLatin1(parentName)) : window.contentItem();
            ASSERT_NE(parent, nullptr);
            auto* button = qobject_cast<QQuickItem*>(findUnder(parent, QString::fromLatin1(name)));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible());
            ASSERT_TRUE(button->isEnabled());
            const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            const int middle = static_cast<int>(area.center().y());
            // The panel beside the button, left of its edge.
            const QColor panel = image.pixelColor(static_cast<int>(area.left()) - 4, middle);
            // The button's edge: the colour of its first pixels that
            // differs most from the panel.
            double boundary = 1;
            for (int x = static_cast<int>(area.left()); x <= static_cast<int>(area.left()) + 3; ++x) {
                boundary = std::max(boundary, contrastRatio(image.pixelColor(x, middle), panel));
            }
            EXPECT_GE(boundary, 3.0) << "the button's edge against the panel " << panel.name().toStdString();
        }
    }
    expectDrawn(window, GetParam() ? "groups-members-buttons-dark" : "groups-members-buttons-light");
}

INSTANTIATE_TEST_SUITE_P(Looks, GroupMembersButtons, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

// Emoji are drawn from the colour emoji font wherever the page shows what a
// user wrote: in the group list's preview line, in a record's text and in
// the message field while it is typed in. The texts are read and kept as
// written. The default font has outline glyphs of its own for these emoji,
// which drew them black.
TEST_F(GroupsPage, EmojiAreDrawnInColourWhereverAUsersTextHoldsThem) {
    test::accessibilityOn();
    const QString written = u("ну \xF0\x9F\x98\x80 \xF0\x9F\x98\x82 \xE2\x9D\xA4\xEF\xB8\x8F 12");
    box->feeds["g1"] = groupFeedOf("g1", "Проект", {groupText("r1", "ann", written.toStdString(), 90'061'000)});
    box->groups = {ClassicGroupSummary{"g1", "Проект", {}, "@ann: " + written.toStdString(), 90'061'000, 0, 3}};
    show();
    struct Case {
        const char* place;
        std::function<void()> reach;
        const char* parent;  // nullptr: anywhere on the page
        const char* name;
        bool typed;          // a field the text is typed into
        QString spoken;      // what a screen reader says of it in its parent, when it is a text
    };
    const Case cases[] = {
        {"the list's preview", [] {}, "group-row-g1", "group-row-preview", false, QString()},
        {"a record's text", [&] { groups.open(QStringLiteral("g1")); }, "group-record-r1", "group-record-text", false,
         written},
        {"the message field", [] {}, nullptr, "group-draft", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        c.reach();
        layOut();
        QObject* parent = c.parent ? findNamed(window, QString::fromUtf8(c.parent)) : window.contentItem();
        ASSERT_NE(parent, nullptr);
        auto* item = qobject_cast<QQuickItem*>(findUnder(parent, QString::fromUtf8(c.name)));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        if (c.typed) {
            item->setProperty("text", written);
            layOut();
            EXPECT_EQ(item->property("text").toString(), written) << "the field's text was changed";
            EXPECT_EQ(QString::fromStdString(groups.draft()), written) << "the draft is not what was typed";
        }
        if (!c.spoken.isEmpty()) {
            // A record is read as one element, its text among its parts.
            auto* reader = qobject_cast<QQuickItem*>(parent);
            EXPECT_TRUE(QQmlProperty(reader, u("Accessible.name"), qmlContext(reader)).read().toString().contains(c.spoken))
                << "the text is not read as written";
            EXPECT_NEAR(item->height(), item->property("contentHeight").toDouble(), 1.0)
                << "the text is not as tall as its lines";
        }
        EXPECT_GT(test::colouredEmojiPixels(window.grabWindow(), item), 20) << "the emoji are not in colour";
    }
    expectDrawn(window, "groups-emoji");
}

// The saver of a group's file is the app's own chooser: it starts in the
// user's downloads folder, or at home when there is none, lists that folder
// and has the file's name typed in; not, the next time, wherever the user
// left it, and the page's poll leaves it where the user is. "Сохранить"
// gives the file to the disk in the folder the user went into, under that
// name.
TEST_F(GroupsPage, TheSaverStartsInTheUsersDownloadsFolderAndSavesWhereChosen) {
    struct Case {
        const char* home;
        QStringList files;   // under the home besides a file at home
        const char* folder;  // where the saver starts, under the home
        const char* listed;  // a file of that folder
        const char* into;    // a folder there the user goes into to save; none saves where it starts
    };
    for (const Case& c : {Case{"with a downloads folder",
                               {QStringLiteral("Downloads/fetched-before.txt"), QStringLiteral("Downloads/Архив/old.txt")},
                               "Downloads", "fetched-before.txt", "Архив"},
                          Case{"without one", {}, "", "notes-at-home.txt", nullptr}}) {
        SCOPED_TRACE(c.home);
        test::OwnHome home(c.files);
        ASSERT_TRUE(home.home.isValid());
        fillGroup();
        box->files["f1"] = Bytes{7, 8, 9};
        if (window.status() != QQuickView::Ready) show();
        groups.open(QStringLiteral("g1"));
        layOut();
        const QString folder = home.path(QString::fromUtf8(c.folder));
        const QString listed = QStringLiteral("file-chooser-entry-") + QString::fromUtf8(c.listed);
        const auto openSaver = [&] {
            groups.download(QStringLiteral("f1"));
            ASSERT_TRUE(test::waitUntil([&] { return groups.exporting(); })) << "no saver was asked for";
            EXPECT_EQ(test::stockDialogsUnder(window.contentItem()), 0) << "Qt's stock dialog is still used";
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(window, listed) != nullptr; }))
                << "the saver does not list " << c.listed;
            layOut();
            EXPECT_EQ(test::overlayShows(window), 1) << "not one saver on the page";
            EXPECT_EQ(test::overlayItemText(window, QStringLiteral("file-chooser-folder")).toStdString(),
                      folder.toStdString());
            EXPECT_EQ(test::overlayItemText(window, QStringLiteral("file-chooser-name-field")).toStdString(),
                      "план.pdf")
                << "the file's name is not typed in";
            QQuickItem* save = test::overlayItem(window, QStringLiteral("file-chooser-save"));
            ASSERT_NE(save, nullptr) << "the saver has no \"Сохранить\"";
            EXPECT_EQ(save->property("text").toString().toStdString(), "Сохранить");
            EXPECT_TRUE(save->isEnabled());
        };
        for (const char* opening : {"the first time", "after the user went up a folder and cancelled"}) {
            SCOPED_TRACE(opening);
            openSaver();
            if (HasFatalFailure()) return;
            // The user goes up a folder, then thinks better of it.
            ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-up")));
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(window, listed) == nullptr; }))
                << "the saver did not go up";
            // The page's poll comes meanwhile: the saver stays where the user
            // went.
            const QString up = test::overlayItemText(window, QStringLiteral("file-chooser-folder"));
            QSignalSpy pageChanged(&groups, &ClassicGroupsView::changed);
            groups.reload();
            ASSERT_TRUE(test::waitUntil([&] { return pageChanged.count() > 0; })) << "the poll did not come";
            layOut();
            EXPECT_EQ(test::overlayItemText(window, QStringLiteral("file-chooser-folder")).toStdString(),
                      up.toStdString())
                << "the poll made the saver anew";
            ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-cancel")));
            ASSERT_TRUE(test::waitUntil([&] { return !groups.exporting(); })) << "the cancel was not heard";
            EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window) == 0; })) << "the saver stayed";
            layOut();
        }

        openSaver();
        if (HasFatalFailure()) return;
        QString target = folder;
        if (c.into != nullptr) {
            const QString into = QString::fromUtf8(c.into);
            target = QDir(folder).filePath(into);
            ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-entry-") + into));
            ASSERT_TRUE(test::waitUntil(
                [&] { return test::overlayItemText(window, QStringLiteral("file-chooser-folder")) == target; }))
                << "the saver did not go into " << c.into;
        }
        const std::size_t before = disk->saved.size();
        ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-save")));
        ASSERT_TRUE(test::waitUntil([&] { return disk->saved.size() > before; })) << "nothing was saved";
        EXPECT_EQ(disk->saved.back().target, QDir(target).filePath(u("план.pdf")).toStdString());
        EXPECT_EQ(disk->saved.back().bytes, (Bytes{7, 8, 9}));
        EXPECT_FALSE(groups.exporting());
        EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window) == 0; })) << "the saver stayed";
        groups.close();
        layOut();
    }
}

// The open group's composer stands at the page's foot and stays there while
// records come in: a click aimed at it never lands on a record that has
// taken its place.
TEST_F(GroupsPage, TheComposerStaysAtThePagesFootAsRecordsComeIn) {
    fillGroup();
    show();
    click(window, QStringLiteral("group-row-g1"));
    layOut();
    QQuickItem* field = itemNamed(window, QStringLiteral("group-draft"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    const auto bottom = [&] {
        layOut();
        return field->mapToScene(QPointF(0, field->height())).y();
    };
    const double first = bottom();
    EXPECT_LE(first, window.height());
    EXPECT_GE(first, window.height() - 80) << "the composer stands under the records, not at the page's foot";
    // Past the page's height too, where the composer goes from the foot of
    // the view to the end of the records; the newest record is never under it.
    const int before = static_cast<int>(box->feeds["g1"].records.size());
    for (int n = 0; n < 30; ++n) {
        SCOPED_TRACE(n);
        groups.setDraft(QStringLiteral("ещё ") + QString::number(n));
        test::drainEvents();
        ASSERT_TRUE(QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("group-send")), "clicked"));
        test::drainEvents();
        EXPECT_NEAR(bottom(), first, 1.0) << "a new record moved the composer";
        QQuickItem* newest = itemNamed(window, QStringLiteral("group-record-p%1").arg(before + n));
        ASSERT_NE(newest, nullptr) << "the new record is not made";
        EXPECT_LE(newest->mapToScene(QPointF(0, newest->height())).y(), field->mapToScene(QPointF(0, 0)).y())
            << "the new record lies under the composer";
    }
    EXPECT_GT(window.rootObject()->property("contentHeight").toReal(), window.height()) << "the records never filled the page";
}

// A group opened into a window of a laptop's height stands with its
// composer at the window's foot from the first frame on, whether it is
// opened from its row or made from the form, and never moves on its way
// there: no frame draws it below the window, where a click aimed at it
// lands on nothing.
TEST_F(GroupsPage, AnOpenedGroupsComposerIsInTheWindowFromItsFirstFrame) {
    struct Case {
        const char* name;
        std::vector<ClassicGroupRecord> records;
        // Opens the group from the list.
        std::function<void()> open;
    };
    const auto fromRow = [&] { click(window, QStringLiteral("group-row-g1")); };
    const auto fromForm = [&] {
        click(window, QStringLiteral("group-new"));
        layOut();
        groups.setNewTitle(QStringLiteral("Новая"));
        groups.setNewLogins(QStringLiteral("ann bob"));
        layOut();
        click(window, QStringLiteral("group-create"));
    };
    const std::vector<ClassicGroupRecord> two{groupText("r1", "ann", "привет", 90'061'000),
                                              groupText("r2", "me", "и тебе", 90'062'000, true, Status::sent)};
    for (const Case& c : {Case{"no records, from its row", {}, fromRow}, Case{"two records, from its row", two, fromRow},
                          Case{"made from the form", {}, fromForm}}) {
        SCOPED_TRACE(c.name);
        box->feeds["g1"] = groupFeedOf("g1", "Проект", c.records);
        box->groups = {ClassicGroupSummary{"g1", "Проект", {}, std::string("@ann: привет"), 0, 0, 2}};
        if (window.status() != QQuickView::Ready) show();
        window.resize(430, 765);
        groups.reload();
        ASSERT_TRUE(test::waitUntil([&] { return shows(window, QStringLiteral("group-row-g1")); }));
        layOut();
        c.open();
        std::vector<double> feet;
        for (int frame = 0; frame < 40; ++frame) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            (void)window.grabWindow();
            QQuickItem* send = itemNamed(window, QStringLiteral("group-send"));
            if (send == nullptr || !send->isVisible()) continue;
            const double foot = send->mapToScene(QPointF(0, send->height())).y();
            EXPECT_LE(foot, window.height()) << "frame " << frame << ": the send button is below the window";
            feet.push_back(foot);
        }
        ASSERT_FALSE(feet.empty()) << "the composer was never drawn";
        EXPECT_GE(feet.back(), window.height() - 80) << "the composer stands under the records, not at the foot";
        EXPECT_LE(*std::max_element(feet.begin(), feet.end()) - *std::min_element(feet.begin(), feet.end()), 1.0)
            << "the composer moved on its way to the foot";
        click(window, QStringLiteral("group-back"));
        layOut();
    }
}

// Members write markup into a group's title, their records, a file's name
// and an invitation: the invitation card, the list row, the group's page and
// its records draw the characters as they are and fetch nothing.
TEST_F(GroupsPage, MarkupFromMembersIsDrawnAsText) {
    test::MarkupListener listener;
    const auto& cases = test::markupCases();
    std::vector<QString> texts;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        texts.push_back(cases[i].text(listener.url(QStringLiteral("group-%1").arg(i))));
        const std::string t = texts.back().toStdString();
        const std::string id = "g" + std::to_string(i);
        ClassicGroupRecord failed = groupText("r2", "me", t, 90'062'000, true, Status::failed);
        failed.failure = t;
        box->feeds[id] = groupFeedOf(id, t,
                                     {groupNote("n1", t, 90'000'000), groupText("r1", t, t, 90'061'000), failed,
                                      groupFile("f1", t, t, 2048, 90'064'000)});
        box->groups.push_back(ClassicGroupSummary{id, t, {}, t, 90'064'000, 0, 3});
        box->invitations.push_back(invitationOf("k" + std::to_string(i), "h" + std::to_string(i), t, t, t, false));
    }
    show();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString& t = texts[i];
        const auto drawn = [&](const QString& outer, const char* name) {
            return qobject_cast<QQuickItem*>(findUnder(findNamed(window, outer), QString::fromLatin1(name)));
        };
        const QString invitation = QStringLiteral("group-invitation-k%1").arg(i);
        ASSERT_TRUE(shows(window, invitation));
        for (const char* place : {"group-invitation-headline", "group-invitation-owner", "group-invitation-by"})
            test::expectDrawnPlain(drawn(invitation, place), t, place);
        const QString row = QStringLiteral("group-row-g%1").arg(i);
        ASSERT_TRUE(shows(window, row));
        test::expectDrawnPlain(drawn(row, "group-row-title"), t, "row title");
        test::expectDrawnPlain(drawn(row, "group-row-preview"), t, "row preview");
        click(window, row);
        layOut();
        ASSERT_TRUE(shows(window, QStringLiteral("group-record-r1")));
        test::expectDrawnPlain(itemNamed(window, QStringLiteral("group-title")), t, "title");
        test::expectDrawnPlain(drawn(QStringLiteral("group-note-n1"), "group-note-text"), t, "note");
        test::expectDrawnPlain(drawn(QStringLiteral("group-record-r1"), "group-record-author"), t, "author");
        test::expectDrawnPlain(drawn(QStringLiteral("group-record-r1"), "group-record-text"), t, "record");
        test::expectDrawnPlain(drawn(QStringLiteral("group-record-r2"), "group-record-state"), t, "failure");
        test::expectDrawnPlain(drawn(QStringLiteral("group-record-f1"), "group-record-text"), t, "file");
        click(window, QStringLiteral("group-back"));
        layOut();
    }
    test::expectNothingFetched(window.rootObject(), listener);
}

TEST_F(GroupsPage, AnOpenGroupWithItsRecordsAndChips) {
    test::accessibilityOn();
    fillGroup();
    show();
    ASSERT_TRUE(shows(window, QStringLiteral("group-row-g1")));
    EXPECT_EQ(under("group-row-g1", "group-row-preview"), u("3 участника · @bob: план.pdf"));
    EXPECT_TRUE(showsUnder("group-row-g1", "group-row-badge"));
    // The row reads as its group's title; no button of the page is nameless.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(itemNamed(window, QStringLiteral("group-row-g1")));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(test::reachable(window, row->object()));
    EXPECT_EQ(test::spokenName(row), u("Проект"));
    EXPECT_EQ(test::unnamedButtons(window), std::vector<std::string>{});
    click(window, QStringLiteral("group-row-g1"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-record-r1")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-title")), u("Проект"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-member-count")), u("3 участника"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-members")), u("Участники…"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-back")), u("Все группы"));
    EXPECT_TRUE(shows(window, QStringLiteral("group-note-n1")));
    EXPECT_FALSE(shows(window, QStringLiteral("group-no-records")));
    // Other parties' texts are plain text.
    QObject* text = findUnder(findNamed(window, QStringLiteral("group-record-r1")), QStringLiteral("group-record-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), u("<b>привет</b>"));
    EXPECT_EQ(text->property("textFormat").toInt(), static_cast<int>(Qt::PlainText));
    EXPECT_EQ(under("group-record-r1", "group-record-author"), u("@ann"));
    EXPECT_EQ(under("group-record-r1", "group-record-time"), u("02.01 01:01"));
    EXPECT_FALSE(showsUnder("group-record-r1", "group-record-state"));
    EXPECT_TRUE(showsUnder("group-record-r1", "group-chip-128077"));
    EXPECT_EQ(under("group-record-r1", "group-chip-128077"), u("\xF0\x9F\x91\x8D 2"));
    EXPECT_EQ(under("group-record-r2", "group-record-state"), u("Ящик адресата переполнен"));
    EXPECT_EQ(under("group-record-r3", "group-record-state"), u("ждёт новый ключ группы"));
    EXPECT_TRUE(showsUnder("group-record-f1", "group-record-download"));
    EXPECT_EQ(under("group-record-f1", "group-record-download"), u("Скачать"));
    EXPECT_TRUE(under("group-record-f1", "group-record-text").startsWith(u("план.pdf · ")));
    EXPECT_FALSE(showsUnder("group-record-r1", "group-record-download"));
    EXPECT_TRUE(shows(window, QStringLiteral("group-draft")));
    EXPECT_EQ(findNamed(window, QStringLiteral("group-draft"))->property("placeholderText").toString(), u("Сообщение"));
    EXPECT_FALSE(enabled("group-send"));
    groups.setDraft(QStringLiteral("ответ"));
    test::drainEvents();
    EXPECT_TRUE(enabled("group-send"));
    expectDrawn(window, "groups-open");
    // Offline the chips, the file, the download and the send wait.
    groups.setOnline(false);
    test::drainEvents();
    EXPECT_FALSE(enabled("group-send"));
    EXPECT_FALSE(enabled("group-file"));
    QObject* chip = findUnder(findNamed(window, QStringLiteral("group-record-r1")), QStringLiteral("group-chip-128077"));
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(qobject_cast<QQuickItem*>(chip)->isEnabled());
    groups.setOnline(true);
    test::drainEvents();
    click(window, QStringLiteral("group-send"));
    layOut();
    EXPECT_EQ(box->count("post g1 ответ"), 1);
    // Back to the list.
    click(window, QStringLiteral("group-back"));
    layOut();
    EXPECT_TRUE(shows(window, QStringLiteral("group-row-g1")));
    EXPECT_FALSE(shows(window, QStringLiteral("group-title")));
}

// A record's menu is modal: while it is open only its entries are read, not
// the group under it; closed, the group is read again.
// An open group from the keyboard: Tab goes through the back button, the
// members button, a file record's download and the send button in turn,
// and Space on each does what a click does.
TEST_F(GroupsPage, AnOpenGroupsButtonsAreReachedByTab) {
    fillGroup();
    box->files["f1"] = Bytes{7, 8, 9};
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-record-f1")));
    groups.setDraft(QStringLiteral("привет"));
    layOut();
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    QQuickItem* download = qobject_cast<QQuickItem*>(
        findUnder(findNamed(window, QStringLiteral("group-record-f1")), QStringLiteral("group-record-download")));
    ASSERT_NE(download, nullptr);
    std::vector<QQuickItem*> chain;
    QQuickItem* start = window.contentItem();
    for (QQuickItem* at = start->nextItemInFocusChain(true); at != nullptr && at != start && chain.size() < 400;
         at = at->nextItemInFocusChain(true)) {
        if (std::find(chain.begin(), chain.end(), at) != chain.end()) break;
        chain.push_back(at);
    }
    const auto place = [&](QQuickItem* item) {
        return static_cast<int>(std::find(chain.begin(), chain.end(), item) - chain.begin());
    };
    int last = -1;
    for (QQuickItem* item : {itemNamed(window, QStringLiteral("group-back")), itemNamed(window, QStringLiteral("group-members")),
                             download, itemNamed(window, QStringLiteral("group-draft")),
                             itemNamed(window, QStringLiteral("group-send"))}) {
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->objectName().toStdString());
        ASSERT_TRUE(item->isEnabled());
        const int at = place(item);
        if (at == static_cast<int>(chain.size())) {
            ADD_FAILURE() << "not reached by Tab";
            continue;
        }
        EXPECT_GT(at, last) << "out of the page's order";
        last = at;
    }
    // The keyboard presses them.
    itemNamed(window, QStringLiteral("group-draft"))->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_EQ(window.activeFocusItem(), itemNamed(window, QStringLiteral("group-send")));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] {
        return std::find(box->calls.begin(), box->calls.end(), "post g1 привет") != box->calls.end();
    })) << "Space did not send";
    download->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return groups.exporting(); })) << "Space did not save the file";
}

TEST_F(GroupsPage, ARecordsMenuIsAloneInTheTree) {
    fillGroup();
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    QQuickItem* record = itemNamed(window, QStringLiteral("group-record-r1"));
    ASSERT_NE(record, nullptr);
    QObject* menu = findUnder(record, QStringLiteral("group-menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
    QQuickItem* body = menu->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(body, nullptr);
    EXPECT_GT(test::reachableUnder(window, body), 0) << "the menu's entries";
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "close"));
    ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }));
    EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the group is read again";
}

// A record with a menu in a group ten times as long as the window is
// reached by the keyboard, though the group opens at its newest record and
// the record is not made then: the oldest by Tab from the head's members
// button, one in the middle by Backtab from the composer. There it is in
// the view, and the Menu key, Shift+F10 and its element's show-menu action
// open its menu, which then has the keyboard; Escape closes it.
TEST_F(GroupsPage, ARecordsMenuOpensFromTheKeyboardAndAScreenReader) {
    installAccessibleButtons();
    test::accessibilityOn();
    constexpr int count = 300;
    longGroup(count);
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    layOut();
    QQuickItem* page = window.rootObject();
    ASSERT_GT(page->property("contentHeight").toReal(), 10 * page->height()) << "the group is not ten windows long";
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    struct Case {
        const char* record;
        const char* from;
        bool forward;
        int presses;
    };
    for (const Case& c : {Case{"group-record-r0", "group-members", true, 1},
                          // Past the paperclip, then record by record from the newest.
                          Case{"group-record-r150", "group-draft", false, 1 + count - 150}}) {
        SCOPED_TRACE(c.record);
        ASSERT_EQ(itemNamed(window, QString::fromUtf8(c.record)), nullptr) << "the record was made before it was reached";
        itemNamed(window, QString::fromUtf8(c.from))->forceActiveFocus(Qt::TabFocusReason);
        layOut();
        const std::vector<test::TabStop> stops =
            test::pressTabs(window, c.forward, c.presses, {page}, [](const QQuickItem*) { return false; });
        ASSERT_EQ(stops.size(), static_cast<std::size_t>(c.presses));
        const QPointer<QQuickItem> record = window.activeFocusItem();
        ASSERT_FALSE(record.isNull());
        ASSERT_EQ(record->objectName().toStdString(), c.record) << "the keys stopped elsewhere";
        EXPECT_TRUE(stops.back().inView) << "the record has the keyboard outside the view";
        QObject* menu = findUnder(record, QStringLiteral("group-menu"));
        ASSERT_NE(menu, nullptr);
        for (const test::MenuWay& way : test::menuWays) {
            SCOPED_TRACE(way.name);
            ASSERT_FALSE(record.isNull()) << "the record was let go of";
            record->forceActiveFocus(Qt::TabFocusReason);
            test::drainEvents();
            way.open(window, record);
            ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); })) << "no menu";
            QQuickItem* popup = menu->property("contentItem").value<QQuickItem*>();
            while (popup != nullptr && !popup->inherits("QQuickPopupItem")) popup = popup->parentItem();
            bool inside = false;
            for (QQuickItem* at = window.activeFocusItem(); at != nullptr; at = at->parentItem()) {
                inside = inside || (popup != nullptr && at == popup);
            }
            EXPECT_TRUE(inside) << "the keyboard stayed outside the menu";
            QTest::keyClick(&window, Qt::Key_Escape);
            ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); })) << "the menu stayed";
        }
    }
}

// A feed that comes again with a new record changes the list row by row:
// the rows that stay keep their items, so a record's open menu stays open.
// Each file chooser of the page stays the one the user is in, in the
// folder the user went into, while the page's poll refreshes it; closed, it
// starts in its starting folder again the next time: the import's at home,
// the saver's in the downloads.
TEST_F(GroupsPage, EachChooserOutlivesThePollsAndStartsAnewNextTime) {
    struct Case {
        const char* chooser;
        std::function<void(ClassicGroupsView&)> open;
        const char* folder;  // where it starts, under the home
        const char* into;    // a folder there
        std::function<bool(const ClassicGroupsView&)> closed;
    };
    const test::OwnHome home({QStringLiteral("Папка/inside.txt"), QStringLiteral("Downloads/Архив/old.txt")});
    ASSERT_TRUE(home.home.isValid());
    fillGroup();
    box->files["f1"] = Bytes{7, 8, 9};
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    for (const Case& c : {Case{"group-importer", [](ClassicGroupsView& g) { g.setImporting(true); }, "", "Папка",
                               [](const ClassicGroupsView& g) { return !g.importing(); }},
                          Case{"group-exporter", [](ClassicGroupsView& g) { g.download(QStringLiteral("f1")); },
                               "Downloads", "Архив", [](const ClassicGroupsView& g) { return !g.exporting(); }}}) {
        const QString start = home.path(QString::fromUtf8(c.folder));
        for (const char* opening : {"the first time", "the next time"}) {
            SCOPED_TRACE(std::string(c.chooser) + ", " + opening);
            c.open(groups);
            ASSERT_TRUE(test::waitUntil(
                [&] { return test::overlayItemText(window, QStringLiteral("file-chooser-folder")) == start; }))
                << "the chooser does not start in " << start.toStdString() << "; it shows "
                << test::overlayItemText(window, QStringLiteral("file-chooser-folder")).toStdString();
            layOut();
            test::expectChooserKeptThroughARefresh(window, QString::fromUtf8(c.into), [&] {
                QSignalSpy pageChanged(&groups, &ClassicGroupsView::changed);
                groups.reload();
                ASSERT_TRUE(test::waitUntil([&] { return pageChanged.count() > 0; })) << "the poll did not come";
            });
            if (HasFatalFailure()) return;
            ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-cancel")));
            ASSERT_TRUE(test::waitUntil([&] { return c.closed(groups); })) << "the cancel was not heard";
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(window) == 0; })) << "the chooser stayed";
            layOut();
        }
    }
}

TEST_F(GroupsPage, AReloadKeepsTheRowsThatStayAndAnOpenMenu) {
    fillGroup();
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    const QPointer<QQuickItem> record = itemNamed(window, QStringLiteral("group-record-r1"));
    ASSERT_FALSE(record.isNull());
    QPointer<QObject> menu = findUnder(record, QStringLiteral("group-menu"));
    ASSERT_FALSE(menu.isNull());
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));

    const int before = static_cast<int>(box->feeds["g1"].records.size());
    groups.setDraft(QStringLiteral("новое"));
    test::drainEvents();
    ASSERT_TRUE(QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("group-send")), "clicked"));
    ASSERT_TRUE(test::waitUntil([&] { return static_cast<int>(box->feeds["g1"].records.size()) > before; }))
        << "nothing was sent";
    test::drainEvents();
    layOut();
    EXPECT_FALSE(record.isNull()) << "the record's row was made anew";
    EXPECT_EQ(itemNamed(window, QStringLiteral("group-record-r1")), record.data());
    ASSERT_FALSE(menu.isNull()) << "the open menu went with its row";
    EXPECT_TRUE(menu->property("opened").toBool()) << "the open menu closed";
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "close"));
}

// A group of 1,000 records makes only the records on the screen: opened,
// it shows its newest record above the composer at the page's foot,
// scrolled to the top its first record under the title, and jumped back
// to the foot only the records there; the records in between are made as
// the page reaches them.
TEST_F(GroupsPage, ALongGroupMakesOnlyTheRecordsOnTheScreen) {
    longGroup(1000);
    show();
    const auto onScreen = [&](const char* name) { return wholeOnScreen(window, QString::fromUtf8(name)); };
    groups.open(QStringLiteral("g1"));
    layOut();
    layOut();
    EXPECT_TRUE(onScreen("group-record-r999")) << "the newest record is not on the screen";
    EXPECT_TRUE(onScreen("group-draft"));
    expectOnlyTheView(window, window.rootObject(), u("group-record-r"), "records off the screen were made");

    auto* flickable = window.rootObject();
    ASSERT_TRUE(QMetaObject::invokeMethod(flickable, "positionViewAtBeginning"));
    layOut();
    layOut();
    EXPECT_TRUE(onScreen("group-title"));
    EXPECT_TRUE(onScreen("group-record-r0")) << "the first record is not made at the top";
    EXPECT_EQ(itemNamed(window, QStringLiteral("group-record-r999")), nullptr) << "the newest record stayed made";
    expectOnlyTheView(window, window.rootObject(), u("group-record-r"), "records off the screen were made");

    // The scroll bar dragged to the foot jumps there in one step, without
    // the page's follow of its end: only what the foot shows is made.
    flickable->setProperty("toEnd", false);
    const qreal foot = flickable->property("originY").toReal() + flickable->property("contentHeight").toReal() -
                       flickable->height();
    ASSERT_TRUE(flickable->setProperty("contentY", foot));
    layOut();
    layOut();
    expectOnlyTheView(window, window.rootObject(), u("group-record-r"), "the jump made the records it passed");
    EXPECT_EQ(itemNamed(window, QStringLiteral("group-record-r0")), nullptr) << "the first record stayed made";
}

// A change to a long group reaches the page's list as what changed: a
// record posted is one row inserted, a reaction on a record one row
// changed, a record gone one row removed, one replaced by another one row
// each way; the list is never set again,
// the rows of the other records are the ones made before, and the records
// drawn keep their items.
TEST_F(GroupsPage, AChangeToALongGroupReachesTheListAsWhatChanged) {
    constexpr int count = 1000;
    longGroup(count);
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    layOut();
    auto* model = window.rootObject()->property("model").value<QAbstractItemModel*>();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), count);
    struct Case {
        const char* name;
        std::function<void()> change;
        int inserted;
        int removed;
        int changed;
        // A record whose row must be drawn after the change.
        const char* shown;
    };
    const auto poll = [&] {
        clock->tick();
        test::drainEvents();
    };
    const Case cases[] = {
        {"a record posted",
         [&] {
             groups.setDraft(QStringLiteral("новая"));
             groups.post();
         },
         1, 0, 0, "group-record-p1000"},
        {"a reaction on a drawn record",
         [&] {
             box->feeds["g1"].records[995].reactions = std::vector<GroupRecordReaction>{{"ann", {0x1F44D}, 10, "aa"}};
             poll();
         },
         0, 0, 1, "group-record-r995"},
        {"a drawn record gone",
         [&] {
             auto& kept = box->feeds["g1"].records;
             kept.erase(kept.begin() + 990);
             poll();
         },
         0, 1, 0, "group-record-r991"},
        {"a drawn record replaced by another",
         [&] {
             auto& kept = box->feeds["g1"].records;
             kept[992] = groupText("x1", "ann", "вместо", kept[992].at);
             poll();
         },
         1, 1, 0, "group-record-x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QPointer<QQuickItem>> drawn;
        for (int i = 985; i < count; ++i) {
            const QString name = QStringLiteral("group-record-r%1").arg(i);
            if (wholeOnScreen(window, name)) drawn.emplace_back(itemNamed(window, name));
        }
        ASSERT_FALSE(drawn.empty());
        // Rows of records the change leaves alone, far from it and near it.
        std::vector<std::pair<QString, QVariantMap>> untouched;
        for (const int row : {0, 500, 980}) {
            const QVariantMap shown = model->data(model->index(row, 0), Qt::UserRole).toMap();
            untouched.emplace_back(shown.value(QStringLiteral("id")).toString(), shown);
        }
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        c.change();
        ASSERT_TRUE(test::waitUntil([&] { return itemNamed(window, QString::fromUtf8(c.shown)) != nullptr; }));
        layOut();
        const auto rows = [](const QSignalSpy& spy, int first, int last) {
            int n = 0;
            for (const QList<QVariant>& signal : spy) {
                n += first < 0 ? signal.at(2).toInt() - signal.at(1).toInt() + 1
                               : signal.at(last).value<QModelIndex>().row() - signal.at(first).value<QModelIndex>().row() + 1;
            }
            return n;
        };
        EXPECT_EQ(reset.count(), 0) << "the list was set again";
        EXPECT_EQ(rows(inserted, -1, 0), c.inserted);
        EXPECT_EQ(rows(removed, -1, 0), c.removed);
        EXPECT_EQ(rows(changed, 0, 1), c.changed);
        EXPECT_TRUE(wholeOnScreen(window, QString::fromUtf8(c.shown))) << c.shown << " is not drawn";
        // Their rows are the ones shown before, not made again.
        for (const auto& [id, before] : untouched) {
            QVariantMap after;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QVariantMap shown = model->data(model->index(row, 0), Qt::UserRole).toMap();
                if (shown.value(QStringLiteral("id")).toString() == id) after = shown;
            }
            EXPECT_EQ(after, before) << qPrintable(id);
            EXPECT_TRUE(after.isSharedWith(before)) << qPrintable(id) << "'s row was made again";
        }
        // The change comes to the end the page follows: the view moves by
        // at most the change, and the rows drawn before that are still
        // drawn are the items they were.
        int kept = 0;
        for (const QPointer<QQuickItem>& row : drawn) kept += row.isNull() ? 0 : 1;
        EXPECT_GE(kept, static_cast<int>(drawn.size()) - 2) << "drawn rows were made anew";
    }
}

// Tab and Backtab reach every record of a group ten times as long as the
// window shows, in their order, each in the view when it takes the focus:
// the list makes a record only near its view, and Qt's own chain knows
// neither the records not made nor the order of those made as it scrolls.
TEST_F(GroupsPage, TabAndBacktabReachEveryRecordOfALongGroupInTheView) {
    constexpr int count = 300;
    longGroup(count);
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    layOut();
    auto* page = window.rootObject();
    ASSERT_GT(page->property("contentHeight").toReal(), 10 * window.height()) << "the group is not ten windows long";
    // The record the keyboard is in, and whether that record lies in the view.
    const auto focusedRecord = [&]() -> std::pair<QString, bool> {
        for (QQuickItem* at = window.activeFocusItem(); at != nullptr; at = at->parentItem()) {
            if (!at->objectName().startsWith(u("group-record-"))) continue;
            const QRectF area = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
            return {at->objectName(), area.top() >= 0 && area.bottom() <= window.height()};
        }
        return {QString(), false};
    };
    struct Way {
        const char* name;
        const char* from;
        Qt::Key key;
        const char* to;
    };
    for (const Way& way : {Way{"Tab", "group-back", Qt::Key_Tab, "group-draft"},
                           Way{"Backtab", "group-draft", Qt::Key_Backtab, "group-back"}}) {
        SCOPED_TRACE(way.name);
        QQuickItem* from = itemNamed(window, QString::fromUtf8(way.from));
        ASSERT_NE(from, nullptr);
        from->forceActiveFocus(Qt::TabFocusReason);
        layOut();
        std::vector<std::string> reached;
        QQuickItem* end = nullptr;
        for (int step = 0; step < 2 * count && end == nullptr; ++step) {
            QTest::keyClick(&window, way.key, way.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            layOut();
            const auto [record, inView] = focusedRecord();
            if (record.isEmpty()) {
                QQuickItem* at = window.activeFocusItem();
                if (at != nullptr && at->objectName() == QString::fromUtf8(way.to)) end = at;
                continue;
            }
            EXPECT_TRUE(inView) << qPrintable(record) << " took the focus outside the view";
            if (reached.empty() || reached.back() != record.toStdString()) reached.push_back(record.toStdString());
        }
        ASSERT_NE(end, nullptr) << "the keys never left the records";
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) expected.push_back("group-record-r" + std::to_string(i));
        if (way.key == Qt::Key_Backtab) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(reached, expected);
        expectOnlyTheView(window, window.rootObject(), u("group-record-r"), "the walk kept records off the screen made");
    }
}

// The file choosers are modal too: while the import's or the saver's is
// open only it is read, not the page under it; closed, the page is read
// again.
TEST_F(GroupsPage, TheFileChoosersAreAloneInTheTree) {
    struct Case {
        const char* chooser;
        std::function<void(ClassicGroupsView&)> open;
        std::function<void(ClassicGroupsView&)> close;
        const char* control;  // the chooser's own button that takes the file
    };
    const test::OwnHome home({QStringLiteral("Downloads/fetched-before.txt")});
    fillGroup();
    box->files["f1"] = Bytes{7, 8, 9};
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    for (const Case& c :
         {Case{"group-importer", [](ClassicGroupsView& g) { g.setImporting(true); },
               [](ClassicGroupsView& g) { g.setImporting(false); }, "file-chooser-open"},
          Case{"group-exporter", [](ClassicGroupsView& g) { g.download(QStringLiteral("f1")); },
               [](ClassicGroupsView& g) { g.exportClosed(); }, "file-chooser-save"}}) {
        SCOPED_TRACE(c.chooser);
        ASSERT_GT(test::reachableUnder(window, window.rootObject()), 0);
        c.open(groups);
        QPointer<QObject> chooser;
        ASSERT_TRUE(test::waitUntil([&] {
            chooser = findNamed(window, QString::fromUtf8(c.chooser));
            return chooser && chooser->property("visible").toBool();
        })) << "the chooser did not open";
        layOut();
        EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
        for (const char* control : {"file-chooser-up", c.control}) {
            QQuickItem* item = test::overlayItem(window, QString::fromUtf8(control));
            ASSERT_NE(item, nullptr) << control;
            EXPECT_TRUE(test::reachable(window, item)) << control;
        }
        c.close(groups);
        ASSERT_TRUE(test::waitUntil([&] { return !chooser || !chooser->property("visible").toBool(); }));
        EXPECT_TRUE(test::waitUntil([&] { return test::reachableUnder(window, window.rootObject()) > 0; }))
            << "the page is read again";
    }
}

TEST_F(GroupsPage, TheBlockedComposerAndTheEndedGroup) {
    fillGroup();
    box->feeds["g1"].blocked = "Ключ текущей эпохи группы ещё не получен — повторите позже";
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-blocked")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-blocked")),
              u("Ключ текущей эпохи группы ещё не получен — повторите позже"));
    EXPECT_FALSE(shows(window, QStringLiteral("group-draft")));
    expectDrawn(window, "groups-blocked");
    box->feeds["g1"].ended = "Группа удалена";
    clock->tick();
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-ended")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-ended")), u("Группа удалена"));
    EXPECT_FALSE(shows(window, QStringLiteral("group-members")));
    EXPECT_FALSE(shows(window, QStringLiteral("group-blocked")));
    EXPECT_FALSE(shows(window, QStringLiteral("group-draft")));
}

TEST_F(GroupsPage, TheMembersPanelAsOwnerAdminAndMember) {
    fillGroup();
    show();
    groups.open(QStringLiteral("g1"));
    layOut();
    click(window, QStringLiteral("group-members"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-rights")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-rights")),
              u("Приглашает и исключает владелец или администратор; администраторов назначает только владелец."));
    ASSERT_TRUE(shows(window, QStringLiteral("group-member-ann")));
    EXPECT_EQ(under("group-member-ann", "group-member-login"), u("@ann"));
    EXPECT_EQ(under("group-member-cat", "group-member-role"), u("участник · приглашён(а)"));
    EXPECT_EQ(under("group-member-ann", "group-member-set-role"), u("Сделать администратором"));
    EXPECT_EQ(under("group-member-bob", "group-member-set-role"), u("Снять"));
    EXPECT_FALSE(showsUnder("group-member-cat", "group-member-set-role"));
    EXPECT_TRUE(showsUnder("group-member-cat", "group-member-remove"));
    EXPECT_FALSE(showsUnder("group-member-me", "group-member-remove"));
    EXPECT_TRUE(shows(window, QStringLiteral("group-rename")));
    EXPECT_EQ(textOf(window, QStringLiteral("group-rename")), u("Переименовать группу…"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-invite")), u("Пригласить по логину"));
    EXPECT_FALSE(enabled("group-invite"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-leave")), u("Удалить группу"));
    expectDrawn(window, "groups-members-owner");
    click(window, QStringLiteral("group-rename"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-rename-form")));
    EXPECT_EQ(findNamed(window, QStringLiteral("group-rename-field"))->property("text").toString(), u("Проект"));
    click(window, QStringLiteral("group-rename-cancel"));
    layOut();
    // The owner's confirmation names the group.
    click(window, QStringLiteral("group-leave"));
    layOut();
    QObject* dialog = findNamed(window, QStringLiteral("group-leave-dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(textOf(window, QStringLiteral("group-leave-question")),
              u("Удалить группу «Проект» для всех участников? Прежняя переписка останется у них на компьютерах."));
    EXPECT_EQ(textOf(window, QStringLiteral("group-leave-confirm")), u("Удалить группу"));
    // While the question is open only it is read: the page is not.
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("group-leave-cancel"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(findNamed(window, QStringLiteral("group-leave-cancel")), "clicked"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("opened").toBool(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the page is read again";
    EXPECT_FALSE(groups.confirmLeave());
    EXPECT_EQ(box->count("delete g1"), 0);

    // An admin: rename and invite, removal of plain members only.
    box->login = "bob";
    box->members["g1"].role = "admin";
    groups.reload();
    click(window, QStringLiteral("group-members"));
    click(window, QStringLiteral("group-members"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-rename")));
    EXPECT_FALSE(showsUnder("group-member-ann", "group-member-set-role"));
    EXPECT_TRUE(showsUnder("group-member-ann", "group-member-remove"));
    EXPECT_FALSE(showsUnder("group-member-bob", "group-member-remove"));
    EXPECT_FALSE(showsUnder("group-member-me", "group-member-remove"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-leave")), u("Выйти из группы"));
    expectDrawn(window, "groups-members-admin");

    // A plain member: the rows without buttons and the way out.
    box->login = "ann";
    box->members["g1"].role = "member";
    groups.reload();
    click(window, QStringLiteral("group-members"));
    click(window, QStringLiteral("group-members"));
    layOut();
    EXPECT_FALSE(shows(window, QStringLiteral("group-rename")));
    EXPECT_FALSE(shows(window, QStringLiteral("group-invite")));
    EXPECT_FALSE(showsUnder("group-member-cat", "group-member-remove"));
    EXPECT_FALSE(showsUnder("group-member-bob", "group-member-set-role"));
    EXPECT_EQ(textOf(window, QStringLiteral("group-leave")), u("Выйти из группы"));
    expectDrawn(window, "groups-members-member");
    click(window, QStringLiteral("group-leave"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(textOf(window, QStringLiteral("group-leave-question")),
              u("Выйти из группы «Проект»? Прежняя переписка останется на этом компьютере."));
    ASSERT_TRUE(QMetaObject::invokeMethod(findNamed(window, QStringLiteral("group-leave-confirm")), "clicked"));
    layOut();
    EXPECT_EQ(box->count("leave g1"), 1);
    EXPECT_FALSE(shows(window, QStringLiteral("group-rights")));
    ASSERT_TRUE(test::waitUntil([&] { return shows(window, QStringLiteral("group-ended")); }));
    EXPECT_EQ(textOf(window, QStringLiteral("group-ended")), u("Вы вышли из группы"));
    EXPECT_FALSE(shows(window, QStringLiteral("group-draft")));
}

// Every text the page shows is read by a screen reader, in each of its
// states: the list with invitations, the creation form, an open group with
// its records, its blocked composer and its members; headings read as such.
TEST_F(GroupsPage, EveryShownTextIsRead) {
    test::accessibilityOn();
    fillGroup();
    box->invitations = {invitationOf("k1", "g9", "Клуб", "bob", "ann", false)};
    show();
    const auto heading = [&](const char* name) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(itemNamed(window, QString::fromUtf8(name)));
        return element != nullptr && test::reachable(window, element->object()) &&
               element->role() == QAccessible::Heading && !element->text(QAccessible::Name).isEmpty();
    };
    ASSERT_TRUE(showsUnder("group-invitation-k1", "group-invitation-by-fp"));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the list";
    EXPECT_TRUE(heading("group-list-title"));
    EXPECT_TRUE(heading("group-invitation-headline"));
    EXPECT_TRUE(test::reachableNamed(window, u("Ключи пригласившего не подтверждены")));

    click(window, QStringLiteral("group-new"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-form")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the creation form";
    click(window, QStringLiteral("group-form-cancel"));
    layOut();

    groups.open(QStringLiteral("g1"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-note-n1")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the open group";
    EXPECT_TRUE(heading("group-title"));
    {
        // A record is read as one element, its state among its parts.
        QQuickItem* failed = itemNamed(window, QStringLiteral("group-record-r2"));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(failed);
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(test::reachable(window, failed));
        EXPECT_TRUE(element->text(QAccessible::Name).contains(u("Ящик адресата переполнен")))
            << element->text(QAccessible::Name).toStdString();
    }
    EXPECT_TRUE(test::reachableNamed(window, u("@bob теперь в группе")));

    click(window, QStringLiteral("group-members"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-rights")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the members";
    EXPECT_TRUE(test::reachableNamed(window, u("участник · приглашён(а)")));
    click(window, QStringLiteral("group-members"));
    layOut();

    box->feeds["g1"].blocked = "Ключ текущей эпохи группы ещё не получен — повторите позже";
    clock->tick();
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-blocked")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the blocked composer";
    box->feeds["g1"].ended = "Группа удалена";
    clock->tick();
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-ended")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the ended group";
    EXPECT_TRUE(test::reachableNamed(window, u("Группа удалена")));
}

// An author's name in each of the eight name colours, on the card it sits
// on: another's record and the user's own, whose card is tinted more; and
// every other text of the open group, read from its glyphs, in both looks.
class GroupsLegible : public GroupsPage, public ::testing::WithParamInterface<bool> {};

TEST_P(GroupsLegible, AuthorNamesOnTheirCards) {
    std::vector<ClassicGroupRecord> records;
    std::set<std::uint32_t> colours;
    std::int64_t at = 90'061'000;
    for (int i = 0; colours.size() < ClassicGroupLook::colours.size() && i < 500; ++i) {
        const std::string login = "u" + std::to_string(i);
        if (!colours.insert(ClassicGroupLook::authorColour(login)).second) continue;
        records.push_back(groupText("in-" + login, login, "входящее", at += 1000));
        records.push_back(groupText("out-" + login, login, "своё", at += 1000, true, Status::sent));
    }
    ASSERT_EQ(colours.size(), ClassicGroupLook::colours.size());
    records.push_back(groupText("mine", "me", "моё", at += 1000, true, Status::sent));
    box->feeds["g1"] = groupFeedOf("g1", "Проект", records);
    box->groups = {ClassicGroupSummary{"g1", "Проект", {}, std::string("@me: моё"), at, 0, 3}};
    window.resize(430, 2000);
    show(GetParam());
    window.resize(430, 2000);
    groups.open(QStringLiteral("g1"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("group-record-mine")));
    expectDrawn(window, std::string("groups-authors-") + (GetParam() ? "dark" : "light"));

    std::set<std::string> authors;
    for (const TextReading& r : readTexts(window, window.grabWindow())) {
        if (r.name == "group-record-author") authors.insert(r.text);
        // The page's own texts; the field's placeholder takes the app's
        // palette, which this window lacks.
        if (r.name.rfind("group-", 0) != 0) continue;
        EXPECT_GE(r.glyph, 4.5) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
    }
    EXPECT_EQ(authors.size(), colours.size() + 1) << "every author's name was read";
    EXPECT_TRUE(authors.count("@me")) << "the user's own name was read";
}

INSTANTIATE_TEST_SUITE_P(Looks, GroupsLegible, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

// The page's texts are in named text styles (or the body style): at twice
// the user's text size each is drawn twice as large, in the list with its
// invitations, the creation form, an open group with its records, its
// members panel and rename form, a blocked and an ended group and an
// empty one; each still ends inside the column, the cards and rows growing
// with their lines.
TEST_F(GroupsPage, TheTextsFollowTheUsersTextSize) {
    fillGroup();
    box->groups.clear();
    box->feeds["g2"] = groupFeedOf("g2", "Пусто");
    show();
    test::HandTextSize size(&window);
    // A text by its name, under a parent when it repeats; a button by the
    // text it draws.
    struct Text {
        const char* parent;
        const char* name;
    };
    const auto find = [&](const Text& t) -> QQuickItem* {
        QObject* parent = t.parent ? findNamed(window, QString::fromUtf8(t.parent)) : window.contentItem();
        auto* item = qobject_cast<QQuickItem*>(parent ? findUnder(parent, QString::fromUtf8(t.name)) : nullptr);
        if (item != nullptr && item->inherits("QQuickAbstractButton"))
            item = item->property("contentItem").value<QQuickItem*>();
        return item;
    };
    struct Stage {
        const char* name;
        std::function<void()> show;
        std::vector<Text> texts;
    };
    const Stage stages[] = {
        {"the empty list", [] {}, {{nullptr, "group-new-label"}, {nullptr, "group-list-title"}, {nullptr, "group-list-empty"}}},
        {"the list with invitations and a notice",
         [&] {
             fillGroup();
             box->invitations = {invitationOf("k1", "g9", "Клуб", "bob", "ann", false),
                                 invitationOf("k2", "g9", "Клуб", "ann", "ann")};
             box->notice = "Группа «Клуб» обновлена";
             clock->tick();
         },
         {{nullptr, "group-invitations-title"},
          {"group-invitation-k1", "group-invitation-headline"},
          {"group-invitation-k1", "group-invitation-warning"},
          {"group-invitation-k1", "group-invitation-unvouched"},
          {"group-invitation-k1", "group-invitation-owner"},
          {"group-invitation-k1", "group-invitation-owner-fp"},
          {"group-invitation-k1", "group-invitation-by"},
          {"group-invitation-k1", "group-invitation-by-fp"},
          {"group-row-g1", "group-row-title"},
          {"group-row-g1", "group-row-preview"},
          {"group-row-g1", "group-row-badge-count"},
          {nullptr, "group-status"}}},
        {"the creation form",
         [&] { groups.setCreating(true); },
         {{nullptr, "group-form-heading"}, {nullptr, "group-form-hint"}}},
        {"an open group",
         [&] {
             groups.setCreating(false);
             groups.open(QStringLiteral("g1"));
         },
         {{nullptr, "group-back-label"},
          {nullptr, "group-title"},
          {nullptr, "group-member-count"},
          {"group-note-n1", "group-note-text"},
          {"group-record-r1", "group-record-author"},
          {"group-record-r1", "group-record-time"},
          {"group-record-r1", "group-record-text"},
          {"group-record-r1", "group-chip-text"},
          {"group-record-r2", "group-record-state"},
          {"group-record-f1", "group-record-download"}}},
        {"the members panel",
         [&] {
             groups.toggleMembers();
             ASSERT_TRUE(test::waitUntil([&] { return shows(window, QStringLiteral("group-member-ann")); }));
             groups.startRename();
         },
         {{nullptr, "group-rights"},
          {"group-member-ann", "group-member-login"},
          {"group-member-ann", "group-member-role"},
          {"group-member-ann", "group-member-set-role"},
          {"group-member-ann", "group-member-remove"},
          {nullptr, "group-rename-hint"}}},
        {"a blocked group",
         [&] {
             box->feeds["g1"].blocked = "Ключ текущей эпохи группы ещё не получен — повторите позже";
             clock->tick();
         },
         {{nullptr, "group-blocked"}}},
        {"an ended group",
         [&] {
             box->feeds["g1"].ended = "Группа удалена";
             clock->tick();
         },
         {{nullptr, "group-ended"}}},
        {"an empty group",
         [&] {
             groups.close();
             layOut();
             groups.open(QStringLiteral("g2"));
         },
         {{nullptr, "group-no-records"}}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        size.say(1.0);
        stage.show();
        ASSERT_TRUE(test::waitUntil([&] { return !groups.busy(); }));
        layOut();
        for (const Text& t : stage.texts) {
            SCOPED_TRACE(t.name);
            QQuickItem* text = find(t);
            ASSERT_NE(text, nullptr);
            ASSERT_TRUE(text->isVisible());
            size.say(1.0);
            const test::DrawnText regular = test::drawnText(window, text);
            size.say(2.0);
            const test::DrawnText large = test::drawnText(window, text);
            ASSERT_FALSE(regular.firstLine.isEmpty());
            ASSERT_FALSE(large.firstLine.isEmpty());
            EXPECT_NEAR(test::growth(regular, large), 2.0, 0.4);
            EXPECT_LE(large.firstLine.right(), window.width() - 20) << "cut at the column's edge";
        }
    }
}

// The lines a plain text item draws, laid out as the item lays them out:
// its font, its width and its wrapping.
std::vector<QString> drawnLines(QQuickItem* item) {
    const QString text = item->property("text").toString();
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(item->property("wrapMode").toInt()));
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, item->property("font").value<QFont>());
    layout.setTextOption(option);
    std::vector<QString> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(item->width());
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// A failed and a waiting record's state at the user's text size and at
// twice and three times it: each line of the state ends between words
// (the state goes under the author and the time where it does not fit
// beside them), and it stays inside its card. At the default size it
// stands beside the time.
TEST_F(GroupsPage, ARecordsStateBreaksBetweenWordsAtEveryTextSize) {
    fillGroup();
    show();
    test::HandTextSize size(&window);
    groups.open(QStringLiteral("g1"));
    ASSERT_TRUE(test::waitUntil([&] { return shows(window, QStringLiteral("group-record-r3")); }));
    const auto sceneBox = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    for (const double scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        size.say(scale);
        layOut();
        for (const char* id : {"group-record-r2", "group-record-r3"}) {
            SCOPED_TRACE(id);
            QObject* record = findNamed(window, QString::fromUtf8(id));
            ASSERT_NE(record, nullptr);
            auto* state = qobject_cast<QQuickItem*>(findUnder(record, QStringLiteral("group-record-state")));
            auto* time = qobject_cast<QQuickItem*>(findUnder(record, QStringLiteral("group-record-time")));
            ASSERT_NE(state, nullptr);
            ASSERT_NE(time, nullptr);
            test::scrollTo(state);
            const QString text = state->property("text").toString();
            const std::vector<QString> lines = drawnLines(state);
            // The lines counted here are the ones the item draws.
            ASSERT_EQ(static_cast<int>(lines.size()), state->property("lineCount").toInt()) << text.toStdString();
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
            qsizetype end = 0;
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                end += lines[i].size();
                breaks.setPosition(end);
                EXPECT_TRUE(breaks.isAtBoundary()) << "\"" << lines[i].toStdString() << "\" ends inside a word";
            }
            EXPECT_LE(state->property("contentWidth").toDouble(), state->width() + 1) << "wider than its place";
            auto* card = state->parentItem();
            while (card != nullptr && !card->inherits("QQuickRectangle")) card = card->parentItem();
            ASSERT_NE(card, nullptr);
            EXPECT_TRUE(sceneBox(card).contains(sceneBox(state))) << "runs out of its card";
            if (scale == 1.0) {
                EXPECT_EQ(lines.size(), 1u) << "broken at the default size";
                EXPECT_NEAR(sceneBox(state).top(), sceneBox(time).top(), 1) << "not beside the time";
                EXPECT_GT(sceneBox(state).left(), sceneBox(time).right()) << "not beside the time";
            }
        }
    }
    expectDrawn(window, "groups-record-states-three-times-the-size");
}

// The members panel as the app shows it, its stock controls in the body
// size at the user's text size (the app's root gives them that font), in a
// phone's width: at the default size and at twice it every text of the
// panel (the rights, the rows, the buttons' labels, the login field's
// hint) is whole and inside the panel, a long login too, broken onto more
// lines where it is wider than the panel. The login field and the invite
// button stand side by side at the default size; at twice it the button
// goes under the field.
TEST_F(GroupsPage, TheMembersPanelKeepsItsWordsInsideAtTwiceTheTextSize) {
    fillGroup();
    box->members["g1"].members.push_back({"konstantinopolskaya_alexandrovna", "member", "member", true});
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(window.engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI

Control {
    id: root
    required property ClassicGroupsView groups
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    font.pixelSize: 17 * ClassicTextScale.scale
    contentItem: ClassicGroupsPage { groups: root.groups }
}
)", QUrl());
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{u("groups"), QVariant::fromValue(&groups)}}));
    auto* root = qobject_cast<QQuickItem*>(made.get());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    window.resize(430, 1400);
    root->setParentItem(window.contentItem());
    window.show();
    test::HandTextSize size(&window);
    groups.open(QStringLiteral("g1"));
    layOut();
    groups.toggleMembers();
    ASSERT_TRUE(test::waitUntil([&] { return shows(window, QStringLiteral("group-member-ann")); }));
    const struct {
        double scale;
        bool besideTheField;
    } cases[] = {{1.0, true}, {2.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        size.say(c.scale);
        layOut();
        QQuickItem* panel = itemNamed(window, QStringLiteral("group-members-panel"));
        ASSERT_NE(panel, nullptr);
        const auto sceneBox = [](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF inside = sceneBox(panel).adjusted(-0.5, -0.5, 0.5, 0.5);
        std::vector<QQuickItem*> stack{panel};
        int texts = 0;
        while (!stack.empty()) {
            QQuickItem* item = stack.back();
            stack.pop_back();
            if (!item->isVisible()) continue;
            for (QQuickItem* child : item->childItems()) stack.push_back(child);
            if (!item->inherits("QQuickText") || item->property("text").toString().isEmpty()) continue;
            const std::string text = item->property("text").toString().toStdString();
            ++texts;
            EXPECT_FALSE(item->property("truncated").toBool()) << text << " is elided";
            EXPECT_LE(item->property("contentWidth").toDouble(), item->width() + 1)
                << text << " is wider than its place";
            EXPECT_TRUE(inside.contains(sceneBox(item))) << text << " runs out of the panel";
        }
        // The rights, four rows, their buttons, rename, invite, its hint, the way out.
        EXPECT_GE(texts, 12);
        QQuickItem* field = itemNamed(window, QStringLiteral("group-invite-login"));
        QQuickItem* invite = itemNamed(window, QStringLiteral("group-invite"));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(invite, nullptr);
        if (c.besideTheField) {
            EXPECT_GE(sceneBox(invite).left(), sceneBox(field).right())
                << "the invite button is not beside the field";
            EXPECT_NEAR(sceneBox(invite).center().y(), sceneBox(field).center().y(), 1) << "the row is not centred";
        } else {
            EXPECT_GE(sceneBox(invite).top(), sceneBox(field).bottom()) << "the invite button is not under the field";
        }
        expectDrawn(window, c.besideTheField ? "groups-members-regular-size" : "groups-members-twice-the-size");
    }
}

}  // namespace
}  // namespace qel
