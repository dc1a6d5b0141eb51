/*
 * Chooses the background task identifier from the permitted list, or explains why none can be
 * used. An exact match with the original wins; otherwise an entry ending in the suffix is taken if
 * it is the single one or is the bundle identifier plus the suffix. The outcome travels in a
 * Choice, whose one payload string holds either the identifier or the reason.
 */
#include "QELDiagSupport/DiagTaskIdentifier.h"

#include <algorithm>
#include <vector>

namespace qel {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<std::string> DiagTaskIdentifier::Choice::identifier() const {
    if (kind_ == Kind::unusable) return std::nullopt;
    return payload_;
}

const std::string& DiagTaskIdentifier::Choice::reason() const noexcept {
    // A static empty string, because the method returns a reference that must outlive the call.
    static const std::string none;
    return kind_ == Kind::unusable ? payload_ : none;
}

DiagTaskIdentifier::Choice DiagTaskIdentifier::choose(const nlohmann::json& permitted,
                                                      const std::optional<std::string>& bundleID,
                                                      const std::string& suffix, const std::string& original) {
    if (permitted.is_null()) return Choice::makeUnusable("нет ключа BGTaskSchedulerPermittedIdentifiers");
    // Checking every element here is what lets the loop below use get_ref, which throws on a value
    // that is not a string.
    if (!permitted.is_array() ||
        !std::all_of(permitted.begin(), permitted.end(), [](const nlohmann::json& v) { return v.is_string(); })) {
        return Choice::makeUnusable("ключ не список строк");
    }
    if (permitted.empty()) return Choice::makeUnusable("список пуст");
    std::vector<std::string> candidates;
    for (const nlohmann::json& value : permitted) {
        const std::string& item = value.get_ref<const std::string&>();
        // Candidates are judged only after the loop, so an exact match wins even when it stands
        // last.
        if (item == original) return Choice::makeOriginal(original);
        if (endsWith(item, suffix)) candidates.push_back(item);
    }
    if (candidates.empty()) {
        return Choice::makeUnusable("в списке нет элемента, оканчивающегося на " + suffix);
    }
    if (candidates.size() == 1) return Choice::makeRewritten(candidates.front());
    // With several candidates the bundle identifier decides: "a.b" and the suffix ".x" pick
    // "a.b.x" if it is listed.
    if (bundleID && !bundleID->empty()) {
        const std::string own = *bundleID + suffix;
        if (std::find(candidates.begin(), candidates.end(), own) != candidates.end()) return Choice::makeRewritten(own);
    }
    return Choice::makeUnusable("неоднозначно: " + std::to_string(candidates.size()) + " элемента оканчиваются на " +
                                suffix);
}

}  // namespace qel
