// The long lists of the groups and channels pages, drawn offscreen with the
// software scene graph over scripted mailboxes, all on the UI thread.
//
// group_open_1000: a group of 1,000 records (texts of one to three lines,
// a file and a note now and then, reactions on every fifth) opened from
// the list: the view's work, the page's items and the layout, until a
// frame shows the newest record.
// group_keystroke_1000: one letter typed into that group's draft, until
// the next frame is drawn.
// channel_open_1000: a channel of 1,000 posts opened from the list, until
// a frame shows the newest post.
// channel_keystroke_1000: one letter typed into that channel's draft, until
// the next frame is drawn.
// group_scroll_STEP, channel_scroll_STEP: from the end of that page up to
// its top and down to its end again, STEP pixels a frame (a wheel's 100, a
// dragged scroll bar's 4,000); the worst frame, which should stay under
// 16 ms at 100 px and under 50 ms at 4,000 px. Printed as "figure", and as
// "ratio NAME VALUE", the worst frame over its bound (under 1 wanted).
//
// Each figure is the median of its runs, in milliseconds, printed as
// "figure NAME VALUE ms"; each should stay under 100 ms.
#include "Channels/FakeChannelsMailbox.h"
#include "Groups/FakeGroupsMailbox.h"
#include "QELChatUI/Channels/ClassicChannelsView.h"
#include "QELChatUI/Groups/ClassicGroupsView.h"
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
#include <vector>

Q_IMPORT_QML_PLUGIN(QEL_ChatUIPlugin)

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

constexpr int records = 1000;

void turn() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until `done` holds.
void until(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    turn();
}

QQuickItem* named(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = named(child, name)) return found;
    }
    return nullptr;
}

// Draws frames until the row named `name` is drawn inside the window.
void drawUntilShown(QQuickView& window, const QString& name) {
    for (int frame = 0; frame < 100; ++frame) {
        (void)window.grabWindow();
        if (QQuickItem* row = named(window.contentItem(), name); row != nullptr && row->isVisible()) {
            const QRectF area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            if (area.top() >= 0 && area.bottom() <= window.height()) return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    std::fprintf(stderr, "%s was never drawn in the window\n", qPrintable(name));
    std::exit(1);
}

std::string lines(int i) {
    std::string text = "Запись " + std::to_string(i) + ": обсуждаем план на неделю";
    for (int n = 0; n < i % 3; ++n) text += ", и ещё одна мысль о том, что успеть до пятницы";
    return text;
}

void load(QQuickView& window, const char* page, const char* property, QObject* view) {
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setInitialProperties({{QString::fromLatin1(property), QVariant::fromValue(view)}});
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(430, 900);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/") + QString::fromLatin1(page)));
    if (window.status() != QQuickView::Ready) {
        std::fprintf(stderr, "%s did not load\n", page);
        std::exit(1);
    }
    window.show();
    turn();
    (void)window.grabWindow();
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const char* name, std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    std::printf("figure %s %.1f ms (median of %zu, under 100 ms wanted)\n", name, runs[runs.size() / 2], runs.size());
    std::fflush(stdout);
}

// Scrolls the page from its end to its top and back, `step` pixels a frame,
// and prints the worst frame. The page's follow of its end is let go, as
// the wheel's first movement lets it go.
void scrollFigures(QQuickView& window, const std::string& kind) {
    QQuickItem* page = window.rootObject();
    page->setProperty("toEnd", false);
    for (const auto& [step, bound] : {std::pair{100.0, 16.0}, std::pair{4000.0, 50.0}}) {
        double worst = 0;
        int frames = 0;
        for (const double way : {-1.0, 1.0}) {
            for (bool moved = true; moved && frames < 100'000; ++frames) {
                worst = std::max(worst, millisecondsOf([&] {
                    const double top = page->property("originY").toDouble();
                    const double end = top + page->property("contentHeight").toDouble() - page->height();
                    const double at = page->property("contentY").toDouble();
                    const double next = std::clamp(at + way * step, top, std::max(top, end));
                    moved = std::abs(next - at) >= 0.5;
                    page->setProperty("contentY", next);
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                    (void)window.grabWindow();
                }));
            }
        }
        const std::string name = kind + "_scroll_" + std::to_string(static_cast<int>(step));
        std::printf("figure %s %.1f ms (worst of %d frames, under %.0f ms wanted)\n", name.c_str(), worst, frames,
                    bound);
        std::printf("ratio %s %.3f\n", name.c_str(), worst / bound);
        std::fflush(stdout);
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
            turn();
            (void)window.grabWindow();
        }
    }
    print((kind + "_open_1000").c_str(), opening);

    QQuickItem* draft = named(window.contentItem(), draftName);
    if (draft == nullptr) {
        std::fprintf(stderr, "the %s's draft field is missing\n", kind.c_str());
        std::exit(1);
    }
    std::vector<double> typing;
    QString typed;
    for (int key = 0; key < 5 * runs; ++key) {
        typed += QChar(u'а' + key % 32);
        typing.push_back(millisecondsOf([&] {
            draft->setProperty("text", typed);
            turn();
            (void)window.grabWindow();
        }));
    }
    print((kind + "_keystroke_1000").c_str(), typing);
}

void groupFigures(int runs) {
    auto box = std::make_shared<test::FakeGroupsMailbox>();
    std::vector<ClassicGroupRecord> feed;
    for (int i = 0; i < records; ++i) {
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
    box->feeds["g1"] = test::groupFeedOf("g1", "Большая группа", std::move(feed));
    box->groups = {ClassicGroupSummary{"g1", "Большая группа", {}, std::string("@u1: привет"), 0, 0, 9}};
    auto clock = std::make_shared<test::FakeClock>();
    auto disk = std::make_shared<test::FakeGroupFileDisk>();
    ClassicGroupsView groups(box, clock, disk);
    groups.setOnline(true);
    QQuickView window;
    load(window, "Groups/ClassicGroupsPage.qml", "groups", &groups);
    until([&] { return !groups.groupList().empty(); });

    openAndType(
        window, runs, "group", [&] { groups.open(QStringLiteral("g1")); },
        [&] { return groups.feed().has_value() && !groups.busy(); }, [&] { groups.close(); },
        QStringLiteral("group-record-r999"), QStringLiteral("group-draft"));
    scrollFigures(window, "group");
    box->releaseAll();
    turn();
}

void channelFigure(int runs) {
    auto box = std::make_shared<test::FakeChannelsMailbox>();
    std::vector<ClassicChannelPost> posts;
    for (int i = 0; i < records; ++i) {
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
    load(window, "Channels/ClassicChannelsPage.qml", "channels", &channels);

    openAndType(
        window, runs, "channel", [&] { channels.open(QStringLiteral("news")); },
        [&] { return channels.hasFeed() && !channels.busy(); }, [&] { channels.close(); },
        QStringLiteral("channel-post-p999"), QStringLiteral("channel-draft"));
    scrollFigures(window, "channel");
    box->releaseAll();
    turn();
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
    // The number of runs of each opening: QEL_LISTS_RUNS, 5 unless set.
    const char* given = std::getenv("QEL_LISTS_RUNS");
    const int runs = given ? std::max(1, std::atoi(given)) : 5;
    QGuiApplication app(argc, argv);
    groupFigures(runs);
    channelFigure(runs);
    return 0;
}
