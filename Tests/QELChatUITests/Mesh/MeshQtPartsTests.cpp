// The mesh's Qt loop, its preferences file and its socket to the medium.
#include "QELChatUI/Mesh/ClassicMeshAirSocket.h"
#include "QELChatUI/Mesh/ClassicMeshQtParts.h"
#include "QtWait.h"

#include <QLocalServer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qel::testing {
namespace {

TEST(MeshQtLoop, WorkRunsOnTheLoopUnlessItsHandleIsDropped) {
    ClassicMeshQtLoop loop;
    int ran = 0;
    auto kept = loop.after(0, [&] { ++ran; });
    loop.after(0, [&] { ran += 10; });  // dropped at once
    EXPECT_EQ(ran, 0);                  // never inside the call
    test::drainEvents();
    EXPECT_EQ(ran, 1);
    // A handle dropped inside its own work is safe.
    std::shared_ptr<void> self;
    self = loop.after(0, [&] {
        ++ran;
        self.reset();
    });
    test::drainEvents();
    EXPECT_EQ(ran, 2);
    EXPECT_GE(loop.now(), 0.0);
}

// Whoever listens at the medium's name must run as the user the app
// expects: another user who took the name first would hear the radio.
TEST(MeshAirSocket, JoinsOnlyAMediumOfItsOwnUser) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("air.sock"));
    QLocalServer medium;
    ASSERT_TRUE(medium.listen(path));
    const unsigned self = ::geteuid();
    const struct {
        const char* name;
        QString path;
        unsigned owner;
        bool up;
    } cases[] = {
        {"own medium", path, self, true},
        {"another user's medium", path, self + 1, false},
        {"no path", QString(), self, false},
        {"nothing listening", dir.filePath(QStringLiteral("none.sock")), self, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicMeshAirSocket socket(c.path, c.owner);
        EXPECT_EQ(socket.up(), c.up);
        // Writing to a socket that is down is dropped quietly.
        socket.write(Bytes{1, 2, 3});
    }
}

TEST(MeshQtSettings, SwitchesReadBackAndOtherValuesAreNoBool) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("prefs.ini"));
    ClassicMeshSettings settings(file);
    EXPECT_FALSE(settings.readBool("org.qel.mesh.relay.x"));
    settings.writeBool("org.qel.mesh.relay.x", false);
    settings.writeBool("org.qel.mesh.enabled.x", true);
    EXPECT_EQ(settings.readBool("org.qel.mesh.relay.x"), false);
    EXPECT_EQ(settings.readBool("org.qel.mesh.enabled.x"), true);
    {
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue(QStringLiteral("org.qel.mesh.relay.y"), QStringLiteral("yes"));
        raw.setValue(QStringLiteral("org.qel.mesh.relay.z"), 1);
    }
    EXPECT_FALSE(settings.readBool("org.qel.mesh.relay.y"));
    EXPECT_FALSE(settings.readBool("org.qel.mesh.relay.z"));
}

}  // namespace
}  // namespace qel::testing
