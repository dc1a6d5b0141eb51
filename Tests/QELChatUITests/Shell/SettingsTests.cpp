/*
 * Checks that the settings show what is really stored, whatever happens to a save. A value goes
 * from save() through the preference to storage, and showLogin() then reports what the preference
 * holds, while a failure turns up as the text in error(). The tests keep their own pointer to the
 * preference, so they can change the stored value or make saves fail behind the settings' back.
 * Most of this runs in memory; one test uses real files, and the last one changes environment
 * variables of the whole process and puts them back.
 */
#include "QELChatUI/Shell/ChatSettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace qel {
namespace {

// A preference in memory whose saves fail while `failing` is set.
class MemoryPreference final : public ChatLoginPreference {
public:
    // Reading works even while saves fail, so the settings can still fall back to the stored
    // value.
    bool read() const override { return stored; }
    void set(bool on) override {
        // Thrown before the assignment, so a failed save leaves the old value in place.
        if (failing) throw std::runtime_error("disk full");
        stored = on;
    }
    bool stored = false;
    bool failing = false;
};

const QString failed = QStringLiteral("Не удалось сохранить настройку.");

TEST(ChatSettings, SavesAndFailures) {
    // The first two flags are what the step does; the last two are what has to be seen after it.
    struct Step {
        const char* name;
        bool failing;
        bool save;
        bool shown;
        bool errorShown;
    };
    // One preference through a sequence of saves: each row starts where the
    // one before left off.
    auto preference = std::make_shared<MemoryPreference>();
    ChatSettings settings(preference);
    EXPECT_FALSE(settings.showLogin());
    EXPECT_TRUE(settings.error().isEmpty());
    // Traced: the first row stores true. The second tries false and throws, so true stays stored
    // and shown, with the message. The fourth stores false and clears the message. The fifth tries
    // true, fails, and the switch stays off.
    for (const Step& step : std::vector<Step>{
             {"a save that works shows the value", false, true, true, false},
             {"a failing save shows what is stored", true, false, true, true},
             {"saving the same failing value again keeps the message", true, false, true, true},
             {"a working save clears the message", false, false, false, false},
             {"a failing save of on leaves the switch off", true, true, false, true},
         }) {
        SCOPED_TRACE(step.name);
        preference->failing = step.failing;
        settings.save(step.save);
        EXPECT_EQ(settings.showLogin(), step.shown);
        EXPECT_EQ(settings.error(), step.errorShown ? failed : QString());
        // The same expectation serves for the shown and the stored value, because the two must
        // agree after failed saves as well.
        EXPECT_EQ(preference->stored, step.shown);
    }
}

TEST(ChatSettings, StartsFromTheFileAndReadsItAgainOnActivation) {
    auto preference = std::make_shared<MemoryPreference>();
    preference->stored = true;
    ChatSettings settings(preference);
    EXPECT_TRUE(settings.showLogin());
    // Attached after construction, so the one change counted below is the one that reread() finds.
    QSignalSpy changed(&settings, &ChatSettings::showLoginChanged);
    preference->stored = false;  // changed on disk while in the background
    settings.reread();
    EXPECT_FALSE(settings.showLogin());
    EXPECT_EQ(changed.count(), 1);
    // An activation does not clear the message of a failed save.
    preference->failing = true;
    // The save fails and leaves the message; the reread after it succeeds, and would hide the
    // failure from the user if it cleared the text.
    settings.save(true);
    settings.reread();
    EXPECT_EQ(settings.error(), failed);
}

TEST(ChatSettings, WithoutAPreferenceEverySaveFails) {
    // An empty pointer has to be accepted: reads show off, and a save reports the usual failure
    // instead of crashing.
    ChatSettings settings(std::shared_ptr<ChatLoginPreference>{});
    EXPECT_FALSE(settings.hasPreference());
    settings.save(true);
    EXPECT_FALSE(settings.showLogin());
    EXPECT_EQ(settings.error(), failed);
}

TEST(ChatSettings, OverTheFilePreference) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    {
        // The qel-notifications folder does not exist yet, so the first save has to make it. The
        // block ends the settings and their preference before the file is read, so the check sees
        // what is really on disk.
        ChatSettings settings(std::make_shared<FileLoginPreference>(root / "qel-notifications"));
        EXPECT_FALSE(settings.showLogin());
        settings.save(true);
        EXPECT_TRUE(settings.showLogin());
        EXPECT_TRUE(settings.error().isEmpty());
    }
    std::ifstream file(root / "qel-notifications" / "show-login", std::ios::binary);
    // Reads the file to its end, so a trailing newline or leftover bytes would fail the comparison
    // with "1".
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "1");

    // A directory that cannot be made: a plain file sits where it would go.
    std::ofstream(root / "blocked") << "x";
    // The temporary stream above closed at the end of its statement, so the plain file already
    // exists. A path through a file fails for any user, where permission bits would not stop root.
    ChatSettings blocked(std::make_shared<FileLoginPreference>(root / "blocked" / "qel-notifications"));
    blocked.save(true);
    EXPECT_FALSE(blocked.showLogin());
    EXPECT_EQ(blocked.error(), failed);
}

TEST(ChatSettings, ApplicationSupportFolder) {
    // A null data or home means that the variable is unset for that row; an empty folder means
    // that no answer is expected.
    struct Case {
        const char* name;
        const char* data;
        const char* home;
        std::optional<std::string> folder;
    };
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // qgetenv gives an empty value both for an unset variable and for one set to nothing, so
    // whether it was set has to be remembered apart.
    const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    for (const Case& c : std::vector<Case>{{"XDG_DATA_HOME first", "/d", "/h", "/d/qel"},
                                           {"a relative XDG_DATA_HOME is ignored", "d", "/h", "/h/.local/share/qel"},
                                           {"HOME alone", nullptr, "/h", "/h/.local/share/qel"},
                                           {"neither", nullptr, nullptr, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        if (c.data != nullptr) {
            qputenv("XDG_DATA_HOME", c.data);
        } else {
            // Unset explicitly, because the value put there by the row before would otherwise
            // still be in force.
            qunsetenv("XDG_DATA_HOME");
        }
        if (c.home != nullptr) {
            qputenv("HOME", c.home);
        } else {
            qunsetenv("HOME");
        }
        std::optional<std::filesystem::path> folder = ChatSettings::applicationSupport();
        // EXPECT and not ASSERT: a row that fails must not leave the test before the variables are
        // restored below.
        EXPECT_EQ(folder.has_value(), c.folder.has_value());
        if (folder && c.folder) {
            EXPECT_EQ(folder->string(), *c.folder);
        }
    }
    if (hadData) {
        qputenv("XDG_DATA_HOME", savedData);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
    qputenv("HOME", savedHome);
}

}  // namespace
}  // namespace qel
