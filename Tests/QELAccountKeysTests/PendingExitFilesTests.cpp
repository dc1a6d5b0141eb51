/*
 * Checks how account exits and first launches are recorded on disk, using real files in a
 * temporary folder. FilePendingExitStore writes one record file per account; the tests compare
 * exact bytes and permissions, then plant damaged, foreign or unreadable entries beside good ones.
 * FileInstallMarker is tested for presence and for whether its location may be emptied by the
 * system. Both strands meet in clearKeychainAfterReinstall, which deletes the app's keychain items
 * only when no marker and no local account exist. It creates the marker only after the deletion
 * succeeds, so a failed attempt can be repeated.
 */
#include "QELAccountKeys/LocalAccountExit.h"

#include "QELAccountKeys/Detail/FileProtection.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named from the process id and the test name, so test processes
// running side by side do not share files.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qel-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder of the same name, and stale
        // records in it would change what pending() lists.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes past the store, so a test can plant content the store itself would not produce. The
    // temporary stream is closed at the end of the statement, so the bytes are on file before the
    // next call reads them.
    void put(const fs::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        const Bytes b = detail::readFile(path);
        return std::string(b.begin(), b.end());
    }
    static unsigned mode(const fs::path& path) {
        // Zeroed first, so if stat fails the result is 0 and no permission expectation matches by
        // accident.
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Drops the file type bits: a regular file with st_mode 0100600 yields 0600.
        return st.st_mode & 0777u;
    }

    fs::path root;
};

TEST_F(TempFolder, PendingExitFileFormatAndProtection) {
    FilePendingExitStore store(root / "exits" / "inner");
    // Nothing has been written yet and the test has created neither directory level; that counts
    // as no records, not as an error.
    EXPECT_TRUE(store.pending().empty());
    store.write({"alice", LocalExitCase::revokedWipe, true});
    const fs::path file = root / "exits" / "inner" / "alice.pending-exit";
    // The text is compared byte for byte: keys in alphabetical order, no spaces and no final
    // newline. A change of format shows here even if the store can still read its own output.
    EXPECT_EQ(read(file), R"({"account":"alice","eraseHistory":true,"event":"revokedWipe","v":1})");
    EXPECT_EQ(mode(file), 0600u);
    // The outer directory is checked because it is only a parent on the way to the store's folder,
    // yet it must be closed to other users too.
    EXPECT_EQ(mode(root / "exits"), 0700u);
    EXPECT_EQ(detail::protectionOf(file), std::string(detail::protectionUntilFirstAuthentication));
    EXPECT_EQ(store.pending(), (std::vector<PendingExit>{{"alice", LocalExitCase::revokedWipe, true}}));
    store.clear("alice");
    // Clearing an absent record succeeds, so a caller may repeat an exit that was interrupted.
    store.clear("alice");
    EXPECT_TRUE(store.pending().empty());
    // The capital letter makes the login invalid. Both calls refuse it rather than lowering it to
    // "alice".
    EXPECT_EQ(test::wireCode([&] { store.write({"Alice", LocalExitCase::signOut, false}); }), "login_invalid");
    EXPECT_EQ(test::wireCode([&] { store.clear("Alice"); }), "login_invalid");
}

TEST_F(TempFolder, EraseRequestSurvivesLaterWrite) {
    FilePendingExitStore store(root);
    store.write({"alice", LocalExitCase::signOut, true});
    // The later event replaces the earlier one, but the erase flag is kept once set: signOut with
    // true, then displaced with false, reads back as displaced with true.
    store.write({"alice", LocalExitCase::displaced, false});
    EXPECT_EQ(store.pending(), (std::vector<PendingExit>{{"alice", LocalExitCase::displaced, true}}));
    // An earlier record that cannot be read refuses the write and stays.
    fs::remove(root / "alice.pending-exit");
    // A directory cannot be read as a file by any user, whereas a file without read permission
    // would still open for root.
    fs::create_directory(root / "alice.pending-exit");
    EXPECT_ANY_THROW(store.write({"alice", LocalExitCase::signOut, false}));
    EXPECT_TRUE(fs::is_directory(root / "alice.pending-exit"));
    // So does one whose status cannot be read (a link that loops).
    fs::remove(root / "alice.pending-exit");
    // The link names itself, so following it fails with an error other than "not found". Taking
    // that for an absent record would lose an erase request.
    fs::create_symlink("alice.pending-exit", root / "alice.pending-exit");
    EXPECT_ANY_THROW(store.write({"alice", LocalExitCase::signOut, false}));
    // is_symlink looks at the link itself, so the loop does not disturb this check.
    EXPECT_TRUE(fs::is_symlink(root / "alice.pending-exit"));
}

