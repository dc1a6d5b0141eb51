// The long pages of the app, drawn offscreen with the software scene graph
// over scripted mailboxes and substitutes, all on the UI thread, in a
// window of 430 × 900.
//
// group_open_1000: a group of 1,000 records (texts of one to three lines,
// a file and a note now and then, reactions on every fifth) opened from
// the list: the view's work, the page's items and the layout, until a
// frame shows the newest record.
// group_keystroke_1000: one letter typed into that group's draft, until
// the next frame is drawn.
// channel_open_1000, channel_keystroke_1000: the same for a channel of
// 1,000 posts.
// Each of these is the median of its runs; each should stay under 100 ms.
//
// group_add_100, group_add_10000: a record posted to an open group of 100
// records and to one of 10,000, until a frame shows it: the page makes and
// lays out the new record's row alone. Medians; the ratio group_add_growth
// is the second over the first. What grows with the group is the feed the
// mailbox hands over whole and the view's comparison of it with the feed
// shown (a page that made every row again grew with the group, some 100
// times): under 10 wanted.
//
// KIND_scroll_STEP: each long page at ten times the rows (or columns) its
// window shows, from its end up to its start and down to its end again,
// STEP pixels a frame (a wheel's 100, a dragged scroll bar's 4,000), every
// frame laid out and drawn: the worst frame, which should stay under 16 ms
// at 100 px and under 50 ms at 4,000 px. The pages: group (records),
// channel (posts), conversation (a page of messages of many lines), chats
// (the chat list), mydata (a zone of My data, sideways), cloud (a chat's
// rows to copy), lan (the LAN transcript of received files), bluetooth
// (the Bluetooth contacts). A page that is not ten views long stops the
// program.
//
// Figures are printed as "figure NAME VALUE ms" as they come; then, last,
// "ratio NAME VALUE" for each bound: the figure over its bound, under 1
// wanted; and the growth of adding a record.
#include "Channels/FakeChannelsMailbox.h"
#include "Conversation/FakeConversationMailbox.h"
#include "Conversation/Records.h"
#include "Groups/FakeGroupsMailbox.h"
#include "Horizon/HorizonPlayFakes.h"
#include "Horizon/HorizonScreenFakes.h"
#include "Lan/LanDeskFixture.h"
#include "Mesh/MeshDeskFixture.h"

#include "QELChatUI/Channels/ClassicChannelsView.h"
#include "QELChatUI/ChatList/ClassicChatsList.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Groups/ClassicGroupsView.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELClassicMessaging/Groups/Vault/GroupReactions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

Q_IMPORT_QML_PLUGIN(QEL_ChatUIPlugin)

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

constexpr int windowWidth = 430;
constexpr int windowHeight = 900;

// The ratios, printed last.
std::vector<std::pair<std::string, double>> ratios;

// One turn of the event loop as the app's loop takes it, with the objects
// let go of in it deleted (processEvents alone never deletes them, and a
// list that makes and drops rows would pile them up).
void turn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void turns(int n = 4) {
    for (int i = 0; i < n; ++i) turn();
}

// Runs the event loop until `done` holds.
void until(const std::function<bool()>& done) {
    while (!done()) turn();
    turns();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

QQuickItem* named(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = named(child, name)) return found;
    }
    return nullptr;
}

QQuickItem* mustFind(QQuickView& window, const QString& name) {
    QQuickItem* found = named(window.contentItem(), name);
    if (found == nullptr) fail(name.toStdString() + " is not on the page");
    return found;
}

// The flickable an item lies in (itself, if it is one).
QQuickItem* flickableOf(QQuickItem* item) {
    while (item != nullptr && !item->inherits("QQuickFlickable")) item = item->parentItem();
    if (item == nullptr) fail("the page does not scroll");
    return item;
}

// Draws frames until the row named `name` is drawn inside the window.
void drawUntilShown(QQuickView& window, const QString& name) {
    for (int frame = 0; frame < 100; ++frame) {
        (void)window.grabWindow();
        if (QQuickItem* row = named(window.contentItem(), name); row != nullptr && row->isVisible()) {
            const QRectF area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            if (area.top() >= 0 && area.bottom() <= window.height()) return;
        }
        turn();
    }
    fail(name.toStdString() + " was never drawn in the window");
}

std::string lines(int i) {
    std::string text = "Запись " + std::to_string(i) + ": обсуждаем план на неделю";
    for (int n = 0; n < i % 3; ++n) text += ", и ещё одна мысль о том, что успеть до пятницы";
    return text;
}

