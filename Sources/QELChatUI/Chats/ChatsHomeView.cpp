/*
 * Combines a model's snapshot with the host's inputs into the texts, colours and page that the QML
 * draws. Snapshots enter through setSnapshot() and host values through the setters, which emit a
 * signal so that the QML reads the getters again. The derived texts and colours are worked out on
 * every read and not stored, so a new input must emit its signal too. Taps go the other way:
 * retry() runs a task on the model, lock() and unlock() call the host's functions, and the page
 * buttons go through setPage().
 */
#include "QELChatUI/Chats/ChatsHomeView.h"

#include "QELChatUI/Chats/ChatsCopy.h"
#include "QELChatUI/Tasks/MainExecutor.h"

#include <QPointer>

#include <utility>

namespace qel {

namespace {

bool showsList(const MessagingPhase& phase) {
    // Only the phase is judged: access is passed as unlocked and the scene as active, so neither
    // the host's lock nor the privacy cover counts here.
    return ChatsScreenKind::resolve(phase, false, ChatsScenePhase::active).kind() == ChatsScreenKind::Kind::list;
}

}  // namespace

ChatsHomeView::ChatsHomeView(std::shared_ptr<ChatsState> state, QObject* parent) : QObject(parent), chats_(this) {
    if (state) setState(std::move(state));
}

ChatsHomeView::~ChatsHomeView() { retryTask_.cancel(); }

void ChatsHomeView::setState(std::shared_ptr<ChatsState> state) {
    if (state == state_) return;
    // The old connection goes first, so a null state leaves the view following nothing, with the
    // last snapshot still drawn.
    QObject::disconnect(following_);
    state_ = std::move(state);
    if (!state_) return;
    // The slot holds a bare pointer, which adds no owner to the model, and compares it with the
    // current one before use, so a replaced model can't draw over its successor.
    ChatsState* followed = state_.get();
    following_ = connect(followed, &ChatsState::valueChanged, this, [this, followed] {
        if (followed == state_.get()) setSnapshot(followed->value());
    });
    setSnapshot(state_->value());
}

void ChatsHomeView::setSnapshot(const ChatsSnapshot& snapshot) {
    const bool phaseChanged = !(snapshot.phase == snapshot_.phase);
    snapshot_ = snapshot;
    chats_.setRows(snapshot_.chats);
    // The page is reset only when the phase changes to one without the list or without an account.
    // Going from Online to NoAccount on the settings page returns to chats; a later NoAccount
    // snapshot leaves a reopened settings page alone.
    if (phaseChanged && (!showsList(snapshot_.phase) ||
                         std::holds_alternative<MessagingPhase::NoAccount>(snapshot_.phase.value))) {
        page_ = Page::chats;
    }
    Q_EMIT changed();
}

void ChatsHomeView::setAccessLocked(bool locked) {
    if (locked == accessLocked_) return;
    accessLocked_ = locked;
    // The page is dropped on locking, so unlocking starts from the chats page.
    if (locked) page_ = Page::chats;
    Q_EMIT changed();
}

void ChatsHomeView::setScenePhase(int phase) {
    // The numbers follow the order of ChatsScenePhase, which scenePhase() casts back; a value
    // other than 1 or 2, say 7, counts as active.
    const ChatsScenePhase scene = phase == 1   ? ChatsScenePhase::inactive
                                  : phase == 2 ? ChatsScenePhase::background
                                               : ChatsScenePhase::active;
    if (scene == scene_) return;
    scene_ = scene;
    Q_EMIT changed();
}

void ChatsHomeView::setShowLogin(bool show) {
    if (show == showLogin_) return;
    showLogin_ = show;
    Q_EMIT showLoginChanged();
}

void ChatsHomeView::setSettingsError(const QString& text) {
    if (text == settingsError_) return;
    settingsError_ = text;
    Q_EMIT changed();
}

void ChatsHomeView::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    Q_EMIT changed();
}

ChatsScreenKind ChatsHomeView::kind() const { return ChatsScreenKind::resolve(snapshot_.phase, accessLocked_, scene_); }

QString ChatsHomeView::screen() const {
    switch (kind().kind()) {
    case ChatsScreenKind::Kind::deviceOff: return QStringLiteral("deviceOff");
    case ChatsScreenKind::Kind::privacyCover: return QStringLiteral("privacyCover");
    case ChatsScreenKind::Kind::locked: return QStringLiteral("locked");
    case ChatsScreenKind::Kind::list: return QStringLiteral("list");
    }
    return QStringLiteral("list");
}

QString ChatsHomeView::deviceOffTitle() const {
    // A reason is present only while the screen is deviceOff, so a locked or covered view gives an
    // empty title even if the phase still holds the halt.
    const auto reason = kind().reason();
    if (!reason) return {};
    return *reason == DeviceOffReason::denied ? QStringLiteral("Вход не выполнен")
                                              : QStringLiteral("Сервер сообщил об отключении устройства");
}

