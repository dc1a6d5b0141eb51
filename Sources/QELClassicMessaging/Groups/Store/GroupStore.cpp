/*
 * Keeps one account's group files sealed on disk and hands them out decoded. A public read checks
 * the name where it has one, takes `lock_`, loads and unseals the file and decodes the text; a
 * change does the same, edits a copy, and seals and writes it only if it differs from what was
 * loaded. The key comes from the keychain, or is made there, the first time a file has to be
 * opened or written, and then stays in memory. The private helpers rely on the caller holding the
 * lock, which is not recursive, so they must not take it again.
 */
#include "QELClassicMessaging/Groups/Store/GroupStore.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Layout/ClassicLocal.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "QELWire/PrivateFolders.h"

#include <algorithm>
#include <memory>

namespace qel {
namespace {

using Code = GroupStoreError::Code;

[[noreturn]] void storage() { throw GroupStoreError(Code::storage); }

constexpr std::size_t keyLength = 32;
constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;
constexpr std::string_view chatPrefix = "group-";
constexpr std::string_view chatSuffix = ".bin";

struct ContextRelease {
    void operator()(qel_crypto_ctx* ctx) const noexcept { qel_crypto_destroy(ctx); }
};
using Context = std::unique_ptr<qel_crypto_ctx, ContextRelease>;

// Each sealing, unsealing or key creation gets a context of its own, released when the holder
// leaves scope.
Context context() {
    Context ctx(qel_crypto_create());
    if (!ctx) storage();
    return ctx;
}

// Fills nonces and new keys, so a failed generator must end in an error and never in a buffer of
// zeros.
Bytes random(qel_crypto_ctx* ctx, std::size_t count) {
    Bytes out(count);
    if (qel_crypto_random(ctx, out.data(), out.size()) != 1) {
        Secret::wipe(out);
        storage();
    }
    return out;
}

// Cleanses a plaintext copy when the scope ends.
struct Scrub {
    // A reference, so the buffer must be declared before its Scrub: locals are destroyed in
    // reverse order, and the wipe then runs while the buffer still exists.
    Bytes& bytes;
    ~Scrub() { Secret::wipe(bytes); }
};

// Returns nonce, ciphertext and tag in one buffer: 12 + n + 16 bytes, so 100 bytes of text become
// 128. The nonce is drawn afresh on each call, because AES-GCM loses its protection when a nonce
// repeats under the same key.
Bytes seal(const Secret& key, ByteView aad, std::string_view plain) {
    const Context ctx = context();
    Bytes out = random(ctx.get(), nonceLength);
    // Growing keeps the nonce already in the first 12 bytes; ciphertext and tag go behind it.
    out.resize(nonceLength + plain.size() + tagLength);
    // An empty view may have a null data pointer; this gives the call a real address.
    static const std::uint8_t none = 0;
    const auto* text = reinterpret_cast<const std::uint8_t*>(plain.data());
    if (qel_crypto_aes256gcm_seal(ctx.get(), key.data(), out.data(), aad.data(), aad.size(),
                                  plain.empty() ? &none : text, plain.size(), out.data() + nonceLength) != 1) {
        storage();
    }
    return out;
}

// Reverses `seal`. A wrong key, an altered byte or a different `aad` fails the tag check and ends
// as `storage`. The returned string is another plaintext copy, which the caller has to wipe.
std::string open(const Secret& key, ByteView aad, ByteView box) {
    // Without this test the subtraction below would wrap for a box shorter than 28 bytes. Exactly
    // 28 is valid and holds an empty text.
    if (box.size() < nonceLength + tagLength) storage();
    const Context ctx = context();
    Bytes plain(box.size() - nonceLength - tagLength);
    Scrub scrub{plain};
    std::uint8_t spare = 0;
    if (qel_crypto_aes256gcm_open(ctx.get(), key.data(), box.data(), aad.data(), aad.size(), box.data() + nonceLength,
                                  box.size() - nonceLength, plain.empty() ? &spare : plain.data()) != 1) {
        storage();
    }
    return std::string(plain.begin(), plain.end());
}

}  // namespace

const std::string& GroupStore::service() {
    static const std::string value = ClassicKeychain::prefix() + std::string(serviceSuffix);
    return value;
}

std::shared_ptr<GroupStore> GroupStore::standard(const std::string& login) {
    const std::filesystem::path support = ClassicAccount::applicationSupport();
    createPrivateDirectories(support);
    // Hashing keeps the login's own characters out of the path and gives the folder name a fixed
    // length.
    const std::string digest = Hex::encode(WireHash::sha256(bytesOf(login)));
    return std::make_shared<GroupStore>(support / rootName / digest.substr(0, 32), login);
}

// A null `items` or `files` selects the system keychain or the real disk.
GroupStore::GroupStore(std::filesystem::path root, std::string login, std::shared_ptr<KeychainItems> items,
                       std::shared_ptr<GroupFiles> files)
    : items_(items ? std::move(items) : std::make_shared<SystemKeychain>()),
      root_(std::move(root)),
      login_(std::move(login)),
      files_(files ? std::move(files) : std::make_shared<DiskGroupFiles>()) {}

// Upper case is refused, so an identifier has a single spelling and a single file name.
bool GroupStore::isGroupID(std::string_view group) noexcept {
    return group.size() == 32 &&
           std::all_of(group.begin(), group.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string GroupStore::chatName(std::string_view group) {
    // The name becomes a path: nothing but an identifier may reach it.
    if (!isGroupID(group)) storage();
    return std::string(chatPrefix) + std::string(group) + std::string(chatSuffix);
}

// For login "a" and the parked file this gives "qel-groups-v1/a/parked.bin". A file copied to
// another name or another account's folder therefore does not open, and a change to this format
// would make the existing files unreadable.
Bytes GroupStore::associatedData(std::string_view login, std::string_view name) {
    Bytes out;
    out.reserve(associatedPrefix.size() + login.size() + 1 + name.size());
    for (const std::string_view part : {associatedPrefix, login, std::string_view("/"), name}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Shared by the lookup and the creation in `key`, so that an item added once is found again by the
// same attributes.
KeychainQuery GroupStore::query() const {
    return KeychainQuery{
        {std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
        {std::string(Keychain::attrService), service()},
        {std::string(Keychain::attrAccount), login_},
        {std::string(Keychain::attrSynchronizable), false},
        {std::string(Keychain::useDataProtectionKeychain), true},
    };
}

// Returns the cached key, else the stored one, else a new one. Only `itemNotFound` may lead to a
// new key: making one after another failure could leave existing files sealed under a key the
// store no longer uses. The reference stays valid for the store's life because the cache is never
// reset.
const Secret& GroupStore::key() {
    if (cachedKey_) return *cachedKey_;
    KeychainQuery lookup = query();
    lookup.emplace(std::string(Keychain::returnData), true);
    lookup.emplace(std::string(Keychain::matchLimit), std::string(Keychain::matchLimitOne));
    auto [status, data] = items_->copyData(lookup);
    if (status == Keychain::success) {
        if (!data || data->size() != keyLength) {
            if (data) Secret::wipe(*data);
            storage();
        }
        cachedKey_.emplace(Secret::consume(*data));
        return *cachedKey_;
    }
    if (data) Secret::wipe(*data);
    if (status == Keychain::itemNotFound) {
        const Context ctx = context();
        Bytes fresh = random(ctx.get(), keyLength);
        Secret made = Secret::consume(fresh);
        KeychainQuery item = query();
        item.emplace(std::string(Keychain::attrAccessible),
                     std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly));
        item.emplace(std::string(Keychain::valueData), Bytes(made.view().begin(), made.view().end()));
        const std::int32_t added = items_->add(item);
        // The query holds its own copy of the key bytes; it is wiped whether or not the add
        // succeeded.
        Secret::wipe(std::get<Bytes>(item[std::string(Keychain::valueData)]));
        // The key is cached only once the keychain has it. Otherwise files could be sealed under a
        // key that disappears with the process.
        if (added != Keychain::success) storage();
        cachedKey_.emplace(std::move(made));
        return *cachedKey_;
    }
    if (status == Keychain::interactionNotAllowed) throw GroupStoreError(Code::locked);
    storage();
}

// Only a missing file gives nullopt. One that cannot be read or unsealed throws, so a change never
// takes it for an empty start and writes over it.
std::optional<std::string> GroupStore::load(std::string_view name) {
    const std::filesystem::path file = root_ / name;
    try {
        if (!files_->exists(file)) return std::nullopt;
        const Bytes box = files_->read(file);
        const Secret& k = key();
        return open(k, associatedData(login_, name), box);
    } catch (const GroupStoreError&) {
        throw;
    } catch (...) {
        storage();
    }
}

// The folder is created, protected and kept out of backups before any file lands in it. Encoding,
// key and sealing all come before the write, so a failure in them leaves the existing file
// untouched.
void GroupStore::save(std::string_view name, const std::function<PlainString()>& encode) {
    try {
        files_->createDirectories(root_);
        files_->protect(root_, ChatFileProtectionClass::device);
        files_->excludeFromBackup(root_);
        const PlainString text = encode();
        const Secret& k = key();
        const Bytes box = seal(k, associatedData(login_, name), text);
        files_->write(root_ / name, box);
    } catch (const GroupStoreError&) {
        throw;
    } catch (...) {
        storage();
    }
}

std::optional<GroupChatFile> GroupStore::chat(std::string_view group) {
    const std::string name = chatName(group);
    const std::lock_guard guard(lock_);
    std::optional<std::string> text = load(name);
    if (!text) return std::nullopt;
    const WipeTextOnExit wipeText{*text};  // also when decoding fails
    return GroupChatFile::decode(*text);
}

std::vector<std::string> GroupStore::groups() {
    const std::lock_guard guard(lock_);
    std::vector<std::string> out;
    try {
        if (!files_->exists(root_)) return out;
        for (const std::string& name : files_->list(root_)) {
            // Prefix and suffix take 10 characters, so a chat file name has 42 and leaves 32 for
            // the identifier. Shorter names go first, which keeps the subtraction below from
            // wrapping.
            if (name.size() <= chatPrefix.size() + chatSuffix.size()) continue;
            if (!name.starts_with(chatPrefix) || !name.ends_with(chatSuffix)) continue;
            std::string id = name.substr(chatPrefix.size(), name.size() - chatPrefix.size() - chatSuffix.size());
            // Names alone decide: no file is opened here, so a listed group can still fail in
            // `chat`.
            if (isGroupID(id)) out.push_back(std::move(id));
        }
    } catch (...) {
        storage();
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<GroupParkedLetter> GroupStore::parked() {
    const std::lock_guard guard(lock_);
    std::optional<std::string> text = load(parkedName);
    if (!text) return {};
    const WipeTextOnExit wipeText{*text};  // also when decoding fails
    return GroupParking::decode(*text);
}

// The lock is held from load to save, so no other operation of this store can slip in between and
// have its write lost.
void GroupStore::changeChat(std::string_view group, const std::string& title,
                            const std::function<void(GroupChatFile&)>& change) {
    const std::string name = chatName(group);
    const std::lock_guard guard(lock_);
    std::optional<std::string> text = load(name);
    // Stands in for the text when there is no file, so that the guard below has a string to refer
    // to.
    std::string none;
    const WipeTextOnExit wipeText{text ? *text : none};  // also when decoding fails
    const GroupChatFile start = text ? GroupChatFile::decode(*text) : GroupChatFile(title, std::nullopt, {});
    GroupChatFile file = start;
    // An error thrown here leaves before `save`, so the file stays as it was.
    change(file);
    file.trim();
    // For a group without a file, a change that alters nothing creates none, and the title is not
    // stored either.
    if (file == start) return;
    save(name, [&file] { return file.encode(); });
}

void GroupStore::changeParked(const std::function<void(std::vector<GroupParkedLetter>&)>& change) {
    const std::lock_guard guard(lock_);
    std::optional<std::string> text = load(parkedName);
    std::string none;
    const WipeTextOnExit wipeText{text ? *text : none};  // also when decoding fails
    const std::vector<GroupParkedLetter> start = text ? GroupParking::decode(*text) : std::vector<GroupParkedLetter>{};
    std::vector<GroupParkedLetter> list = start;
    change(list);
    // The comparison covers each field and the order of the letters.
    if (list == start) return;
    // Parked letters are sealed: their text holds no secret in the clear.
    save(parkedName, [&list] { return PlainString(GroupParking::encode(list)); });
}

}  // namespace qel
