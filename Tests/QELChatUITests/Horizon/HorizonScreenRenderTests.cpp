// The My data screen drawn offscreen over an in-memory cloud: the gate card,
// the offer of a new code, the failure card, the forget and check cards,
// the board with a tile in each zone, a tile's context menu, and drags and
// flicks made with the mouse on the drawn board, and the photo entry with
// its picker preparing a photo.
#include "../Photo/PhotoHeldWork.h"
#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"
#include "AccessibleSecrets.h"
#include "AccessibleTree.h"
#include "ChooserKept.h"
#include "FingerSwipe.h"
#include "HorizonScreenFakes.h"
#include "HorizonSoundMaker.h"
#include "KeyboardReach.h"
#include "OwnChooser.h"
#include "UsersFolders.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Horizon/HorizonPlayer.h"
#include "QELChatUI/Horizon/HorizonThumbnails.h"
#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELChatUI/Transition/ConversationTransition.h"

#include <QImage>
#include <QMetaMethod>
#include <QPointer>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace qel {
namespace {

using namespace horizon_screen_test;
using testing::click;
using testing::expectDrawn;
using testing::itemNamed;
using testing::shows;
using testing::textOf;

// Whether a screen reader walking the window reaches a shown element that
// reads `text`.
bool readsIn(QQuickView& window, const QString& text) {
    for (QAccessibleInterface* element : test::accessibleElements(window))
        if (!element->state().invisible && element->text(QAccessible::Name) == text) return true;
    return false;
}

const QUrl screenSource{QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Horizon/HorizonScreen.qml")};

struct Drawn {
    Screen s;
    std::unique_ptr<QQuickView> window;

    // The screen's sounds play on `output`, through players of the screen's own.
    void playsOn(const std::shared_ptr<ClassicVirtualSound>& output) {
        s.view->setPlayerMaker([output](ClassicHorizonView& owner) -> QObject* {
            HorizonPlayer::Setup setup;
            setup.audio = std::make_shared<ClassicAudioUse>();
            setup.output = output;
            return new HorizonPlayer(std::move(setup), &owner);
        });
        s.view->setPlayerClose([](QObject& player) { qobject_cast<HorizonPlayer*>(&player)->close(); });
    }

    // The screen in a window `height` high, once the view is made; with the
    // file choosers when `fileDialogs`; in the light look unless `night`,
    // on the look's page as the app shows it.
    void show(int height = 820, bool fileDialogs = false, bool night = false) {
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const ClassicPalette colours(night);
        window->setColor(colours.page());
        window->setInitialProperties({{QStringLiteral("view"), QVariant::fromValue(s.view.get())},
                                      {QStringLiteral("fileDialogs"), fileDialogs},
                                      {QStringLiteral("colors"), QVariant::fromValue(colours)}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, height);
        window->setSource(screenSource);
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        ASSERT_TRUE(s.settled());
    }
    ~Drawn() {
        window.reset();
        test::drainEvents();
    }
    bool visible(const char* name) { return shows(*window, QString::fromUtf8(name)); }
    // A popup is no item: whether it is open.
    bool open(const char* name) {
        QObject* popup = testing::findNamed(*window, QString::fromUtf8(name));
        return popup != nullptr && popup->property("opened").toBool();
    }
    QString text(const char* name) { return textOf(*window, QString::fromUtf8(name)); }
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(*window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
    QPoint centre(const QString& name) {
        QQuickItem* item = itemNamed(*window, name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        if (item == nullptr) return {};
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    QString tile(const std::string& name) { return QStringLiteral("horizon-tile-") + QString::fromStdString(s.thing(name)->id); }
    // A press, moves in steps along the way and a release.
    void stroke(QPoint from, QPoint by, int holdMs = 0) {
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, from);
        if (holdMs > 0) QTest::qWait(holdMs);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(window.get(), from + by * i / steps);
            QTest::qWait(10);
        }
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, from + by);
        test::drainEvents();
    }
};

TEST(HorizonScreenRender, TheGateCardAndTheOfferOfANewCode) {
    Drawn d;
    d.s.make();
    d.show();
    ASSERT_TRUE(d.visible("horizon-gate"));
    EXPECT_EQ(d.text("horizon-gate-title"), QStringLiteral("Откройте облако один раз"));
    EXPECT_EQ(d.text("horizon-gate-detail"),
              QStringLiteral("Ключ облака хранится в защищённом хранилище этого устройства, пока вы не выйдете из учётной записи."));
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-code"))->property("placeholderText").toString(),
              QStringLiteral("Личный код облака"));
    EXPECT_EQ(d.text("horizon-enter"), QStringLiteral("Открыть облако"));
    EXPECT_FALSE(d.enabled("horizon-enter"));
    ASSERT_TRUE(d.visible("horizon-create"));
    EXPECT_EQ(d.text("horizon-create"), QStringLiteral("Создать личный код"));
    EXPECT_FALSE(d.visible("horizon-offer"));
    EXPECT_FALSE(d.visible("horizon-protected"));
    EXPECT_EQ(d.text("horizon-header").left(8), QStringLiteral("Облако: "));
    expectDrawn(*d.window, "horizon-gate");

    // Typing enables the button.
    itemNamed(*d.window, QStringLiteral("horizon-code"))->setProperty("text", QStringLiteral("QELC1-X"));
    test::drainEvents();
    EXPECT_EQ(d.s.view->code(), QStringLiteral("QELC1-X"));
    EXPECT_TRUE(d.enabled("horizon-enter"));

    click(*d.window, QStringLiteral("horizon-create"));
    ASSERT_TRUE(d.s.settled());
    ASSERT_TRUE(d.visible("horizon-offer"));
    EXPECT_FALSE(d.visible("horizon-create"));
    EXPECT_EQ(d.text("horizon-offer-text"),
              QStringLiteral("Сохраните этот код у себя: он нужен на новом устройстве и после выхода из учётной записи. "
                             "Потом вставьте его в поле выше и нажмите «Открыть облако»."));
    EXPECT_EQ(d.text("horizon-offer-code"), d.s.view->offered());
    EXPECT_TRUE(d.text("horizon-offer-code").startsWith(QStringLiteral("QELC1-")));
    // Shown as plain text that takes no selection: no Ctrl+C and no primary
    // selection can take the code past the copy's expiry.
    QQuickItem* shownCode = itemNamed(*d.window, QStringLiteral("horizon-offer-code"));
    ASSERT_NE(shownCode, nullptr);
    EXPECT_FALSE(shownCode->inherits("QQuickTextEdit"));
    EXPECT_FALSE(shownCode->property("selectByMouse").toBool());
    EXPECT_EQ(d.text("horizon-offer-copy"), QStringLiteral("Скопировать"));
    click(*d.window, QStringLiteral("horizon-offer-copy"));
    EXPECT_EQ(d.s.board->held, d.s.view->offered().toStdString());
    expectDrawn(*d.window, "horizon-offer");

    // The menu offers only the plain list while locked.
    click(*d.window, QStringLiteral("horizon-menu"));
    test::drainEvents();
    EXPECT_TRUE(d.visible("horizon-menu-legacy"));
    EXPECT_EQ(d.text("horizon-menu-legacy"), QStringLiteral("Простой список копий"));
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-menu-refresh")), nullptr);
}

TEST(HorizonScreenRender, TheFailureCardRetries) {
    Drawn d;
    d.s.cloud->infoError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::readOnly));
    d.s.make();
    d.show();
    ASSERT_TRUE(d.visible("horizon-failure"));
    EXPECT_FALSE(d.visible("horizon-gate"));
    EXPECT_EQ(d.text("horizon-failure-text"), QStringLiteral("Сейчас облако только для чтения."));
    EXPECT_EQ(d.text("horizon-retry"), QStringLiteral("Повторить"));
    expectDrawn(*d.window, "horizon-failure");
    d.s.cloud->infoError = nullptr;
    click(*d.window, QStringLiteral("horizon-retry"));
    ASSERT_TRUE(d.s.settled());
    EXPECT_TRUE(d.visible("horizon-gate"));
    EXPECT_FALSE(d.visible("horizon-failure"));
}

