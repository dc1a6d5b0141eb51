/*
 * Keeps pending exits as small JSON files and decides whether the keychain may be cleared on a
 * first launch. A record is merged with its predecessor on write, and its content is checked field
 * by field on read. The install marker is an ordinary file whose presence stops the clearing, so
 * its location is first compared with folders that get emptied. The marker is written last, after
 * every service has been cleared.
 */
#include "QELAccountKeys/LocalAccountExit.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELAccountKeys/Detail/FileProtection.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qel {

namespace fs = std::filesystem;

namespace {

// The login becomes part of a file name and file() does no check itself, so pendingFor, write and
// clear call this first.
void requireNormal(std::string_view account) {
    if (!AccountLogin::isNormal(account)) throw WireError::loginInvalid;
}

}  // namespace

Bytes FilePendingExitStore::encode(const PendingExit& exit) {
    // The library's default object type sorts its keys, so a record reads
    // {"account":"ann","eraseHistory":false,"event":"displaced","v":1} whatever the order of
    // assignment.
    nlohmann::json object = nlohmann::json::object();
    object["account"] = exit.account;
    object["eraseHistory"] = exit.eraseHistory;
    object["event"] = std::string(rawValue(exit.event));
    object["v"] = 1;
    const std::string text = object.dump();
    return Bytes(text.begin(), text.end());
}

PendingExit FilePendingExitStore::decode(std::string_view login, ByteView bytes) {
    const PendingExit damaged{std::string(login), LocalExitCase::signOut, false};
    // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
    const nlohmann::json object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return damaged;
    const auto account = object.find("account");
    const auto erase = object.find("eraseHistory");
    const auto event = object.find("event");
    const auto version = object.find("v");
    if (account == object.end() || erase == object.end() || event == object.end() || version == object.end()) {
        return damaged;
    }
    // Each type is tested before get, which throws on a mismatch. The stored account must also
    // equal the login from the file name.
    if (!version->is_number_integer() || version->get<std::int64_t>() != 1) return damaged;
    if (!account->is_string() || account->get<std::string>() != login) return damaged;
    if (!erase->is_boolean() || !event->is_string()) return damaged;
    const auto kind = localExitCase(event->get<std::string>());
    // denied never runs any steps, so a record naming it has nothing to resume and counts as
    // damaged.
    if (!kind || *kind == LocalExitCase::denied) return damaged;
    return PendingExit{std::string(login), *kind, erase->get<bool>()};
}

fs::path FilePendingExitStore::file(std::string_view account) const {
    return directory_ / (std::string(account) + std::string(suffix));
}

std::vector<PendingExit> FilePendingExitStore::pending() {
    std::error_code ec;
    if (!fs::exists(directory_, ec)) {
        if (ec) throw fs::filesystem_error("list pending exits", directory_, ec);
        return {};
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.ends_with(suffix)) names.push_back(name);
    }
    // Directory iteration has no defined order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    std::vector<PendingExit> out;
    for (const auto& name : names) {
        // The suffix has 13 characters, so "ann.pending-exit" with 16 leaves the first 3, "ann".
        // The size test above rules out an empty login.
        const std::string login = name.substr(0, name.size() - suffix.size());
        if (!AccountLogin::isNormal(login)) continue;
        const Bytes bytes = detail::readFile(directory_ / name);
        out.push_back(decode(login, bytes));
    }
    return out;
}

std::optional<PendingExit> FilePendingExitStore::pendingFor(std::string_view account) {
    requireNormal(account);
    const fs::path path = file(account);
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // A missing file does not set ec, so only a real lookup error throws here and absence is not
    // confused with it.
    if (ec) throw fs::filesystem_error("read pending exit", path, ec);
    if (!exists) return std::nullopt;
    return decode(account, detail::readFile(path));
}

void FilePendingExitStore::write(const PendingExit& exit) {
    requireNormal(exit.account);
    PendingExit record = exit;
    // An earlier {signOut, true} followed by {displaced, false} is stored as {displaced, true}.
    // When the new record already asks for the erase, there is nothing to carry over and the
    // earlier one is not read.
    if (!record.eraseHistory) {
        // An earlier record that cannot be looked at or read is kept.
        if (const auto earlier = pendingFor(exit.account)) record.eraseHistory = earlier->eraseHistory;
    }
    const fs::path path = file(exit.account);
    detail::createFolders(directory_);
    detail::writeAtomically(path, encode(record));
    detail::protect(path, detail::protectionUntilFirstAuthentication);
}

void FilePendingExitStore::clear(std::string_view account) {
    requireNormal(account);
    const fs::path path = file(account);
    // A record that does not exist counts as cleared, so clearing twice is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "remove pending exit");
    }
}

