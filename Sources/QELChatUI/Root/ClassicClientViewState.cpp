/*
 * Page changes all go through open(), which keeps one rule: the remembered list page lasts only
 * while it is the page shown. The screen and background resets return home through it as well,
 * then clear the search text and the pin error.
 */
#include "QELChatUI/Root/ClassicClientViewState.h"

#include "QELChatUI/Root/ClassicClientRules.h"

namespace qel {

ClassicScenePhase scenePhaseOf(Qt::ApplicationState application, bool windowActive, QWindow::Visibility visibility) {
    if (application == Qt::ApplicationHidden || application == Qt::ApplicationSuspended) {
        return ClassicScenePhase::background;
    }
    // Tested before activity, so a minimised window counts as background even while the
    // application is still active.
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) return ClassicScenePhase::background;
    if (application == Qt::ApplicationActive && windowActive) return ClassicScenePhase::active;
    return ClassicScenePhase::inactive;
}

void ClassicClientViewState::open(const ClassicClientPage& page) {
    page_ = page;
    if (fromList_ && *fromList_ != page_) fromList_.reset();
}

void ClassicClientViewState::openFromList(const ClassicClientPage& page) {
    // open() compares against the value just stored and so keeps it.
    fromList_ = page;
    open(page);
}

void ClassicClientViewState::back() { open(ClassicClientRules::back(page_, fromList_)); }

void ClassicClientViewState::swipedBack() { open(ClassicClientPage::of(ClassicClientPage::Kind::Home)); }

void ClassicClientViewState::screenChanged() {
    open(ClassicClientPage::of(ClassicClientPage::Kind::Home));
    confirmExit_ = false;
    query_.clear();
    pinError_.reset();
}

void ClassicClientViewState::scenePhaseChanged(ClassicScenePhase phase) {
    // Going inactive stops here: page, search text and pin error survive until background.
    if (phase != ClassicScenePhase::active) confirmExit_ = false;
    if (phase == ClassicScenePhase::background) {
        open(ClassicClientPage::of(ClassicClientPage::Kind::Home));
        query_.clear();
        pinError_.reset();
    }
}

}  // namespace qel