TEST(HorizonScreenRender, TheBoardWithATileInEachZone) {
    Drawn d;
    d.s.threeZones();
    d.show(820);
    ASSERT_TRUE(d.visible("horizon-board"));
    EXPECT_FALSE(d.visible("horizon-gate"));
    const QString titles[] = {QStringLiteral("Облако"), QStringLiteral("И там и там"), QStringLiteral("Устройство")};
    for (int i = 0; i < 3; ++i) {
        const QString zone = QStringLiteral("horizon-zone-%1").arg(i);
        SCOPED_TRACE(zone.toStdString());
        EXPECT_TRUE(shows(*d.window, zone));
        EXPECT_EQ(textOf(*d.window, zone + QStringLiteral("-title")), titles[i]);
        EXPECT_EQ(textOf(*d.window, zone + QStringLiteral("-count")), QStringLiteral("1"));
        EXPECT_FALSE(shows(*d.window, zone + QStringLiteral("-empty")));
        // A screen reader reads the zone's title and count too.
        EXPECT_TRUE(readsIn(*d.window, titles[i]));
    }
    EXPECT_TRUE(readsIn(*d.window, QStringLiteral("Добавлено в облако.")));  // the status line
    EXPECT_EQ(textOf(*d.window, d.tile("a.pdf") + QStringLiteral("-caption")), QStringLiteral("a.pdf"));
    EXPECT_EQ(textOf(*d.window, d.tile("b.pdf") + QStringLiteral("-caption")), QStringLiteral("b.pdf"));
    EXPECT_EQ(textOf(*d.window, d.tile("c.txt") + QStringLiteral("-caption")), QStringLiteral("c.txt"));
    EXPECT_TRUE(shows(*d.window, d.tile("a.pdf") + QStringLiteral("-badge")));
    EXPECT_FALSE(shows(*d.window, d.tile("c.txt") + QStringLiteral("-badge")));
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-chip-0"))->property("title").toString(), QStringLiteral("Все"));
    EXPECT_TRUE(itemNamed(*d.window, QStringLiteral("horizon-chip-0"))->property("selected").toBool());
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-chip-1"))->property("title").toString(), QStringLiteral("@bob"));
    EXPECT_EQ(d.text("horizon-status"), QStringLiteral("Добавлено в облако."));
    // 820 pt: two rows, at the board's fixed height.
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-board"))->height(), 670);
    // The menu of an open cloud with copy access.
    click(*d.window, QStringLiteral("horizon-menu"));
    test::drainEvents();
    for (const char* id : {"horizon-menu-photo", "horizon-menu-files", "horizon-menu-refresh", "horizon-menu-forget",
                           "horizon-menu-legacy"})
        EXPECT_TRUE(d.visible(id)) << id;
    EXPECT_EQ(d.text("horizon-menu-forget"), QStringLiteral("Забыть код на этом устройстве"));
    expectDrawn(*d.window, "horizon-board");

    // The forget card.
    click(*d.window, QStringLiteral("horizon-menu-forget"));
    test::drainEvents();
    ASSERT_TRUE(d.visible("horizon-forget"));
    EXPECT_EQ(d.text("horizon-forget-text"), QStringLiteral("Забыть код на этом устройстве? Без кода облако здесь не "
                                                            "открыть. Сам код должен быть сохранён у вас."));
    expectDrawn(*d.window, "horizon-forget");
    click(*d.window, QStringLiteral("horizon-forget-cancel"));
    test::drainEvents();
    EXPECT_FALSE(d.visible("horizon-forget"));
    EXPECT_TRUE(d.s.cloud->stored.has_value());

    // A busy tile is drawn at 60 %.
    d.s.cloud->uploadGate = ClassicTask::pending();
    d.s.desk().move(*d.s.thing("a.pdf"), true);
    test::drainEvents();
    EXPECT_NEAR(itemNamed(*d.window, d.tile("a.pdf"))->opacity(), 0.6, 1e-6);
    EXPECT_TRUE(shows(*d.window, d.tile("a.pdf") + QStringLiteral("-busy")));
    EXPECT_TRUE(d.visible("horizon-working"));
    std::exchange(d.s.cloud->uploadGate, nullptr)->finish();
    ASSERT_TRUE(d.s.settled());
    EXPECT_DOUBLE_EQ(itemNamed(*d.window, d.tile("a.pdf"))->opacity(), 1.0);
}

// Each tile is one element for assistive technology, read by its spoken
// label: nothing under it (the spinner of a busy tile above all) is
// reached on its own.
// The "+" menu from the keyboard: Tab goes from entry to entry of the open
// menu, and Space or Return on one does what a tap does.
TEST(HorizonScreenRender, TheMenusEntriesAreReachedByTabAndPressedBySpaceOrReturn) {
    Drawn d;
    d.s.threeZones();
    d.show(820);
    ASSERT_TRUE(d.visible("horizon-board"));
    d.window->requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return d.window->isActive(); }));
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
        click(*d.window, QStringLiteral("horizon-menu"));
        test::drainEvents();
        ASSERT_TRUE(d.visible("horizon-menu-forget"));
        QQuickItem* forget = itemNamed(*d.window, QStringLiteral("horizon-menu-forget"));
        for (int step = 0; step < 8 && d.window->activeFocusItem() != forget; ++step) {
            QTest::keyClick(d.window.get(), Qt::Key_Tab);
            test::drainEvents();
        }
        ASSERT_EQ(d.window->activeFocusItem(), forget) << "Tab does not reach the entry";
        QTest::keyClick(d.window.get(), key);
        test::drainEvents();
        EXPECT_TRUE(d.visible("horizon-forget")) << "the key does not press the entry";
        if (d.visible("horizon-forget")) click(*d.window, QStringLiteral("horizon-forget-cancel"));
        test::drainEvents();
    }
}

TEST(HorizonScreenRender, EachTileIsOneAccessibleElement) {
    test::accessibilityOn();
    Drawn d;
    d.s.threeZones();
    d.show(820);
    struct Case {
        const char* name;
        QString spoken;
    };
    const Case cases[] = {
        {"a.pdf", QStringLiteral("a.pdf, от @bob")},
        {"b.pdf", QStringLiteral("b.pdf, для @bob")},
        {"c.txt", QStringLiteral("c.txt")},
    };
    // The elements the walk reaches at the tile and under it.
    const auto elementsOf = [&](QQuickItem* tile) {
        std::vector<QAccessibleInterface*> own;
        std::vector<QString> under;
        for (QAccessibleInterface* element : test::accessibleElements(*d.window)) {
            if (element->state().invisible) continue;
            for (auto* at = qobject_cast<QQuickItem*>(element->object()); at != nullptr; at = at->parentItem()) {
                if (at != tile) continue;
                if (element->object() == tile) {
                    own.push_back(element);
                } else {
                    under.push_back(element->text(QAccessible::Name) + QStringLiteral(" (") +
                                    QString::fromLatin1(element->object()->metaObject()->className()) +
                                    QStringLiteral(")"));
                }
                break;
            }
        }
        return std::make_pair(own, under);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* tile = itemNamed(*d.window, d.tile(c.name));
        ASSERT_NE(tile, nullptr);
        const auto [own, under] = elementsOf(tile);
        ASSERT_EQ(own.size(), 1u) << "the tile is not reached";
        EXPECT_EQ(own.front()->text(QAccessible::Name), c.spoken);
        EXPECT_EQ(own.front()->role(), QAccessible::Button);
        EXPECT_TRUE(under.empty()) << "read under the tile: " << under.front().toStdString();
    }

    // A busy tile's spinner is not read on its own either.
    d.s.cloud->uploadGate = ClassicTask::pending();
    d.s.desk().move(*d.s.thing("a.pdf"), true);
    test::drainEvents();
    QQuickItem* busy = itemNamed(*d.window, d.tile("a.pdf"));
    ASSERT_NE(busy, nullptr);
    ASSERT_TRUE(shows(*d.window, d.tile("a.pdf") + QStringLiteral("-busy")));
    const auto [own, under] = elementsOf(busy);
    EXPECT_EQ(own.size(), 1u);
    EXPECT_TRUE(under.empty()) << "read under the busy tile: " << under.front().toStdString();
    std::exchange(d.s.cloud->uploadGate, nullptr)->finish();
    ASSERT_TRUE(d.s.settled());
}

