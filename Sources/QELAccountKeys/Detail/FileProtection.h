#pragma once

#include "QELWire/Bytes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::detail {

// Data-protection classes as names; Linux records the chosen class in the
// extended attribute below and enforces only the owner-only modes.
inline constexpr std::string_view protectionComplete = "NSFileProtectionComplete";
inline constexpr std::string_view protectionUntilFirstAuthentication =
    "NSFileProtectionCompleteUntilFirstUserAuthentication";
inline constexpr const char* protectionAttribute = "user.qel.protection";

// Creates missing folders with mode 0700; throws std::filesystem::filesystem_error.
void createFolders(const std::filesystem::path& folder);
// Writes a complete new file (mode 0600) beside the target, syncs it and
// renames it over the target; throws std::system_error.
void writeAtomically(const std::filesystem::path& file, ByteView bytes);
// Sets mode 0600 and records the class; throws std::system_error.
void protect(const std::filesystem::path& file, std::string_view protectionClass);
// The recorded class, if any.
std::optional<std::string> protectionOf(const std::filesystem::path& file);
// The whole file; throws std::system_error.
Bytes readFile(const std::filesystem::path& file);

}  // namespace qel::detail
