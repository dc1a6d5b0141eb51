#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELLetters/TrustRules.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The developer contact's state: its pinned key is one of the built-in
// fingerprints with nothing unsettled (yes), not yet established (unknown),
// or not matching, or refused by the trust rules in this session (mismatch).
enum class ClassicDeveloperState { yes, unknown, mismatch };

// The built-in developer correspondent. The developer (login and accepted
// fingerprints) is passed in, so that tests inject their own file; the
// program passes TrustRules::Developer::builtIn().
namespace ClassicDeveloper {

inline constexpr std::string_view title = "Разработчик QEL";
inline constexpr std::string_view write = "Напишите разработчику";
inline constexpr std::string_view checking = "разработчик QEL — ключ проверяется при открытии";
inline constexpr std::string_view mismatchNote = "ключ разработчика не совпадает — проверьте обновление";

// "Ключи @" + login + " не совпадают с ключом разработчика, вшитым в эту
// версию QEL. Либо …"
std::string mismatch(std::string_view login);
// "Ключи @" + login + " не совпадают с ключом разработчика — звонить нельзя"
std::string callRefused(std::string_view login);
// "Разработчик QEL ✓" for yes, "@" + login otherwise.
std::string heading(ClassicDeveloperState state, std::string_view login);
std::string_view note(ClassicDeveloperState state) noexcept;
bool showsAvatar(std::string_view peer, std::optional<ClassicDeveloperState> state, std::string_view login) noexcept;
// Whether the developer entry is offered to this owner.
bool shown(std::string_view owner, std::string_view login) noexcept;
// True exactly for TrustRules::Refusal developerMismatch.
bool refused(const std::exception_ptr& error) noexcept;

// The state from the developer's vault contact, its cached bundle row and
// the session's developer-refused flag.
ClassicDeveloperState stateNow(const TrustRules::Contact& contact, const std::optional<CachedBundleRow>& cache,
                               bool developerRefused, const TrustRules::Developer& developer);

}  // namespace ClassicDeveloper

}  // namespace qel