// A tile's picture and a kind's mark as drawn: both cut to the square's
// corners of 12, so the zone shows in the corners; the thumbnail covers
// the square, the rest of it cut.
TEST(HorizonScreenRender, TilePicturesAndMarksHaveRoundedCorners) {
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    const QByteArray jpeg = ChatAttachmentMedia::encode(red, "jpeg", 0.95);
    Drawn d;
    auto pictured = chatFile("bob", 4, "red.jpg");
    pictured.info.thumbnail = Bytes(jpeg.begin(), jpeg.end());
    d.s.openWith({{"bob", {pictured, chatFile("bob", 6, "plain.pdf")}}});
    HorizonThumbnails::process().clear();
    d.show(820);
    QQuickItem* picture = itemNamed(*d.window, d.tile("red.jpg") + QStringLiteral("-picture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->isVisible());
    QQuickItem* plainTile = itemNamed(*d.window, d.tile("plain.pdf"));
    ASSERT_NE(plainTile, nullptr);
    const QImage grab = d.window->grabWindow();
    const auto colour = [&](QQuickItem* item, QPointF at) { return grab.pixelColor(item->mapToScene(at).toPoint()); };
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 30 && std::abs(a.green() - b.green()) <= 30 &&
               std::abs(a.blue() - b.blue()) <= 30;
    };
    // The tile's frame is 64 × 64, centred in the tile 72 wide.
    QQuickItem* pictureTile = itemNamed(*d.window, d.tile("red.jpg"));
    ASSERT_NE(pictureTile, nullptr);
    for (QQuickItem* tile : {pictureTile, plainTile}) {
        const bool isPicture = tile == pictureTile;
        SCOPED_TRACE(isPicture ? "the thumbnail" : "the kind's mark");
        const QColor zone = colour(tile, QPointF(1, 32));
        const QColor inside = colour(tile, QPointF(4 + 10, 32));
        if (isPicture) {
            EXPECT_TRUE(near(inside, QColor(220, 20, 20))) << inside.name().toStdString();
        }
        EXPECT_FALSE(near(inside, zone)) << "the picture is drawn";
        for (const QPointF corner : {QPointF(4.5, 0.5), QPointF(66.5, 0.5), QPointF(4.5, 62.5)}) {
            const QColor got = colour(tile, corner);
            EXPECT_TRUE(near(got, zone)) << "corner " << corner.x() << "," << corner.y() << ": "
                                         << got.name().toStdString() << " over " << zone.name().toStdString();
        }
    }
}

TEST(HorizonScreenRender, ThePhotoEntryOpensThePickerWhichPreparesThePhoto) {
    QTemporaryDir dir;
    const auto picture = std::filesystem::path(dir.path().toStdString()) / "IMG_0002.png";
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));

    Drawn d;
    auto work = std::make_shared<testing::PhotoHeldWork>();
    d.s.openWith({});
    d.s.view->setPhotoWork(work);
    d.show(820);
    click(*d.window, QStringLiteral("horizon-menu"));
    test::drainEvents();
    ASSERT_TRUE(d.visible("horizon-menu-photo"));
    EXPECT_EQ(d.text("horizon-menu-photo"), QStringLiteral("Добавить из Фото"));
    // First in the menu, above the files entry.
    EXPECT_LT(d.centre(QStringLiteral("horizon-menu-photo")).y(), d.centre(QStringLiteral("horizon-menu-files")).y());
    expectDrawn(*d.window, "horizon-menu-photo");

    click(*d.window, QStringLiteral("horizon-menu-photo"));
    test::drainEvents();
    ASSERT_TRUE(d.s.view->picking());
    ASSERT_NE(d.s.view->photoPicker(), nullptr);
    EXPECT_FALSE(d.visible("horizon-photo-loading"));

    // The dialog's answer: the sheet shows the photo being prepared.
    d.s.view->photoPicker()->choose(QUrl::fromLocalFile(QString::fromStdString(picture.string())));
    test::drainEvents();
    EXPECT_TRUE(d.visible("horizon-photo-loading"));
    work->drain();
    test::drainEvents();
    EXPECT_FALSE(d.s.view->picking());
    EXPECT_FALSE(d.visible("horizon-photo-loading"));
    ASSERT_TRUE(d.s.settled());
    EXPECT_EQ(d.s.cloud->uploadNames, std::vector<std::string>{"Фото.jpg"});
    EXPECT_EQ(d.text("horizon-status"), QStringLiteral("Добавлено в облако."));
}

// The files entry opens a chooser at home, the photo entry one in the
// user's pictures: each stays the one the user is in, in the folder the user
// went into, while the screen refreshes under it, and the next time starts
// in its starting folder again.
TEST(HorizonScreenRender, EachChooserOutlivesTheScreensRefreshesAndStartsAnewNextTime) {
    const test::OwnHome home({QStringLiteral("Папка/inside.txt"), QStringLiteral("Pictures/Отпуск/sea.jpg")});
    ASSERT_TRUE(home.home.isValid());
    struct Case {
        const char* entry;   // the menu's entry
        const char* folder;  // where the chooser starts, under the home
        const char* into;    // a folder there
    };
    for (const Case& c :
         {Case{"horizon-menu-files", "", "Папка"}, Case{"horizon-menu-photo", "Pictures", "Отпуск"}}) {
        SCOPED_TRACE(c.entry);
        Drawn d;
        d.s.openWith({});
        d.s.view->setPhotoWork(std::make_shared<testing::PhotoHeldWork>());
        d.show(820, true);
        const QString start = home.path(QString::fromUtf8(c.folder));
        for (const char* opening : {"the first time", "the next time"}) {
            SCOPED_TRACE(opening);
            click(*d.window, QStringLiteral("horizon-menu"));
            test::drainEvents();
            click(*d.window, QString::fromUtf8(c.entry));
            ASSERT_TRUE(test::waitUntil(
                [&] { return test::overlayItemText(*d.window, QStringLiteral("file-chooser-folder")) == start; }))
                << "the chooser does not start in " << start.toStdString() << "; it shows "
                << test::overlayItemText(*d.window, QStringLiteral("file-chooser-folder")).toStdString();
            test::expectChooserKeptThroughARefresh(*d.window, QString::fromUtf8(c.into),
                                                   [&] { Q_EMIT d.s.view->changed(); });
            if (HasFatalFailure()) return;
            ASSERT_TRUE(test::clickOverlayItem(*d.window, QStringLiteral("file-chooser-cancel")));
            ASSERT_TRUE(test::waitUntil([&] { return !d.s.view->importing() && !d.s.view->picking(); }))
                << "the cancel was not heard";
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(*d.window) == 0; })) << "the chooser stayed";
        }
    }
}

// "Добавить из Файлов" and "Добавить из Фото" each open a chooser that is
// all a screen reader reaches: the screen under it (its title, its menu
// button, its board) leaves the tree until the chooser is closed.
TEST(HorizonScreenRender, EachChooserIsAloneInTheTree) {
    test::accessibilityOn();
    for (const char* entry : {"horizon-menu-files", "horizon-menu-photo"}) {
        SCOPED_TRACE(entry);
        Drawn d;
        d.s.openWith({});
        d.s.view->setPhotoWork(std::make_shared<testing::PhotoHeldWork>());
        d.show(820, true);
        QQuickItem* screen = d.window->rootObject();
        ASSERT_GT(test::reachableUnder(*d.window, screen), 0);
        click(*d.window, QStringLiteral("horizon-menu"));
        test::drainEvents();
        click(*d.window, QString::fromUtf8(entry));
        ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(*d.window, QStringLiteral("file-chooser-cancel")); }));
        test::drainEvents();
        EXPECT_TRUE(test::reachable(*d.window, test::overlayItem(*d.window, QStringLiteral("file-chooser-cancel"))));
        EXPECT_EQ(test::reachableUnder(*d.window, screen), 0) << "the screen is read under the chooser";
        ASSERT_TRUE(test::clickOverlayItem(*d.window, QStringLiteral("file-chooser-cancel")));
        ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(*d.window) == 0; }));
        EXPECT_GT(test::reachableUnder(*d.window, screen), 0) << "the screen stayed out of the tree";
    }
}

