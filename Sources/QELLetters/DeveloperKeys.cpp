/*
 * Loads the accepted developer key fingerprints from a file near the program. Data runs from roots
 * through asset to checked, and fingerprints keeps the result for the life of the process.
 * Failures along this path end in an empty set rather than an error for the caller.
 */
#include "QELLetters/DeveloperKeys.h"

#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

namespace qel::DeveloperKeys {

namespace {

using Json = nlohmann::json;

std::optional<std::filesystem::path> programDirectory() {
    std::error_code ec;
    // The link names the running executable itself, so the search does not depend on the working
    // directory. If it cannot be read, roots is empty and no file is found.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

std::vector<std::filesystem::path> roots() {
    std::vector<std::filesystem::path> out;
    if (const auto dir = programDirectory()) {
        out.push_back(*dir / ".." / "share" / "qel");
        out.push_back(*dir);
    }
    return out;
}

std::optional<Bytes> asset(const std::vector<std::filesystem::path>& searched) {
    for (const auto& root : searched) {
        const auto path = root / fileName;
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling link counts as present:
        // opening it then fails and ends the search instead of moving on to the next root.
        const auto status = std::filesystem::symlink_status(path, ec);
        if (ec || !std::filesystem::exists(status)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        // The one extra byte lets checked recognise an oversized file without reading the rest of
        // it.
        Bytes data(maxFileBytes + 1);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (in.bad()) return std::nullopt;
        data.resize(static_cast<std::size_t>(in.gcount()));
        // Reading fewer bytes than asked sets fail and eof together, so fail without eof is the
        // real error.
        if (in.fail() && !in.eof()) return std::nullopt;
        return data;
    }
    return std::nullopt;
}

std::set<std::string> checked(const std::optional<Bytes>& data, std::string_view digestHex,
                              std::string_view expectedLogin) {
    if (!data || data->size() > maxFileBytes) return {};
    try {
        // The digest is compared before parsing, so bytes that do not match it do not reach the
        // JSON parser.
        if (Hex::encode(WireHash::sha256(*data)) != digestHex) return {};
    } catch (...) {
        return {};
    }
    // With exceptions turned off, malformed text comes back as a discarded value.
    const Json file = Json::parse(data->begin(), data->end(), nullptr, false);
    if (file.is_discarded() || !file.is_object()) return {};
    const auto v = file.find("v");
    const auto name = file.find("login");
    const auto list = file.find("fingerprints");
    const auto transition = file.find("transition");
    if (v == file.end() || name == file.end() || list == file.end() || transition == file.end()) return {};
    if (!v->is_number_integer() || v->get<std::int64_t>() != 1) return {};
    if (!name->is_string() || name->get_ref<const std::string&>() != expectedLogin) return {};
    if (!transition->is_boolean() || !list->is_array()) return {};
    const std::size_t wanted = transition->get<bool>() ? 2 : 1;
    if (list->size() != wanted) return {};
    std::set<std::string> out;
    for (const Json& entry : *list) {
        if (!entry.is_object()) return {};
        const auto fp = entry.find("fp");
        if (fp == entry.end() || !fp->is_string()) return {};
        out.insert(fp->get<std::string>());
    }
    // The set merges equal entries, so a file listing one fingerprint twice ends with 1 instead of
    // 2 and is refused.
    if (out.size() != wanted) return {};
    for (const std::string& fp : out) {
        try {
            // 32 bytes are 64 hex digits; an exception from the decoder also empties the result.
            if (fp.size() != 64) return {};
            (void)Hex::decode(fp, 32);
        } catch (...) {
            return {};
        }
    }
    return out;
}

const std::set<std::string>& fingerprints() {
    static const std::set<std::string> accepted = checked(asset(roots()));
    return accepted;
}

}  // namespace qel::DeveloperKeys
