// The LAN screen drawn offscreen at each stage: texts by object name, the
// QR code read back to the card, the comparison, the transcript window, the
// transfer card and the status line; grabs that are not blank (saved as PNG
// when QEL_SCREENSHOTS names a folder).
#include "LanDeskFixture.h"

#include "AccessibleTree.h"
#include "EmojiPixels.h"
#include "OwnChooser.h"
#include "UsersFolders.h"
#include "FingerSwipe.h"
#include "KeyboardReach.h"
#include "MarkupProbe.h"
#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Transition/ConversationTransition.h"

#include "QELChatUI/Lan/ClassicLanQR.h"
#include "QELChatUI/Lan/ClassicLanView.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQmlEngine>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>
#include <zbar.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace qel {
namespace {

using namespace lantest;

// The texts of every QR code zbar finds in the image.
std::vector<std::string> decoded(const QImage& picture) {
    using namespace zbar;
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> raw(static_cast<std::size_t>(gray.width() * gray.height()));
    for (int y = 0; y < gray.height(); ++y) {
        std::memcpy(raw.data() + static_cast<std::size_t>(y * gray.width()), gray.constScanLine(y),
                    static_cast<std::size_t>(gray.width()));
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()));
    zbar_image_set_data(image, raw.data(), raw.size(), nullptr);
    zbar_scan_image(scanner, image);
    std::vector<std::string> out;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s != nullptr; s = zbar_symbol_next(s)) {
        out.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return out;
}

QObject* findIn(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findIn(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == item) continue;
            if (QObject* found = findIn(child, name)) return found;
        }
    }
    return nullptr;
}

class LanScreenTest : public LanDeskTest {
public:
    void open() {
        make();
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(desk.get())}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 1400);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Lan/ClassicLanScreen.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        settle();
    }
    ~LanScreenTest() override {
        window.setSource({});
        settle();
    }
    QObject* find(const QString& name) { return findIn(window.contentItem(), name); }
    QQuickItem* item(const QString& name) { return qobject_cast<QQuickItem*>(find(name)); }
    bool shows(const QString& name) {
        QQuickItem* found = item(name);
        if (found == nullptr) return false;
        for (QQuickItem* at = found; at != nullptr; at = at->parentItem()) {
            if (!at->isVisible()) return false;
        }
        return true;
    }
    QString text(const QString& name) {
        QObject* found = find(name);
        return found ? found->property("text").toString() : QString();
    }
    // The other side sends a text file, "notes.txt", which this one takes
    // whole: the screen's view, holding it as its one row (else none).
    ClassicLanView* receivedNotes() {
        const auto outbox = other.folder.path() / "outbox";
        std::filesystem::create_directories(outbox);
        test::writeText(outbox / "notes.txt", "plain text");
        other.run([](std::shared_ptr<LanLink> link, std::filesystem::path path) -> asio::awaitable<void> {
            auto offering = link->offerFile(path);
            (void)co_await std::move(offering);
        }(other.link, outbox / "notes.txt"));
        settle();
        desk->acceptFile();
        for (int i = 0; i < 20 && desk->transfer(); ++i) {
            clock->advance(LanLink::chunkPause);
            settle();
        }
        auto* shown = window.rootObject()->findChild<ClassicLanView*>();
        if (shown == nullptr || shown->transcript()->rowCount() != 1) return nullptr;
        return shown;
    }

    void click(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        ASSERT_TRUE(shows(name)) << name.toStdString();
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    QImage grab(const std::string& name) {
        settle();
        const QImage image = window.grabWindow();
        EXPECT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("lan-" + name + ".png")));
        }
        return image;
    }

    QQuickView window;
};

TEST_F(LanScreenTest, TheOwnSectionShowsTheFingerprintInGroupsAndTheCardAsAReadableQRCode) {
    place->wifi = "192.168.1.7";
    open();
    const std::string fingerprint = desk->ownFingerprint().toStdString();
    ASSERT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(text("lan-own-fingerprint").toStdString(), LanIdentity::groups(fingerprint));
    EXPECT_NE(text("lan-own-fingerprint").indexOf(u' '), -1);
    EXPECT_EQ(text("lan-card-button"), QStringLiteral("Карточка QEL этого устройства"));
    EXPECT_FALSE(shows("lan-qr"));
    EXPECT_TRUE(shows("lan-host"));
    EXPECT_TRUE(shows("lan-connect"));
    EXPECT_EQ(text("lan-footer"), QStringLiteral("Связь работает, пока QEL открыт на экране."));
    grab("idle");

    click("lan-accept");
    EXPECT_TRUE(desk->accepting());
    EXPECT_EQ(text("lan-own-address"), QStringLiteral("IP этого устройства: 192.168.1.7, порт 45821"));
    EXPECT_TRUE(shows("lan-listening"));
    EXPECT_EQ(text("lan-listening"),
              QStringLiteral("Приём включён на порту 45821 по IPv4. На другом ПК введите IPv4 этого устройства."));

    click("lan-card-button");
    EXPECT_EQ(text("lan-card-button"), QStringLiteral("Скрыть карточку"));
    ASSERT_TRUE(shows("lan-qr"));
    EXPECT_EQ(text("lan-card-text"), desk->card());
    // Read back from the desk's image and from the drawn screen.
    EXPECT_EQ(decoded(desk->qrImage()), std::vector<std::string>{desk->card().toStdString()});
    const QImage screen = grab("card");
    QQuickItem* qr = item(QStringLiteral("lan-qr"));
    const QRectF area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
    EXPECT_EQ(qr->width(), 220);
    EXPECT_EQ(decoded(screen.copy(area.toAlignedRect().adjusted(-4, -4, 4, 4))),
              std::vector<std::string>{desk->card().toStdString()});
}