TEST(HorizonScreenRender, EmptyZonesKeepTheirShelfAndShowTheirText) {
    Drawn d;
    d.s.openWith({});
    d.show(600);
    ASSERT_TRUE(d.visible("horizon-board"));
    EXPECT_EQ(d.text("horizon-zone-0-empty"), QStringLiteral("Здесь то, что лежит только в облаке."));
    EXPECT_EQ(d.text("horizon-zone-1-empty"), QStringLiteral("Здесь то, что есть и в облаке, и на устройстве."));
    EXPECT_EQ(d.text("horizon-zone-2-empty"), QStringLiteral("Здесь файлы из чатов на этом устройстве."));
    EXPECT_TRUE(readsIn(*d.window, QStringLiteral("Здесь то, что лежит только в облаке.")));  // by a screen reader too
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-zone-0-empty"))->height(), 82);
    // 600 pt: one row.
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-board"))->height(), 494);
    // Only "Все".
    EXPECT_NE(itemNamed(*d.window, QStringLiteral("horizon-chip-0")), nullptr);
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-chip-1")), nullptr);
    expectDrawn(*d.window, "horizon-empty");
}

TEST(HorizonScreenRender, TheCheckCardAndATilesContextMenu) {
    Drawn d;
    d.s.threeZones();
    d.s.desk().move(*d.s.thing("c.txt"), false);  // kept here too: both places, not the chat's
    ASSERT_TRUE(d.s.settled());
    d.show();

    // The right button opens the tile's menu.
    const QPoint at = d.centre(d.tile("c.txt"));
    QTest::mouseClick(d.window.get(), Qt::RightButton, Qt::NoModifier, at);
    test::drainEvents();
    ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-tile-menu"); }));
    EXPECT_EQ(d.text("horizon-tile-menu-0"), QStringLiteral("Открыть"));
    EXPECT_EQ(d.text("horizon-tile-menu-1"), QStringLiteral("Убрать с устройства"));
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-tile-menu-2")), nullptr);
    expectDrawn(*d.window, "horizon-tile-menu");

    // Its removal asks for the code first.
    click(*d.window, QStringLiteral("horizon-tile-menu-1"));
    test::drainEvents();
    ASSERT_TRUE(d.visible("horizon-check"));
    EXPECT_EQ(d.text("horizon-check-title"), QStringLiteral("Перед первым «Убрать с устройства» введите код облака целиком"));
    EXPECT_EQ(d.text("horizon-check-detail"),
              QStringLiteral("Так QEL проверяет, что код записан у вас верно: после этого файл останется только в облаке, "
                             "а без кода его не открыть. На этом устройстве код больше не спросят."));
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-check-code"))->property("placeholderText").toString(),
              QStringLiteral("Код облака (QELC1-…)"));
    EXPECT_FALSE(d.enabled("horizon-check-confirm"));
    itemNamed(*d.window, QStringLiteral("horizon-check-code"))->setProperty("text", QStringLiteral("QELC1-AAAA"));
    test::drainEvents();
    EXPECT_TRUE(d.enabled("horizon-check-confirm"));
    expectDrawn(*d.window, "horizon-check");
    click(*d.window, QStringLiteral("horizon-check-cancel"));
    test::drainEvents();
    EXPECT_FALSE(d.visible("horizon-check"));
    EXPECT_TRUE(itemNamed(*d.window, QStringLiteral("horizon-check-code"))->property("text").toString().isEmpty());
}

// A tile from the keyboard and a screen reader: Tab stops at it, Return
// opens it as a tap does, and its menu opens from the Menu key, Shift+F10
// and its element's show-menu action.
TEST(HorizonScreenRender, ATileIsWorkedFromTheKeyboardAndAScreenReader) {
    test::accessibilityOn();
    Drawn d;
    d.s.threeZones();
    d.show();
    QQuickItem* tile = itemNamed(*d.window, d.tile("c.txt"));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(test::onTabChain(*d.window, tile)) << "Tab does not stop at the tile";
    for (const test::MenuWay& way : test::menuWays) {
        SCOPED_TRACE(way.name);
        tile->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        way.open(*d.window, tile);
        test::drainEvents();
        ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-tile-menu"); })) << "no menu";
        EXPECT_EQ(d.text("horizon-tile-menu-0"), QStringLiteral("Открыть"));
        // The menu is alone: the tile under it is not read, and the
        // keyboard is inside the menu.
        EXPECT_FALSE(test::reachable(*d.window, tile)) << "the board is read under the menu";
        QQuickItem* menu = test::overlayItem(*d.window, QStringLiteral("horizon-tile-menu-0"));
        while (menu != nullptr && !menu->inherits("QQuickPopupItem")) menu = menu->parentItem();
        bool inside = false;
        for (QQuickItem* at = d.window->activeFocusItem(); at != nullptr; at = at->parentItem()) {
            inside = inside || (menu != nullptr && at == menu);
        }
        EXPECT_TRUE(inside) << "the keyboard stayed outside the menu";
        QTest::keyClick(d.window.get(), Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !d.open("horizon-tile-menu"); })) << "the menu stayed";
    }
}

// A zone holding ten times the tiles its shelf shows, from the keyboard:
// the shelf makes only the columns in its view, yet Tab goes from the first
// tile through every one to the last and Backtab back, each made as it is
// reached, and the shelf scrolls sideways so that the tile with the
// keyboard is always inside its view and the page's.
TEST(HorizonScreenRender, TabAndBacktabReachEveryTileOfALongZoneInTheView) {
    Drawn d;
    std::vector<ClassicHorizonFile> files;
    for (int i = 1; i <= 150; ++i) {
        files.push_back(chatFile("bob", static_cast<std::uint8_t>(i), "файл-" + std::to_string(i) + ".pdf"));
    }
    d.s.openWith({{"bob", files}});
    d.show();
    (void)d.window->grabWindow();
    QQuickItem* shelf = itemNamed(*d.window, QStringLiteral("horizon-zone-2-shelf"));
    QQuickItem* page = itemNamed(*d.window, QStringLiteral("horizon-page"));
    ASSERT_NE(shelf, nullptr);
    ASSERT_NE(page, nullptr);
    ASSERT_GT(shelf->property("contentWidth").toReal(), 10 * shelf->width()) << "the zone is not ten shelves long";
    // The tiles in the shelf's order.
    std::vector<std::string> order;
    const QVariantList rows = shelf->property("model").value<QObject*>()->property("rows").toList();
    for (const QVariant& row : rows) order.push_back("horizon-tile-" + row.toMap().value(QStringLiteral("id")).toString().toStdString());
    ASSERT_EQ(order.size(), files.size());
    d.window->requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return d.window->isActive(); }));
    const int last = static_cast<int>(order.size()) - 1;
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Backtab");
        const QString fromName = QString::fromStdString(order[static_cast<std::size_t>(forward ? 0 : last)]);
        QQuickItem* from = itemNamed(*d.window, fromName);
        ASSERT_NE(from, nullptr) << "the shelf's end is not made";
        from->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        const double before = shelf->property("contentX").toReal();
        const std::vector<test::TabStop> stops =
            test::pressTabs(*d.window, forward, last, {shelf, page}, [](const QQuickItem*) { return false; });
        std::vector<std::string> reached;
        std::vector<std::string> outside;
        for (const test::TabStop& stop : stops) {
            reached.push_back(stop.named(QStringLiteral("horizon-tile-")));
            if (!stop.inView) outside.push_back(reached.back());
        }
        std::vector<std::string> expected;
        for (int i = 1; i <= last; ++i) expected.push_back(order[static_cast<std::size_t>(forward ? i : last - i)]);
        EXPECT_EQ(reached, expected);
        EXPECT_EQ(outside, std::vector<std::string>{}) << "tiles that had the keyboard outside the view";
        const double after = shelf->property("contentX").toReal();
        EXPECT_GT(forward ? after - before : before - after, 8 * shelf->width()) << "the shelf did not follow the keyboard";
    }
}

