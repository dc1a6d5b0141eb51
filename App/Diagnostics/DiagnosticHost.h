#pragma once

// The process's tester diagnostics as the application runs them: the
// journal, the registration record, the scheduler with its ticker, and the
// background check over the production keychain and owner-password check.

#include "DiagnosticPlatform.h"
#include "DiagnosticRefresh.h"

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

private:
    std::shared_ptr<DiagTaskScheduler> scheduler_;
    std::shared_ptr<MainThreadDiagState> state_;
    std::unique_ptr<DiagSchedulerTicker> ticker_;
    std::unique_ptr<DiagBackground> background_;
};

}  // namespace qel