// A damaged record is neither dropped nor an error. The account is taken from the file name, and
// the rest falls back to signOut without erasing.
TEST_F(TempFolder, DamagedRecordsReadAsPlainSignOut) {
    struct Case {
        const char* name;
        const char* content;
        PendingExit expected;
    };
    // A fault in one field discards the whole content: the version 2 row holds a valid event and
    // eraseHistory true, yet reads as signOut with false. The row naming dave still yields carol,
    // as the file name decides. Only an unknown extra key is tolerated.
    const Case cases[] = {
        {"not json", "garbage", {"carol", LocalExitCase::signOut, false}},
        {"version 2", R"({"account":"carol","eraseHistory":true,"event":"displaced","v":2})",
         {"carol", LocalExitCase::signOut, false}},
        {"other account", R"({"account":"dave","eraseHistory":true,"event":"displaced","v":1})",
         {"carol", LocalExitCase::signOut, false}},
        {"denied", R"({"account":"carol","eraseHistory":true,"event":"denied","v":1})",
         {"carol", LocalExitCase::signOut, false}},
        {"unknown event", R"({"account":"carol","eraseHistory":true,"event":"gone","v":1})",
         {"carol", LocalExitCase::signOut, false}},
        {"missing key", R"({"account":"carol","event":"displaced","v":1})", {"carol", LocalExitCase::signOut, false}},
        {"extra key ignored", R"({"account":"carol","eraseHistory":true,"event":"displaced","v":1,"x":0})",
         {"carol", LocalExitCase::displaced, true}},
    };
    FilePendingExitStore store(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case truncates and rewrites the same file, so one record is listed per round.
        put(root / "carol.pending-exit", c.content);
        EXPECT_EQ(store.pending(), std::vector<PendingExit>{c.expected});
    }
}

TEST_F(TempFolder, ListingSkipsForeignNamesAndSorts) {
    FilePendingExitStore store(root);
    // These three names fail in turn by a capital letter, an empty login and a wrong ending. Their
    // content would not hide them, because a damaged record under a valid name is listed as a
    // plain sign-out.
    put(root / "Carol.pending-exit", "x");
    put(root / ".pending-exit", "x");
    put(root / "bob.other", "x");
    // Written in reverse, so the expected order cannot come from the order of writing.
    store.write({"zed", LocalExitCase::signOut, false});
    store.write({"amy", LocalExitCase::displaced, false});
    EXPECT_EQ(store.pending(), (std::vector<PendingExit>{{"amy", LocalExitCase::displaced, false},
                                                         {"zed", LocalExitCase::signOut, false}}));
    // Under a valid name an unreadable entry is not skipped: the whole listing fails instead of
    // returning a list that lacks bob.
    fs::create_directory(root / "bob.pending-exit");
    EXPECT_ANY_THROW(store.pending());
}

TEST_F(TempFolder, OwnRecordReadsBesideUnreadableOnes) {
    FilePendingExitStore store(root);
    // With bob's entry unreadable pending() would throw, while pendingFor() opens the one record
    // asked for and still answers for the others.
    fs::create_directory(root / "bob.pending-exit");
    EXPECT_FALSE(store.pendingFor("amy").has_value());
    store.write({"amy", LocalExitCase::displaced, true});
    EXPECT_EQ(store.pendingFor("amy"), (PendingExit{"amy", LocalExitCase::displaced, true}));
    put(root / "carol.pending-exit", "garbage");
    // Damaged content gets the same fallback here as in the full listing.
    EXPECT_EQ(store.pendingFor("carol"), (PendingExit{"carol", LocalExitCase::signOut, false}));
    EXPECT_ANY_THROW(store.pendingFor("bob"));
    EXPECT_EQ(test::wireCode([&] { store.pendingFor("Amy"); }), "login_invalid");
}