// The typed cloud codes, read as assistive technology reads them: only the
// echo, on the gate card and on the check card.
TEST(HorizonScreenRender, TheTypedCodesAreNeverReadOut) {
    test::accessibilityOn();
    {
        Drawn d;
        d.s.make();
        d.show();
        QQuickItem* code = itemNamed(*d.window, QStringLiteral("horizon-code"));
        ASSERT_NE(code, nullptr);
        code->setProperty("text", QStringLiteral("QELC1-GATE"));
        test::drainEvents();
        SCOPED_TRACE("gate");
        test::expectSecretEchoOnly(*d.window, code, QStringLiteral("QELC1-GATE"));
    }
    Drawn d;
    d.s.threeZones();
    d.s.desk().move(*d.s.thing("c.txt"), false);
    ASSERT_TRUE(d.s.settled());
    d.show();
    QTest::mouseClick(d.window.get(), Qt::RightButton, Qt::NoModifier, d.centre(d.tile("c.txt")));
    ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-tile-menu"); }));
    click(*d.window, QStringLiteral("horizon-tile-menu-1"));
    test::drainEvents();
    ASSERT_TRUE(d.visible("horizon-check"));
    QQuickItem* check = itemNamed(*d.window, QStringLiteral("horizon-check-code"));
    check->setProperty("text", QStringLiteral("QELC1-CHECK"));
    test::drainEvents();
    SCOPED_TRACE("check");
    test::expectSecretEchoOnly(*d.window, check, QStringLiteral("QELC1-CHECK"));
}

TEST(HorizonScreenRender, AMouseDragCarriesATileToAnotherZone) {
    Drawn d;
    d.s.threeZones();
    d.show();
    // Held, then carried from the device zone onto the cloud zone.
    const QPoint from = d.centre(d.tile("a.pdf"));
    const QPoint to = d.centre(QStringLiteral("horizon-zone-0"));
    d.stroke(from, to - from, 600);
    ASSERT_TRUE(d.s.settled());
    EXPECT_FALSE(d.s.view->dragged().has_value());
    EXPECT_EQ(d.s.thing("a.pdf")->place, HorizonPlace::both);
    EXPECT_EQ(d.s.view->status(), QStringLiteral("Копия в облаке. Оригинал остался на устройстве."));

    // Carried back onto its own zone: nothing.
    const std::size_t uploads = d.s.cloud->uploads.size();
    const QPoint own = d.centre(d.tile("c.txt"));
    d.stroke(own, QPoint(40, 0), 600);
    ASSERT_TRUE(d.s.settled());
    EXPECT_EQ(d.s.thing("c.txt")->place, HorizonPlace::cloud);
    EXPECT_EQ(d.s.cloud->uploads.size(), uploads);
}

// The board changing under a drag (another tile coming into the zone of
// the tile carried) changes the shelf tile by tile: the tile carried keeps
// its item and its drag, and dropped back on its own zone it stays.
TEST(HorizonScreenRender, ATileCarriedKeepsItsDragWhileItsZoneChanges) {
    Drawn d;
    d.s.threeZones();
    d.show();
    const QPointer<QQuickItem> tile = itemNamed(*d.window, d.tile("b.pdf"));
    ASSERT_FALSE(tile.isNull());
    const QPoint from = d.centre(d.tile("b.pdf"));
    const QPoint held = from + QPoint(0, -20);
    QTest::mousePress(d.window.get(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::qWait(600);
    QTest::mouseMove(d.window.get(), held);
    test::drainEvents();
    ASSERT_TRUE(d.s.view->dragged().has_value()) << "the drag did not start";

    d.s.desk().move(*d.s.thing("c.txt"), false);
    ASSERT_TRUE(d.s.settled());
    ASSERT_EQ(d.s.thing("c.txt")->place, HorizonPlace::both);
    ASSERT_EQ(textOf(*d.window, QStringLiteral("horizon-zone-1-count")), QStringLiteral("2"));
    EXPECT_FALSE(tile.isNull()) << "the carried tile was made anew";
    EXPECT_EQ(itemNamed(*d.window, d.tile("b.pdf")), tile.data());
    EXPECT_TRUE(d.s.view->dragged().has_value()) << "the drag ended with the change";
    EXPECT_TRUE(d.visible("horizon-carried")) << "the carried tile is no longer drawn";

    const std::size_t uploads = d.s.cloud->uploads.size();
    QTest::mouseMove(d.window.get(), held + QPoint(30, 0));
    QTest::qWait(10);
    QTest::mouseRelease(d.window.get(), Qt::LeftButton, Qt::NoModifier, held + QPoint(30, 0));
    ASSERT_TRUE(d.s.settled());
    EXPECT_FALSE(d.s.view->dragged().has_value());
    EXPECT_EQ(d.s.thing("b.pdf")->place, HorizonPlace::both);
    EXPECT_EQ(d.s.cloud->uploads.size(), uploads);
}

TEST(HorizonScreenRender, MouseFlicksOnTheDrawnBoard) {
    Drawn d;
    d.s.threeZones();
    d.show();
    // 57 up with 30 sideways: nothing; with 20 sideways: up.
    d.stroke(d.centre(d.tile("a.pdf")), QPoint(30, -57));
    ASSERT_TRUE(d.s.settled());
    EXPECT_EQ(d.s.thing("a.pdf")->place, HorizonPlace::phone);
    d.stroke(d.centre(d.tile("a.pdf")), QPoint(20, -57));
    ASSERT_TRUE(d.s.settled());
    EXPECT_EQ(d.s.thing("a.pdf")->place, HorizonPlace::both);

    // On a short window the page scrolls and flicks move nothing.
    Drawn low;
    low.s.threeZones();
    low.show(500);
    low.stroke(low.centre(low.tile("c.txt")), QPoint(0, 80));
    ASSERT_TRUE(low.s.settled());
    EXPECT_EQ(low.s.thing("c.txt")->place, HorizonPlace::cloud);
}

// A board with one tile: the copy of a message of the chat with Bob,
// already in the cloud, drawn; its tile's name.
QString drawnMessage(Drawn& d) {
    CloudR1Selection words;
    CloudR1Message m;
    m.chat = "account:bob";
    m.id = "0a";
    m.direction = "in";
    m.time = 1'700'000'000;
    m.text = "Встречаемся в восемь";
    words.messages.push_back(m);
    const Bytes secret(32, 7);
    const CloudR1Archive archive = CloudR1Archive::make(words, scope, codeOf(secret), CloudR1Archive::largest);
    d.s.cloud->cloud[archive.id] = archive;
    d.s.openWith({{"bob", {}}});
    EXPECT_TRUE(test::waitUntil([&] { return d.s.desk().things().size() == 1 && !d.s.desk().things()[0].unknown; }));
    if (d.s.desk().things().size() != 1) return {};
    const HorizonThing message = d.s.desk().things()[0];
    EXPECT_EQ(message.kind, HorizonKind::message);
    d.show();
    return QStringLiteral("horizon-tile-") + QString::fromStdString(message.id);
}

TEST(HorizonScreenRender, ATappedMessageOpensItsWordsInTheSheet) {
    Drawn d;
    const QString tileName = drawnMessage(d);
    ASSERT_FALSE(tileName.isEmpty());
    ASSERT_TRUE(shows(*d.window, tileName));
    EXPECT_EQ(textOf(*d.window, tileName + QStringLiteral("-caption")), QStringLiteral("Встречаемся в восемь"));

    click(*d.window, tileName);
    ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-opened"); }));
    EXPECT_EQ(d.text("horizon-words-title"), QStringLiteral("@bob"));
    EXPECT_EQ(d.text("horizon-words-text"), QStringLiteral("Встречаемся в восемь"));
    expectDrawn(*d.window, "horizon-words");
    // Closing the sheet (a press beside it) lets the desk drop it.
    QTest::mouseClick(d.window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntil([&] { return d.s.desk().openedKind().isEmpty(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !d.open("horizon-opened"); }));
}

// Return and Space on a tile that has the keyboard open it, as a tap does.
TEST(HorizonScreenRender, ReturnAndSpaceOpenATileAsATapDoes) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        Drawn d;
        const QString tileName = drawnMessage(d);
        ASSERT_FALSE(tileName.isEmpty());
        QQuickItem* tile = itemNamed(*d.window, tileName);
        ASSERT_NE(tile, nullptr);
        tile->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(d.window.get(), key);
        ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-opened"); })) << "the key did not open the tile";
        EXPECT_EQ(d.text("horizon-words-text"), QStringLiteral("Встречаемся в восемь"));
    }
}

// While the opened item's sheet is up, assistive technology reaches only
// the sheet: the board's tiles and the header's menu under it are out of
// the tree, and come back once the sheet is closed.
TEST(HorizonScreenRender, TheOpenedSheetHidesTheScreenFromAccessibility) {
    test::accessibilityOn();
    Drawn d;
    const QString tileName = drawnMessage(d);
    ASSERT_FALSE(tileName.isEmpty());
    QQuickItem* tile = itemNamed(*d.window, tileName);
    QQuickItem* menu = itemNamed(*d.window, QStringLiteral("horizon-menu"));
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::reachable(*d.window, tile));
    ASSERT_TRUE(test::reachable(*d.window, menu));

    click(*d.window, tileName);
    ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-opened"); }));
    test::drainEvents();
    EXPECT_FALSE(test::reachable(*d.window, tile)) << "the tile under the sheet";
    EXPECT_FALSE(test::reachable(*d.window, menu)) << "the menu under the sheet";

    QTest::mouseClick(d.window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntil([&] { return !d.open("horizon-opened"); }));
    test::drainEvents();
    EXPECT_TRUE(test::reachable(*d.window, tile));
    EXPECT_TRUE(test::reachable(*d.window, menu));
}

