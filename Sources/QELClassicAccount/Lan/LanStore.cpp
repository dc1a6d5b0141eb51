/*
 * Keeps the pinned peers and the message histories as sealed files in one folder, under a 32-byte
 * key held in the Keychain. Public methods take lock_ and then use loadPins, loadRecords, load,
 * save and fileKey, which do not lock themselves. Reading goes from file to AES-256-GCM to JSON to
 * structs, and writing goes back the same way, replacing the whole file. An absent file reads as
 * an empty list, whereas damaged content is an error, so a later save cannot quietly replace what
 * could not be read.
 */
#include "QELClassicAccount/Lan/LanStore.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Lan/LanLinkError.h"
#include "QELWire/PrivateFolders.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

using Json = nlohmann::json;

// Being noreturn, it can stand as the last statement of a function that returns a value.
[[noreturn]] void storageFails() { throw LanStoreError(LanStoreError::Code::storage); }

// The label is part of the authenticated data, so changing it makes existing files impossible to
// open.
constexpr std::string_view sealLabel = "qel-lan-v1/";
constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;

struct Context {
    // Creation may give null; the users of this type test ctx before working with it.
    Context() : ctx(qel_crypto_create()) {}
    ~Context() { qel_crypto_destroy(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    qel_crypto_ctx* ctx;
};

// Binds a sealed box to its file name: a history copied over another peer's file fails to open
// there, even though the key is the same.
Bytes associated(std::string_view name) {
    const std::string text = std::string(sealLabel) + std::string(name);
    return Bytes(text.begin(), text.end());
}

bool sealedName(const std::string& name) {
    if (name == LanStore::peersName) return true;
    // "chat-" and ".bin" take 9 characters, so at least one must stand between them. Files already
    // set aside end in a number and do not match, which keeps them from being moved again.
    return name.size() > 9 && name.starts_with("chat-") && name.ends_with(".bin");
}

// Writes `bytes` to `target` through a fresh temporary file in the same
// folder that then replaces it; the folder is synced after.
void writeAtomically(const std::filesystem::path& target, ByteView bytes) {
    const std::filesystem::path temporary =
        target.parent_path() / (".tmp-" + LanText::freshID());
    // O_EXCL refuses a name that already exists, and mode 0600 limits the file to its owner from
    // the moment it is created.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) storageFails();
    bool written = true;
    std::size_t done = 0;
    // write may take only part of the bytes, so the loop continues from done. An interrupted call
    // is repeated; a result of zero counts as failure, which also prevents an endless loop.
    while (written && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename; otherwise a crash could leave the final
    // name pointing at incomplete data.
    if (written && ::fsync(fd) != 0) written = false;
    // Runs after a failed write too, so the descriptor is released on both paths.
    if (::close(fd) != 0) written = false;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        storageFails();
    }
    // By now the target already has its new contents, so a folder that cannot be opened or synced
    // does not turn the save into an error.
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// A key holding null is found and returned; the callers' type checks then refuse it.
const Json& member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) storageFails();
    return *found;
}

std::string text(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string()) storageFails();
    return value.get<std::string>();
}

std::int64_t integer(const Json& object, const char* key) {
    const Json& value = member(object, key);
    // The parser stores non-negative integers as unsigned, so 5 takes this branch and -5 the one
    // below. Anything above 9223372036854775807 is refused instead of wrapping to a negative
    // number, and 5.0 fails as a float.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) storageFails();
        return static_cast<std::int64_t>(v);
    }
    if (!value.is_number_integer()) storageFails();
    return value.get<std::int64_t>();
}

// Parser exceptions become LanStoreError here, so callers of the readers see one error type for
// malformed JSON.
Json parsed(ByteView json) {
    try {
        return Json::parse(json.begin(), json.end());
    } catch (const Json::exception&) {
        storageFails();
    }
}

}  // namespace