std::vector<fs::path> FileInstallMarker::systemVolatileRoots() {
    std::vector<fs::path> roots;
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (!ec) roots.push_back(temporary);
    roots.emplace_back("/tmp");
    roots.emplace_back("/var/tmp");
    roots.emplace_back("/dev/shm");
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        roots.emplace_back(runtime);
    }
    // A relative or unset XDG_CACHE_HOME is ignored and the .cache folder under HOME is used
    // instead.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
        roots.emplace_back(cache);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        roots.push_back(fs::path(home) / ".cache");
    }
    return roots;
}

bool FileInstallMarker::exists() {
    struct stat st {};
    if (::lstat(url_.c_str(), &st) == 0) return true;
    // Only a missing entry means no marker. Any other error throws, so the first-launch code does
    // not take a failed lookup for a fresh install.
    if (errno == ENOENT) return false;
    throw std::system_error(errno, std::generic_category(), "install marker");
}

void FileInstallMarker::create() {
    detail::createFolders(url_.parent_path());
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
    detail::writeAtomically(url_, bytes);
    detail::protect(url_, detail::protectionUntilFirstAuthentication);
}

namespace {

// Normalising keeps a trailing slash, which would make "/tmp/" and "/tmp" compare as different.
// The root "/" is left alone.
std::string withoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The standardised path and the path with links resolved, each also without
// a leading "/private".
std::vector<std::string> forms(const fs::path& location) {
    std::vector<std::string> out;
    auto add = [&](const fs::path& p) {
        const std::string text = withoutTrailingSlash(p.lexically_normal().string());
        out.push_back(text);
        // "/private" has 8 characters, so "/private/tmp" also gives "/tmp".
        if (text.starts_with("/private/")) out.push_back(text.substr(8));
    };
    const fs::path absolute = location.is_absolute() ? location : fs::absolute(location);
    add(absolute);
    std::error_code ec;
    // Only the existing part of the path is resolved, so this works before the marker file is
    // there. If resolving fails, the unresolved path is used again.
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    add(ec ? absolute : resolved);
    return out;
}

}  // namespace

bool FileInstallMarker::isDurable() const {
    const auto markerForms = forms(url_);
    for (const auto& root : volatileRoots_) {
        for (const auto& r : forms(root)) {
            // The added slash limits matches to whole folder names: with root "/tmp", "/tmp/x"
            // matches and "/tmpfiles/x" does not.
            const std::string prefix = r.ends_with("/") ? r : r + "/";
            for (const auto& m : markerForms) {
                if (m == r || m.starts_with(prefix)) return false;
            }
        }
    }
    return true;
}

namespace FirstLaunch {

// Every check that can forbid the clearing comes before the first deletion. Services are then
// cleared in order, and the first real failure ends the run without a marker, so a later launch
// can try again.
Outcome clearKeychainAfterReinstall(InstallMarker& marker, KeychainItems& items,
                                    const std::vector<std::string>& services,
                                    const std::function<bool()>& hasLocalAccount) {
    using Kind = Outcome::Kind;
    try {
        // Only file markers have a location to test; other marker types go straight on. A marker
        // that could vanish by itself would make a later launch look like a fresh install and
        // delete keys in use.
        if (const auto* file = dynamic_cast<const FileInstallMarker*>(&marker); file && !file->isDurable()) {
            return {Kind::markerLocation};
        }
    } catch (...) {
        return {Kind::markerLocation};
    }
    try {
        if (marker.exists()) return {Kind::markerPresent};
        // An empty callback cannot rule out a local account, so it is treated like an existing one
        // and nothing is deleted.
        if (!hasLocalAccount || hasLocalAccount()) return {Kind::markerFailed};
    } catch (...) {
        return {Kind::markerFailed};
    }
    for (const auto& service : services) {
        // This value stays in place if the call below throws, so an exception ends as
        // keychainFailed with internalComponent.
        std::int32_t status = Keychain::internalComponent;
        try {
            // These are the entries of keychainIdentity without the account, so the query covers
            // all accounts of the service.
            const KeychainQuery query{
                {std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
                {std::string(Keychain::attrService), service},
                {std::string(Keychain::attrSynchronizable), false},
                {std::string(Keychain::useDataProtectionKeychain), true},
            };
            status = items.deleteMatching(query);
        } catch (...) {
            // A keychain interface that throws counts as an internal failure.
        }
        if (status == Keychain::success || status == Keychain::itemNotFound) continue;
        if (status == Keychain::interactionNotAllowed) return {Kind::keychainUnavailable};
        return {Kind::keychainFailed, status};
    }
    // If this fails, the items are already deleted. The next launch finds no marker and repeats
    // the deletions, which accept itemNotFound.
    try {
        marker.create();
    } catch (...) {
        return {Kind::markerFailed};
    }
    return {Kind::cleared};
}

}  // namespace FirstLaunch

}  // namespace qel
