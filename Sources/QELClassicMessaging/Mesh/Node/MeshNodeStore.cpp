/*
 * Keeps a MeshNodeState in one encrypted file per account, with the file's key in the keychain.
 * The constructor finds or creates the key, load opens the file or makes a first identity, and
 * save seals the state under a new nonce and swaps the file in. The keychain item's generic mark
 * ties the steps together: it stays pending until a sealed file is known to exist, so an
 * interrupted first start can be resumed, while a file missing later counts as a loss.
 */
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"

#include "QELWire/PrivateFolders.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace qel {

namespace {

[[noreturn]] void fail(MeshNodeError::Code code = MeshNodeError::Code::storage) { throw MeshNodeError(code); }

std::string key(std::string_view k) { return std::string(k); }

// Writes beside the target, syncs, and renames over it (mode 0600).
void writeAtomically(const std::filesystem::path& file, ByteView bytes) {
    // The temporary file sits in the target's folder because rename cannot cross file systems. One
    // left by an interrupted run is truncated and used again.
    const std::filesystem::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "mesh store: open");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from done; a call
        // interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close and unlink may overwrite errno.
            const int e = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(e, std::generic_category(), "mesh store: write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(e, std::generic_category(), "mesh store: sync");
    }
    // Replaces the target in one step, after the contents were synced: whoever opens the file
    // finds the old bytes or the new ones, not a mixture.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(e, std::generic_category(), "mesh store: rename");
    }
}

// The size is checked against limit before the buffer is allocated. A file that shrinks in between
// gives a short read and fails as well.
Bytes readAll(const std::filesystem::path& file, std::size_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > limit) fail();
    std::ifstream in(file, std::ios::binary);
    if (!in) fail();
    Bytes out(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (static_cast<std::size_t>(in.gcount()) != out.size()) fail();
    return out;
}

}  // namespace

MeshNodeStoreSetting MeshNodeStore::system(std::string servicePrefix) {
    std::filesystem::path root;
    // A relative or empty XDG_DATA_HOME is ignored. With HOME=/home/user the folder becomes
    // /home/user/.local/share/qel/QELMesh.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        root = std::filesystem::path(data) / "qel";
    } else {
        const char* home = std::getenv("HOME");
        root = std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share" / "qel";
    }
    return {root / "QELMesh", std::make_shared<SystemKeychain>(), std::move(servicePrefix)};
}