// These words are written into the history files. Renaming one makes readRecords refuse every
// history that contains the old word.
std::string_view LanRecord::rawValue(Status status) noexcept {
    switch (status) {
    case Status::received: return "received";
    case Status::pending: return "pending";
    case Status::delivered: return "delivered";
    case Status::unconfirmed: return "unconfirmed";
    case Status::offered: return "offered";
    case Status::rejected: return "rejected";
    case Status::busy: return "busy";
    case Status::cancelled: return "cancelled";
    case Status::failed: return "failed";
    }
    return "";
}

std::optional<LanRecord::Status> LanRecord::statusNamed(std::string_view rawValue) noexcept {
    // A new status has to be added to this list as well as to rawValue, or a record could be saved
    // with it and then not read back.
    for (const Status s : {Status::received, Status::pending, Status::delivered, Status::unconfirmed, Status::offered,
                           Status::rejected, Status::busy, Status::cancelled, Status::failed}) {
        if (LanRecord::rawValue(s) == rawValue) return s;
    }
    return std::nullopt;
}

const char* LanStoreError::what() const noexcept {
    switch (code_) {
    case Code::storage: return "storage";
    case Code::locked: return "locked";
    case Code::conflict: return "conflict";
    }
    return "unknown";
}

namespace LanStoreJSON {

Bytes pins(const std::vector<LanPeerPin>& pins) {
    Json array = Json::array();
    for (const auto& pin : pins) {
        array.push_back({{"legacyID", pin.legacyID}, {"fingerprint", pin.fingerprint}, {"host", pin.host},
                         {"port", pin.port}});
    }
    const std::string text = array.dump();
    return Bytes(text.begin(), text.end());
}

Bytes records(const std::vector<LanRecord>& records) {
    Json array = Json::array();
    for (const auto& record : records) {
        Json one = {{"id", record.id},
                    {"outgoing", record.outgoing},
                    {"text", record.text},
                    {"at", record.at},
                    {"status", std::string(LanRecord::rawValue(record.status))}};
        // Absent values are left out instead of written as null; readRecords accepts both forms.
        if (record.file) {
            Json file = {{"name", record.file->name}, {"size", record.file->size}};
            if (record.file->stored) file["stored"] = *record.file->stored;
            one["file"] = std::move(file);
        }
        array.push_back(std::move(one));
    }
    const std::string text = array.dump();
    return Bytes(text.begin(), text.end());
}

std::vector<LanPeerPin> readPins(ByteView json) {
    const Json array = parsed(json);
    if (!array.is_array()) storageFails();
    std::vector<LanPeerPin> out;
    for (const Json& one : array) {
        if (!one.is_object()) storageFails();
        LanPeerPin pin;
        pin.legacyID = text(one, "legacyID");
        pin.fingerprint = text(one, "fingerprint");
        pin.host = text(one, "host");
        const std::int64_t port = integer(one, "port");
        // Checked before narrowing, since 65536 would otherwise become port 0.
        if (port < 0 || port > 65535) storageFails();
        pin.port = static_cast<std::uint16_t>(port);
        out.push_back(std::move(pin));
    }
    return out;
}

// One unacceptable record fails the whole read, so changeHistory cannot save a history with that
// record silently dropped. Unknown keys are ignored.
std::vector<LanRecord> readRecords(ByteView json) {
    const Json array = parsed(json);
    if (!array.is_array()) storageFails();
    std::vector<LanRecord> out;
    for (const Json& one : array) {
        if (!one.is_object()) storageFails();
        LanRecord record;
        record.id = text(one, "id");
        const Json& outgoing = member(one, "outgoing");
        if (!outgoing.is_boolean()) storageFails();
        record.outgoing = outgoing.get<bool>();
        record.text = text(one, "text");
        record.at = integer(one, "at");
        const auto status = LanRecord::statusNamed(text(one, "status"));
        if (!status) storageFails();
        record.status = *status;
        if (const auto file = one.find("file"); file != one.end() && !file->is_null()) {
            if (!file->is_object()) storageFails();
            LanFileInfo info;
            info.name = text(*file, "name");
            info.size = integer(*file, "size");
            if (const auto stored = file->find("stored"); stored != file->end() && !stored->is_null()) {
                if (!stored->is_string()) storageFails();
                info.stored = stored->get<std::string>();
            }
            record.file = std::move(info);
        }
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace LanStoreJSON

LanStore::LanStore(std::filesystem::path root, std::shared_ptr<KeychainItems> items, std::string service,
                   std::shared_ptr<ChatFileAttributes> attributes)
    : root_(std::move(root)),
      items_(std::move(items)),
      service_(std::move(service)),
      attributes_(std::move(attributes)) {}

std::string LanStore::historyName(std::string_view legacyID) { return "chat-" + std::string(legacyID) + ".bin"; }

[[noreturn]] void LanStore::storageFailure() { storageFails(); }

// Gives none only when the Keychain reports that the item does not exist. That distinction matters
// to fileKey, which answers none by making a new key: a locked Keychain or another failure must
// throw instead, or the files under the existing key would be set aside.
std::optional<Bytes> LanStore::readItem(std::string_view account) {
    KeychainQuery query{{std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
                        {std::string(Keychain::attrService), service_},
                        {std::string(Keychain::attrAccount), std::string(account)},
                        {std::string(Keychain::attrSynchronizable), false},
                        {std::string(Keychain::useDataProtectionKeychain), true},
                        {std::string(Keychain::returnData), true},
                        {std::string(Keychain::matchLimit), std::string(Keychain::matchLimitOne)}};
    auto [status, data] = items_->copyData(query);
    if (status == Keychain::success && data) return std::move(data);
    // Bytes that came along with a failing status are wiped before the status is examined.
    if (data) Secret::wipe(*data);
    if (status == Keychain::itemNotFound) return std::nullopt;
    if (status == Keychain::interactionNotAllowed) throw LanStoreError(LanStoreError::Code::locked);
    storageFails();
}

// Only adds, with no update of an existing item; any status other than success is reported as an
// error.
void LanStore::writeItem(std::string_view account, ByteView data) {
    KeychainQuery query{{std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
                        {std::string(Keychain::attrService), service_},
                        {std::string(Keychain::attrAccount), std::string(account)},
                        {std::string(Keychain::attrSynchronizable), false},
                        {std::string(Keychain::useDataProtectionKeychain), true},
                        {std::string(Keychain::attrAccessible),
                         std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly)},
                        {std::string(Keychain::valueData), Bytes(data.begin(), data.end())}};
    const std::int32_t status = items_->add(query);
    // The query holds its own copy of the key, wiped before the status checks so that the throwing
    // paths are covered too.
    Secret::wipe(std::get<Bytes>(query[std::string(Keychain::valueData)]));
    if (status == Keychain::interactionNotAllowed) throw LanStoreError(LanStoreError::Code::locked);
    if (status != Keychain::success) storageFails();
}

void LanStore::moveSealedAside() {
    std::error_code error;
    if (!std::filesystem::is_directory(root_, error)) return;
    // Names are collected first and renamed afterwards, so the folder does not change while it is
    // being iterated.
    std::vector<std::string> sealed;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        const std::string name = entry.path().filename().string();
        if (sealedName(name) && entry.is_regular_file(error)) sealed.push_back(name);
    }
    if (error) storageFails();
    for (const auto& name : sealed) {
        const std::filesystem::path from = root_ / name;
        bool moved = false;
        // RENAME_NOREPLACE makes the kernel answer EEXIST when the target exists, so files set
        // aside earlier are not overwritten: if number 1 is taken, the file gets number 2. Any
        // other error, or 9999 taken numbers, stops the whole operation.
        for (int number = 1; number <= 9999 && !moved; ++number) {
            const std::filesystem::path to = root_ / (name + std::string(asideMark) + std::to_string(number));
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) moved = true;
            else if (errno != EEXIST) storageFails();
        }
        if (!moved) storageFails();
    }
}

// Returns the cached key, else the stored one, else a new one. The order for a new key matters.
// Old files are moved first, so if that fails no key is stored and the next call tries again. The
// key is cached only after the Keychain has accepted it, so no file is sealed under a key that
// would be lost when the process ends.
const Secret& LanStore::fileKey() {
    if (cachedKey_) return *cachedKey_;
    if (auto stored = readItem(keyItem)) {
        // An item of the wrong length is an error, not a reason to make a new key, so the sealed
        // files stay where they are.
        if (stored->size() != 32) {
            Secret::wipe(*stored);
            storageFails();
        }
        cachedKey_.emplace(Secret::consume(*stored));
        return *cachedKey_;
    }
    // A new key cannot open what the lost one sealed: keep those files
    // aside, then start empty.
    moveSealedAside();
    Context context;
    Bytes key(32, 0);
    if (!context.ctx || qel_crypto_random(context.ctx, key.data(), key.size()) != 1) {
        Secret::wipe(key);
        storageFails();
    }
    try {
        writeItem(keyItem, key);
    } catch (...) {
        Secret::wipe(key);
        throw;
    }
    cachedKey_.emplace(Secret::consume(key));
    return *cachedKey_;
}

// Runs on each save as well as for the received folder, so a folder deleted in the meantime is
// created again with its protection and backup exclusion.
void LanStore::prepareRoot() {
    try {
        createPrivateDirectories(root_);
        attributes_->apply(ChatFileProtection::completeUntilFirstUserAuthentication, root_);
        attributes_->excludeFromBackup(root_);
    } catch (const LanStoreError&) {
        throw;
    } catch (const std::exception&) {
        storageFails();
    }
}

std::optional<Bytes> LanStore::load(std::string_view name) {
    const std::filesystem::path path = root_ / std::string(name);
    std::error_code error;
    // Tested before the key is touched, so reading from an empty store does not create a key.
    // symlink_status looks at the entry itself, so a dangling link counts as present and fails
    // later at opening.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        if (error && error != std::errc::no_such_file_or_directory) storageFails();
        return std::nullopt;
    }
    // Taken first: a key made anew moves the old files aside, and then
    // there is nothing to read.
    const Secret& key = fileKey();
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) storageFails();
    const Bytes box((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) storageFails();
    if (box.size() < minSealed) storageFails();
    Context context;
    if (!context.ctx) storageFails();
    const Bytes aad = associated(name);
    // A box is the 12-byte nonce, the ciphertext and the 16-byte tag: 128 bytes on disk give 100
    // bytes of plain text.
    Bytes plain(box.size() - nonceLength - tagLength, 0);
    // Fails when the key, the name or any byte of the box differs from what was sealed; the partly
    // filled buffer is then not returned.
    if (qel_crypto_aes256gcm_open(context.ctx, key.data(), box.data(), aad.data(), aad.size(),
                                  box.data() + nonceLength, box.size() - nonceLength,
                                  plain.empty() ? nullptr : plain.data()) != 1) {
        storageFails();
    }
    return plain;
}

// Replaces the whole file. The folder is prepared first because both the temporary file and its
// target live in it.
void LanStore::save(std::string_view name, ByteView plain) {
    prepareRoot();
    const Secret& key = fileKey();
    Context context;
    if (!context.ctx) storageFails();
    Bytes box(nonceLength + plain.size() + tagLength, 0);
    // Each save draws a new nonce, since AES-GCM loses its protection when a nonce repeats under
    // the same key.
    if (qel_crypto_random(context.ctx, box.data(), nonceLength) != 1) storageFails();
    const Bytes aad = associated(name);
    if (qel_crypto_aes256gcm_seal(context.ctx, key.data(), box.data(), aad.data(), aad.size(), plain.data(),
                                  plain.size(), box.data() + nonceLength) != 1) {
        storageFails();
    }
    writeAtomically(root_ / std::string(name), box);
}

std::vector<LanPeerPin> LanStore::loadPins() {
    const auto plain = load(peersName);
    return plain ? LanStoreJSON::readPins(*plain) : std::vector<LanPeerPin>{};
}

std::vector<LanRecord> LanStore::loadRecords(std::string_view legacyID) {
    const auto plain = load(historyName(legacyID));
    return plain ? LanStoreJSON::readRecords(*plain) : std::vector<LanRecord>{};
}

std::vector<LanPeerPin> LanStore::pins() {
    std::lock_guard guard(lock_);
    return loadPins();
}

std::optional<LanPeerPin> LanStore::pin(std::string_view legacyID) {
    std::vector<LanPeerPin> all;
    {
        // The lock covers only the read; the search works on a local copy.
        std::lock_guard guard(lock_);
        all = loadPins();
    }
    for (auto& pin : all) {
        if (pin.legacyID == legacyID) return std::move(pin);
    }
    return std::nullopt;
}

// Adds a pin, or updates the address of a known one. A known legacyID with another fingerprint
// throws conflict before anything is saved, so a changed key cannot replace the pinned one through
// this method.
void LanStore::trust(const LanPeerPin& pin) {
    std::lock_guard guard(lock_);
    std::vector<LanPeerPin> all = loadPins();
    bool found = false;
    for (auto& existing : all) {
        if (existing.legacyID != pin.legacyID) continue;
        if (existing.fingerprint != pin.fingerprint) throw LanStoreError(LanStoreError::Code::conflict);
        existing.host = pin.host;
        existing.port = pin.port;
        found = true;
        break;
    }
    if (!found) all.push_back(pin);
    save(peersName, LanStoreJSON::pins(all));
}

std::vector<LanRecord> LanStore::records(std::string_view legacyID) {
    std::lock_guard guard(lock_);
    return loadRecords(legacyID);
}

// Load, change and save happen under one lock, so two concurrent changes do not overwrite each
// other. The callback runs with lock_ held and must not call methods of this store that take it.
// If it throws, nothing is saved and the previous file remains.
void LanStore::changeHistory(std::string_view legacyID, const std::function<void(std::vector<LanRecord>&)>& change) {
    std::lock_guard guard(lock_);
    std::vector<LanRecord> history = loadRecords(legacyID);
    change(history);
    // Trimming takes records from the front: with two more than maxRecords, the first two go and
    // the newly appended ones stay.
    if (history.size() > maxRecords) {
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - maxRecords));
    }
    save(historyName(legacyID), LanStoreJSON::records(history));
}

std::filesystem::path LanStore::receivedFolder() {
    std::lock_guard guard(lock_);
    prepareRoot();
    const std::filesystem::path folder = root_ / std::string(filesName);
    try {
        createPrivateDirectories(folder);
    } catch (const std::filesystem::filesystem_error&) {
        storageFails();
    }
    return folder;
}

// Gives a path only for an incoming record with status received whose file is still on disk. It
// uses no shared mutable state and therefore takes no lock.
std::optional<std::filesystem::path> LanStore::receivedFile(const LanRecord& record) const {
    if (record.outgoing || record.status != LanRecord::Status::received || !record.file) return std::nullopt;
    const auto& stored = record.file->stored;
    // The stored name must be a single path component. A slash, "." or ".." would make the joined
    // path point somewhere other than an entry directly in the received folder.
    if (!stored || stored->empty() || stored->find('/') != std::string::npos || *stored == "." || *stored == "..") {
        return std::nullopt;
    }
    const std::filesystem::path path = root_ / std::string(filesName) / *stored;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

}  // namespace qel