// What the engine warns while the sheet opens (a binding loop above all).
QStringList sheetWarnings;

TEST(HorizonScreenRender, ASoundPlaysInTheSheetAndStopsWhenTheScreenGoes) {
    sheetWarnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { sheetWarnings << text; });
    struct Restore {
        QtMessageHandler handler;
        ~Restore() { qInstallMessageHandler(handler); }
    } restore{before};
    Drawn d;
    auto output = std::make_shared<ClassicVirtualSound>();
    auto song = chatFile("bob", 3, "song.wav");
    const QByteArray wav = horizon_test::makeSound(horizon_test::wav, 2.0, 16000, 1);
    ASSERT_FALSE(wav.isEmpty());
    song.info.size = wav.size();
    d.s.cloud->attachments[song.row.id] = Bytes(wav.begin(), wav.end());
    d.s.openWith({{"bob", {song}}});
    d.playsOn(output);
    auto* player = qobject_cast<HorizonPlayer*>(d.s.view->player());
    ASSERT_NE(player, nullptr);
    d.show();

    click(*d.window, d.tile("song.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-opened"); }));
    EXPECT_EQ(d.s.desk().openedKind(), QStringLiteral("sound"));
    // The sheet is a dialog named by the sound it plays.
    EXPECT_EQ(testing::findNamed(*d.window, QStringLiteral("horizon-opened"))->property("title").toString(),
              d.s.desk().openedTitle());
    EXPECT_FALSE(d.s.desk().openedTitle().isEmpty());
    QObject* sheet = itemNamed(*d.window, QStringLiteral("horizon-sound-view"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("item").value<QObject*>() != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return player->playing(); }));
    ASSERT_EQ(output->records().size(), 1u);
    expectDrawn(*d.window, "horizon-sound");

    // The screen goes: the sound stops first, then the desk is left.
    d.s.view->disappear();
    EXPECT_FALSE(player->playing());
    const auto& log = output->records().back()->log;
    EXPECT_TRUE(!output->records().back()->alive || std::find(log.begin(), log.end(), "stop") != log.end());
    EXPECT_EQ(d.s.view->gate(), QStringLiteral("loading"));
    test::drainEvents();
    // The sheet came and went with no loop through what makes it.
    for (const QString& text : sheetWarnings) EXPECT_FALSE(text.contains(QStringLiteral("Binding loop"))) << text.toStdString();
}

// How many items a loader of the screen has made since the count was
// cleared, each one it shows however briefly, and the value each was made
// with of its property `watched` (when named).
class MadeCount : public QObject {
    Q_OBJECT
public:
    int made = 0;
    std::vector<QVariant> given;

    explicit MadeCount(QObject* loader, const char* watched = nullptr) : loader_(loader), watched_(watched) {
        const QMetaObject* type = loader->metaObject();
        const QMetaMethod signal = type->method(type->indexOfSignal("itemChanged()"));
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("itemChanged()"));
        EXPECT_TRUE(signal.isValid() && slot.isValid());
        connect(loader, signal, this, slot);
    }
    void clear() {
        made = 0;
        given.clear();
    }

private Q_SLOTS:
    void itemChanged() {
        QObject* item = loader_->property("item").value<QObject*>();
        if (item == nullptr || item == last_) return;
        last_ = item;
        ++made;
        if (watched_) given.push_back(item->property(watched_));
    }

private:
    QObject* loader_;
    const char* watched_;
    QPointer<QObject> last_;
};

// The sheet made anew at each opening, over the sound opened then: a
// sound opened again, or another after it, plays in a sheet made once,
// and the desk keeps it until that sheet is closed.
TEST(HorizonScreenRender, ASoundOpenedAgainPlaysInOneSheet) {
    Drawn d;
    auto output = std::make_shared<ClassicVirtualSound>();
    const QByteArray wav = horizon_test::makeSound(horizon_test::wav, 2.0, 16000, 1);
    ASSERT_FALSE(wav.isEmpty());
    auto song = chatFile("bob", 3, "song.wav");
    auto tune = chatFile("bob", 4, "tune.wav");
    for (auto* file : {&song, &tune}) {
        file->info.size = wav.size();
        d.s.cloud->attachments[file->row.id] = Bytes(wav.begin(), wav.end());
    }
    d.s.openWith({{"bob", {song, tune}}});
    d.playsOn(output);
    auto* player = qobject_cast<HorizonPlayer*>(d.s.view->player());
    ASSERT_NE(player, nullptr);
    d.show();
    QObject* loader = itemNamed(*d.window, QStringLiteral("horizon-sound-view"));
    ASSERT_NE(loader, nullptr);
    MadeCount sheets(loader);

    const char* const openings[] = {"song.wav", "song.wav", "tune.wav", "song.wav"};
    for (int i = 0; i < 4; ++i) {
        const char* name = openings[i];
        SCOPED_TRACE(::testing::Message() << "opening " << i + 1 << ": " << name);
        sheets.clear();
        click(*d.window, d.tile(name));
        ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-opened"); }));
        EXPECT_TRUE(test::waitUntil([&] { return player->playing(); })) << "the sheet does not play";
        // A sheet let go is destroyed only once the events run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::drainEvents();
        EXPECT_EQ(sheets.made, 1) << "sheets made for one opening";
        ASSERT_TRUE(d.s.desk().sound().has_value()) << "the desk let go of the sound it shows";
        EXPECT_EQ(d.s.desk().sound()->thing, d.s.thing(name)->id);
        EXPECT_TRUE(player->playing());
        EXPECT_EQ(d.text("horizon-sound-name"), QString::fromUtf8(name));

        d.s.desk().closeOpened();
        ASSERT_TRUE(test::waitUntil([&] { return !d.open("horizon-opened"); }));
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !d.s.desk().sound().has_value();
        })) << "the closed sheet kept the sound";
        EXPECT_FALSE(player->playing());
    }
}