TEST_F(LanScreenTest, WithoutAWiFiAddressTheNoAddressTextShowsAndListeningOnlyWhileIdle) {
    place->stored = true;
    open();
    EXPECT_EQ(text("lan-no-address"), QStringLiteral("Нет адреса IPv4 в сети Wi-Fi: подключите устройство к Wi-Fi — "
                                                     "тогда компьютер сможет к нему подключиться."));
    EXPECT_FALSE(shows("lan-own-address"));
    EXPECT_TRUE(shows("lan-listening"));
    dial();
    EXPECT_FALSE(shows("lan-listening"));
    grab("no-address");
}

// A port typed with a leading zero is the same port: the form dials it.
TEST_F(LanScreenTest, APortTypedWithALeadingZeroDials) {
    open();
    item(QStringLiteral("lan-host"))->setProperty("text", QStringLiteral("192.168.1.20"));
    desk->setHost(QStringLiteral("192.168.1.20"));
    QQuickItem* port = item(QStringLiteral("lan-port"));
    ASSERT_NE(port, nullptr);
    port->forceActiveFocus(Qt::TabFocusReason);
    QMetaObject::invokeMethod(port, "selectAll");
    QTest::keyClick(&window, Qt::Key_Backspace);
    for (const char digit : std::string("045821")) QTest::keyClick(&window, digit);
    settle();
    ASSERT_EQ(desk->port(), QStringLiteral("045821")) << "the typed port did not reach the desk";
    click("lan-connect");
    EXPECT_NE(text("lan-status"), QStringLiteral("Введите IPv4 другого устройства в этой же сети."));
    EXPECT_EQ(desk->stage(), ClassicLanDesk::Stage::verify) << "the form did not dial";
    EXPECT_TRUE(shows("lan-compare"));
}

TEST_F(LanScreenTest, TheComparisonShowsThePeersFingerprintAndItsButtons) {
    open();
    item(QStringLiteral("lan-host"))->setProperty("text", QStringLiteral("192.168.1.20"));
    desk->setHost(QStringLiteral("192.168.1.20"));
    click("lan-connect");
    ASSERT_EQ(desk->stage(), ClassicLanDesk::Stage::verify);
    EXPECT_FALSE(shows("lan-form"));
    EXPECT_TRUE(shows("lan-compare"));
    EXPECT_EQ(text("lan-peer-fingerprint").toStdString(), LanIdentity::groups(other.identity.fingerprint()));
    EXPECT_EQ(text("lan-matched"), QStringLiteral("Отпечатки совпали"));
    EXPECT_EQ(text("lan-reject"), QStringLiteral("Отклонить"));
    grab("verify");
    click("lan-matched");
    EXPECT_TRUE(shows("lan-waiting"));
    EXPECT_FALSE(shows("lan-matched"));
    grab("waiting");
    other.run(other.link->confirm());
    settle();
    EXPECT_TRUE(shows("lan-chat"));
    EXPECT_EQ(text("lan-chat-title"), QStringLiteral("Защищённое соединение"));
    EXPECT_EQ(text("lan-peer"), QStringLiteral("Собеседник: ") +
                                    QString::fromStdString(other.identity.legacyID().substr(0, 8)) + QStringLiteral("…"));
}