QString ChatsHomeView::deviceOffText() const {
    const auto reason = kind().reason();
    return reason ? QString::fromStdString(ChatsCopy::deviceOff(*reason)) : QString();
}

QString ChatsHomeView::page() const {
    switch (page_) {
    case Page::chats: return QStringLiteral("chats");
    case Page::settings: return QStringLiteral("settings");
    case Page::diagnostics: return QStringLiteral("diagnostics");
    }
    return QStringLiteral("chats");
}

QString ChatsHomeView::pageTitle() const {
    switch (page_) {
    case Page::chats: return QStringLiteral("Чаты");
    case Page::settings: return QStringLiteral("Настройки");
    case Page::diagnostics: return QStringLiteral("Проверка");
    }
    return {};
}

QString ChatsHomeView::backTitle() const {
    switch (page_) {
    case Page::chats: return {};
    case Page::settings: return QStringLiteral("Назад к чатам");
    case Page::diagnostics: return QStringLiteral("Назад в настройки");
    }
    return {};
}

QString ChatsHomeView::connection() const { return QString::fromStdString(ChatsCopy::connection(snapshot_.phase)); }

QString ChatsHomeView::statusSymbol() const {
    const auto& phase = snapshot_.phase.value;
    if (std::holds_alternative<MessagingPhase::Online>(phase)) return QStringLiteral("checkmark.circle");
    if (std::holds_alternative<HaltReason>(phase)) return QStringLiteral("exclamationmark.circle");
    if (std::holds_alternative<MessagingPhase::Connecting>(phase)) return QStringLiteral("arrow.triangle.2.circlepath");
    // Offline, locked and no-account phases share this symbol, as does any other not tested above.
    return QStringLiteral("minus.circle");
}

QString ChatsHomeView::notice() const {
    return snapshot_.notice ? QString::fromStdString(*snapshot_.notice) : QString();
}

QString ChatsHomeView::guessingLine() const {
    // An absent count, zero and a negative one all give no line.
    if (!snapshot_.guessingAttempts || *snapshot_.guessingAttempts <= 0) return {};
    return QStringLiteral("Попытки подбора пароля: ") + QString::number(*snapshot_.guessingAttempts);
}

QString ChatsHomeView::skippedLine() const {
    if (snapshot_.skipped < 1) return {};
    return QStringLiteral("Пропущено неподдерживаемых писем: ") + QString::number(snapshot_.skipped);
}

QColor ChatsHomeView::surface() const {
    return dark_ ? QColor::fromRgbF(0.08f, 0.08f, 0.08f, 1.0f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);
}

QColor ChatsHomeView::accent() const {
    return dark_ ? QColor::fromRgbF(0.54f, 0.78f, 1.0f, 1.0f) : QColor::fromRgbF(0.1f, 0.32f, 0.57f, 1.0f);
}

QColor ChatsHomeView::statusBacking() const {
    // Derived from the accent, so a change of that colour carries over; only the opacity is set
    // here, 12 % in the dark and 6 % in the light.
    QColor backing = accent();
    backing.setAlphaF(dark_ ? 0.12f : 0.06f);
    return backing;
}

void ChatsHomeView::retry() {
    if (retrying_ || !state_) return;
    // Set before the task is spawned, so a second tap during the wait returns above.
    retrying_ = true;
    Q_EMIT changed();
    const QPointer<ChatsHomeView> self(this);
    // The task owns the model, which therefore outlives a setState() made meanwhile, but it
    // watches the view through a QPointer. The flag stays up until this retry ends, even if
    // another model is followed by then.
    auto body = [self, state = state_]() -> asio::awaitable<void> {
        // The model's next value tells how the retry went; it throws
        // nothing worth a line of its own here.
        try {
            auto retrying = state->retryConnection();
            co_await std::move(retrying);
        } catch (...) {
        }
        // Reached after an error as well as after success, so the button is freed either way; a
        // destroyed view is left untouched.
        if (!self || !self->retrying_) co_return;
        self->retrying_ = false;
        Q_EMIT self->changed();
    };
    retryTask_ = BackgroundTask::spawn(MainExecutor{}, body);
}

void ChatsHomeView::lock() {
    // Calling an empty std::function throws, so without a host function the tap does nothing. The
    // view's own lock flag changes only through setAccessLocked().
    if (lock_) lock_();
}

void ChatsHomeView::unlock() {
    if (unlock_) unlock_();
}

void ChatsHomeView::openSettings() { setPage(Page::settings); }

void ChatsHomeView::openDiagnostics() { setPage(Page::diagnostics); }

void ChatsHomeView::back() {
    // Settings is tested first: in the reverse order, diagnostics would become settings and then
    // chats in a single tap.
    if (page_ == Page::settings) setPage(Page::chats);
    if (page_ == Page::diagnostics) setPage(Page::settings);
}

void ChatsHomeView::setPage(Page page) {
    if (page == page_) return;
    page_ = page;
    Q_EMIT changed();
}

}  // namespace qel
