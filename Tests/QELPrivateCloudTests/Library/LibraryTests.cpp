/*
 * Drives the on-disk library of archives, catalog and release records against a real temporary
 * folder. The fixture gives each test its own folder, and run() takes a coroutine of the library
 * to its result or exception on the fixture's io_context. Files the library would not write itself
 * are planted with writeFile or std::ofstream, which go past the counting disk, so the write count
 * covers the library's own writes. The last two tests leave run() aside: one uses a thread pool to
 * get real concurrency, the other starts its coroutine by hand to attach a cancellation slot.
 */
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELPrivateCloud/Library/CloudR1Library.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include "SyncRun.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;
using Code = CloudR1Error::Code;

const std::string scope = "00112233445566778899aabbccddeeff";

// 33 characters hold 32 hex digits and the closing NUL. The id is n in lower case padded with
// zeros, so idOf(10) ends in "0a".
std::string idOf(int n) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", n);
    return id;
}

// Builds an archive whose digest is the SHA-256 of its bytes. The same n with another size gives
// the same id but other content, which the overwrite test relies on.
CloudR1Archive archiveOf(int n, std::size_t size = 100) {
    CloudR1Archive a;
    a.scope = scope;
    a.id = idOf(n);
    a.keyTag = std::string(32, 'c');
    a.bytes.assign(size, static_cast<std::uint8_t>(n));
    const CloudCrypto::Digest digest = CloudCrypto::sha256(a.bytes);
    a.digest.assign(digest.begin(), digest.end());
    return a;
}

// Copies id, size and digest from the archive, so that the pair agrees and recordRelease accepts
// it. Tests that want a refusal pass the item of one archive with another archive.
CloudR1Item itemOf(const CloudR1Archive& a, std::int64_t revision = 1) {
    return {a.id, revision, static_cast<std::int64_t>(a.bytes.size()), a.digest, CloudR1Kind::permanent, 1700000000,
            std::nullopt};
}

// Counts the writes of the real disk.
class CountingDisk : public PosixCloudLibraryDisk {
public:
    void writeAtomically(const fs::path& file, ByteView bytes) override {
        // Counted before the write, so an attempt that throws counts as well.
        ++writes;
        PosixCloudLibraryDisk::writeAtomically(file, bytes);
    }
    // Atomic because libraries on a thread pool may share this disk.
    std::atomic<int> writes{0};
};

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        root = fs::temp_directory_path() / ("qel-cloud-library-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a killed run with the same process id may have left. The root is not created
        // here, as some tests check what the library does without it.
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Every call makes a new library over the same root, scope and disk.
    CloudR1Library library() { return CloudR1Library(io.get_executor(), root, scope, disk); }

    template <class T>
    T run(asio::awaitable<T> work) {
        return testing::runAll(io, std::move(work));
    }
    void run(asio::awaitable<void> work) { testing::runAll(io, std::move(work)); }

    // Turns a CloudR1Error into its code and a normal return into nullopt. Other exceptions pass
    // through and fail the test, so WireError, CloudDecodingError and filesystem errors are
    // checked with EXPECT_THROW instead.
    template <class F>
    std::optional<Code> cloudError(F f) {
        try {
            f();
            return std::nullopt;
        } catch (const CloudR1Error& e) {
            return e.code();
        }
    }

    void writeFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path root;
    asio::io_context io;
    std::shared_ptr<CountingDisk> disk = std::make_shared<CountingDisk>();
};

