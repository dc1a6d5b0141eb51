/*
 * Collects registration attempts, the identifier choice and the last request, and turns them into
 * Russian status texts. Each launch point reports through record, which also keeps a description
 * of the info file; the text methods read that state later. One mutex guards the mutable state and
 * is not recursive, so a method that uses another locking method calls it before taking the lock
 * itself. Identifiers from the info file pass through masked or list on their way into the
 * description.
 */
#include "DiagnosticBackground.h"

#include <algorithm>

namespace qel {

namespace {

// Characters, as the texts count them: Unicode scalar values.
std::size_t characters(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters: "да" takes four bytes and gives 2.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// An empty array passes, so list shows it as "[]" and not as a value of the wrong kind.
bool isTextList(const nlohmann::json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const nlohmann::json& v) { return v.is_string(); });
}

}  // namespace

DiagRegistration::DiagRegistration(std::shared_ptr<const DiagBundle> bundle) : bundle_(std::move(bundle)) {}

std::shared_ptr<DiagRegistration> DiagRegistration::shared() {
    // Built on the first call and kept until the process ends, so the launch points and the panel
    // share one record and the info file is read once for it.
    static const auto record =
        std::make_shared<DiagRegistration>(std::make_shared<FileDiagBundle>(FileDiagBundle::besideProgram()));
    return record;
}

bool DiagRegistration::hasAttempt() const {
    const std::lock_guard hold(lock_);
    return !attempts_.empty();
}

bool DiagRegistration::anySucceeded() const {
    const std::lock_guard hold(lock_);
    return std::any_of(attempts_.begin(), attempts_.end(), [](const Attempt& a) { return a.result; });
}

void DiagRegistration::record(const std::string& place, bool result, const DiagTaskIdentifier::Choice& choice) {
    // Composed before the lock is taken, since it reads only bundle_. The text of the first
    // attempt is the one kept, while choice_ follows the latest attempt.
    const std::string runtime = runtimeInfo();
    const std::lock_guard hold(lock_);
    attempts_.push_back({place, result});
    choice_ = choice;
    if (runtime_.empty()) runtime_ = runtime;
}

std::optional<std::string> DiagRegistration::registeredIdentifier() const {
    // anySucceeded takes lock_ itself, so calling it with the lock held would deadlock. Attempts
    // are only added, so a true answer still holds once the lock is taken again.
    const bool any = anySucceeded();
    const std::lock_guard hold(lock_);
    if (!any || !choice_) return std::nullopt;
    return choice_->identifier();
}

std::string DiagRegistration::choiceText() const {
    const std::lock_guard hold(lock_);
    if (!choice_) return "ещё не выбран";
    switch (choice_->kind()) {
        case DiagTaskIdentifier::Choice::Kind::original:
            return "исходный";
        case DiagTaskIdentifier::Choice::Kind::rewritten:
            return "изменённый AltStore (длина " + std::to_string(characters(*choice_->identifier())) + ")";
        case DiagTaskIdentifier::Choice::Kind::unusable:
            // An unusable choice has no identifier to show; it leaves the switch and is described
            // by its reason below.
            break;
    }
    return "нет — " + choice_->reason();
}

std::string DiagRegistration::attemptsText() const {
    const std::lock_guard hold(lock_);
    std::string out;
    for (const char* place : places) {
        if (!out.empty()) out += ", ";
        // Shows the earliest attempt of each place, or that there was none. After a single
        // successful record from "App.init" the text is "App.init=да, didFinishLaunching=не было".
        const auto first = std::find_if(attempts_.begin(), attempts_.end(), [&](const Attempt& a) { return a.place == place; });
        out += std::string(place) + "=" + (first == attempts_.end() ? "не было" : first->result ? "да" : "нет");
    }
    return out;
}

std::string DiagRegistration::summary() const {
    const std::string attempts = attemptsText();
    const std::string choice = choiceText();
    std::string runtime;
    {
        // Only the copy of runtime_ needs the lock here; the two texts above took and released it
        // on their own.
        const std::lock_guard hold(lock_);
        runtime = runtime_;
    }
    return "регистрация: " + attempts + "; выбранный идентификатор: " + choice + "; " +
           (runtime.empty() ? "регистрация ещё не выполнялась" : runtime);
}

std::string DiagRegistration::screenText() const {
    return std::string(anySucceeded() ? "да" : "НЕТ") + " (идентификатор: " + choiceText() + "; " + attemptsText() + ")";
}

std::string DiagRegistration::lastRequest() const {
    const std::lock_guard hold(lock_);
    return lastRequest_;
}

void DiagRegistration::setLastRequest(std::string text) {
    const std::lock_guard hold(lock_);
    lastRequest_ = std::move(text);
}

// Gives away no more of a value than the known base and a length. With base "org.qel.ios" (11
// characters), "org.qel.ios.abc" shows the base and a suffix of 4, while a value with another
// beginning shows only its total length.
std::string DiagRegistration::masked(const std::string& value, const std::string& base, const std::string& same) {
    if (value == base) return "\"" + base + "\" (" + same + ")";
    if (startsWith(value, base)) {
        return "\"" + base + "\" + суффикс " + std::to_string(characters(value) - characters(base)) + " симв.";
    }
    return "другой, " + std::to_string(characters(value)) + " симв.";
}

std::string DiagRegistration::list(const nlohmann::json& value) {
    if (value.is_null()) return "нет ключа";
    if (!isTextList(value)) return "не список строк";
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + value[i].get<std::string>() + "\"";
    }
    return out + "]";
}

std::string DiagRegistration::runtimeInfo() const {
    const std::optional<std::string> id = bundle_->identifier();
    const nlohmann::json permitted = bundle_->value("BGTaskSchedulerPermittedIdentifiers");
    const std::string original = DiagTaskIdentifier::original;
    std::string out = "bundle id: " + (id ? masked(*id, "org.qel.ios", "исходный") : std::string("нет"));
    out += "; разрешённые=";
    // A proper list has its entries masked one by one; anything else goes to list, which then only
    // says whether the key is absent or the value is of the wrong kind.
    if (isTextList(permitted)) {
        out += "[";
        for (std::size_t i = 0; i < permitted.size(); ++i) {
            if (i > 0) out += ", ";
            out += masked(permitted[i].get<std::string>(), original, "исходный");
        }
        out += "]";
    } else {
        out += list(permitted);
    }
    out += "; UIBackgroundModes=" + list(bundle_->value("UIBackgroundModes"));
    const bool listed = isTextList(permitted) && std::any_of(permitted.begin(), permitted.end(), [&](const auto& v) {
                            return v.template get<std::string>() == original;
                        });
    out += std::string("; исходный идентификатор в списке: ") + (listed ? "да" : "НЕТ");
    out += "; исходный идентификатор начинается с bundle id и точки: ";
    // The dot is part of the test, so that a longer neighbouring name does not pass:
    // "org.qel.iosx.task" starts with "org.qel.ios" but not with "org.qel.ios.".
    out += !id ? "нет bundle id" : startsWith(original, *id + ".") ? "да" : "нет";
    return out;
}

}  // namespace qel
