/*
 * Feeds the diagnostics panel: status reads run directly on the caller's thread, while a
 * foreground run, a journal read and a wipe go to one worker thread and come back as text on the
 * main thread. The model stays busy from the call until the answer arrives, then stores the text
 * and signals the change. Two flags stop late answers, one held by the source's worker and one by
 * the model, since either may be gone by then. The journal sheet displays the tail of its text but
 * copies the whole of it through a clipboard helper that withdraws the copy later.
 */
#include "DiagnosticPanel.h"

#include "DiagnosticBackground.h"
#include "DiagnosticSmoke.h"
#include "DiagnosticText.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <thread>

namespace qel {

// The runner's executor: one thread that lives as long as the source.
class RunnerDiagPanelSource::Worker {
public:
    Worker() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    // Dropping the guard lets run() return once the work already spawned has finished. Nothing is
    // cancelled, so the join lasts as long as that work does.
    ~Worker() {
        guard_.reset();
        thread_.join();
    }
    asio::io_context& io() { return io_; }
    // Tells answers still on their way that nobody waits any more.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

private:
    // Declaration order matters here: the guard needs io_, and the thread must start last. Without
    // a guard in place, run() would find no work and return at once, leaving later spawns
    // unexecuted.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

namespace {

void answerOnMain(std::weak_ptr<bool> alive, DiagPanelSource::Done done, std::string text) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = std::move(alive), done = std::move(done), text = std::move(text)] {
            // Checked when the queued call is delivered, not when it is posted, because the source
            // can be destroyed in between. The flag is a plain bool, so the source has to be
            // destroyed on the main thread, where this check runs.
            const std::shared_ptr<bool> still = alive.lock();
            if (still && *still) done(text);
        },
        Qt::QueuedConnection);
}

// Spawns the work as a coroutine on the worker's thread and posts its text back through
// answerOnMain. The work object is moved into the coroutine's lambda, so it must own whatever it
// uses; the callers below capture the runner by shared pointer for that reason.
template <class Work>
void runThere(asio::io_context& io, std::weak_ptr<bool> alive, DiagPanelSource::Done done, Work work) {
    asio::co_spawn(
        io,
        [alive = std::move(alive), done = std::move(done), work = std::move(work)]() mutable -> asio::awaitable<void> {
            auto op = work();
            std::string text = co_await std::move(op);
            answerOnMain(alive, done, std::move(text));
        },
        asio::detached);
}

}  // namespace

RunnerDiagPanelSource::RunnerDiagPanelSource(Parts parts)
    : parts_(std::move(parts)), worker_(std::make_unique<Worker>()) {}

// The flag is cleared before the blocking join, so an answer posted while the destructor waits is
// dropped when the event loop reaches it.
RunnerDiagPanelSource::~RunnerDiagPanelSource() {
    *worker_->alive = false;
    worker_.reset();
}

bool RunnerDiagPanelSource::armed() {
    std::error_code error;
    // The error_code overload does not throw on a failed lookup; a marker that cannot be examined
    // counts as not armed.
    return std::filesystem::exists(parts_.paths.armed(), error);
}

std::string RunnerDiagPanelSource::registered() { return parts_.registration->screenText(); }

std::string RunnerDiagPanelSource::lastRequest() { return parts_.registration->lastRequest(); }

std::string RunnerDiagPanelSource::passcode() { return DiagPasscode::state(*parts_.passcode); }

DiagSystemState RunnerDiagPanelSource::systemState() { return parts_.state->read(); }

std::optional<double> RunnerDiagPanelSource::lastBackgroundRun() {
    return parts_.paths.lastBackgroundRunDate(parts_.system->now());
}

void RunnerDiagPanelSource::runForeground(DiagSystemState state, Done done) {
    runThere(worker_->io(), worker_->alive, std::move(done),
             [runner = parts_.runner, state] { return runner->runForeground(state); });
}

void RunnerDiagPanelSource::readJournal(Done done) {
    runThere(worker_->io(), worker_->alive, std::move(done), [runner = parts_.runner] { return runner->readJournal(); });
}

void RunnerDiagPanelSource::wipe(Done done) {
    runThere(worker_->io(), worker_->alive, std::move(done), [runner = parts_.runner] { return runner->wipe(); });
}

DiagJournalCopy::DiagJournalCopy(std::shared_ptr<ChatClipboard> clipboard, std::unique_ptr<ChatClipboardTimer> timer)
    : clipboard_(std::move(clipboard)), timer_(std::move(timer)) {}

void DiagJournalCopy::copy(const std::string& text) {
    clipboard_->putSecretText(text);
    // The count is read after the put, so it identifies this very copy. If it is 7 now and another
    // copy makes it 8, the expiry finds a mismatch and leaves the clipboard alone.
    expiring_ = std::make_pair(text, clipboard_->changeCount());
    timer_->start(expiry, [this] {
        if (!expiring_) return;
        // Takes the pair by value, which keeps both parts valid after the reset on the next line.
        const auto [copied, count] = *expiring_;
        expiring_.reset();
        // Whatever was copied since stays.
        if (clipboard_->changeCount() == count && clipboard_->text() == copied) clipboard_->clear();
    });
}

DiagModel::DiagModel(QObject* parent) : QObject(parent) {}

DiagModel::~DiagModel() { *alive_ = false; }