TEST_F(LanScreenTest, TheTranscriptShowsTheNewest200RecordsWithTheirCaptions) {
    {
        LanStore prefill(place->folder.path(), place->keychain, LanStore::service());
        prefill.update(other.identity.legacyID(), [](std::vector<LanRecord>& records) {
            for (int i = 0; i < 250; ++i) {
                LanRecord r;
                r.id = LanText::freshID();
                r.outgoing = i % 2 == 0;
                r.text = "запись " + std::to_string(i);
                r.at = i;
                r.status = r.outgoing ? LanRecord::Status::pending : LanRecord::Status::received;
                records.push_back(r);
            }
        });
    }
    open();
    secure();
    QObject* entries = find(QStringLiteral("lan-entries"));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->property("count").toInt(), 200);
    auto* first = qobject_cast<QQuickItem*>(find(QStringLiteral("lan-entry-0")));
    auto* last = qobject_cast<QQuickItem*>(find(QStringLiteral("lan-entry-199")));
    ASSERT_TRUE(first && last);
    EXPECT_EQ(findIn(first, QStringLiteral("lan-entry-text"))->property("text").toString(), QStringLiteral("запись 50"));
    EXPECT_EQ(findIn(last, QStringLiteral("lan-entry-text"))->property("text").toString(), QStringLiteral("запись 249"));
    // Outgoing pending texts read "Отправлено"; incoming texts carry no caption.
    EXPECT_EQ(findIn(first, QStringLiteral("lan-entry-caption"))->property("text").toString(), QStringLiteral("Отправлено"));
    EXPECT_FALSE(qobject_cast<QQuickItem*>(findIn(last, QStringLiteral("lan-entry-caption")))->isVisible());
    EXPECT_FALSE(qobject_cast<QQuickItem*>(findIn(first, QStringLiteral("lan-entry-open")))->isVisible());
    grab("transcript");
}

// A transcript of received files ten times as long as the window, from the
// keyboard: Tab goes from the first entry's "Открыть" through the buttons of
// every entry to the last one's "Сохранить в…" and Backtab back, and the
// page scrolls so that the button with the keyboard is always in its view.
TEST_F(LanScreenTest, TabAndBacktabReachEveryEntryOfALongTranscriptInTheView) {
    constexpr int count = static_cast<int>(ClassicLanTranscript::window);
    {
        LanStore prefill(place->folder.path(), place->keychain, LanStore::service());
        std::filesystem::create_directories(place->folder.path() / std::string(LanStore::filesName));
        prefill.update(other.identity.legacyID(), [&](std::vector<LanRecord>& records) {
            for (int i = 0; i < count; ++i) {
                LanRecord r;
                r.id = LanText::freshID();
                r.text = "файл " + std::to_string(i);
                r.at = i;
                r.status = LanRecord::Status::received;
                const std::string stored = "file-" + std::to_string(i) + ".txt";
                test::writeText(place->folder.path() / std::string(LanStore::filesName) / stored, "текст");
                r.file = LanFileInfo{"file-" + std::to_string(i) + ".txt", 10, stored};
                records.push_back(r);
            }
        });
    }
    open();
    secure();
    (void)window.grabWindow();
    auto* page = qobject_cast<QQuickItem*>(find(QStringLiteral("lan-transcript")));
    while (page != nullptr && !page->inherits("QQuickFlickable")) page = page->parentItem();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(find(QStringLiteral("lan-entries"))->property("count").toInt(), count);
    ASSERT_GT(page->property("contentHeight").toReal(), 10 * page->height()) << "the transcript is not ten windows long";
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    // "lan-entry-open@lan-entry-7": a button and its entry.
    const auto where = [](const test::TabStop& stop) {
        const QString entry = QString::fromStdString(stop.named(QStringLiteral("lan-entry-")));
        std::string row;
        for (const QString& name : stop.names) {
            bool number = false;
            (void)name.mid(10).toInt(&number);
            if (name.startsWith(QStringLiteral("lan-entry-")) && number) row = name.toStdString();
        }
        return entry.toStdString() + "@" + row;
    };
    std::vector<std::string> buttons;
    for (int i = 0; i < count; ++i) {
        for (const char* button : {"lan-entry-open", "lan-entry-save"}) {
            buttons.push_back(std::string(button) + "@lan-entry-" + std::to_string(i));
        }
    }
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Backtab");
        QQuickItem* entry = item(QStringLiteral("lan-entry-%1").arg(forward ? 0 : count - 1));
        ASSERT_NE(entry, nullptr);
        auto* from = qobject_cast<QQuickItem*>(findIn(entry, QString::fromUtf8(forward ? "lan-entry-open" : "lan-entry-save")));
        ASSERT_NE(from, nullptr);
        from->forceActiveFocus(Qt::TabFocusReason);
        settle();
        const double before = page->property("contentY").toReal();
        const int presses = static_cast<int>(buttons.size()) - 1;
        const std::vector<test::TabStop> stops =
            test::pressTabs(window, forward, presses, {page}, [](const QQuickItem*) { return false; });
        std::vector<std::string> reached;
        std::vector<std::string> outside;
        for (const test::TabStop& stop : stops) {
            reached.push_back(where(stop));
            if (!stop.inView) outside.push_back(reached.back());
        }
        std::vector<std::string> expected;
        for (int i = 1; i <= presses; ++i) expected.push_back(buttons[static_cast<std::size_t>(forward ? i : presses - i)]);
        EXPECT_EQ(reached, expected);
        EXPECT_EQ(outside, std::vector<std::string>{}) << "buttons that had the keyboard outside the view";
        const double after = page->property("contentY").toReal();
        EXPECT_GT(forward ? after - before : before - after, 8 * page->height()) << "the page did not follow the keyboard";
    }
}

