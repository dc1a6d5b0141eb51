/*
 * Stores one scope's archives, its sealed catalog and its release records as files in a folder
 * named after the scope. Each asynchronous method wraps its work in a coroutine body and runs it
 * on a strand that library objects for the same folder share, so a check and the write that
 * follows it are not interleaved with another operation. The bodies hold a pointer to the library,
 * which must therefore outlive every pending call. The functions ending in Now do no hop
 * themselves and are called from bodies already on the strand.
 */
#include "QELPrivateCloud/Library/CloudR1Library.h"

#include "QELActor/Actor.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/Binary.h"

#include <asio/cancellation_state.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

namespace qel {

namespace fs = std::filesystem;

namespace {

using Code = CloudR1Error::Code;

// The strand of each folder, while some library object of it lives.
std::shared_ptr<asio::strand<asio::any_io_executor>> folderStrand(const asio::any_io_executor& executor,
                                                                 const fs::path& folder) {
    // Guards the map, since libraries may be constructed on different threads.
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<asio::strand<asio::any_io_executor>>> strands;
    // Different spellings of a folder share one key: "/a/x/../b" becomes "/a/b". Symbolic links
    // are not resolved.
    const std::string key = fs::absolute(folder).lexically_normal().string();
    const std::lock_guard<std::mutex> guard(lock);
    // The map holds weak pointers, so a strand ends with its last library; dead entries are
    // cleared here to keep the map from growing.
    std::erase_if(strands, [](const auto& entry) { return entry.second.expired(); });
    // An existing strand wins even if this caller passed another executor. On a miss, the indexing
    // leaves an empty entry that is filled below.
    if (auto found = strands[key].lock()) return found;
    auto made = std::make_shared<asio::strand<asio::any_io_executor>>(asio::make_strand(executor));
    strands[key] = made;
    return made;
}

// A filter for file names found on disk: it answers false where checkID would throw.
bool isID(std::string_view text) noexcept {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Run for its exception only; the decoded bytes are dropped. Ids and scopes become path
// components, so they must be checked before a path is built from them.
void checkID(std::string_view id) { (void)Hex::decode(id, 16); }

asio::awaitable<void> stopIfCancelled() {
    // The awaited child sees the cancellation state of the coroutine that awaits it, so a
    // cancelled operation ends here with operation_aborted.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

}  // namespace

CloudR1Library::CloudR1Library(asio::any_io_executor executor, const fs::path& root, std::string scope,
                               std::shared_ptr<CloudLibraryDisk> disk)
    : scope_(std::move(scope)), disk_(std::move(disk)) {
    // Tests the member because the parameter has been moved from, and comes before the scope is
    // used as a folder name. No folder is created here; the first write does that.
    checkID(scope_);
    directory_ = root / scope_;
    strand_ = folderStrand(executor, directory_);
}

fs::path CloudR1Library::archivePath(const std::string& id) const {
    return directory_ / (id + std::string(extension));
}

asio::awaitable<std::vector<std::string>> CloudR1Library::ids() {
    auto body = [this]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        // Before the first save there is no folder, which counts as an empty library and not as a
        // failure.
        if (!disk_->exists(directory_)) co_return out;
        for (const std::string& name : disk_->list(directory_)) {
            const fs::path path(name);
            if (path.extension() != extension) continue;
            const std::string stem = path.stem().string();
            // Other files in the folder are passed over without an error. A leftover temporary
            // name begins with a dot, so its stem is not an id.
            if (isID(stem)) out.push_back(stem);
        }
        // A folder listing has no defined order; sorting gives callers a stable one.
        std::sort(out.begin(), out.end());
        co_return out;
    };
    auto hop = onStrand(*strand_, std::move(body));
    co_return co_await std::move(hop);
}

// save calls this directly, as it is already on the strand. The size is checked first so that an
// oversized file is never loaded; something other than a regular file is also reported as
// tooLarge.
CloudR1Archive CloudR1Library::readNow(const std::string& id) {
    checkID(id);
    const fs::path path = archivePath(id);
    const std::optional<std::uintmax_t> size = disk_->size(path);
    if (!size || *size > archiveFileMax) throw CloudR1Error(Code::tooLarge);
    const Bytes bytes = disk_->read(path);
    CloudR1Archive archive = CloudR1Archive::fromStoredJSON(textOf(bytes));
    // The contents must agree with the file name and folder: an archive file renamed to another id
    // fails with changed.
    if (archive.id != id || archive.scope != scope_ ||
        static_cast<std::int64_t>(archive.bytes.size()) > archiveBytesMax) {
        throw CloudR1Error(Code::changed);
    }
    return archive;
}

asio::awaitable<void> CloudR1Library::save(CloudR1Archive archive) {
    auto body = [this, archive = std::move(archive)]() -> asio::awaitable<void> {
        auto first = stopIfCancelled();
        co_await std::move(first);
        if (archive.scope != scope_ || static_cast<std::int64_t>(archive.bytes.size()) > archiveBytesMax) {
            throw CloudR1Error(Code::changed);
        }
        checkID(archive.id);
        disk_->createFolder(directory_);
        disk_->excludeFromBackup(directory_);
        const fs::path path = archivePath(archive.id);
        // A stored archive is never overwritten. Saving the same digest and bytes again succeeds
        // without a write, so a retry is harmless; different contents under that id throw changed.
        if (disk_->exists(path)) {
            const CloudR1Archive stored = readNow(archive.id);
            if (stored.digest == archive.digest && stored.bytes == archive.bytes) co_return;
            throw CloudR1Error(Code::changed);
        }
        const std::string json = archive.storedJSON();
        // The last point at which cancellation still leaves no file behind; from here the write
        // runs to its end.
        auto second = stopIfCancelled();
        co_await std::move(second);
        disk_->writeAtomically(path, bytesOf(json));
    };
    auto hop = onStrand(*strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<CloudR1Archive> CloudR1Library::read(std::string id) {
    auto body = [this, id = std::move(id)]() -> asio::awaitable<CloudR1Archive> { co_return readNow(id); };
    auto hop = onStrand(*strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> CloudR1Library::remove(std::string id) {
    auto body = [this, id = std::move(id)]() -> asio::awaitable<void> {
        checkID(id);
        const fs::path path = archivePath(id);
        // Removing an id that is not stored succeeds, though a malformed one still throws.
        if (disk_->exists(path)) disk_->remove(path);
        co_return;
    };
    auto hop = onStrand(*strand_, std::move(body));
    co_await std::move(hop);
}

// Returns the bytes exactly as stored, without opening them; nothing means that no catalog was
// saved yet.
asio::awaitable<std::optional<Bytes>> CloudR1Library::catalog() {
    auto body = [this]() -> asio::awaitable<std::optional<Bytes>> {
        const fs::path path = directory_ / catalogName;
        if (!disk_->exists(path)) co_return std::nullopt;
        const std::optional<std::uintmax_t> size = disk_->size(path);
        if (!size || *size > catalogMax) throw CloudR1Error(Code::tooLarge);
        co_return disk_->read(path);
    };
    auto hop = onStrand(*strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> CloudR1Library::saveCatalog(Bytes bytes) {
    auto body = [this, bytes = std::move(bytes)]() -> asio::awaitable<void> {
        auto check = stopIfCancelled();
        co_await std::move(check);
        // Checked before the disk is touched, so a refused catalog leaves the previous one in
        // place. Exactly catalogMax bytes are accepted.
        if (bytes.size() > catalogMax) throw CloudR1Error(Code::tooLarge);
        disk_->createFolder(directory_);
        disk_->excludeFromBackup(directory_);
        disk_->writeAtomically(directory_ / catalogName, bytes);
    };
    auto hop = onStrand(*strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> CloudR1Library::removeCatalog() {
    auto body = [this]() -> asio::awaitable<void> {
        const fs::path path = directory_ / catalogName;
        if (disk_->exists(path)) disk_->remove(path);
        co_return;
    };
    auto hop = onStrand(*strand_, std::move(body));
    co_await std::move(hop);
}

// A missing file means no releases yet. Must run on the strand, because recordRelease builds its
// new list from this result.
std::vector<CloudReleaseRecord> CloudR1Library::releasesNow() {
    const fs::path path = directory_ / releasedName;
    if (!disk_->exists(path)) return {};
    const Bytes bytes = disk_->read(path);
    return CloudReleaseRecord::decodeList(textOf(bytes));
}

asio::awaitable<void> CloudR1Library::recordRelease(CloudR1Item item, CloudR1Archive local, std::int64_t at) {
    auto body = [this, item = std::move(item), local = std::move(local), at]() -> asio::awaitable<void> {
        // The local archive has to be the counterpart of the cloud item, since the record joins
        // details of both.
        if (local.id != item.id || local.scope != scope_) throw CloudR1Error(Code::changed);
        // Reading, changing and rewriting the list happen in one body; split over two hops,
        // concurrent calls could each start from the same list and one record would be lost.
        std::vector<CloudReleaseRecord> records = releasesNow();
        // Keeps one record per id, the latest at the end: with A and B stored, releasing A again
        // gives B, A.
        std::erase_if(records, [&](const CloudReleaseRecord& r) { return r.id == item.id; });
        // Holds two digests: the one listed for the cloud item, and a SHA-256 computed now over
        // the local archive's bytes.
        records.push_back(CloudReleaseRecord{scope_, item.id, item.revision, item.size, Hex::encode(item.digest),
                                             Hex::encode(CloudCrypto::sha256(local.bytes)), at});
        disk_->createFolder(directory_);
        disk_->writeAtomically(directory_ / releasedName, bytesOf(CloudReleaseRecord::encodeList(records)));
        co_return;
    };
    auto hop = onStrand(*strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<std::vector<CloudReleaseRecord>> CloudR1Library::releases() {
    auto body = [this]() -> asio::awaitable<std::vector<CloudReleaseRecord>> { co_return releasesNow(); };
    auto hop = onStrand(*strand_, std::move(body));
    co_return co_await std::move(hop);
}

}  // namespace qel