// A file opened again, or another after it, is shown by one view made over
// the file opened then, never first over the file shown before.
TEST(HorizonScreenRender, AFileOpenedAgainIsShownByOneViewOfIt) {
    Drawn d;
    auto note = chatFile("bob", 5, "note.txt");
    auto list = chatFile("bob", 6, "list.txt");
    const std::pair<ClassicHorizonFile*, QByteArray> texts[] = {{&note, "first note"}, {&list, "second list"}};
    for (const auto& [file, text] : texts) {
        file->info.size = text.size();
        d.s.cloud->attachments[file->row.id] = Bytes(text.begin(), text.end());
    }
    d.s.openWith({{"bob", {note, list}}});
    d.show();
    QObject* loader = itemNamed(*d.window, QStringLiteral("horizon-file-view"));
    ASSERT_NE(loader, nullptr);
    MadeCount views(loader, "preview");

    const char* const openings[] = {"note.txt", "note.txt", "list.txt"};
    for (int i = 0; i < 3; ++i) {
        const char* name = openings[i];
        SCOPED_TRACE(::testing::Message() << "opening " << i + 1 << ": " << name);
        views.clear();
        click(*d.window, d.tile(name));
        ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-opened"); })) << d.s.desk().statusText().toStdString();
        ASSERT_EQ(d.s.desk().openedKind(), QStringLiteral("file"));
        ASSERT_TRUE(test::waitUntil([&] { return views.made > 0; }));
        test::drainEvents();
        EXPECT_EQ(views.made, 1) << "views made for one opening";
        for (const QVariant& given : views.given)
            EXPECT_EQ(given.value<QObject*>(), d.s.desk().openedPreview()) << "a view made over another file";

        d.s.desk().closeOpened();
        ASSERT_TRUE(test::waitUntil([&] { return !d.open("horizon-opened"); }));
        test::drainEvents();
    }
}

// The plain list of copies made anew at each visit: one page a visit,
// which asks the cloud for its policy once while it is not known, however
// long the reading takes, and not again once it is.
TEST(HorizonScreenRender, ThePlainListVisitedAgainIsOnePageThatReadsOnce) {
    Drawn d;
    d.s.openWith({{"bob", {chatFile("bob", 1, "a.pdf")}}});
    d.s.view->setPanelMaker([cloud = d.s.cloud](ClassicHorizonView& owner) -> QObject* {
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = cloud;
        access->history = [](std::string, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
            co_return StoredChatPage{};
        };
        return new ClassicCloudPanel(access, std::vector<ChatSummary>{}, owner.clipboard(), &owner);
    });
    d.show();
    QObject* loader = itemNamed(*d.window, QStringLiteral("horizon-legacy-page"));
    ASSERT_NE(loader, nullptr);
    MadeCount pages(loader, "panel");

    struct Visit {
        bool fails;    // the reading of the policy fails
        bool slow;     // it comes back only once the page stands
        int readings;  // the readings asked for in the visit
        bool known;    // the policy known at the end of the visit
    };
    const Visit visits[] = {{true, false, 1, false}, {false, true, 1, true}, {false, false, 0, true}};
    for (int i = 0; i < 3; ++i) {
        const Visit& v = visits[i];
        SCOPED_TRACE(::testing::Message() << "visit " << i + 1);
        d.s.cloud->infoError = v.fails ? std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::unavailable)) : nullptr;
        d.s.cloud->infoGate = v.slow ? ClassicTask::pending() : nullptr;
        pages.clear();
        d.s.cloud->infos = 0;
        d.s.view->choose(QStringLiteral("legacy"));
        auto* panel = qobject_cast<ClassicCloudPanel*>(d.s.view->panel());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return pages.made > 0; }));
        // Any page let go is gone before the reading comes back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::drainEvents();
        if (auto gate = d.s.cloud->infoGate) {
            d.s.cloud->infoGate = nullptr;
            gate->finish();
        }
        ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }));
        test::drainEvents();
        EXPECT_EQ(pages.made, 1) << "pages made for one visit";
        for (const QVariant& given : pages.given) EXPECT_EQ(given.value<QObject*>(), panel);
        EXPECT_EQ(d.s.cloud->infos, v.readings) << "the policy's readings asked for";
        EXPECT_EQ(panel->hasPolicy(), v.known);
        EXPECT_TRUE(d.visible("cloud-panel"));

        d.s.view->showBoard();
        ASSERT_TRUE(test::waitUntil([&] { return d.visible("horizon-board"); }));
        test::drainEvents();
    }
}

TEST(HorizonScreenRender, TheOfferedHeightPicksRowsAndScrolling) {
    struct Case {
        int height;
        double board;
        bool scrolls;
    };
    const Case cases[] = {{730, 670, false}, {729, 494, false}, {540, 494, false}, {539, 494, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        Drawn d;
        d.s.threeZones();
        d.show(c.height);
        ASSERT_TRUE(d.visible("horizon-board"));
        EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-board"))->height(), c.board);
        EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-page"))->property("interactive").toBool(), c.scrolls);
        // Two rows give the outer zones two tile rows; the middle keeps one.
        const int rows = c.board == 670 ? 2 : 1;
        EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-zone-0"))->height(), 82 * rows + 6 * (rows - 1) + 40);
        EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-zone-1"))->height(), 82 + 40);
    }
}

// The cloud page can be swiped back: a finger drawn to the right from the
// screen's free space, under the gate card, takes the user home.
TEST(HorizonScreenRender, AFingerOnTheFreeSpaceGoesHome) {
    Screen s;
    s.make();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    id: area
    required property ClassicHorizonView view
    width: 430; height: 820
    // qmllint disable unqualified
    home: Component {
        Rectangle { color: "#2a6f97" }
    }
    conversation: Component {
        HorizonScreen { view: area.view; fileDialogs: false }
    }
    // qmllint enable unqualified
}
)",
                      QUrl(QStringLiteral("qrc:/tests/horizon-swipe.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<ConversationTransition> transition(qobject_cast<ConversationTransition*>(
        component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(s.view.get())}})));
    ASSERT_NE(transition, nullptr);
    QQuickWindow window;
    window.resize(430, 820);
    transition->setParentItem(window.contentItem());
    window.show();
    int backs = 0;
    QObject::connect(transition.get(), &ConversationTransition::back, [&] { ++backs; });
    transition->setPage(ClassicClientPage::of(ClassicClientPage::Kind::Cloud));
    ASSERT_TRUE(s.settled());
    static_cast<void>(window.grabWindow());
    QQuickItem* screen = nullptr;
    for (QQuickItem* item : transition->findChildren<QQuickItem*>()) {
        if (item->objectName() == QStringLiteral("horizon-screen")) screen = item;
    }
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->isVisible());

    test::swipeRightFrom(window, *screen);
    EXPECT_TRUE(test::waitUntil([&] { return backs == 1; }, std::chrono::seconds(5)));
    transition.reset();
    test::drainEvents();
}

// A finger drawn to the right across one of the cloud page's controls stays
// with the control: on the gate card and on the board, the page never
// follows it.
TEST(HorizonScreenRender, AFingerOnAControlStaysWithIt) {
    for (const bool board : {false, true}) {
        SCOPED_TRACE(board ? "board" : "gate");
        Screen s;
        if (board) {
            s.threeZones();
        } else {
            s.make();
        }
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    id: area
    required property ClassicHorizonView view
    width: 430; height: 820
    // qmllint disable unqualified
    home: Component {
        Rectangle { color: "#2a6f97" }
    }
    conversation: Component {
        HorizonScreen { view: area.view; fileDialogs: false }
    }
    // qmllint enable unqualified
}
)",
                          QUrl(QStringLiteral("qrc:/tests/horizon-controls-swipe.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<ConversationTransition> transition(qobject_cast<ConversationTransition*>(
            component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(s.view.get())}})));
        ASSERT_NE(transition, nullptr);
        QQuickWindow window;
        window.resize(430, 820);
        transition->setParentItem(window.contentItem());
        window.show();
        int backs = 0;
        double furthest = 0;
        QObject::connect(transition.get(), &ConversationTransition::back, [&] { ++backs; });
        QObject::connect(transition.get(), &ConversationTransition::offsetChanged,
                         [&] { furthest = std::max(furthest, transition->offset()); });
        transition->setPage(ClassicClientPage::of(ClassicClientPage::Kind::Cloud));
        ASSERT_TRUE(s.settled());
        static_cast<void>(window.grabWindow());
        QQuickItem* screen = nullptr;
        for (QQuickItem* item : transition->findChildren<QQuickItem*>()) {
            if (item->objectName() == QStringLiteral("horizon-screen")) screen = item;
        }
        ASSERT_NE(screen, nullptr);

        std::vector<std::string> followed;
        int tried = 0;
        for (QQuickItem* control : test::shownControls(screen)) {
            const QRectF frame = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            if (!QRectF(0, 0, window.width(), window.height()).contains(frame.center())) continue;
            ++tried;
            furthest = 0;
            test::swipeRightOn(window, *control);
            QTest::qWait(300);
            test::drainEvents();
            // Once the page has moved, later touches land elsewhere.
            if (furthest > 0 || backs > 0) {
                followed.push_back(control->objectName().toStdString());
                break;
            }
        }
        // The code field and its two buttons; the board's menu button.
        EXPECT_GE(tried, board ? 1 : 3);
        EXPECT_EQ(followed, std::vector<std::string>{});
        transition.reset();
        test::drainEvents();
    }
}

