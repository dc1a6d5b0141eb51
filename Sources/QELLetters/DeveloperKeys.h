#pragma once

#include "QELWire/Bytes.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The built-in developer contact: its login and the key fingerprints its
// bundle may carry. The fingerprints come from "developer-keys.json" beside
// the program, accepted only when its SHA-256 is the digest held here; any
// failure leaves the set empty, so every developer bundle is a mismatch.
namespace qel::DeveloperKeys {

inline constexpr std::string_view login = "qel_developer";
inline constexpr std::string_view fileName = "developer-keys.json";
// SHA-256 of the shipped file, byte for byte.
inline constexpr std::string_view expectedDigest =
    "75626dff2a97994250656e9073b8be3a85a8c6f09852ddfca2b46464a6653b23";
inline constexpr std::size_t maxFileBytes = 65536;

// The accepted fingerprints; found and checked once per process.
const std::set<std::string>& fingerprints();

// Where the file is looked for, in order: <program dir>/../share/qel and
// <program dir>.
std::vector<std::filesystem::path> roots();
// The bytes (at most maxFileBytes + 1) of the first candidate that exists;
// none when that one cannot be read or no candidate exists.
std::optional<Bytes> asset(const std::vector<std::filesystem::path>& roots);
// The fingerprints of a file whose digest is `digestHex` and whose login is
// `expectedLogin`; empty on any fault.
std::set<std::string> checked(const std::optional<Bytes>& data, std::string_view digestHex = expectedDigest,
                              std::string_view expectedLogin = login);

}  // namespace qel::DeveloperKeys