// The peer writes markup: its entries draw the characters as they are and
// fetch nothing. (A file's name never holds "<" or ">" here: an offer of
// one is refused.)
TEST_F(LanScreenTest, MarkupFromThePeerIsDrawnAsText) {
    test::MarkupListener listener;
    const auto& cases = test::markupCases();
    std::vector<QString> texts;
    for (std::size_t i = 0; i < cases.size(); ++i)
        texts.push_back(cases[i].text(listener.url(QStringLiteral("lan-%1").arg(i))));
    {
        LanStore prefill(place->folder.path(), place->keychain, LanStore::service());
        prefill.update(other.identity.legacyID(), [&](std::vector<LanRecord>& records) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                LanRecord r;
                r.id = LanText::freshID();
                r.text = texts[i].toStdString();
                r.at = static_cast<std::int64_t>(i);
                r.status = LanRecord::Status::received;
                records.push_back(r);
            }
        });
    }
    open();
    secure();
    (void)window.grabWindow();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto* entry = qobject_cast<QQuickItem*>(find(QStringLiteral("lan-entry-%1").arg(i)));
        ASSERT_NE(entry, nullptr);
        test::expectDrawnPlain(qobject_cast<QQuickItem*>(findIn(entry, QStringLiteral("lan-entry-text"))), texts[i],
                               "entry");
    }
    test::expectNothingFetched(window.rootObject(), listener);
}

// A record that comes changes the transcript row by row: the entries shown
// keep their items (and an entry holding the keyboard focus keeps it), the
// new one follows.
TEST_F(LanScreenTest, ANewRecordKeepsTheEntriesShown) {
    open();
    secure();
    desk->send(QStringLiteral("один"), {});
    settle();
    const QPointer<QQuickItem> first = item(QStringLiteral("lan-entry-0"));
    ASSERT_FALSE(first.isNull());
    first->forceActiveFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(window.activeFocusItem(), first.data());

    other.run(other.link->send("два"));
    settle();
    ASSERT_EQ(desk->records().size(), 2u);
    QObject* entries = find(QStringLiteral("lan-entries"));
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->property("count").toInt(), 2);
    auto* second = item(QStringLiteral("lan-entry-1"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(findIn(second, QStringLiteral("lan-entry-text"))->property("text").toString(), QStringLiteral("два"));
    EXPECT_FALSE(first.isNull()) << "the entry was made anew";
    EXPECT_EQ(item(QStringLiteral("lan-entry-0")), first.data());
    EXPECT_EQ(window.activeFocusItem(), first.data()) << "the keyboard focus left the entry";
}

// Emoji are drawn from the colour emoji font in the chat's entries, sent and
// received, and in the message field while it is typed in; an entry is read,
// and the field's text is sent, as written. The default font has outline
// glyphs of its own for these emoji, which drew them black.
TEST_F(LanScreenTest, EmojiAreDrawnInColourInTheEntriesAndTheField) {
    const std::string written = "ну \U0001F600 \U0001F602 \u2764\uFE0F 12";
    open();
    secure();
    desk->send(QString::fromStdString(written), {});
    other.run(other.link->send(written));
    settle();
    ASSERT_EQ(desk->records().size(), 2u);
    struct Case {
        const char* place;
        const char* parent;  // nullptr: anywhere on the screen
        const char* name;
        bool typed;          // a field the text is typed into, else a shown text
    };
    for (const Case& c : {Case{"a sent entry", "lan-entry-0", "lan-entry-text", false},
                          Case{"a received entry", "lan-entry-1", "lan-entry-text", false},
                          Case{"the message field", nullptr, "lan-draft", true}}) {
        SCOPED_TRACE(c.place);
        QObject* parent = c.parent ? find(QString::fromUtf8(c.parent)) : window.contentItem();
        ASSERT_NE(parent, nullptr);
        auto* shown = qobject_cast<QQuickItem*>(findIn(parent, QString::fromUtf8(c.name)));
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->isVisible());
        if (c.typed) {
            shown->setProperty("text", QString::fromStdString(written));
            settle();
            EXPECT_EQ(shown->property("text").toString().toStdString(), written) << "the field's text was changed";
        } else {
            EXPECT_EQ(QQmlProperty(shown, QStringLiteral("Accessible.name"), qmlContext(shown)).read().toString().toStdString(),
                      written)
                << "the entry is not read as written";
        }
        EXPECT_GT(test::colouredEmojiPixels(grab("emoji"), shown), 20) << "the emoji are not in colour";
    }
    click("lan-send");
    ASSERT_EQ(desk->records().size(), 3u);
    EXPECT_EQ(desk->records().back().text, written) << "the typed text was not sent as written";
}