void DiagModel::setDesk(DiagPanelDesk* desk) {
    if (desk_ == desk) return;
    desk_ = desk;
    // The source is held by shared pointer of its own, so it stays usable even when the desk
    // object goes away. Only the armed flag is read here; the other rows keep their texts until
    // refreshStatus runs.
    source_ = desk != nullptr ? desk->source() : nullptr;
    armed_ = source_ != nullptr && source_->armed();
    Q_EMIT changed();
}

void DiagModel::setShowJournal(bool shown) {
    if (showJournal_ == shown) return;
    showJournal_ = shown;
    Q_EMIT changed();
}

void DiagModel::setConfirmWipe(bool shown) {
    if (confirmWipe_ == shown) return;
    confirmWipe_ = shown;
    Q_EMIT changed();
}

std::string DiagModel::refreshText(const DiagSystemState& state) {
    std::string word;
    switch (state.refreshStatus) {
    case DiagSystemState::Refresh::restricted: word = "запрещено ограничениями"; break;
    case DiagSystemState::Refresh::denied: word = "выключено"; break;
    case DiagSystemState::Refresh::available: word = "включено"; break;
    case DiagSystemState::Refresh::unknown: word = "неизвестно"; break;
    }
    return word + "; энергосбережение: " + (state.lowPowerMode ? "включено" : "выключено");
}

QVariantList DiagModel::rows() const {
    const auto row = [](const QString& text, const char* id) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("id"), QString::fromUtf8(id)}};
    };
    return {
        row(QStringLiteral("Проверка включена кнопкой: ") + (armed_ ? QStringLiteral("да") : QStringLiteral("нет")),
            "diag-armed"),
        row(QStringLiteral("Фоновая задача зарегистрирована: ") + registered_, "diag-registered"),
        row(QStringLiteral("Последняя заявка (с открытия QEL): ") + lastRequest_, "diag-request"),
        row(QStringLiteral("Последний запуск: ") + lastResult_, "diag-result"),
        row(QStringLiteral("Последняя фоновая проверка: ") + lastBackground_, ""),
        row(QStringLiteral("Код-пароль: ") + passcode_, ""),
        row(QStringLiteral("Обновление контента: ") + refresh_, ""),
    };
}

// Reads everything synchronously and signals once at the end, so the rows change together. It does
// not look at busy_, and the actions call it themselves after an answer.
void DiagModel::refreshStatus() {
    if (!source_) return;
    armed_ = source_->armed();
    registered_ = QString::fromStdString(source_->registered());
    lastRequest_ = QString::fromStdString(source_->lastRequest());
    passcode_ = QString::fromStdString(source_->passcode());
    refresh_ = QString::fromStdString(refreshText(source_->systemState()));
    const std::optional<double> last = source_->lastBackgroundRun();
    lastBackground_ = last ? QString::fromStdString(DiagTime::stamp(*last)) : QStringLiteral("ещё не было");
    Q_EMIT changed();
}

void DiagModel::start() {
    // One busy flag covers start, openJournal and wipe together, so a second press of any of them
    // is ignored until the pending answer clears it.
    if (busy_ || !source_) return;
    busy_ = true;
    lastResult_ = QStringLiteral("выполняется…");
    Q_EMIT changed();
    const DiagSystemState state = source_->systemState();
    source_->runForeground(state, [this, alive = alive_](std::string text) {
        // The captured copy of the flag is tested before any member is touched, because the model
        // may already be destroyed and `this` dangling.
        if (!*alive) return;
        lastResult_ = QString::fromStdString(text);
        busy_ = false;
        refreshStatus();
        Q_EMIT changed();
    });
}

void DiagModel::openJournal() {
    if (busy_ || !source_) return;
    busy_ = true;
    Q_EMIT changed();
    source_->readJournal([this, alive = alive_](std::string text) {
        if (!*alive) return;
        // The placeholder goes into journalText_ itself, so whoever reads that property cannot
        // tell it from a journal with this text.
        journalText_ = text.empty() ? QString::fromUtf8(emptyJournal) : QString::fromStdString(text);
        busy_ = false;
        showJournal_ = true;
        Q_EMIT changed();
    });
}

void DiagModel::wipe() {
    if (busy_ || !source_) return;
    busy_ = true;
    Q_EMIT changed();
    source_->wipe([this, alive = alive_](std::string text) {
        if (!*alive) return;
        lastResult_ = QString::fromStdString(text);
        // Drops the journal held in memory as well, so the text read earlier does not outlive the
        // wipe in this model.
        journalText_.clear();
        busy_ = false;
        refreshStatus();
        Q_EMIT changed();
    });
}

void DiagJournalSheet::setDesk(DiagPanelDesk* desk) {
    if (desk_ == desk) return;
    desk_ = desk;
    Q_EMIT changed();
}

void DiagJournalSheet::setText(const QString& text) {
    // There is no check for an equal text, unlike the other setters: setting the same journal
    // again still clears the copied mark.
    text_ = text;
    const std::string whole = text.toStdString();
    auto [end, cut] = DiagJournalText::tail(whole, DiagModel::shownJournal);
    shown_ = QString::fromStdString(end);
    cut_ = cut;
    copied_ = false;
    Q_EMIT changed();
}

void DiagJournalSheet::copy() {
    if (desk_ == nullptr || !desk_->journalCopy()) return;
    // Hands over text_, not shown_: a journal longer than the display limit of 65536 is still
    // copied in full.
    desk_->journalCopy()->copy(text_.toStdString());
    copied_ = true;
    Q_EMIT changed();
}

}  // namespace qel
