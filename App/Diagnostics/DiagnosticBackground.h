#pragma once

// The background-refresh check's record of how its task was registered at
// launch and what became of the last request, as texts for the journal and
// the panel.

#include "DiagnosticJournal.h"

#include "QELDiagSupport/DiagTaskIdentifier.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class DiagRegistration {
public:
    explicit DiagRegistration(std::shared_ptr<const DiagBundle> bundle);
    static std::shared_ptr<DiagRegistration> shared();

    // The launch points that register, in the order the texts name them.
    static constexpr const char* places[] = {"App.init", "didFinishLaunching"};

    void record(const std::string& place, bool result, const DiagTaskIdentifier::Choice& choice);
    bool hasAttempt() const;
    bool anySucceeded() const;
    // The identifier registered, when an attempt succeeded with a usable choice.
    std::optional<std::string> registeredIdentifier() const;
    std::string choiceText() const;
    std::string attemptsText() const;
    std::string summary() const;
    std::string screenText() const;

    std::string lastRequest() const;
    void setLastRequest(std::string text);

    // An identifier shown only through a known base.
    static std::string masked(const std::string& value, const std::string& base, const std::string& same);
    // A value of the info file as a list of texts.
    static std::string list(const nlohmann::json& value);
    // What the info file says about the registration.
    std::string runtimeInfo() const;

private:
    struct Attempt {
        std::string place;
        bool result;
    };

    std::shared_ptr<const DiagBundle> bundle_;
    mutable std::mutex lock_;
    std::vector<Attempt> attempts_;
    std::optional<DiagTaskIdentifier::Choice> choice_;
    std::string runtime_;
    std::string lastRequest_ = "ещё не подавалась";
};

}  // namespace qel