// The file choosers are the app's own and start in the user's folders,
// listing them, not, the next time, wherever the user left them: the one
// choosing a file to send at home, the saver of a received file in the
// downloads folder, or at home when there is none, with the file's name
// typed in. "Сохранить" writes the received file into the folder the user
// went into, "Открыть" offers the picked file to the peer. A message coming
// meanwhile leaves the chooser where the user is; while it is open only it
// is read, not the screen under it.
TEST_F(LanScreenTest, TheFileChoosersStartInTheUsersFoldersAndTakeWhatIsChosen) {
    // The user's home from the start, with a downloads folder.
    test::OwnHome home({QStringLiteral("Downloads/fetched-before.txt"), QStringLiteral("Downloads/Архив/old.txt")});
    ASSERT_TRUE(home.home.isValid());
    open();
    secure();
    const std::string received("\x00\x01\x02\xff", 4);
    const auto outbox = other.folder.path() / "outbox";
    std::filesystem::create_directories(outbox);
    test::writeText(outbox / "blob.bin", received);
    other.run([](std::shared_ptr<LanLink> link, std::filesystem::path path) -> asio::awaitable<void> {
        auto offering = link->offerFile(path);
        (void)co_await std::move(offering);
    }(other.link, outbox / "blob.bin"));
    settle();
    desk->acceptFile();
    for (int i = 0; i < 20 && desk->transfer(); ++i) {
        clock->advance(LanLink::chunkPause);
        settle();
    }
    ASSERT_FALSE(desk->transfer().has_value());
    ASSERT_TRUE(shows("lan-entry-save"));
    // The save button names no program of another system, as the chat's own does not.
    EXPECT_EQ(find(QStringLiteral("lan-entry-save"))->property("text").toString(), QStringLiteral("Сохранить в…"));
    struct Case {
        const char* chooser;
        const char* button;    // what opens it
        bool downloads;        // the home has a downloads folder (else it is another home, without one)
        const char* folder;    // where it starts, under the home
        const char* listed;    // a file of that folder
        const char* proposed;  // the name the saver has typed in; none when choosing
        const char* into;      // a folder there the user goes into to save; none saves where it starts
    };
    // Choosing comes last: the offered file then waits for the peer.
    for (const Case& c :
         {Case{"lan-exporter", "lan-entry-save", true, "Downloads", "fetched-before.txt", "blob.bin", "Архив"},
          Case{"lan-exporter", "lan-entry-save", false, "", "notes-at-home.txt", "blob.bin", nullptr},
          Case{"lan-importer", "lan-attach", true, "", "notes-at-home.txt", nullptr, nullptr}}) {
        SCOPED_TRACE(std::string(c.chooser) + (c.downloads ? ", with a downloads folder" : ", without one"));
        std::optional<test::OwnHome> bare;
        if (!c.downloads) bare.emplace();
        const test::OwnHome& at = bare ? *bare : home;
        const QString folder = at.path(QString::fromUtf8(c.folder));
        const QString listed = QStringLiteral("file-chooser-entry-") + QString::fromUtf8(c.listed);
        const QString take = QString::fromUtf8(c.proposed != nullptr ? "file-chooser-save" : "file-chooser-open");
        const auto openChooser = [&] {
            click(QString::fromUtf8(c.button));
            ASSERT_TRUE(test::waitUntil([&] {
                QObject* chooser = find(QString::fromUtf8(c.chooser));
                return chooser != nullptr && chooser->property("visible").toBool();
            })) << "no chooser opened";
            EXPECT_EQ(test::stockDialogsUnder(window.contentItem()), 0) << "Qt's stock dialog is still used";
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(window, listed) != nullptr; }))
                << "the chooser does not list " << c.listed;
            settle();
            EXPECT_EQ(test::overlayShows(window), 1) << "not one chooser on the screen";
            EXPECT_EQ(test::overlayItemText(window, QStringLiteral("file-chooser-folder")).toStdString(),
                      folder.toStdString());
            QQuickItem* field = test::overlayItem(window, QStringLiteral("file-chooser-name-field"));
            if (c.proposed != nullptr) {
                ASSERT_NE(field, nullptr) << "the saver has no field for the name";
                EXPECT_EQ(field->property("text").toString().toStdString(), c.proposed)
                    << "the file's name is not typed in";
                EXPECT_EQ(test::overlayItemText(window, take).toStdString(), "Сохранить");
            } else {
                EXPECT_EQ(field, nullptr) << "choosing a file to send asks for a name";
                EXPECT_EQ(test::overlayItemText(window, take).toStdString(), "Открыть");
            }
            ASSERT_NE(test::overlayItem(window, take), nullptr);
            EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0) << "the screen under it is read";
            EXPECT_TRUE(test::reachable(window, test::overlayItem(window, take))) << "its button is not read";
        };
        for (const char* opening : {"the first time", "after the user went up a folder and cancelled"}) {
            SCOPED_TRACE(opening);
            openChooser();
            if (HasFatalFailure()) return;
            // The user goes up a folder, then thinks better of it.
            ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-up")));
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(window, listed) == nullptr; }))
                << "the chooser did not go up";
            // A message comes from the peer meanwhile: the chooser stays
            // where the user went.
            const QString up = test::overlayItemText(window, QStringLiteral("file-chooser-folder"));
            const std::size_t records = desk->records().size();
            other.run(other.link->send("пока вы выбираете"));
            ASSERT_TRUE(test::waitUntil([&] {
                settle();
                return desk->records().size() > records;
            })) << "no message came";
            settle();
            EXPECT_EQ(test::overlayItemText(window, QStringLiteral("file-chooser-folder")).toStdString(),
                      up.toStdString())
                << "the message made the chooser anew";
            ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-cancel")));
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(window) == 0; })) << "the chooser stayed";
            settle();
            EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the screen is not read again";
        }

        openChooser();
        if (HasFatalFailure()) return;
        if (c.proposed != nullptr) {
            QString target = folder;
            if (c.into != nullptr) {
                const QString into = QString::fromUtf8(c.into);
                target = QDir(folder).filePath(into);
                ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-entry-") + into));
                ASSERT_TRUE(test::waitUntil(
                    [&] { return test::overlayItemText(window, QStringLiteral("file-chooser-folder")) == target; }))
                    << "the saver did not go into " << c.into;
            }
            const std::filesystem::path saved =
                std::filesystem::path(QDir(target).filePath(QString::fromUtf8(c.proposed)).toStdString());
            ASSERT_TRUE(test::clickOverlayItem(window, take));
            EXPECT_TRUE(test::waitUntil([&] { return std::filesystem::exists(saved); })) << "nothing was saved";
            settle();
            EXPECT_EQ(test::fileText(saved), received) << "not the received file";
        } else {
            ASSERT_TRUE(test::clickOverlayItem(window, listed));
            settle();
            ASSERT_TRUE(test::clickOverlayItem(window, take));
            EXPECT_TRUE(test::waitUntil([&] { return shows("lan-transfer"); })) << "nothing was offered";
            EXPECT_TRUE(text("lan-transfer-text").startsWith(QString::fromUtf8(c.listed) + QStringLiteral(" · ")))
                << text("lan-transfer-text").toStdString();
        }
        EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window) == 0; })) << "the chooser stayed";
        settle();
    }
}

