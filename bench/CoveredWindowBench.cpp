// What a covered window costs the process: the app's root view on its
// opening screen, drawn offscreen with the software scene graph, in a
// window shown without ever being in front (another window holds the
// front, as on a desktop that does not focus a new window), so that the
// privacy cover lies over it. After a second to settle, the process's CPU
// time (every thread, from getrusage) is read over 10 s of wall time while
// the event loop runs.
//
// Prints "ratio covered_window_cpu VALUE": that CPU time over the wall
// time, the share of one core the covered window keeps busy; it should stay
// under 0.02. With "--front" the same window is measured in front instead,
// its opening indicator turning, for comparison.
#include "QELChatUI/Shell/ChatSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

Q_IMPORT_QML_PLUGIN(QEL_ChatUIPlugin)

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

constexpr auto settle = std::chrono::seconds(1);
constexpr auto measured = std::chrono::seconds(10);

// Keeps the login unremembered, in memory.
class NoLoginPreference final : public ChatLoginPreference {
public:
    bool read() const override { return false; }
    void set(bool) override {}
};

// CPU time of the whole process, user and system, in seconds.
double processSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for `span` of wall time.
void runFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or ten seconds pass.
template <class Done>
bool until(Done done) {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool covered(QQuickView& window) {
    QQuickItem* root = window.rootObject();
    auto* cover = root ? root->findChild<QQuickItem*>(QStringLiteral("chats-privacy-cover")) : nullptr;
    return cover != nullptr && cover->isVisible();
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
    const bool inFront = argc > 1 && std::strcmp(argv[1], "--front") == 0;
    QGuiApplication app(argc, argv);

    QWindow other;
    other.resize(60, 60);
    other.show();
    other.requestActivate();

    ChatSettings settings(std::make_shared<NoLoginPreference>());
    auto window = std::make_unique<QQuickView>();
    window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window->setInitialProperties({{QStringLiteral("client"), QVariant::fromValue<QObject*>(nullptr)},
                                  {QStringLiteral("settings"), QVariant::fromValue<QObject*>(&settings)}});
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->resize(420, 860);
    window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Root/ClassicClientView.qml")));
    if (window->status() != QQuickView::Ready) {
        std::fprintf(stderr, "qel-covered-bench: the root view did not load\n");
        return EXIT_FAILURE;
    }
    // The offscreen platform focuses every window it shows but a tool tip:
    // the view is shown as one, then made an ordinary window.
    window->setFlags(Qt::ToolTip);
    window->show();
    if (!until([&] { return window->isExposed() && other.isActive(); })) {
        std::fprintf(stderr, "qel-covered-bench: the window was not shown\n");
        return EXIT_FAILURE;
    }
    window->setFlags(Qt::Window);
    if (inFront) window->requestActivate();
    if (!until([&] { return covered(*window) != inFront && window->isActive() == inFront; })) {
        std::fprintf(stderr, "qel-covered-bench: the window is not %s\n", inFront ? "in front" : "covered");
        return EXIT_FAILURE;
    }

    runFor(settle);
    const double cpuBefore = processSeconds();
    const Clock::time_point wallBefore = Clock::now();
    runFor(measured);
    const double cpu = processSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    std::printf("figure %s_window_cpu %.3f s of CPU over %.1f s\n", inFront ? "front" : "covered", cpu, wall);
    std::printf("ratio %s_window_cpu %.4f\n", inFront ? "front" : "covered", cpu / wall);
    return EXIT_SUCCESS;
}