// What a screen reader reaches on the page and in the sheet: the header,
// the cards' texts, the offered code, the status, the failure and an
// opened message are read, not only the buttons and fields beside them.
TEST(HorizonScreenRender, EveryCardIsReadByAScreenReader) {
    const auto reads = [](QQuickView& window, const QString& text) { return readsIn(window, text); };
    {
        SCOPED_TRACE("the gate and the offer");
        Drawn d;
        d.s.make();
        d.show();
        ASSERT_TRUE(d.s.view->header().startsWith(QStringLiteral("Облако: ")));
        EXPECT_TRUE(reads(*d.window, d.s.view->header()));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Откройте облако один раз")));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Ключ облака хранится в защищённом хранилище этого устройства, "
                                                    "пока вы не выйдете из учётной записи.")));
        click(*d.window, QStringLiteral("horizon-create"));
        ASSERT_TRUE(d.s.settled());
        ASSERT_TRUE(d.s.view->offered().startsWith(QStringLiteral("QELC1-")));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Сохраните этот код у себя: он нужен на новом устройстве и после "
                                                    "выхода из учётной записи. Потом вставьте его в поле выше и нажмите "
                                                    "«Открыть облако».")));
        EXPECT_TRUE(reads(*d.window, d.s.view->offered()));
        d.s.cloud->write = ClassicCloudAccess::readOnly;
        d.s.desk().createCode();
        test::drainEvents();
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Сейчас облако только для чтения: новый код создать нельзя.")));
    }
    {
        SCOPED_TRACE("the failure");
        Drawn d;
        d.s.cloud->infoError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::readOnly));
        d.s.make();
        d.show();
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Сейчас облако только для чтения.")));
    }
    {
        SCOPED_TRACE("the forget and check cards");
        Drawn d;
        d.s.threeZones();
        d.s.desk().move(*d.s.thing("c.txt"), false);
        ASSERT_TRUE(d.s.settled());
        d.show();
        d.s.view->choose(QStringLiteral("forget"));
        d.s.desk().move(*d.s.thing("c.txt"), true);
        test::drainEvents();
        ASSERT_TRUE(d.visible("horizon-forget"));
        ASSERT_TRUE(d.visible("horizon-check"));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Забыть код на этом устройстве? Без кода облако здесь не открыть. "
                                                    "Сам код должен быть сохранён у вас.")));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Перед первым «Убрать с устройства» введите код облака целиком")));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Так QEL проверяет, что код записан у вас верно: после этого файл "
                                                    "останется только в облаке, а без кода его не открыть. На этом "
                                                    "устройстве код больше не спросят.")));
    }
    {
        SCOPED_TRACE("an opened message");
        Drawn d;
        const QString tileName = drawnMessage(d);
        ASSERT_FALSE(tileName.isEmpty());
        click(*d.window, tileName);
        ASSERT_TRUE(test::waitUntil([&] { return d.open("horizon-opened"); }));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("@bob")));
        EXPECT_TRUE(reads(*d.window, QStringLiteral("Встречаемся в восемь")));
    }
}

// A zone scrolled sideways stays where the user left it while tiles come
// and go: moving a tile up from the far side of the device zone neither
// makes the zone again nor sends it back to its start; when the tiles no
// longer reach that far, it rests at their end.
TEST(HorizonScreenRender, AZoneScrolledSidewaysStaysWhereItWas) {
    Drawn d;
    std::vector<ClassicHorizonFile> files;
    for (int i = 1; i <= 20; ++i)
        files.push_back(chatFile("bob", static_cast<std::uint8_t>(i), "f" + std::to_string(i) + ".pdf"));
    d.s.openWith({{"bob", files}});
    d.show(820);
    const QPointer<QQuickItem> shelf = itemNamed(*d.window, QStringLiteral("horizon-zone-2-shelf"));
    ASSERT_FALSE(shelf.isNull());
    ASSERT_GT(shelf->property("contentWidth").toDouble(), shelf->width() + 300);
    shelf->setProperty("contentX", 300);
    test::drainEvents();

    d.s.desk().move(*d.s.thing("f3.pdf"), true);
    ASSERT_TRUE(d.s.settled());
    ASSERT_FALSE(shelf.isNull());
    EXPECT_EQ(itemNamed(*d.window, QStringLiteral("horizon-zone-2-shelf")), shelf.data());
    EXPECT_DOUBLE_EQ(shelf->property("contentX").toDouble(), 300);

    const double end = shelf->property("contentWidth").toDouble() - shelf->width();
    shelf->setProperty("contentX", end);
    test::drainEvents();
    for (const char* name : {"f4.pdf", "f5.pdf", "f6.pdf"}) {
        d.s.desk().move(*d.s.thing(name), true);
        ASSERT_TRUE(d.s.settled());
    }
    ASSERT_FALSE(shelf.isNull());
    const double shorter = shelf->property("contentWidth").toDouble() - shelf->width();
    ASSERT_LT(shorter, end);
    EXPECT_DOUBLE_EQ(shelf->property("contentX").toDouble(), shorter);
}

// Every text of the board reads at 4.5:1 on what it is drawn on, in both
// looks: the chips (the selected "Все" on the accent, a person's on gray),
// the zones' titles, counts and empty texts on their tints, the tiles'
// captions and the person badge, and the status line.
class HorizonLegible : public ::testing::TestWithParam<bool> {};

TEST_P(HorizonLegible, EveryTextOfTheBoard) {
    const auto readAll = [](Drawn& d, std::set<std::string>& seen) {
        const std::vector<testing::TextReading> readings = testing::readTexts(*d.window, d.window->grabWindow());
        for (const testing::TextReading& r : readings) {
            seen.insert(r.text);
            // A kind's mark is a picture, not words: 3:1 is its floor.
            const double floor = r.name == "horizon-kind-mark" ? 3.0 : 4.5;
            EXPECT_GE(r.glyph, floor) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
    };
    {
        SCOPED_TRACE("a tile in each zone");
        Drawn d;
        d.s.threeZones();
        d.show(820, false, GetParam());
        std::set<std::string> seen;
        readAll(d, seen);
        // What the board draws was read, not skipped.
        for (const char* text : {"Все", "@bob", "Облако", "И там и там", "Устройство", "1", "a.pdf", "c.txt",
                                 "Добавлено в облако."})
            EXPECT_TRUE(seen.count(text) == 1) << "not read: " << text;
        const QString badge = itemNamed(*d.window, d.tile("a.pdf") + QStringLiteral("-badge"))
                                  ->childItems()
                                  .value(0)
                                  ->property("text")
                                  .toString();
        EXPECT_TRUE(seen.count(badge.toStdString()) == 1) << "not read: the badge " << badge.toStdString();
    }
    {
        SCOPED_TRACE("empty zones, a person's chip selected");
        Drawn d;
        d.s.openWith({{"bob", {chatFile("bob", 1, "a.pdf")}}});
        d.show(820, false, GetParam());
        d.s.view->chooseChip(1);
        test::drainEvents();
        QQuickItem* chip = itemNamed(*d.window, QStringLiteral("horizon-chip-1"));
        ASSERT_NE(chip, nullptr);
        ASSERT_TRUE(chip->property("selected").toBool());
        ASSERT_EQ(chip->property("title").toString(), QStringLiteral("@bob"));
        std::set<std::string> seen;
        readAll(d, seen);
        EXPECT_TRUE(seen.count("@bob") == 1);
        EXPECT_TRUE(seen.count("Здесь то, что лежит только в облаке.") == 1) << [&] {
            std::string all;
            for (const std::string& t : seen) all += "\n" + t;
            return all;
        }();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, HorizonLegible, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace qel

#include "HorizonScreenRenderTests.moc"