TEST_F(LanScreenTest, TheTransferCardAndTheStatusLine) {
    open();
    secure();
    const auto path = place->folder.path() / "report.pdf";
    test::writeText(path, std::string(1000, 'x'));
    desk->offerFile(path);
    settle();
    ASSERT_TRUE(shows("lan-transfer"));
    EXPECT_EQ(text("lan-transfer-text"), QStringLiteral("report.pdf · 1000 байт · ожидает согласия собеседника"));
    EXPECT_TRUE(shows("lan-file-cancel"));
    EXPECT_FALSE(shows("lan-file-accept"));
    EXPECT_FALSE(item(QStringLiteral("lan-attach"))->isEnabled());
    grab("transfer");
    click("lan-file-cancel");
    EXPECT_FALSE(shows("lan-transfer"));
    EXPECT_TRUE(item(QStringLiteral("lan-attach"))->isEnabled());

    // A blank draft cannot be sent.
    EXPECT_FALSE(item(QStringLiteral("lan-send"))->isEnabled());
    item(QStringLiteral("lan-draft"))->setProperty("text", QStringLiteral("ok"));
    settle();
    EXPECT_TRUE(item(QStringLiteral("lan-send"))->isEnabled());
    desk->disconnect();
    settle();
    EXPECT_FALSE(shows("lan-status"));
    EXPECT_FALSE(item(QStringLiteral("lan-send"))->isEnabled());
    desk->setStatus(QStringLiteral("Связь прервалась. Проверьте отметки доставки в истории."));
    settle();
    EXPECT_EQ(text("lan-status"), QStringLiteral("Связь прервалась. Проверьте отметки доставки в истории."));
    EXPECT_TRUE(shows("lan-form"));
    grab("status");
}