void prepare(QQuickView& window) {
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(windowWidth, windowHeight);
}

void load(QQuickView& window, const char* page, const QVariantMap& properties) {
    prepare(window);
    window.setInitialProperties(properties);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/") + QString::fromLatin1(page)));
    if (window.status() != QQuickView::Ready) {
        fail(std::string(page) + " did not load" +
             (window.errors().isEmpty() ? std::string() : ": " + window.errors().first().toString().toStdString()));
    }
    window.show();
    turns();
    (void)window.grabWindow();
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void print(const std::string& name, const std::vector<double>& runs) {
    std::printf("figure %s %.1f ms (median of %zu, under 100 ms wanted)\n", name.c_str(), median(runs), runs.size());
    std::fflush(stdout);
}

// Scrolls `flick` (a list, a grid or a page's flickable) from its end to
// its start and back, `step` pixels a frame, and takes the worst frame;
// sideways for a shelf. The page must be ten views long. A page's follow
// of its end is let go, as the wheel's first movement lets it go.
void scrollFigures(QQuickView& window, QQuickItem* flick, const std::string& kind, bool sideways = false) {
    const char* at = sideways ? "contentX" : "contentY";
    const char* origin = sideways ? "originX" : "originY";
    const char* extent = sideways ? "contentWidth" : "contentHeight";
    const char* before = sideways ? "leftMargin" : "topMargin";
    const char* after = sideways ? "rightMargin" : "bottomMargin";
    const auto view = [&] { return sideways ? flick->width() : flick->height(); };
    const auto read = [&](const char* name) { return flick->property(name).toDouble(); };
    const auto start = [&] { return read(origin) - read(before); };
    const auto end = [&] { return std::max(start(), read(origin) + read(extent) + read(after) - view()); };
    if (read(extent) < 10 * view()) {
        fail(kind + " is " + std::to_string(read(extent) / view()) + " views long, not ten");
    }
    if (flick->property("toEnd").isValid()) flick->setProperty("toEnd", false);
    for (const auto& [step, bound] : {std::pair{100.0, 16.0}, std::pair{4000.0, 50.0}}) {
        flick->setProperty(at, end());
        turns();
        (void)window.grabWindow();
        double worst = 0;
        int frames = 0;
        for (const double way : {-1.0, 1.0}) {
            for (bool moved = true; moved && frames < 100'000; ++frames) {
                worst = std::max(worst, millisecondsOf([&] {
                    const double now = read(at);
                    const double next = std::clamp(now + way * step, start(), end());
                    moved = std::abs(next - now) >= 0.5;
                    flick->setProperty(at, next);
                    turn();
                    (void)window.grabWindow();
                }));
            }
        }
        const std::string name = kind + "_scroll_" + std::to_string(static_cast<int>(step));
        std::printf("figure %s %.1f ms (worst of %d frames, %.0f views long, under %.0f ms wanted)\n", name.c_str(),
                    worst, frames, read(extent) / view(), bound);
        std::fflush(stdout);
        ratios.emplace_back(name, worst / bound);
    }
}

// Opens a page of 1,000 rows until its newest row is drawn, then types into
// its draft: figures KIND_open_1000 and KIND_keystroke_1000.
void openAndType(QQuickView& window, int runs, const std::string& kind, const std::function<void()>& open,
                 const std::function<bool()>& ready, const std::function<void()>& close, const QString& newest,
                 const QString& draftName) {
    std::vector<double> opening;
    for (int run = 0; run < runs; ++run) {
        opening.push_back(millisecondsOf([&] {
            open();
            until(ready);
            drawUntilShown(window, newest);
        }));
        if (run + 1 < runs) {
            close();
            turns();
            (void)window.grabWindow();
        }
    }
    print(kind + "_open_1000", opening);

    QQuickItem* draft = mustFind(window, draftName);
    std::vector<double> typing;
    QString typed;
    for (int key = 0; key < 5 * runs; ++key) {
        typed += QChar(u'а' + key % 32);
        typing.push_back(millisecondsOf([&] {
            draft->setProperty("text", typed);
            turns();
            (void)window.grabWindow();
        }));
    }
    print(kind + "_keystroke_1000", typing);
}

// A group's records: texts of one to three lines, a file and a note now
// and then, reactions on every fifth.
std::vector<ClassicGroupRecord> groupRecords(int count) {
    std::vector<ClassicGroupRecord> feed;
    for (int i = 0; i < count; ++i) {
        const std::string id = "r" + std::to_string(i);
        const std::int64_t at = 1'700'000'000'000 + std::int64_t(i) * 60'000;
        if (i % 50 == 7) {
            feed.push_back(test::groupNote(id, "@u" + std::to_string(i % 9) + " теперь в группе", at));
        } else if (i % 40 == 3) {
            feed.push_back(test::groupFile(id, "u" + std::to_string(i % 9), "план-" + std::to_string(i) + ".pdf",
                                           2048 + i, at));
        } else {
            ClassicGroupRecord r = test::groupText(id, i % 4 ? "u" + std::to_string(i % 9) : "me", lines(i), at,
                                                   i % 4 == 0, ClassicGroupRecord::Status::sent);
            if (i % 5 == 0) r.reactions = std::vector<GroupRecordReaction>{{"u1", {0x1F44D}, 10, "aa"}};
            feed.push_back(std::move(r));
        }
    }
    return feed;
}

struct GroupPage {
    std::shared_ptr<test::FakeGroupsMailbox> box = std::make_shared<test::FakeGroupsMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeGroupFileDisk> disk = std::make_shared<test::FakeGroupFileDisk>();
    std::unique_ptr<ClassicGroupsView> groups;
    QQuickView window;

    explicit GroupPage(int count) {
        box->feeds["g1"] = test::groupFeedOf("g1", "Большая группа", groupRecords(count));
        box->groups = {ClassicGroupSummary{"g1", "Большая группа", {}, std::string("@u1: привет"), 0, 0, 9}};
        groups = std::make_unique<ClassicGroupsView>(box, clock, disk);
        groups->setOnline(true);
        load(window, "Groups/ClassicGroupsPage.qml", {{QStringLiteral("groups"), QVariant::fromValue(groups.get())}});
        until([&] { return !groups->groupList().empty(); });
    }
    ~GroupPage() {
        box->releaseAll();
        turns();
    }
    void open() { groups->open(QStringLiteral("g1")); }
    bool ready() const { return groups->feed().has_value() && !groups->busy(); }
};

void groupFigures(int runs) {
    GroupPage page(1000);
    openAndType(
        page.window, runs, "group", [&] { page.open(); }, [&] { return page.ready(); }, [&] { page.groups->close(); },
        QStringLiteral("group-record-r999"), QStringLiteral("group-draft"));
    scrollFigures(page.window, page.window.rootObject(), "group");
}

// Posts to an open group of `count` records, each post until a frame
// shows it: figure group_add_COUNT, and its median.
double groupAdding(int runs, int count) {
    GroupPage page(count);
    page.open();
    until([&] { return page.ready(); });
    drawUntilShown(page.window, QStringLiteral("group-record-r%1").arg(count - 1));
    std::vector<double> adding;
    for (int run = 0; run < 5 * runs; ++run) {
        page.groups->setDraft(QStringLiteral("новая запись %1").arg(run));
        turns();
        (void)page.window.grabWindow();
        const QString posted = QStringLiteral("group-record-p%1").arg(count + run);
        adding.push_back(millisecondsOf([&] {
            page.groups->post();
            drawUntilShown(page.window, posted);
        }));
    }
    const std::string name = "group_add_" + std::to_string(count);
    std::printf("figure %s %.1f ms (median of %zu)\n", name.c_str(), median(adding), adding.size());
    std::fflush(stdout);
    return median(adding);
}

void channelFigures(int runs) {
    auto box = std::make_shared<test::FakeChannelsMailbox>();
    std::vector<ClassicChannelPost> posts;
    for (int i = 0; i < 1000; ++i) {
        posts.push_back(test::textPost("p" + std::to_string(i), "olga", lines(i),
                                       1'700'000'000'000 + std::uint64_t(i) * 60'000, i % 6 == 0));
    }
    box->feeds["news"] = test::feedOf("news", "Новости", std::move(posts));
    box->subscriptions = {ClassicChannelSubscription{"news", "Новости"}};
    box->mayWrite = true;
    auto clock = std::make_shared<test::FakeClock>();
    ClassicChannelsView channels(box, clock);
    channels.setOnline(true);
    QQuickView window;
    load(window, "Channels/ClassicChannelsPage.qml", {{QStringLiteral("channels"), QVariant::fromValue(&channels)}});
    openAndType(
        window, runs, "channel", [&] { channels.open(QStringLiteral("news")); },
        [&] { return channels.hasFeed() && !channels.busy(); }, [&] { channels.close(); },
        QStringLiteral("channel-post-p999"), QStringLiteral("channel-draft"));
    scrollFigures(window, window.rootObject(), "channel");
    box->releaseAll();
    turns();
}

// A page of 50 messages (what the conversation holds at once), each of
// many lines.
void conversationFigures() {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    std::string more;
    for (int line = 0; line < 12; ++line) more += "\nи ещё одна строка этого длинного сообщения";
    for (int n = 1; n <= 50; ++n) {
        box->records.push_back(n % 3 ? test::incoming(static_cast<std::uint8_t>(n), "сообщение " + std::to_string(n) + more)
                                     : test::outgoing(static_cast<std::uint8_t>(n), "ответ " + std::to_string(n) + more));
    }
    auto clock = std::make_shared<test::FakeClock>();
    {
        ClassicConversationView view(box, "bob", clock);
        QQuickView window;
        load(window, "Conversation/ClassicConversationScreen.qml",
             {{QStringLiteral("view"), QVariant::fromValue(&view)},
              {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        view.shown();
        until([&] { return named(window.contentItem(), QStringLiteral("conversation-transcript")) != nullptr &&
                           !view.loading(); });
        (void)window.grabWindow();
        scrollFigures(window, mustFind(window, QStringLiteral("conversation-transcript")), "conversation");
        view.gone();
        turns();
    }
    box->releaseHistory();
    clock->tick();
    box->writeDrafts();
    turns();
}

void chatsFigures() {
    ClassicChatsList list;
    list.setPlace({"ru_RU", "UTC"});
    std::vector<StoredChatPreview> rows;
    for (int i = 0; i < 150; ++i) {
        StoredChatPreview row;
        row.summary.peer = "peer" + std::to_string(100 + i);
        row.summary.title = "Собеседник " + std::to_string(i);
        rows.push_back(row);
    }
    list.setRows(rows);
    QQuickView window;
    load(window, "Chats/ClassicChatsScreen.qml",
         {{QStringLiteral("list"), QVariant::fromValue(&list)},
          {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))},
          {QStringLiteral("accessibilitySize"), false}});
    scrollFigures(window, mustFind(window, QStringLiteral("chats-list")), "chats");
}

// One zone of My data holding 150 chat files, scrolled sideways.
void myDataFigures() {
    using namespace horizon_screen_test;
    Screen screen;
    std::vector<ClassicHorizonFile> files;
    for (int i = 1; i <= 150; ++i) {
        files.push_back(chatFile("bob", static_cast<std::uint8_t>(i), "файл-" + std::to_string(i) + ".pdf"));
    }
    screen.cloud->stored = Bytes(32, 7);
    screen.cloud->chats = {{"bob", files}};
    screen.make({"bob"});
    screen.view->appear();
    until([&] { return screen.desk().idle() && screen.desk().jobsDone() && !screen.desk().opening(); });
    {
        QQuickView window;
        load(window, "Horizon/HorizonScreen.qml",
             {{QStringLiteral("view"), QVariant::fromValue(screen.view.get())},
              {QStringLiteral("fileDialogs"), false},
              {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        scrollFigures(window, mustFind(window, QStringLiteral("horizon-zone-2-shelf")), "mydata", true);
    }
    turns();
}

// A chat's 200 rows to copy, of two lines each.
void cloudFigures() {
    auto cloud = std::make_shared<play_test::PlayCloud>();
    StoredChatPage page;
    for (int i = 0; i < 200; ++i) {
        page.records.push_back(play_test::rowOf(static_cast<std::uint8_t>(i + 1), RecordDirection::incoming, "text",
                                                "сообщение " + std::to_string(i) +
                                                    ": довольно длинное, чтобы занять в строке копии две строки"));
    }
    auto access = std::make_shared<CloudPanelAccess>();
    access->cloud = cloud;
    access->history = [page](std::string, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
        co_return page;
    };
    ChatSummary chat;
    chat.peer = "alice";
    ClassicCloudPanel panel(access, std::vector<ChatSummary>{chat}, nullptr);
    QQuickView window;
    load(window, "Cloud/ClassicCloudPanelView.qml",
         {{QStringLiteral("panel"), QVariant::fromValue(&panel)}, {QStringLiteral("fileDialogs"), false}});
    until([&] { return !panel.running(); });
    panel.chooseChat(1);
    until([&] { return !panel.running() && named(window.contentItem(), QStringLiteral("cloud-row-199")) != nullptr; });
    (void)window.grabWindow();
    scrollFigures(window, flickableOf(mustFind(window, QStringLiteral("cloud-row-0"))), "cloud");
}

// The LAN transcript: the 200 entries it shows, received files of their
// own, each with its two buttons.
class LanPage final : public lantest::LanDeskTest {
public:
    void TestBody() override {}
    void run() {
        const auto files = place->folder.path() / std::string(LanStore::filesName);
        {
            LanStore prefill(place->folder.path(), place->keychain, LanStore::service());
            std::filesystem::create_directories(files);
            prefill.update(other.identity.legacyID(), [&](std::vector<LanRecord>& records) {
                for (int i = 0; i < 200; ++i) {
                    LanRecord r;
                    r.id = LanText::freshID();
                    r.text = "отчёт-" + std::to_string(i) + ".txt";
                    r.at = i;
                    r.status = LanRecord::Status::received;
                    test::writeText(files / r.text, "текст");
                    r.file = LanFileInfo{r.text, 10, r.text};
                    records.push_back(r);
                }
            });
        }
        make();
        QQuickView window;
        load(window, "Lan/ClassicLanScreen.qml", {{QStringLiteral("desk"), QVariant::fromValue(desk.get())}});
        lantest::settle();
        secure();
        until([&] { return named(window.contentItem(), QStringLiteral("lan-entry-199")) != nullptr; });
        (void)window.grabWindow();
        scrollFigures(window, flickableOf(mustFind(window, QStringLiteral("lan-transcript"))), "lan");
        window.setSource({});
        lantest::settle();
    }
};

// The Bluetooth contacts: 300 of them.
class BluetoothPage final : public qel::testing::MeshDeskWorld {
public:
    void TestBody() override {}
    void run() {
        SetUp();
        desk_->attach({"Аня", "scope-anna"});
        {
            QQuickView window;
            load(window, "Mesh/ClassicMeshPanel.qml", {{QStringLiteral("desk"), QVariant::fromValue(desk_.get())}});
            auto* model = window.rootObject()->findChild<ClassicMeshPanelModel*>(QStringLiteral("mesh-panel-model"));
            if (model == nullptr) fail("the Bluetooth page has no model");
            model->setEnabled(true);
            loop_.runFor(2);
            turns();
            std::vector<MeshNodePeer> peers;
            for (int i = 0; i < 300; ++i) peers.push_back({"peer" + std::to_string(1000 + i), "Контакт " + std::to_string(i)});
            model->contacts()->set(peers);
            turns();
            (void)window.grabWindow();
            scrollFigures(window, flickableOf(mustFind(window, QStringLiteral("mesh-contact-peer1000"))), "bluetooth");
        }
        turns();
        TearDown();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
    ::setenv("TZ", "UTC", 1);
    // The number of runs of each opening: QEL_LISTS_RUNS, 5 unless set.
    const char* given = std::getenv("QEL_LISTS_RUNS");
    const int runs = given ? std::max(1, std::atoi(given)) : 5;
    // The pages to run: QEL_LISTS_PAGES, names apart by commas ("group",
    // "channel", "conversation", "chats", "mydata", "cloud", "lan",
    // "bluetooth"); every page unless set.
    const char* pages = std::getenv("QEL_LISTS_PAGES");
    const auto chosen = [pages](const char* page) {
        if (pages == nullptr || *pages == '\0') return true;
        const std::string list = std::string(",") + pages + ",";
        return list.find(std::string(",") + page + ",") != std::string::npos;
    };
    QGuiApplication app(argc, argv);
    if (chosen("group")) {
        groupFigures(runs);
        const double small = groupAdding(runs, 100);
        const double large = groupAdding(runs, 10'000);
        ratios.emplace_back("group_add_growth", large / small);
    }
    if (chosen("channel")) channelFigures(runs);
    if (chosen("conversation")) conversationFigures();
    if (chosen("chats")) chatsFigures();
    if (chosen("mydata")) myDataFigures();
    if (chosen("cloud")) cloudFigures();
    if (chosen("lan")) {
        LanPage lan;
        lan.run();
    }
    if (chosen("bluetooth")) {
        BluetoothPage bluetooth;
        bluetooth.run();
    }
    for (const auto& [name, value] : ratios) std::printf("ratio %s %.3f\n", name.c_str(), value);
    return 0;
}