// Hashing gives the account a file name of fixed length in which characters such as a slash cannot
// occur. The folder is created if needed, also when called from erase, and an existing one is set
// back to owner-only access.
std::pair<std::filesystem::path, std::string> MeshNodeStore::location(const std::string& account,
                                                                      const MeshNodeStoreSetting& setting) {
    if (account.empty() || !setting.keychain) fail();
    const std::string accountID = MeshBytes::hex(MeshBytes::sha256(bytesOf(account)));
    createPrivateDirectories(setting.folder);
    std::filesystem::permissions(setting.folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return {setting.folder / (accountID + ".bin"), accountID};
}

// Lookup, update and deletion share these five attributes, and the constructor adds the new item
// under them. Changing one would leave existing keys unfound.
KeychainQuery MeshNodeStore::query(const std::string& accountID, const MeshNodeStoreSetting& setting) {
    return {{key(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
            {key(Keychain::attrService), setting.servicePrefix + ".mesh"},
            {key(Keychain::attrAccount), accountID},
            {key(Keychain::attrSynchronizable), false},
            {key(Keychain::useDataProtectionKeychain), true}};
}

MeshNodeStore::MeshNodeStore(const std::string& account, MeshNodeStoreSetting setting) : setting_(std::move(setting)) {
    auto [file, accountID] = location(account, setting_);
    file_ = std::move(file);
    accountID_ = std::move(accountID);
    // Goes into both encrypt and decrypt. Files sealed with one value do not open with another, so
    // the text has to stay as it is.
    scope_ = bytesOf("QEL-mesh-store-v1/" + accountID_);
    const KeychainQuery q = query(accountID_, setting_);
    auto [status, data] = setting_.keychain->copyData(q);
    if (status == Keychain::itemNotFound) {
        // The file can be opened only with the key that is gone. Creating a new key here would let
        // a later save overwrite it.
        if (std::filesystem::exists(file_)) fail();
        Bytes fresh = MeshBytes::random(32);
        KeychainQuery item = q;
        item[key(Keychain::attrAccessible)] = std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly);
        item[key(Keychain::attrGeneric)] = Bytes{0x00};
        item[key(Keychain::valueData)] = fresh;
        const std::int32_t added = setting_.keychain->add(item);
        // The item holds a second copy of the key, cleared before the status is looked at so that
        // both outcomes are covered.
        Secret::wipe(std::get<Bytes>(item[key(Keychain::valueData)]));
        if (added != Keychain::success) {
            Secret::wipe(fresh);
            fail();
        }
        key_ = Secret::consume(fresh);
        initializing_ = true;
        return;
    }
    if (status != Keychain::success || !data || data->size() != 32) {
        if (data) Secret::wipe(*data);
        fail();
    }
    key_ = Secret::consume(*data);
    const auto [attributesStatus, attributes] = setting_.keychain->copyAttributes(q);
    if (attributesStatus != Keychain::success || !attributes) fail();
    const auto generic = attributes->find(Keychain::attrGeneric);
    // Only a mark of exactly one zero byte counts as pending. An absent mark or one of another
    // value reads as finished, and load then refuses to create an identity.
    initializing_ = generic != attributes->end() && std::holds_alternative<Bytes>(generic->second) &&
                    std::get<Bytes>(generic->second) == Bytes{0x00};
}

MeshNodeState MeshNodeStore::load() {
    if (std::filesystem::exists(file_)) {
        Bytes sealed = readAll(file_, maxFile);
        // The file is a 12-byte nonce, the ciphertext and a 16-byte GCM tag, so 28 bytes is the
        // least it can have. maxJSON is maxFile less these 28: 33554432 - 28 = 33554404.
        if (sealed.size() < 28) fail();
        Bytes plain;
        // Wiped however reading it ends: it holds every key of the node.
        const WipeOnExit wipePlain{plain};
        try {
            plain = MeshBytes::decrypt(ByteView(sealed).subspan(12), key_.view(), ByteView(sealed).subspan(0, 12), scope_);
        } catch (const MeshPairError&) {
            fail();
        }
        MeshNodeState state = MeshNodeState::decodeJSON(plain);
        Secret::wipe(plain);
        // Completes a first start that was cut off after the file was written but before the mark
        // was changed.
        finishInitialization();
        return state;
    }
    if (!initializing_) fail();
    MeshNodeState state;
    state.identity = MeshDeviceIdentity::generate();
    // Saved before the mark changes. In the other order, a stop between the two steps would leave
    // a finished mark with no file, which load refuses from then on.
    save(state);
    finishInitialization();
    return state;
}

void MeshNodeStore::save(const MeshNodeState& state) {
    // Wiping storage, however sealing it ends.
    PlainBytes json = state.encodeJSON();
    // Checked before anything is written, so the previous file stays in place when the state has
    // grown too large.
    if (json.size() > maxJSON) fail(MeshNodeError::Code::full);
    // A fresh nonce for each save, since GCM must not use one twice under the same key. The buffer
    // then grows into the file's contents, nonce first.
    Bytes out = MeshBytes::random(12);
    const Bytes sealed = MeshBytes::encrypt(json, key_.view(), out, scope_);
    // Releases the plaintext before the slower disk work starts.
    json = PlainBytes();
    out.insert(out.end(), sealed.begin(), sealed.end());
    writeAtomically(file_, out);
}

void MeshNodeStore::finishInitialization() {
    if (!initializing_) return;
    const KeychainQuery changes{{key(Keychain::attrGeneric), Bytes{0x01}}};
    // The flag is cleared only once the keychain has taken the mark, so after a failure the next
    // load tries again.
    if (setting_.keychain->update(query(accountID_, setting_), changes) != Keychain::success) fail();
    initializing_ = false;
}

void MeshNodeStore::erase(const std::string& account, const MeshNodeStoreSetting& setting) {
    const auto [file, accountID] = location(account, setting);
    // The key goes first: if removing the file then fails, what remains cannot be decrypted. An
    // item already gone is accepted, so erase can be repeated.
    const std::int32_t status = setting.keychain->deleteMatching(query(accountID, setting));
    if (status != Keychain::success && status != Keychain::itemNotFound) fail();
    std::error_code error;
    if (std::filesystem::exists(file, error)) std::filesystem::remove(file);
}

}  // namespace qel