// In the chat, Tab and Backtab leave the draft for the send and the attach
// buttons, as from a line field, and are never typed into it.
TEST_F(LanScreenTest, TabAndBacktabLeaveTheDraftUntyped) {
    open();
    secure();
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    QQuickItem* draft = item(QStringLiteral("lan-draft"));
    ASSERT_NE(draft, nullptr);
    draft->setProperty("text", QStringLiteral("ok"));
    settle();
    ASSERT_TRUE(item(QStringLiteral("lan-send"))->isEnabled());
    struct Case {
        Qt::Key key;
        const char* next;
    };
    for (const Case& c : {Case{Qt::Key_Tab, "lan-send"}, Case{Qt::Key_Backtab, "lan-attach"}}) {
        SCOPED_TRACE(c.next);
        draft->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(draft->hasActiveFocus());
        QTest::keyClick(&window, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        settle();
        EXPECT_EQ(draft->property("text").toString(), QStringLiteral("ok")) << "typed into the draft";
        EXPECT_EQ(window.activeFocusItem(), item(QString::fromUtf8(c.next)));
    }
}

// Switched on, assistive technologies read each field by what it asks for
// (its placeholder) and the paper-clip button by its label.
TEST_F(LanScreenTest, ItsFieldsAndTheAttachButtonAreNamedForAssistiveTechnologies) {
    struct Active {
        Active() { QAccessible::setActive(true); }
        ~Active() { QAccessible::setActive(false); }
    } active;
    open();
    const auto spoken = [&](const char* name) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item(QString::fromUtf8(name)));
        return element ? element->text(QAccessible::Name).toStdString() : std::string("(no element)");
    };
    struct Case {
        const char* name;
        const char* spoken;
        bool secure;
    };
    for (const Case& c : {Case{"lan-host", "IPv4 собеседника", false}, Case{"lan-port", "Порт", false},
                          Case{"lan-draft", "Сообщение", true}, Case{"lan-attach", "Прикрепить файл", true}}) {
        SCOPED_TRACE(c.name);
        if (c.secure && desk->stage() != ClassicLanDesk::Stage::secure) secure();
        ASSERT_TRUE(shows(QString::fromUtf8(c.name)));
        EXPECT_EQ(spoken(c.name), c.spoken);
    }
}

// A received text shown in its sheet is all a screen reader reaches: the
// screen under the sheet (its fields, its list, its buttons) leaves the
// tree while the sheet is open and comes back once it is closed.
TEST_F(LanScreenTest, TheShownFilesSheetIsAloneInTheTree) {
    test::accessibilityOn();
    open();
    secure();
    ClassicLanView* shown = receivedNotes();
    ASSERT_NE(shown, nullptr);
    ASSERT_GT(test::reachableUnder(window, window.rootObject()), 0);
    shown->open(0);
    settle();
    ASSERT_NE(shown->preview(), nullptr);
    ASSERT_TRUE(test::overlayItem(window, QStringLiteral("lan-preview-close")) != nullptr);
    EXPECT_TRUE(test::reachable(window, test::overlayItem(window, QStringLiteral("lan-preview-close"))));
    // The file itself is drawn in the sheet.
    QQuickItem* text = test::overlayItem(window, QStringLiteral("file-preview-text"));
    ASSERT_NE(text, nullptr) << "the sheet shows no preview";
    EXPECT_TRUE(text->isVisible());
    bool drawn = false;
    for (const QObject* part : text->findChildren<QObject*>()) {
        drawn = drawn || (part->inherits("QQuickTextEdit") &&
                          part->property("text").toString().contains(QStringLiteral("plain text")));
    }
    EXPECT_TRUE(drawn) << "the file's text is not in the sheet";
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0) << "the screen is read under the sheet";
    shown->closeShown();
    settle();
    EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the screen stayed out of the tree";
}

// A received file shown again is drawn by one view made for that showing,
// never first by one over the file shown before.
TEST_F(LanScreenTest, AFileShownAgainIsDrawnByOneView) {
    open();
    secure();
    ClassicLanView* shown = receivedNotes();
    ASSERT_NE(shown, nullptr);
    // The sheet's loader is reached once the sheet has been open.
    shown->open(0);
    settle();
    auto* loader = qobject_cast<QQuickItem*>(test::overlayItem(window, QStringLiteral("lan-preview")));
    ASSERT_NE(loader, nullptr);
    shown->closeShown();
    settle();
    // Each view the loader takes in, however briefly.
    int made = 0;
    std::set<QQuickItem*> known;
    QObject guard;
    QObject::connect(loader, &QQuickItem::childrenChanged, &guard, [&] {
        for (QQuickItem* child : loader->childItems()) {
            if (!known.insert(child).second) continue;
            ++made;
            QObject::connect(child, &QObject::destroyed, &guard, [&known, child] { known.erase(child); });
        }
    });
    for (int showing = 2; showing <= 3; ++showing) {
        SCOPED_TRACE(::testing::Message() << "showing " << showing);
        made = 0;
        shown->open(0);
        settle();
        ASSERT_NE(shown->preview(), nullptr);
        ASSERT_NE(test::overlayItem(window, QStringLiteral("file-preview-text")), nullptr) << "the sheet shows no preview";
        EXPECT_EQ(made, 1) << "views made for one showing";
        shown->closeShown();
        settle();
        ASSERT_EQ(shown->preview(), nullptr);
    }
}

