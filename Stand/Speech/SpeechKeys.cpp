/*
 * Keeps three private keys on disk, creating those that are absent, and issues a fresh leaf under
 * one of them at every call. Both pins are worked out from the stored keys, so they outlive a
 * single leaf. Files are written through a temporary neighbour and a rename.
 */
#include "Speech/SpeechKeys.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qel::stand {

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text, bool secret) {
    const auto temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The mode is narrowed while the file is still empty, so the key text never sits in it
        // under the default permissions.
        if (secret) std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    // The inner block has closed the stream by now, so its buffer is flushed before the file takes
    // its final name.
    std::filesystem::rename(temporary, path);
}

// The key in `path`, made there first when missing.
std::string keyAt(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) return readFile(path);
    const std::string pem = newKeyPEM();
    writeFile(path, pem, true);
    return pem;
}

// A leaf for the given key, signed by the stand's authority.
std::string leafUnder(const KeyedCertificate& authority, const std::string& keyText, const std::vector<std::string>& names,
                      std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    return issueLeaf(authority, names, from, to, keyText).certificatePEM;
}

}  // namespace

SpeechIdentity speechIdentity(const std::filesystem::path& state, const KeyedCertificate& authority, LeafKind kind,
                              const std::string& host, SpeechKey key) {
    using std::chrono::hours;
    // The order follows SpeechKey, whose value indexes this array below; reordering either one
    // would serve the wrong key.
    const std::string keys[] = {keyAt(state / "speech-first.key"), keyAt(state / "speech-second.key"),
                                keyAt(state / "speech-third.key")};
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> names{"localhost"};
    if (host != "localhost") names.push_back(host);
    auto from = now - hours(1);
    auto to = now + hours(24 * 30);
    switch (kind) {
    case LeafKind::valid: break;
    case LeafKind::expired:
        from = now - hours(24 * 30);
        to = now - hours(24);
        break;
    case LeafKind::future:
        from = now + hours(24);
        break;
    case LeafKind::otherName: names = {"other.invalid"}; break;
    }
    SpeechIdentity identity;
    const std::string& served = keys[static_cast<int>(key)];
    identity.leaf = {leafUnder(authority, served, names, from, to), served};
    // pinOf takes a certificate, so a two-hour leaf is issued per key just to be measured, then
    // dropped. It is separate from the served leaf, so the chosen kind does not touch the pins.
    identity.firstPin = pinOf(leafUnder(authority, keys[0], {"pin"}, now - hours(1), now + hours(1)));
    identity.secondPin = pinOf(leafUnder(authority, keys[1], {"pin"}, now - hours(1), now + hours(1)));
    writeFile(state / "speech-pins.txt", identity.firstPin + "\n" + identity.secondPin + "\n", false);
    return identity;
}

}  // namespace qel::stand
