#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The application's version texts.
namespace QELBuild {

inline constexpr std::string_view product = "0.1.1.0";
inline constexpr std::string_view platform = "03";
inline constexpr std::string_view client = "0003";

// The build number, a build setting (QEL_BUILD_NUMBER); absent when unset.
std::optional<std::string> current();
// The version text a hello carries: "0.1.1.03" and the build's major
// number in three digits for a build "M.m" (M 1...999, each piece 1...4
// digits without a leading zero); "0.1.1.0" for anything else.
std::string serverVersion(const std::optional<std::string>& build);

}  // namespace QELBuild

}  // namespace qel
