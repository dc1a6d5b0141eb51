#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Chats/ChatsListModel.h"
#include "QELChatUI/Chats/ChatsScreenKind.h"
#include "QELChatUI/Chats/ChatsState.h"
#include "QELMessaging/chats/ChatsValues.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace qel {

// The home screen over the messaging core: which whole screen it shows
// (device off, privacy cover, locked, or the chat interface), the page of
// the chat interface, the header, the chats page's status block and list,
// and the settings page. It draws the value the observed chats model
// publishes and asks that model to retry the connection; the host gives it
// its access lock, the scene's activity, the show-login preference and the
// lock and unlock operations. The QML only draws and forwards taps.
class ChatsHomeView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the host makes the home screen")

    Q_PROPERTY(bool accessLocked READ accessLocked WRITE setAccessLocked NOTIFY changed)
    // 0 active, 1 inactive, 2 background.
    Q_PROPERTY(int scenePhase READ scenePhase WRITE setScenePhase NOTIFY changed)
    Q_PROPERTY(bool showLogin READ showLogin WRITE setShowLogin NOTIFY showLoginChanged)
    Q_PROPERTY(QString settingsError READ settingsError WRITE setSettingsError NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)

    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(QString deviceOffTitle READ deviceOffTitle NOTIFY changed)
    Q_PROPERTY(QString deviceOffText READ deviceOffText NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
    Q_PROPERTY(QString page READ page NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString backTitle READ backTitle NOTIFY changed)
    Q_PROPERTY(QString connection READ connection NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString guessingLine READ guessingLine NOTIFY changed)
    Q_PROPERTY(QString skippedLine READ skippedLine NOTIFY changed)
    Q_PROPERTY(qel::ChatsListModel* chats READ chats CONSTANT)
    Q_PROPERTY(bool hasChats READ hasChats NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor statusBacking READ statusBacking NOTIFY changed)

public:
    enum class Page { chats, settings, diagnostics };

    // Follows `state` from now on, if given.
    explicit ChatsHomeView(std::shared_ptr<ChatsState> state = {}, QObject* parent = nullptr);
    ~ChatsHomeView() override;

    // The model followed: its value now, and each one it publishes later.
    void setState(std::shared_ptr<ChatsState> state);
    const std::shared_ptr<ChatsState>& state() const noexcept { return state_; }
    // Draws `snapshot`; each value of the model comes through here.
    void setSnapshot(const ChatsSnapshot& snapshot);
    const ChatsSnapshot& snapshot() const noexcept { return snapshot_; }

    // The host's inputs.
    void setLock(std::function<void()> lock) { lock_ = std::move(lock); }
    void setUnlock(std::function<void()> unlock) { unlock_ = std::move(unlock); }

    bool accessLocked() const noexcept { return accessLocked_; }
    void setAccessLocked(bool locked);
    int scenePhase() const noexcept { return static_cast<int>(scene_); }
    void setScenePhase(int phase);
    bool showLogin() const noexcept { return showLogin_; }
    void setShowLogin(bool show);
    QString settingsError() const { return settingsError_; }
    void setSettingsError(const QString& text);
    bool dark() const noexcept { return dark_; }
    void setDark(bool dark);

    ChatsScreenKind kind() const;
    QString screen() const;
    QString deviceOffTitle() const;
    QString deviceOffText() const;
    bool retrying() const noexcept { return retrying_; }
    Page currentPage() const noexcept { return page_; }
    QString page() const;
    QString pageTitle() const;
    // Empty on the chats page, which has no back button.
    QString backTitle() const;
    QString connection() const;
    QString statusSymbol() const;
    QString notice() const;
    QString guessingLine() const;
    QString skippedLine() const;
    ChatsListModel* chats() { return &chats_; }
    bool hasChats() const { return !snapshot_.chats.empty(); }
    QColor surface() const;
    QColor accent() const;
    QColor statusBacking() const;

    // The device-off screen's button: one retry of the model's connection
    // at a time; its outcome arrives as the model's next value.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void lock();
    Q_INVOKABLE void unlock();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openDiagnostics();
    // From settings to chats, from diagnostics to settings.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    void showLoginChanged();

private:
    void setPage(Page page);

    ChatsSnapshot snapshot_;
    ChatsListModel chats_;
    bool accessLocked_ = false;
    ChatsScenePhase scene_ = ChatsScenePhase::active;
    bool showLogin_ = false;
    QString settingsError_;
    bool dark_ = false;
    Page page_ = Page::chats;
    bool retrying_ = false;
    std::function<void()> lock_;
    std::function<void()> unlock_;
    std::shared_ptr<ChatsState> state_;
    QMetaObject::Connection following_;
    // The running retry, on the main thread.
    BackgroundTask retryTask_;
};

}  // namespace qel
