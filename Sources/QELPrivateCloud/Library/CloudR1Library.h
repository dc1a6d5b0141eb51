#pragma once

// The device's own copies of sealed cloud archives for one cloud scope of
// one account, the sealed catalog of the user's cloud copies and the
// records of copies released after a proof, in one folder: the root joined
// with the scope. Every operation reads or rewrites whole files and writes
// atomically. Operations of one folder run one at a time on one strand that
// every library object of that folder shares, so the read-modify-write of
// "released.json" never interleaves, although the account makes a new
// object for each use. The strand is made on the executor of the first
// object of the folder and lives while any object of the folder does, so
// the objects of one folder are expected to share one executor.

#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Library/CloudLibraryDisk.h"
#include "QELPrivateCloud/Library/CloudReleaseRecord.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class CloudR1Library {
public:
    static constexpr std::int64_t archiveBytesMax = 8388608;
    static constexpr std::uintmax_t archiveFileMax = 16777216;
    static constexpr std::uintmax_t catalogMax = 17825792;
    static constexpr std::string_view catalogName = "catalog.bin";
    static constexpr std::string_view releasedName = "released.json";
    static constexpr std::string_view extension = ".archive";

    // WireError format unless `scope` is 32 lower-case hex characters.
    // Nothing is created on disk.
    CloudR1Library(asio::any_io_executor executor, const std::filesystem::path& root, std::string scope,
                   std::shared_ptr<CloudLibraryDisk> disk = PosixCloudLibraryDisk::shared());

    const std::filesystem::path& directory() const noexcept { return directory_; }
    const std::string& scope() const noexcept { return scope_; }

    // The stored archives' identifiers, ascending.
    asio::awaitable<std::vector<std::string>> ids();
    // Stores an archive unless an identical one is stored.
    asio::awaitable<void> save(CloudR1Archive archive);
    asio::awaitable<CloudR1Archive> read(std::string id);
    asio::awaitable<void> remove(std::string id);
    asio::awaitable<std::optional<Bytes>> catalog();
    asio::awaitable<void> saveCatalog(Bytes bytes);
    asio::awaitable<void> removeCatalog();
    // Records the release of a listed object whose local copy is `local`.
    asio::awaitable<void> recordRelease(CloudR1Item item, CloudR1Archive local, std::int64_t at);
    asio::awaitable<std::vector<CloudReleaseRecord>> releases();

    // Whether two objects run on the same strand (the same folder).
    bool sharesStrandWith(const CloudR1Library& other) const noexcept { return strand_ == other.strand_; }

private:
    using Strand = asio::strand<asio::any_io_executor>;

    std::filesystem::path archivePath(const std::string& id) const;
    CloudR1Archive readNow(const std::string& id);
    std::vector<CloudReleaseRecord> releasesNow();

    // Set at construction and never changed; the files are touched only on *strand_.
    std::filesystem::path directory_;
    std::string scope_;
    std::shared_ptr<CloudLibraryDisk> disk_;
    std::shared_ptr<Strand> strand_;
};

}  // namespace qel
