// The app started twice by one user on one data folder: the second start
// raises the first's window and ends with status 0, leaving the first
// running and the data folder as it was.
#include "QtWait.h"
#include "TestPaths.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Every path under a folder with its kind, size, mode, change time and, for
// files, its bytes.
std::map<std::string, std::string> snapshot(const QString& folder) {
    // Keyed by relative path and sorted, so two snapshots compare with == whatever order the
    // folder is walked in.
    std::map<std::string, std::string> items;
    // Hidden and System bring in dot files, sockets and dangling links, which a plain listing
    // leaves out.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        struct stat facts {};
        // lstat describes a link itself, not its target. An entry that vanishes between the walk
        // and this call is skipped, as the app may be running meanwhile.
        if (::lstat(QFile::encodeName(path).constData(), &facts) != 0) continue;
        // The mode is octal and includes the file type: a 0600 file of 5 bytes starts "100600 5".
        // The nanoseconds reveal a rewrite with the same bytes within one second.
        QByteArray item = QByteArray::number(facts.st_mode, 8) + ' ' + QByteArray::number(facts.st_size) + ' ' +
                          QByteArray::number(static_cast<qlonglong>(facts.st_mtim.tv_sec)) + '.' +
                          QByteArray::number(static_cast<qlonglong>(facts.st_mtim.tv_nsec));
        // Only regular files are opened, since opening a pipe could block.
        if (S_ISREG(facts.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) item += '\n' + file.readAll();
        }
        items[QDir(folder).relativeFilePath(path).toStdString()] = item.toStdString();
    }
    return items;
}

// The app's own folders, away from the user's: no session bus, offscreen.
QProcessEnvironment appEnvironment(const QTemporaryDir& root) {
    // Starts empty, so the child inherits nothing except what is inserted here.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // Sanitizer settings are passed on so that an instrumented app follows the same options as the
    // tests.
    for (const char* kept : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(kept)) environment.insert(QString::fromLatin1(kept), qEnvironmentVariable(kept));
    }
    return environment;
}

// Ties the process to a scope: an assertion that leaves the test early still ends the app.
// Declared after the temporary folder, it is gone before that folder is removed.
class RunningApp {
public:
    explicit RunningApp(const QProcessEnvironment& environment) {
        process.setProcessEnvironment(environment);
        process.start(QString::fromUtf8(QEL_CHAT), {});
    }
    ~RunningApp() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    // What it wrote to stderr so far.
    const QByteArray& said() {
        // Each read empties the process's buffer, so the pieces are gathered; otherwise a message
        // seen by one poll would be lost to the next.
        errors += process.readAllStandardError();
        return errors;
    }

    QProcess process;
    QByteArray errors;
};

}  // namespace

TEST(AppTwice, TheSecondStartRaisesTheFirstAndEnds) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"home", "data", "config", "cache", "state"}) ASSERT_TRUE(QDir(root.path()).mkdir(folder));
    // ChatSingleStart uses a runtime folder only when it is the user's alone; with 0755 the socket
    // would go into the data folder instead.
    ASSERT_EQ(::mkdir(QFile::encodeName(root.filePath(QStringLiteral("run"))).constData(), 0700), 0);
    const QProcessEnvironment environment = appEnvironment(root);
    const QString data = root.filePath(QStringLiteral("data/qel"));

    RunningApp first(environment);
    ASSERT_TRUE(first.process.waitForStarted()) << first.process.errorString().toStdString();
    // The first has opened its account's folder.
    ASSERT_TRUE(qel::test::waitUntil(
        [&] {
            // Also stops waiting when the first has exited, so an early end fails at once with its
            // stderr rather than after 60 seconds.
            return first.process.state() != QProcess::Running ||
                   !QDir(data).entryList({QStringLiteral("qel-classic-*")}, QDir::Dirs).isEmpty();
        },
        60s));
    ASSERT_EQ(first.process.state(), QProcess::Running) << first.said().toStdString();
    const auto before = snapshot(data);

    RunningApp second(environment);
    ASSERT_TRUE(second.process.waitForFinished(30000)) << "the second start is still running";
    // An exit code means something only after a normal exit, so this is checked as well.
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0) << second.said().toStdString();

    // Polled, because the first's stderr comes through a pipe and may arrive after the second has
    // ended.
    EXPECT_TRUE(qel::test::waitUntil([&] { return first.said().contains("another start asked for this window"); }))
        << first.said().toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);
    // Taken while the first still runs, before its own shutdown could alter the folder.
    EXPECT_EQ(snapshot(data), before);
}
