/*
 * Keeps keychain items in a map that is loaded from a JSON file at construction and answers
 * lookups from memory. Each successful add or delete writes the whole map back, with the data in
 * Base64. Service and account together form the name under which all three operations find an
 * item.
 */
#include "LanPeerKeychain.h"

#include "QELWire/Binary.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qel {

LanPeerKeychain::LanPeerKeychain(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Parsing with exceptions off gives a discarded value for broken text. That is no object, so
    // the keychain starts empty, as it does without a file.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return;
    for (const auto& [name, value] : document.items()) {
        if (value.is_string()) items_[name] = Base64::decode(value.get<std::string>());
    }
}

// Service "s" and account "a" give "s/a"; a missing part is left empty, as in "s/".
std::string LanPeerKeychain::key(const KeychainQuery& query) {
    const auto service = query.find(Keychain::attrService);
    const auto account = query.find(Keychain::attrAccount);
    std::string out;
    if (service != query.end()) out += std::get<std::string>(service->second);
    out += '/';
    if (account != query.end()) out += std::get<std::string>(account->second);
    return out;
}

void LanPeerKeychain::save() const {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, data] : items_) document[name] = Base64::encode(data);
    const std::string text = document.dump();
    // Written beside the real file, so the rename stays within one file system and replaces the
    // old content in one step.
    const std::filesystem::path temporary = file_.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::fsync(fd);
    ::close(fd);
    // After a short write the previous file stays in place.
    if (written) std::filesystem::rename(temporary, file_);
}

std::int32_t LanPeerKeychain::add(const KeychainQuery& attributes) {
    const std::string name = key(attributes);
    // An existing item is never overwritten; it has to be deleted first.
    if (items_.count(name)) return Keychain::duplicateItem;
    const auto data = attributes.find(Keychain::valueData);
    if (data == attributes.end()) return Keychain::param;
    items_[name] = std::get<Bytes>(data->second);
    save();
    return Keychain::success;
}

std::pair<std::int32_t, std::optional<Bytes>> LanPeerKeychain::copyData(const KeychainQuery& query) {
    const auto found = items_.find(key(query));
    if (found == items_.end()) return {Keychain::itemNotFound, std::nullopt};
    return {Keychain::success, found->second};
}

std::int32_t LanPeerKeychain::deleteMatching(const KeychainQuery& query) {
    if (items_.erase(key(query)) == 0) return Keychain::itemNotFound;
    save();
    return Keychain::success;
}

}  // namespace qel
