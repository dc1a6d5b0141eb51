#pragma once

// The view state the root view's pages share, and the rules that move it:
// how pages are entered and left, and what a change of the client model's
// screen or of the scene phase resets. Plain values on the main thread; the
// root view publishes them.

#include "QELChatUI/Root/ClassicClientPage.h"

#include <QString>
#include <QWindow>

#include <optional>

namespace qel {

// Active shows the content; inactive keeps it under the privacy cover;
// background removes it and leaves only the cover.
enum class ClassicScenePhase { active, inactive, background };

// The phase of the scene that shows the root view: background while the
// application is hidden or suspended or the window is minimised or hidden,
// active while the application and the window are both active, else
// inactive.
ClassicScenePhase scenePhaseOf(Qt::ApplicationState application, bool windowActive, QWindow::Visibility visibility);

class ClassicClientViewState {
public:
    const ClassicClientPage& page() const noexcept { return page_; }
    // The page opened straight from the home page, while it is the one shown.
    const std::optional<ClassicClientPage>& fromList() const noexcept { return fromList_; }
    // The sign-out confirmation is presented.
    bool confirmExit() const noexcept { return confirmExit_; }
    // The chat list's search text.
    const QString& query() const noexcept { return query_; }
    // The text of a failed pin or unpin.
    const std::optional<QString>& pinError() const noexcept { return pinError_; }

    // The one way into a page; forgets fromList when it names another page.
    void open(const ClassicClientPage& page);
    // Opens a page from the home page's transports row: its back tool
    // returns home.
    void openFromList(const ClassicClientPage& page);
    // The header's back tool.
    void back();
    // A completed swipe-back.
    void swipedBack();

    // The client model's screen changed (a chats screen of another session
    // counts): home, no confirmation, no search text, no pin error.
    void screenChanged();
    // The scene's phase changed: leaving active closes the confirmation;
    // the background also returns home and clears the search text and the
    // pin error.
    void scenePhaseChanged(ClassicScenePhase phase);

    void askSignOut() { confirmExit_ = true; }
    void closeSignOut() { confirmExit_ = false; }
    void setQuery(QString query) { query_ = std::move(query); }
    void setPinError(std::optional<QString> text) { pinError_ = std::move(text); }

private:
    ClassicClientPage page_;
    std::optional<ClassicClientPage> fromList_;
    bool confirmExit_ = false;
    QString query_;
    std::optional<QString> pinError_;
};

}  // namespace qel
