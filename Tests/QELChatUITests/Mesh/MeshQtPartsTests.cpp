// The mesh's Qt loop and its preferences file.
#include "QELChatUI/Mesh/ClassicMeshQtParts.h"
#include "QtWait.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
