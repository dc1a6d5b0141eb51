// The cloud test stand's settings group of the app's INI settings file, and
// the model built from it.
#include "ModelTestSupport.h"

#include "QELWire/Binary.h"

#include <QSettings>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

// One row of the settings table: the INI text to write and the value expected back for each key,
// where nullopt stands for a key that is absent or dropped. Separate optionals let a row show one
// bad value leaving its neighbours in place.
struct StandFile {
    const char* name;
    const char* ini;
    std::optional<std::string> host;
    std::optional<int> port;
    std::optional<Bytes> ca;
    std::optional<std::string> pin;
};

TEST(CloudStandSettings, EachValueIsTakenOrDroppedOnItsOwn) {
    // Shaped like the base64 of a 32-byte digest: 43 characters and one '=' make the 44 that such
    // a digest takes.
    const std::string pin = "sha256/" + std::string(43, 'A') + "=";
    // What the four characters of ca_base64 in "everything" must turn into: three bytes, with no
    // padding.
    const Bytes ca{0x30, 0x82, 0x01};
    // The port rows sit on the edges of the range: 0 is below the first usable port and 65536 is
    // one past the 16-bit maximum 65535. In "hostAsList" the unquoted comma makes QSettings return
    // a string list instead of one string, so no host is expected.
    const StandFile cases[] = {
        {"noGroup", "[General]\nhost=elsewhere\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"emptyFile", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"everything", "[QELCloudR1Stand]\nhost=stand.local\nport=7443\nca_base64=MIIB\npin=PIN\n", "stand.local", 7443,
         ca, pin},
        {"badBase64KeepsTheRest", "[QELCloudR1Stand]\nhost=stand.local\nport=7443\nca_base64=MII*\npin=PIN\n",
         "stand.local", 7443, std::nullopt, pin},
        {"unpaddedBase64", "[QELCloudR1Stand]\nca_base64=MII\n", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"portAsWords", "[QELCloudR1Stand]\nhost=stand.local\nport=seven\n", "stand.local", std::nullopt, std::nullopt,
         std::nullopt},
        {"portSigned", "[QELCloudR1Stand]\nport=+7443\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"portTooLarge", "[QELCloudR1Stand]\nport=65536\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"portZero", "[QELCloudR1Stand]\nport=0\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"hostAsList", "[QELCloudR1Stand]\nhost=a, b\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const StandFile& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so no row reads the file of the one before.
        TempDir dir;
        const std::filesystem::path file = dir.path() / "qel-chat.ini";
        std::string text = c.ini;
        const std::string marker = "PIN";
        // The table holds a short marker because the pin is built at run time. The search is
        // case-sensitive, so it passes over the key "pin" and finds only the value; a row without
        // the marker is written as it stands.
        if (const auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), pin);
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // QSettings opens the file.
        std::ofstream(file) << text;
        QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
        const ClassicCloudStandSettings read = ClassicCloudStandSettings::read(settings);
        // Comparing optionals checks presence as well as value: a dropped key must come back as
        // nullopt, and an empty string or a zero port would fail here.
        EXPECT_EQ(read.host, c.host);
        EXPECT_EQ(read.port, c.port);
        EXPECT_EQ(read.ca, c.ca);
        EXPECT_EQ(read.pin, c.pin);
    }
}

TEST(CloudStandModel, BuildsAnAccountOfTheStandInItsOwnFolderAndConnectsNothing) {
    // The account's install marker refuses the temporary folders, which the
    // system empties; the home folder is not one of them.
    const char* home = std::getenv("HOME");
    // Only an absolute HOME is used; if it is unset, empty or relative, the working directory
    // takes its place.
    const std::filesystem::path base =
        home != nullptr && *home == '/' ? std::filesystem::path(home) : std::filesystem::current_path();
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
    // afterwards this variable holds the real folder name.
    std::string pattern = (base / ".qel-cloud-model-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Removes the folder also when a later ASSERT leaves the test early. It is created after
    // mkdtemp has succeeded, so it never gets the unfilled pattern, and before the model, so it is
    // destroyed after it. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    struct Remove {
        std::filesystem::path folder;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } remove{pattern};
    // A child folder that the test itself does not create; the account must report exactly this
    // path as its root.
    const std::filesystem::path root = remove.folder / "qel-cloud-r1-qa";
    auto keychain = std::make_shared<test::MemoryKeychain>();
    // Nothing given: the account still exists, and a restore with nothing
    // saved asks no server.
    std::unique_ptr<ClassicClientModel> model =
        ClassicClientModel::cloudStand(ClassicCloudStandSettings{}, root, [] { return true; }, keychain);
    ASSERT_NE(model->account(), nullptr);
    EXPECT_TRUE(model->account()->isCloudStand());
    EXPECT_EQ(model->account()->local().root(), root);
    EXPECT_EQ(model->screenCase(), ClassicClientModel::ScreenCase::Opening);
    // Before this call the model rests on Opening. Activation starts the restore, which is over
    // once busy() turns false.
    model->becameActive();
    ASSERT_TRUE(test::waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->screenCase(), ClassicClientModel::ScreenCase::SignIn);
    EXPECT_TRUE(model->notice().isNull());
    // The model goes first and its queued events are run while the folder still exists.
    model.reset();
    test::drainEvents();
}

}  // namespace
}  // namespace qel::testing
