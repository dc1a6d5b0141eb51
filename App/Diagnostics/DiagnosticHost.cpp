#include "DiagnosticHost.h"

#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/PasscodeCheck.h"

namespace qel {

DiagnosticHost::DiagnosticHost(std::function<bool()> protectedData) {
    const std::shared_ptr<DiagJournal> journal = DiagJournal::shared();
    const auto bundle = std::make_shared<FileDiagBundle>(FileDiagBundle::besideProgram());
    const auto system = std::make_shared<LinuxDiagSystem>();
    const auto app = std::make_shared<QtDiagAppState>(std::move(protectedData));
    scheduler_ = std::make_shared<DiagTaskScheduler>(bundle, app, system);
    ticker_ = std::make_unique<DiagSchedulerTicker>(scheduler_);
    state_ = std::make_shared<MainThreadDiagState>(app, scheduler_);
    background_ = std::make_unique<DiagBackground>(DiagBackground::Parts{
        journal, DiagRegistration::shared(), bundle, system, state_,
        scheduler_, std::make_shared<SystemKeychain>(), std::make_shared<SystemOwnerAuthentication>()});
}

DiagnosticHost::~DiagnosticHost() {
    // No new launch starts; runs still working stop waiting for the main
    // thread, then the work queue ends before the scheduler joins the
    // launches it started.
    ticker_.reset();
    state_->close();
    background_.reset();
}

}  // namespace qel