// Turned on by a tap while the listener cannot start, the switch goes back
// off with the desk and the red status says why; turned on again once the
// listener works, it stays on.
TEST_F(LanScreenTest, TheAcceptSwitchFollowsTheDeskWhenTheListenerFails) {
    place->listener->failOnStart = true;
    open();
    ASSERT_FALSE(item(QStringLiteral("lan-accept"))->property("checked").toBool());
    click("lan-accept");
    settle();
    EXPECT_FALSE(desk->accepting());
    EXPECT_FALSE(item(QStringLiteral("lan-accept"))->property("checked").toBool());
    EXPECT_EQ(text("lan-status"),
              QStringLiteral("Не удалось включить приём подключений на порту 45821. Попробуйте ещё раз позже."));
    EXPECT_FALSE(shows("lan-listening"));
    place->listener->failOnStart = false;
    click("lan-accept");
    settle();
    EXPECT_TRUE(desk->accepting());
    EXPECT_TRUE(item(QStringLiteral("lan-accept"))->property("checked").toBool());
}

// The LAN page slides back under a finger drawn from its free space, never
// from one of its controls, at each stage that shows them.
class LanScreenSwipe : public LanDeskTest {
protected:
    void showInTransition() {
        make();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    id: area
    required property ClassicLanDesk desk
    width: 430; height: 1400
    // qmllint disable unqualified
    home: Component {
        Rectangle { color: "#2a6f97" }
    }
    conversation: Component {
        ClassicLanScreen { desk: area.desk }
    }
    // qmllint enable unqualified
}
)",
                          QUrl(QStringLiteral("qrc:/tests/lan-swipe.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        transition.reset(qobject_cast<ConversationTransition*>(
            component.createWithInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(desk.get())}})));
        ASSERT_NE(transition, nullptr);
        window.resize(430, 1400);
        transition->setParentItem(window.contentItem());
        window.show();
        QObject::connect(transition.get(), &ConversationTransition::back, [this] { ++backs; });
        QObject::connect(transition.get(), &ConversationTransition::offsetChanged,
                         [this] { furthest = std::max(furthest, transition->offset()); });
        transition->setPage(ClassicClientPage::of(ClassicClientPage::Kind::Lan));
        settle();
        static_cast<void>(window.grabWindow());
        screen = qobject_cast<QQuickItem*>(findIn(window.contentItem(), QStringLiteral("lan-screen")));
        ASSERT_NE(screen, nullptr);
    }
    ~LanScreenSwipe() override {
        transition.reset();
        settle();
    }
    // Each shown control in the window takes a finger drawn to the right
    // across it; the names of those the page followed instead (the first
    // one: the page has moved after it), and how many were tried.
    std::pair<std::vector<std::string>, int> swipeEachControl() {
        std::vector<std::string> followed;
        int tried = 0;
        for (QQuickItem* control : test::shownControls(screen)) {
            const QRectF frame = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            if (!QRectF(0, 0, window.width(), window.height()).contains(frame.center())) continue;
            ++tried;
            furthest = 0;
            test::swipeRightOn(window, *control);
            QTest::qWait(300);
            settle();
            if (furthest > 0 || backs > 0) {
                followed.push_back(control->objectName().toStdString());
                break;
            }
        }
        return {followed, tried};
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<ConversationTransition> transition;
    QQuickItem* screen = nullptr;
    int backs = 0;
    double furthest = 0;
};

TEST_F(LanScreenSwipe, AFingerOnTheFreeSpaceGoesHome) {
    ASSERT_NO_FATAL_FAILURE(showInTransition());
    test::swipeRightFrom(window, *screen);
    EXPECT_TRUE(test::waitUntil([&] { return backs == 1; }, std::chrono::seconds(5)));
}

TEST_F(LanScreenSwipe, AFingerOnAControlStaysWithIt) {
    ASSERT_NO_FATAL_FAILURE(showInTransition());
    {
        SCOPED_TRACE("idle, the card shown");
        auto* card = qobject_cast<QQuickItem*>(findIn(screen, QStringLiteral("lan-card-button")));
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                          card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        settle();
        const auto [followed, tried] = swipeEachControl();
        EXPECT_EQ(followed, std::vector<std::string>{});
        EXPECT_GE(tried, 5) << "the card's two buttons, the switch, the two fields and the connect button";
    }
    {
        SCOPED_TRACE("secure");
        secure();
        const auto [followed, tried] = swipeEachControl();
        EXPECT_EQ(followed, std::vector<std::string>{});
        EXPECT_GE(tried, 3) << "the disconnect, attach and send buttons";
    }
}

}  // namespace
}  // namespace qel
