#pragma once

// The process's tester diagnostics as the application runs them: the
// journal, the registration record, the scheduler with its ticker, and the
// background check over the production keychain and owner-password check.

#include "DiagnosticPlatform.h"
#include "DiagnosticRefresh.h"
#include "DiagnosticScreen.h"

#include <functional>
#include <memory>

namespace qel {

class DiagnosticHost {
public:
    // Made right after the application object, on the main thread.
    // `protectedData` tells whether protected data can be read now.
    explicit DiagnosticHost(std::function<bool()> protectedData);
    ~DiagnosticHost();

    DiagBackground& background() { return *background_; }
    // What the tester screen is built from: its panel, the process's one
    // background trial and the two self-checks.
    DiagnosticDesk& desk() { return *desk_; }

private:
    std::shared_ptr<DiagTaskScheduler> scheduler_;
    std::shared_ptr<MainThreadDiagState> state_;
    std::unique_ptr<DiagSchedulerTicker> ticker_;
    std::shared_ptr<DiagBackground> background_;
    std::shared_ptr<DiagRunner> runner_;
    std::unique_ptr<DiagPanelDesk> panel_;
    std::unique_ptr<QtTrialApp> trialApp_;
    std::unique_ptr<DiagBackgroundTrial> trial_;
    std::unique_ptr<DiagnosticDesk> desk_;
};

}  // namespace qel