TEST_F(TempFolder, InstallMarkerStates) {
    // Neither parent directory exists, so create() has to make both.
    const fs::path path = root / "a" / "b" / "install";
    FileInstallMarker marker(path, {});
    EXPECT_FALSE(marker.exists());
    marker.create();
    EXPECT_TRUE(marker.exists());
    EXPECT_EQ(read(path), "qel-install-1\n");
    EXPECT_EQ(mode(path), 0600u);
    fs::remove(path);
    // The link's target does not exist. The marker still counts as present, so presence is decided
    // by the entry itself and not by what it points to.
    fs::create_symlink(root / "nowhere", path);
    EXPECT_TRUE(marker.exists());
}

// A marker is durable when it lies outside every given root. Both sides are resolved before they
// are compared, so links, dot segments and a trailing slash do not change the answer.
TEST_F(TempFolder, MarkerDurability) {
    fs::create_directories(root / "cache" / "sub");
    fs::create_symlink(root / "cache", root / "link");
    fs::create_directories(root / "private" / "var");
    struct Case {
        const char* name;
        fs::path marker;
        std::vector<fs::path> roots;
        bool durable;
    };
    // The comparison goes by path components: "cachet/m" starts with the text "cache" but is not
    // inside it. The two /private rows require /var and /private/var to count as one place in
    // either direction; on macOS the first is a link to the second.
    const Case cases[] = {
        {"inside a root", root / "cache" / "sub" / "m", {root / "cache"}, false},
        {"the root itself", root / "cache", {root / "cache/"}, false},
        {"through a link", root / "link" / "m", {root / "cache"}, false},
        {"root through a link", root / "cache" / "m", {root / "link"}, false},
        {"sibling with common prefix", root / "cachet" / "m", {root / "cache"}, true},
        {"dot segments", root / "x" / ".." / "cache" / "m", {root / "cache"}, false},
        {"private prefix", fs::path("/private/var/qel-m"), {fs::path("/var")}, false},
        {"private root", fs::path("/var/qel-m"), {fs::path("/private/var")}, false},
        {"elsewhere", root / "data" / "m", {root / "cache"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileInstallMarker(c.marker, c.roots).isDurable(), c.durable);
    }
    // With no roots passed the defaults apply, and they cover the system's temporary folder.
    EXPECT_FALSE(FileInstallMarker(fs::temp_directory_path() / "m").isDurable());
}

// In-memory marker whose two operations can be made to fail separately. A failing create() throws
// before it sets present, so the marker stays absent.
class Markers final : public InstallMarker {
public:
    bool exists() override {
        if (failExists) throw std::runtime_error("stat");
        return present;
    }
    void create() override {
        if (failCreate) throw std::runtime_error("create");
        present = true;
    }
    bool present = false;
    bool failExists = false;
    bool failCreate = false;
};

TEST(FirstLaunchClearing, Outcomes) {
    using Kind = FirstLaunch::Outcome::Kind;
    // Three services with two accounts each make six items. Two of the services belong to
    // ownServices, so a full clearing removes four.
    auto seeded = [] {
        test::MemoryKeychain k;
        for (const char* service : {"net.qel.device-key", "net.qel.account-key", "net.qel.other"}) {
            for (const char* account : {"alice", "bob"}) {
                k.items[{service, account}] = {Bytes{1}, std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly)};
            }
        }
        return k;
    };
    const auto noAccount = [] { return false; };
    {
        SCOPED_TRACE("fresh install");
        test::MemoryKeychain k = seeded();
        Markers m;
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, FirstLaunch::ownServices, noAccount).kind, Kind::cleared);
        // Six items less four leaves the two of the foreign service.
        EXPECT_EQ(k.items.size(), 2u);
        EXPECT_TRUE(k.items.count({"net.qel.other", "alice"}));
        EXPECT_TRUE(m.present);
        // The second call stops at the marker, which keeps keys saved after the first launch from
        // being deleted.
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, FirstLaunch::ownServices, noAccount).kind,
                  Kind::markerPresent);
    }
    {
        SCOPED_TRACE("local account without marker");
        test::MemoryKeychain k = seeded();
        Markers m;
        // A local account shows that the app was already in use, so a missing marker must not cost
        // the user their keys. An account check that throws is treated with the same caution, and
        // all six items stay.
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, FirstLaunch::ownServices, [] { return true; }).kind,
                  Kind::markerFailed);
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(
                      m, k, FirstLaunch::ownServices, []() -> bool { throw std::runtime_error("x"); })
                      .kind,
                  Kind::markerFailed);
        EXPECT_EQ(k.items.size(), 6u);
        EXPECT_FALSE(m.present);
    }
    {
        SCOPED_TRACE("locked keychain");
        test::MemoryKeychain k = seeded();
        // Every seeded item has this accessibility class, so locking it blocks the deletion.
        k.locked.insert(std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
        Markers m;
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, FirstLaunch::ownServices, noAccount).kind,
                  Kind::keychainUnavailable);
        // Without a marker the next launch tries the clearing again.
        EXPECT_FALSE(m.present);
    }
    {
        SCOPED_TRACE("other status");
        test::MemoryKeychain k = seeded();
        k.failWith = -34018;
        Markers m;
        // The whole outcome is compared, because the keychain's status has to reach the caller
        // unchanged.
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, FirstLaunch::ownServices, noAccount),
                  (FirstLaunch::Outcome{Kind::keychainFailed, -34018}));
        EXPECT_FALSE(m.present);
    }
    {
        // A keychain interface that throws is a failed clearing, never an
        // exception out of the clearing.
        SCOPED_TRACE("throwing keychain");
        struct Throwing final : KeychainItems {
            std::int32_t add(const KeychainQuery&) override { return Keychain::success; }
            std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery&) override {
                return {Keychain::itemNotFound, std::nullopt};
            }
            std::int32_t deleteMatching(const KeychainQuery&) override { throw std::runtime_error("bus gone"); }
        } k;
        Markers m;
        // An exception brings no status of its own, so the outcome carries internalComponent.
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, FirstLaunch::ownServices, noAccount),
                  (FirstLaunch::Outcome{Kind::keychainFailed, Keychain::internalComponent}));
        EXPECT_FALSE(m.present);
    }
    {
        SCOPED_TRACE("marker failures");
        // An empty keychain and no services leave the marker as the only thing that can fail.
        test::MemoryKeychain k;
        Markers m;
        m.failExists = true;
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, {}, noAccount).kind, Kind::markerFailed);
        m.failExists = false;
        m.failCreate = true;
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, {}, noAccount).kind, Kind::markerFailed);
        m.failCreate = false;
        // Neither failure leaves a lasting trace: once the marker works, the same objects clear
        // normally.
        EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(m, k, {}, noAccount).kind, Kind::cleared);
    }
}

TEST_F(TempFolder, FirstLaunchWithFileMarker) {
    using Kind = FirstLaunch::Outcome::Kind;
    test::MemoryKeychain k;
    k.items[{"net.qel.account-key", "alice"}] = {Bytes{1}, "x"};
    // The marker lies inside its own volatile root. If it vanished later, an ordinary launch could
    // pass for a reinstall, so the clearing refuses and the item stays.
    FileInstallMarker volatileMarker(root / "m", {root});
    EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(volatileMarker, k, FirstLaunch::ownServices, [] { return false; })
                  .kind,
              Kind::markerLocation);
    EXPECT_EQ(k.items.size(), 1u);
    FileInstallMarker marker(root / "state" / "install", {});
    EXPECT_EQ(FirstLaunch::clearKeychainAfterReinstall(marker, k, FirstLaunch::ownServices, [] { return false; }).kind,
              Kind::cleared);
    EXPECT_TRUE(k.items.empty());
    EXPECT_EQ(read(root / "state" / "install"), "qel-install-1\n");
}

}  // namespace
}  // namespace qel
