/*
 * Wires the tester diagnostics together and takes them apart in a fixed order. The constructor
 * makes the shared services first, then the background check, the runner over it, the panel over
 * the runner, and last the desk that joins panel and trial for the screen. The journal and the
 * registration record are the process-wide ones, so what the launch code records there is what the
 * panel shows. Several parts hold bare pointers to others, which is why the destructor resets them
 * by hand.
 */
#include "DiagnosticHost.h"

#include "DiagnosticSmoke.h"
#include "OfflineIOS02Check.h"

#include "QELAccountHello/OfflineIOS01Check.h"
#include "QELChatUI/Conversation/SystemChatClipboard.h"

#include <QJSEngine>

#include <initializer_list>

#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/PasscodeCheck.h"

namespace qel {

DiagnosticHost::DiagnosticHost(std::function<bool()> protectedData) {
    const std::shared_ptr<DiagJournal> journal = DiagJournal::shared();
    const auto bundle = std::make_shared<FileDiagBundle>(FileDiagBundle::besideProgram());
    const auto system = std::make_shared<LinuxDiagSystem>();
    // The scheduler, the main-thread state and the trial's callback below share this one object,
    // so they all ask the same protectedData function, which is moved into it here.
    const auto app = std::make_shared<QtDiagAppState>(std::move(protectedData));
    scheduler_ = std::make_shared<DiagTaskScheduler>(bundle, app, system);
    ticker_ = std::make_unique<DiagSchedulerTicker>(scheduler_);
    state_ = std::make_shared<MainThreadDiagState>(app, scheduler_);
    const auto keychain = std::make_shared<SystemKeychain>();
    const auto passcode = std::make_shared<SystemOwnerAuthentication>();
    const std::shared_ptr<DiagRegistration> registration = DiagRegistration::shared();
    background_ = std::make_shared<DiagBackground>(DiagBackground::Parts{
        journal, registration, bundle, system, state_, scheduler_, keychain, passcode});

    runner_ = std::make_shared<DiagRunner>(DiagRunner::Parts{background_, journal, registration, bundle, system,
                                                             keychain, passcode, std::make_shared<ChatStoreDiagOpener>(),
                                                             std::make_shared<LibraryDiagCrypto>()});
    panel_ = std::make_unique<DiagPanelDesk>(
        std::make_shared<RunnerDiagPanelSource>(
            RunnerDiagPanelSource::Parts{runner_, journal->paths(), registration, passcode, state_, system}),
        std::make_shared<DiagJournalCopy>(std::make_shared<SystemChatClipboard>(),
                                          std::make_unique<SystemChatClipboardTimer>()));
    trialApp_ = std::make_unique<QtTrialApp>([app] { return app->protectedDataAvailable(); });
    trial_ = std::make_unique<DiagBackgroundTrial>(
        DiagBackgroundTrial::Parts{VoiceTrialAudio::system(), std::make_shared<QtTrialWindow>(), trialApp_.get()});
    DiagnosticDesk::Parts parts;
    // The desk gets bare pointers to the panel and the trial, so both must outlive it; the
    // destructor resets the desk first for that reason.
    parts.panel = panel_.get();
    parts.trial = trial_.get();
    parts.ios01 = [] { OfflineIOS01Check::run(); };
    parts.ios02 = [] { OfflineIOS02Check::run(); };
    desk_ = std::make_unique<DiagnosticDesk>(std::move(parts));
    // The screens only borrow them.
    for (QObject* object : std::initializer_list<QObject*>{desk_.get(), panel_.get(), trial_.get()}) {
        // Without this the QML engine may take ownership of a parentless object handed to it by a
        // method call and delete it on garbage collection, although a unique_ptr here already owns
        // it.
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    }
}

DiagnosticHost::~DiagnosticHost() {
    // No new launch starts; runs still working stop waiting for the main
    // thread, then the work queue ends before the scheduler joins the
    // launches it started.
    // The screen's parts go first: the trial lets go of its audio and the
    // panel waits for the runner's work still under way.
    desk_.reset();
    // The trial was given a bare pointer to trialApp_, so it has to go before that object does.
    trial_.reset();
    trialApp_.reset();
    panel_.reset();
    ticker_.reset();
    state_->close();
    runner_.reset();
    background_.reset();
}

}  // namespace qel