TEST_F(LibraryFixture, TheScopeMustBeHex) {
    // Capital hex digits are refused, not folded to lower case.
    EXPECT_THROW(CloudR1Library(io.get_executor(), root, "00112233445566778899AABBCCDDEEFF"), WireError);
    EXPECT_THROW(CloudR1Library(io.get_executor(), root, "0011"), WireError);
    EXPECT_EQ(library().directory(), root / scope);
    // Constructing a library creates no folder.
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(LibraryFixture, ListsOnlyWellNamedArchives) {
    CloudR1Library lib = library();
    EXPECT_TRUE(run(lib.ids()).empty());
    run(lib.save(archiveOf(2)));
    run(lib.save(archiveOf(1)));
    const fs::path dir = root / scope;
    // Four names that must not be listed: another extension, capital digits, a wrong number of
    // digits, and the catalog.
    writeFile(dir / (idOf(3) + ".json"), "{}");
    writeFile(dir / "00000000000000000000000000000ABC.archive", "{}");
    writeFile(dir / "0000000000000000000000000000abc.archive", "{}");
    writeFile(dir / "catalog.bin", "x");
    // Saved as 2, then 1, but listed in ascending order.
    EXPECT_EQ(run(lib.ids()), (std::vector<std::string>{idOf(1), idOf(2)}));
    // A file with a bad name is skipped, not deleted.
    EXPECT_TRUE(fs::exists(dir / "0000000000000000000000000000abc.archive"));
}

TEST_F(LibraryFixture, SavesOnceAndNeverOverwrites) {
    CloudR1Library lib = library();
    const CloudR1Archive first = archiveOf(1);
    run(lib.save(first));
    // Saving an equal archive again succeeds without touching the disk, so the count stays at 1.
    run(lib.save(first));
    EXPECT_EQ(disk->writes, 1);
    // The same id with 120 bytes in place of 100 is a conflict, and the read below shows that the
    // first archive stays.
    CloudR1Archive other = archiveOf(1, 120);
    EXPECT_EQ(cloudError([&] { run(lib.save(other)); }), Code::changed);
    EXPECT_EQ(run(lib.read(first.id)), first);

    CloudR1Archive foreign = archiveOf(2);
    foreign.scope = "ffeeddccbbaa99887766554433221100";
    EXPECT_EQ(cloudError([&] { run(lib.save(foreign)); }), Code::changed);
    CloudR1Archive badID = archiveOf(3);
    badID.id = "NOT-HEX";
    EXPECT_THROW(run(lib.save(badID)), WireError);

    // Owner-only folder and file.
    struct stat info {};
    ASSERT_EQ(::stat((root / scope).c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((root / scope / (first.id + ".archive")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LibraryFixture, ArchiveSizeLimits) {
    CloudR1Library lib = library();
    // 8 MiB is the largest archive that can be saved. One byte more is refused as changed, while
    // an oversized stored file gives tooLarge.
    const CloudR1Archive largest = archiveOf(1, 8388608);
    run(lib.save(largest));
    EXPECT_EQ(run(lib.read(largest.id)).bytes.size(), 8388608u);
    EXPECT_EQ(cloudError([&] { run(lib.save(archiveOf(2, 8388609))); }), Code::changed);

    // A stored file over 16 MiB is refused before it is read.
    const fs::path big = root / scope / (idOf(3) + ".archive");
    { std::ofstream(big, std::ios::binary).put('{'); }
    // Extends the one-byte file to 16 MiB plus one byte without writing that much data.
    fs::resize_file(big, 16777217);
    EXPECT_EQ(cloudError([&] { (void)run(lib.read(idOf(3))); }), Code::tooLarge);
}

TEST_F(LibraryFixture, ReadChecksWhatTheFileSays) {
    CloudR1Library lib = library();
    CloudR1Archive renamed = archiveOf(4);
    // A well-formed archive 5 stored under the name of archive 4: the id inside has to agree with
    // the file name, and below the scope has to agree with the library.
    renamed.id = idOf(5);
    writeFile(root / scope / (idOf(4) + ".archive"), renamed.storedJSON());
    EXPECT_EQ(cloudError([&] { (void)run(lib.read(idOf(4))); }), Code::changed);
    CloudR1Archive foreign = archiveOf(6);
    foreign.scope = "ffeeddccbbaa99887766554433221100";
    writeFile(root / scope / (idOf(6) + ".archive"), foreign.storedJSON());
    EXPECT_EQ(cloudError([&] { (void)run(lib.read(idOf(6))); }), Code::changed);
    // Each kind of failure keeps its own type: cut-off JSON is a decoding error, a missing file a
    // filesystem error, and a malformed id a WireError.
    writeFile(root / scope / (idOf(7) + ".archive"), "{\"scope\":");
    EXPECT_THROW((void)run(lib.read(idOf(7))), CloudDecodingError);
    EXPECT_THROW((void)run(lib.read(idOf(8))), fs::filesystem_error);
    EXPECT_THROW((void)run(lib.read("zz")), WireError);

    // Removing an archive that was never saved is not an error.
    run(lib.remove(idOf(9)));
    run(lib.save(archiveOf(9)));
    run(lib.remove(idOf(9)));
    EXPECT_FALSE(fs::exists(root / scope / (idOf(9) + ".archive")));
}

TEST_F(LibraryFixture, TheCatalogFile) {
    CloudR1Library lib = library();
    EXPECT_EQ(run(lib.catalog()), std::nullopt);
    // 17 MiB, the largest catalog that is accepted, both when saving and when reading.
    const Bytes largest(17825792, 0x11);
    run(lib.saveCatalog(largest));
    EXPECT_EQ(run(lib.catalog()), largest);
    EXPECT_EQ(cloudError([&] { run(lib.saveCatalog(Bytes(17825793))); }), Code::tooLarge);
    // The refused save left the earlier catalog in place.
    EXPECT_EQ(run(lib.catalog()), largest);
    fs::resize_file(root / scope / "catalog.bin", 17825793);
    EXPECT_EQ(cloudError([&] { (void)run(lib.catalog()); }), Code::tooLarge);
    run(lib.removeCatalog());
    run(lib.removeCatalog());
    EXPECT_EQ(run(lib.catalog()), std::nullopt);
}

TEST_F(LibraryFixture, ReleaseRecords) {
    CloudR1Library lib = library();
    EXPECT_TRUE(run(lib.releases()).empty());
    const CloudR1Archive a = archiveOf(1);
    const CloudR1Archive b = archiveOf(2);
    run(lib.recordRelease(itemOf(a), a, 100));
    run(lib.recordRelease(itemOf(b), b, 200));
    // A second release of the same id replaces its record and moves it to the end: a, b, a leaves
    // b at 200 and then a at 300 with revision 2.
    run(lib.recordRelease(itemOf(a, 2), a, 300));
    const std::vector<CloudReleaseRecord> records = run(lib.releases());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, b.id);
    EXPECT_EQ(records[1].id, a.id);
    EXPECT_EQ(records[1].rev, 2);
    EXPECT_EQ(records[1].at, 300);
    EXPECT_EQ(records[1].scope, scope);
    EXPECT_EQ(records[1].sha256, Hex::encode(a.digest));
    // The digest of the sealed bytes, not of anything inside them.
    EXPECT_EQ(records[1].localSHA256, Hex::encode(CloudCrypto::sha256(a.bytes)));

    // Item and archive have to describe the same thing, and the archive has to belong to this
    // scope. Neither refusal changes the stored list.
    EXPECT_EQ(cloudError([&] { run(lib.recordRelease(itemOf(a), b, 400)); }), Code::changed);
    CloudR1Archive foreign = a;
    foreign.scope = "ffeeddccbbaa99887766554433221100";
    EXPECT_EQ(cloudError([&] { run(lib.recordRelease(itemOf(a), foreign, 400)); }), Code::changed);
    EXPECT_EQ(run(lib.releases()), records);
}

TEST_F(LibraryFixture, ADamagedRecordFileBlocksReleases) {
    CloudR1Library lib = library();
    const fs::path file = root / scope / "released.json";
    // Valid JSON of the wrong shape. Treating it as an empty list would let the next release
    // overwrite the records, so recordRelease has to fail and leave the text as it was.
    writeFile(file, "[{\"scope\":1}]");
    const CloudR1Archive a = archiveOf(1);
    EXPECT_THROW(run(lib.recordRelease(itemOf(a), a, 1)), CloudDecodingError);
    EXPECT_THROW((void)run(lib.releases()), CloudDecodingError);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[{\"scope\":1}]");
    EXPECT_EQ(disk->writes, 0);
}

TEST_F(LibraryFixture, TwoObjectsOfOneScopeLoseNoRecord) {
    asio::thread_pool pool(4);
    CloudR1Library one(pool.get_executor(), root, scope, disk);
    // The same folder spelled differently. Both objects must still end up on one strand.
    CloudR1Library two(pool.get_executor(), root / "." / "", scope, disk);
    EXPECT_TRUE(one.sharesStrandWith(two));
    EXPECT_FALSE(one.sharesStrandWith(CloudR1Library(pool.get_executor(), root / "other", scope, disk)));
    std::vector<std::future<void>> done;
    for (int i = 0; i < 40; ++i) {
        // Recording reads the list, adds to it and writes it back. Without the common strand, two
        // of the 40 calls could start from the same list and one record would vanish.
        CloudR1Library& lib = i % 2 == 0 ? one : two;
        const CloudR1Archive a = archiveOf(i + 1);
        done.push_back(asio::co_spawn(pool, lib.recordRelease(itemOf(a), a, i), asio::use_future));
    }
    // get() waits for the call and rethrows its failure, so the list is read after the last
    // release is done.
    for (auto& f : done) f.get();
    const std::vector<CloudReleaseRecord> records = asio::co_spawn(pool, one.releases(), asio::use_future).get();
    EXPECT_EQ(records.size(), 40u);
    pool.join();
}

TEST_F(LibraryFixture, ACancelledSaveWritesNothing) {
    CloudR1Library lib = library();
    asio::cancellation_signal signal;
    std::exception_ptr failure;
    auto body = [&]() -> asio::awaitable<void> {
        // Fires once co_spawn has connected the slot and before save is awaited. Emitted before
        // co_spawn, the signal would reach no one.
        signal.emit(asio::cancellation_type::terminal);
        auto saving = lib.save(archiveOf(1));
        co_await std::move(saving);
    };
    asio::co_spawn(io, body, asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) { failure = e; }));
    io.run();
    EXPECT_TRUE(failure);
    EXPECT_EQ(disk->writes, 0);
}

}  // namespace
}  // namespace qel
