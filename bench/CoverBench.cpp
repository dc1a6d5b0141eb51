// What the accessibility cover costs the interface thread over a long
// column of rows (a group's records, a channel's posts): covering and
// uncovering 2,000 and 8,000 rows, and a row that comes while covered.
// Offscreen, with accessibility on as under a screen reader.
#include "QELChatUI/Shell/ClassicAccessibleCover.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <memory>

// Loads a small QML scene, fills its column with rows and times how the cover reacts. Column holds
// the window and drives the scene from C++: grow adds rows, covered switches the cover, and settle
// runs the event loop so that queued work falls inside the timing. main creates the application
// and switches accessibility on before the benchmarks run, since they open windows.
Q_IMPORT_QML_PLUGIN(QEL_ChatUIPlugin)

namespace {

constexpr const char* scene = R"(
import QtQuick
import QEL.ChatUI
Item {
    id: root
    width: 300; height: 600
    property bool covered: false
    function grow(count) { for (let i = 0; i < count; ++i) rows.append({}); }
    ListModel { id: rows }
    Column {
        id: column
        Repeater {
            model: rows
            delegate: Text {
                required property int index
                text: "row " + index
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    ClassicAccessibleCover { target: column; covered: root.covered }
}
)";

struct Column {
    std::unique_ptr<QQuickView> window = std::make_unique<QQuickView>();
    QObject* root = nullptr;

    // The import path must be set before the scene is compiled, and root must exist before grow is
    // called by name. QML functions take their arguments as QVariant.
    explicit Column(int rows) {
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(window->engine());
        component.setData(scene, QUrl(QStringLiteral("qrc:/bench/cover.qml")));
        root = component.create();
        window->setContent(QUrl(), &component, root);
        window->show();
        QMetaObject::invokeMethod(root, "grow", Q_ARG(QVariant, rows));
        settle();
    }
    // Handling events can post new ones, hence four passes. The count is fixed; nothing here
    // checks that the work is done.
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    void cover(bool on) {
        root->setProperty("covered", on);
        settle();
    }
};

// One iteration covers and uncovers, so the figure is the sum of both and the next iteration
// starts uncovered again.
void coverAndUncover(benchmark::State& state) {
    Column c(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        c.cover(true);
        c.cover(false);
    }
}
BENCHMARK(coverAndUncover)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Rows are added and not taken away: after 100 iterations a column of 2000 holds 2100.
void rowWhileCovered(benchmark::State& state) {
    Column c(static_cast<int>(state.range(0)));
    c.cover(true);
    for (auto _ : state) {
        QMetaObject::invokeMethod(c.root, "grow", Q_ARG(QVariant, 1));
        Column::settle();
    }
}
BENCHMARK(rowWhileCovered)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

// The 0 keeps values already set in the environment. Both must be in place before QGuiApplication
// picks its platform.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    // Takes the benchmark flags out of argv; whatever is left ends the program, Qt's own options
    // included.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QGuiApplication app(argc, argv);
    QAccessible::setActive(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
