/*
 * Runs a timed background trial: it claims the audio, opens a capture stream and a small counter
 * window, and on every timer tick feeds frame counts and application state into a record. A start
 * request passes through queued and asynchronous checks before begin() sets the run up, and
 * finish() is the one way out, whether the cause is the user, a failure, an interruption, a signal
 * from the client or the record itself. The adapters for sound, window, application and client
 * hide the platform behind small interfaces. Callbacks that may arrive late test a shared alive
 * flag before they touch the trial.
 */
#include "DiagnosticTrial.h"

#include "QELChatUI/Model/ClassicClientModel.h"
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/PulseVoiceDevice.h"

#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>

namespace qel {

// --- sound ---

VoiceTrialAudio::VoiceTrialAudio(ClassicAudioSession& session, Devices devices)
    : session_(session), devices_(std::move(devices)) {}

// The deactivation failure that close() may return is dropped here, since nobody is left to note
// it.
VoiceTrialAudio::~VoiceTrialAudio() { close(); }

std::shared_ptr<VoiceTrialAudio> VoiceTrialAudio::system() {
    return std::make_shared<VoiceTrialAudio>(ClassicAudioSession::shared(), [] {
        // A second of capture: the main thread drains it twice a second.
        return Input{std::make_unique<PulseVoiceDevice>(16000, true), 1, 16000};
    });
}

DiagTrialAudio::Permission VoiceTrialAudio::permission() {
    switch (session_.recordPermission()) {
    case ClassicAudioSession::Permission::granted: return Permission::granted;
    case ClassicAudioSession::Permission::denied: return Permission::denied;
    case ClassicAudioSession::Permission::undetermined: break;
    }
    return Permission::undetermined;
}

bool VoiceTrialAudio::requestPermission() { return session_.requestRecordPermission(); }

// On a throw the object stays half open on purpose: sessionActive_ and device_ tell close() how
// much there is to undo, so the caller must call close() after a failure too.
void VoiceTrialAudio::open(Events events) {
    frames_ = 0;
    try {
        session_.setCategory(ClassicAudioSession::Category::playAndRecord, ClassicAudioSession::Mode::voiceChat,
                             ClassicAudioSession::allowBluetooth);
        session_.setActive(true);
    } catch (const ClassicAudioSessionError& error) {
        throw DiagTrialFailure{"ClassicAudioSessionError", static_cast<long>(error.code())};
    }
    // Set only once activation has succeeded, so close() never deactivates a session that this
    // object did not activate.
    sessionActive_ = true;
    Input input = devices_();
    // Written as !(rate > 0) so that NaN is refused as well as zero and negative rates. The
    // session is already active at this point and is given back by close().
    if (input.device == nullptr || input.channels <= 0 || !(input.rate > 0)) throw DiagTrialFailure{"QELTrial", 1};
    // Stored before it is opened, so that close() also reaches a device whose open() threw.
    device_ = std::move(input.device);
    try {
        device_->open(true, false, [events = std::move(events)](VoiceDeviceEvent event) {
            switch (event) {
            case VoiceDeviceEvent::interrupted:
            case VoiceDeviceEvent::unavailable: events(Event::interruptionBegan); break;
            case VoiceDeviceEvent::resume: events(Event::interruptionEnded); break;
            case VoiceDeviceEvent::reset: events(Event::mediaReset); break;
            // A changed route leaves the streams in place, so the trial isn't told of it.
            case VoiceDeviceEvent::routeChanged: break;
            }
        });
    } catch (const ClassicVoiceError& error) {
        // The status says more when there is one; zero means none was given, and the error's own
        // code is reported instead.
        const long code = error.status() != 0 ? error.status() : static_cast<long>(error.code());
        throw DiagTrialFailure{"ClassicVoiceError", code};
    }
}

// Returns the running total since open(), not the frames since the last call. Half a second at
// 16000 Hz is 8000 samples: seven full buffers (7168), then 832, then an empty take that ends the
// loop. Once the device is closed the last total is still returned.
std::int64_t VoiceTrialAudio::frames() {
    if (device_ == nullptr) return frames_;
    // Mono: one sample is one frame. Only the count is kept.
    std::array<std::int16_t, 1024> buffer{};
    for (;;) {
        const std::size_t taken = device_->capture().take(buffer, false);
        if (taken == 0) break;
        frames_ += static_cast<std::int64_t>(taken);
    }
    // The samples themselves are wiped from the stack once counted.
    buffer.fill(0);
    return frames_;
}

// Can be called repeatedly: the device is dropped and the flag cleared before the deactivation is
// tried, so a second call does nothing even if the first one failed.
std::optional<DiagTrialFailure> VoiceTrialAudio::close() {
    if (device_ != nullptr) {
        device_->close();
        device_.reset();
    }
    if (!sessionActive_) return std::nullopt;
    sessionActive_ = false;
    try {
        session_.setActive(false, true);
    } catch (const ClassicAudioSessionError& error) {
        return DiagTrialFailure{"ClassicAudioSessionError", static_cast<long>(error.code())};
    }
    return std::nullopt;
}

// --- window ---

class QtTrialWindow::Surface final : public QRasterWindow {
public:
    explicit Surface(std::function<void()> closedByUser) : closedByUser_(std::move(closedByUser)) {
        // Qt::Tool is also what behindOthers() looks for to leave this window out. Refusing focus
        // keeps the keyboard with the application's own window while the counter is shown.
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setTitle(QStringLiteral("QEL"));
        resize(240, 180);
    }
    void setText(const QString& text) {
        // The counter is set at each tick but changes only once a second, so this saves the
        // needless repaints.
        if (text_ == text) return;
        text_ = text;
        update();
    }
    // Hides without telling anyone.
    void quietHide() {
        // hideEvent() runs inside hide(), so the flag has to be up around just that call.
        quiet_ = true;
        hide();
        quiet_ = false;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        QFont font = painter.font();
        font.setPixelSize(32);
        font.setWeight(QFont::DemiBold);
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter, text_);
    }
    void hideEvent(QHideEvent* event) override {
        QRasterWindow::hideEvent(event);
        // A hide that did not come through quietHide() is taken as the user closing the window.
        if (!quiet_ && closedByUser_) closedByUser_();
    }

private:
    std::function<void()> closedByUser_;
    QString text_;
    bool quiet_ = false;
};

// Constructor and destructor are defined here because unique_ptr needs the complete Surface type,
// which the header only declares.
QtTrialWindow::QtTrialWindow() = default;
QtTrialWindow::~QtTrialWindow() { close(); }

bool QtTrialWindow::supported() {
    // Single-window platforms cannot stack a second window on top.
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("minimal") && platform != QStringLiteral("eglfs") &&
           platform != QStringLiteral("linuxfb") && platform != QStringLiteral("vnc");
}

bool QtTrialWindow::open(Events events) {
    close();
    // The window must have the keyboard focus, not merely be visible. On false nothing is kept:
    // close() has already dropped the previous surface and its events.
    QWindow* front = QGuiApplication::focusWindow();
    if (front == nullptr || !front->isVisible()) return false;
    events_ = std::move(events);
    surface_ = std::make_unique<Surface>([this] {
        if (events_.stopped) events_.stopped();
    });
    // Near the bottom left of the app's window, as far as the screen allows.
    const QRect frame = front->geometry();
    // A frame at y = 100 and 800 high puts the top edge at 100 + 650 = 750; a frame lower than 150
    // gives an offset of 0, so the counter never starts above it.
    surface_->setPosition(frame.x() + 16, frame.y() + std::max(0, frame.height() - 150));
    return true;
}

// True only between open() and a successful start(), or after the window was hidden by someone
// else.
bool QtTrialWindow::possible() { return surface_ != nullptr && !surface_->isVisible(); }

void QtTrialWindow::start() {
    if (surface_ == nullptr || surface_->isVisible()) return;
    surface_->show();
    // Visibility is read back after show(), so exactly one of the two outcomes is reported.
    if (surface_->isVisible()) {
        if (events_.started) events_.started();
    } else if (events_.failed) {
        events_.failed(DiagTrialFailure{"QELTrialWindow", 1});
    }
}

bool QtTrialWindow::active() { return surface_ != nullptr && surface_->isVisible(); }

void QtTrialWindow::setCounter(const QString& text) {
    if (surface_ != nullptr) surface_->setText(text);
}

// The surface is hidden quietly before it is destroyed, so no stopped event fires, and the events
// are cleared last because the surface's callback reads them.
void QtTrialWindow::close() {
    if (surface_ == nullptr) return;
    surface_->quietHide();
    surface_.reset();
    events_ = {};
}

// --- application ---

namespace {

// No window of the application is on screen, or the system suspended it.
bool behindOthers() {
    // Asked of the system first; otherwise the windows decide, and an application with no ordinary
    // window on screen counts as background.
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) return true;
    bool any = false;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The trial's own counter stays on top while the user is elsewhere. Counting it would make
        // the application look on screen for the whole trial.
        if (window->flags().testFlag(Qt::Tool)) continue;
        if (window->isVisible() && window->visibility() != QWindow::Minimized) any = true;
    }
    return !any;
}

}  // namespace

QtTrialApp::QtTrialApp(std::function<bool()> protectedData, QObject* parent)
    : DiagTrialApp(parent), protectedData_(std::move(protectedData)) {
    // An empty protectedData function means the data is always available, so no lock is ever
    // reported. Both starting values are taken here so that look() reports only later changes.
    available_ = !protectedData_ || protectedData_();
    background_ = behindOthers();
    const auto look = [this] {
        const bool background = behindOthers();
        // Signals are sent on a change only; the timer and the state signal can both call look()
        // for the same event without a double report.
        if (background != background_) {
            background_ = background;
            if (background) {
                Q_EMIT enteredBackground();
            } else {
                Q_EMIT enteringForeground();
            }
        }
        const bool available = !protectedData_ || protectedData_();
        if (available != available_) {
            available_ = available;
            if (available) {
                Q_EMIT unlocked();
            } else {
                Q_EMIT locking();
            }
        }
    };
    connect(qApp, &QGuiApplication::applicationStateChanged, this, look);
    // The protected-data answer is only ever polled, and so are window changes that leave the
    // application state alone; their signals can come up to about a second late.
    connect(&watch_, &QTimer::timeout, this, look);
    watch_.start(1000);
}

// Computed afresh at each call instead of from background_, which may lag behind the timer.
// Inactive means on screen but not the active application.
DiagTrialApp::State QtTrialApp::state() {
    if (behindOthers()) return State::background;
    return QGuiApplication::applicationState() == Qt::ApplicationActive ? State::active : State::inactive;
}

double QtTrialApp::now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// --- client ---

ClientModelTrialClient::ClientModelTrialClient(ClassicClientModel& model, QObject* parent)
    : DiagTrialClient(parent), model_(&model) {
    connect(&model, &ClassicClientModel::backgroundTrialStopped, this, [this](BackgroundTrialStop why) {
        Q_EMIT stop(why);
    });
}

std::shared_ptr<ClassicAudioUse> ClientModelTrialClient::audio() {
    return model_ ? model_->audio() : nullptr;
}

void ClientModelTrialClient::callOrCanvasLive(std::function<void(bool)> answer) {
    if (!model_) {
        // False here means that nothing is live, not that the trial is refused.
        answer(false);
        return;
    }
    model_->askCallOrCanvasLive(std::move(answer));
}

// --- the trial ---

DiagBackgroundTrial::DiagBackgroundTrial(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    timer_.setInterval(static_cast<int>(BackgroundTrial::step * 1000));
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

// Finishing first gives back the window, the audio and the claim while the members still exist;
// clearing the flag then turns the work still queued by onMain() into nothing.
DiagBackgroundTrial::~DiagBackgroundTrial() {
    finish(BackgroundTrial::End::stopped);
    *alive_ = false;
}

QString DiagBackgroundTrial::result() const {
    if (!record_) return {};
    QStringList lines;
    for (const std::string& line : record_->lines()) lines << QString::fromStdString(line);
    return lines.join(QLatin1Char('\n'));
}

// Always queued, even from the main thread, so work never runs inside the call that posted it,
// such as the window's start().
void DiagBackgroundTrial::onMain(std::function<void()> work) {
    // The check runs on the main thread, where the trial is destroyed.
    QMetaObject::invokeMethod(
        qApp, [alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
            const std::shared_ptr<bool> still = alive.lock();
            if (still && *still) work();
        },
        Qt::QueuedConnection);
}

void DiagBackgroundTrial::start(QObject* client) {
    auto* model = qobject_cast<ClassicClientModel*>(client);
    if (model != nullptr) {
        // One adapter per model, kept with it.
        auto* adapter = model->findChild<ClientModelTrialClient*>(QString(), Qt::FindDirectChildrenOnly);
        // The model is the adapter's parent, so the two are destroyed together and repeated
        // presses reuse the same adapter.
        if (adapter == nullptr) adapter = new ClientModelTrialClient(*model, model);
        start(*adapter);
        return;
    }
    if (auto* other = qobject_cast<DiagTrialClient*>(client)) start(*other);
}

void DiagBackgroundTrial::start(DiagTrialClient& client) {
    // asking_ stays set through the asynchronous checks, so a second press in that time can't
    // start a parallel run. Every path must end by clearing it.
    if (running_ || asking_) return;
    asking_ = true;
    refusal_.reset();
    Q_EMIT changed();
    const QPointer<DiagTrialClient> weak(&client);
    onMain([this, weak] {
        allowed(weak, [this, weak](bool ok) {
            if (!ok) {
                refuse(BackgroundTrial::busy);
                return;
            }
            switch (parts_.audio->permission()) {
            case DiagTrialAudio::Permission::granted: afterPermission(weak, true); break;
            case DiagTrialAudio::Permission::denied: afterPermission(weak, false); break;
            case DiagTrialAudio::Permission::undetermined: afterPermission(weak, parts_.audio->requestPermission()); break;
            }
        });
    });
}

void DiagBackgroundTrial::allowed(const QPointer<DiagTrialClient>& client, std::function<void(bool)> answer) {
    if (!client) {
        answer(false);
        return;
    }
    client->callOrCanvasLive([this, alive = std::weak_ptr<bool>(alive_), answer = std::move(answer)](bool live) {
        const std::shared_ptr<bool> still = alive.lock();
        if (!still || !*still) return;
        // Read when the answer arrives, not when the question was asked, as the user may have left
        // meanwhile.
        const bool onScreen = parts_.app->state() != DiagTrialApp::State::background;
        answer(BackgroundTrial::mayStart(onScreen, live, running_));
    });
}

void DiagBackgroundTrial::afterPermission(const QPointer<DiagTrialClient>& client, bool granted) {
    if (!granted) {
        refuse(microphoneDenied);
        return;
    }
    // Asking for permission can leave the application without focus; the user is then told to
    // press again.
    if (parts_.app->state() != DiagTrialApp::State::active) {
        refuse(pressAgain);
        return;
    }
    // Asked a second time because a call may have begun while the permission was being settled.
    allowed(client, [this, client](bool ok) {
        if (!ok) {
            refuse(BackgroundTrial::busy);
            return;
        }
        asking_ = false;
        if (client && parts_.app->state() == DiagTrialApp::State::active) begin(*client);
        Q_EMIT changed();
    });
}

void DiagBackgroundTrial::refuse(std::string text) {
    refusal_ = std::move(text);
    asking_ = false;
    Q_EMIT changed();
}

void DiagBackgroundTrial::begin(DiagTrialClient& client) {
    const std::shared_ptr<ClassicAudioUse> arbiter = client.audio();
    const std::weak_ptr<bool> alive = alive_;
    // The claim comes before anything is opened. If it fails there is nothing to undo, and the
    // previous run's record is still there to read.
    const bool claimed =
        arbiter != nullptr && arbiter->begin(ClassicAudioUse::Use::trial, [this, alive](ClassicAudioUse::Cause) {
            // Whatever the cause, the audio goes to something that outranks
            // the trial; nothing to wait for.
            const std::shared_ptr<bool> still = alive.lock();
            if (still && *still) finish(BackgroundTrial::End::call);
            return std::shared_ptr<ClassicTask>();
        });
    if (!claimed) {
        refusal_ = BackgroundTrial::busy;
        return;
    }
    // Held weakly, so the trial does not prolong the arbiter's life.
    arbiter_ = arbiter;
    record_.emplace(parts_.app->now());
    // Set before the signals and the audio, because finish() does nothing unless running_ is true
    // and the failure path below relies on it.
    running_ = true;
    follow(client);
    note(std::string("камера в многозадачности (isMultitaskingCameraAccessSupported): ") +
         (parts_.app->multitaskingCamera() ? "да" : "нет"));
    // Set before open(), since a throwing open() may leave the session active and finish() calls
    // close() only when this is true.
    audioOpen_ = true;
    try {
        parts_.audio->open([this, alive](DiagTrialAudio::Event event) {
            // The beginning of an interruption already ends the run, so its end has nothing to
            // resume. A media reset ends the run as an interruption too.
            if (event == DiagTrialAudio::Event::interruptionEnded) return;
            onMain([this, alive] {
                // Only while the run that opened the audio lasts.
                if (alive.lock() && running_) finish(BackgroundTrial::End::interruption);
            });
        });
    } catch (const DiagTrialFailure& failure) {
        note(BackgroundTrial::error("звук", failure.domain, failure.code));
        finish(BackgroundTrial::End::failure);
        return;
    }
    note("звук начат");
    // A window that can't be opened only leaves a note; the run goes on with sound alone.
    openWindow();
    timer_.start();
}

void DiagBackgroundTrial::follow(DiagTrialClient& client) {
    // The connections are kept so that finish() can cut them; otherwise a second run would write
    // each note twice.
    signals_.push_back(connect(&client, &DiagTrialClient::stop, this, [this](BackgroundTrialStop why) {
        finish(why == BackgroundTrialStop::account ? BackgroundTrial::End::account : BackgroundTrial::End::call);
    }));
    // The text is captured as a bare pointer, so only string literals may be passed.
    const auto mark = [this](auto signal, const char* text) {
        signals_.push_back(connect(parts_.app, signal, this, [this, text] { note(text); }));
    };
    mark(&DiagTrialApp::enteredBackground, "QEL ушёл в фон");
    mark(&DiagTrialApp::enteringForeground, "QEL возвращается");
    mark(&DiagTrialApp::locking, "устройство заблокировано");
    mark(&DiagTrialApp::unlocked, "устройство разблокировано");
}

void DiagBackgroundTrial::openWindow() {
    if (!parts_.window->supported()) {
        note("окошко: система не поддерживает");
        return;
    }
    DiagTrialWindow::Events events;
    events.started = [this] { onMain([this] { note("окошко открылось"); }); };
    events.stopped = [this] { onMain([this] { note("окошко закрылось"); }); };
    events.failed = [this](DiagTrialFailure failure) {
        const std::string text = BackgroundTrial::error("окошко", failure.domain, failure.code);
        onMain([this, text] { note(text); });
    };
    // On false windowOpen_ stays false, and tick() and finish() then leave the window alone.
    if (!parts_.window->open(std::move(events))) {
        note("окошко: нет окна QEL");
        return;
    }
    windowOpen_ = true;
    pipTried_ = false;
    note("окошко: система поддерживает");
}

void DiagBackgroundTrial::note(const std::string& text) {
    if (!record_) return;
    record_->note(text, parts_.app->now());
    Q_EMIT changed();
}

void DiagBackgroundTrial::tick() {
    if (!running_ || !record_) return;
    const DiagTrialApp::State state = parts_.app->state();
    const bool background = state == DiagTrialApp::State::background;
    // Shown once per run and only while the application is on screen. If it isn't possible yet,
    // the next tick tries again; a window the user has closed isn't brought back.
    if (windowOpen_ && !pipTried_ && !background && parts_.window->possible()) {
        pipTried_ = true;
        parts_.window->start();
    }
    const double now = parts_.app->now();
    if (windowOpen_) {
        // Started at 100.0 and now at 102.7 gives 2. The wall clock can be set back, and 99.0
        // would give -1, which is raised to 0.
        const double seconds = std::max(0.0, std::floor(now - record_->startedAt()));
        parts_.window->setCounter(QString::number(static_cast<long long>(seconds)) + QStringLiteral(" с"));
    }
    // This call also empties the capture buffer, so it is needed at every tick and not just for
    // the figure.
    const std::int64_t frames = audioOpen_ ? parts_.audio->frames() : 0;
    const bool pip = windowOpen_ && parts_.window->active();
    const std::optional<BackgroundTrial::End> end = record_->tick(now, frames, background, pip);
    Q_EMIT changed();
    // The record decides when the trial is over; the run is only closed here.
    if (end) finish(*end);
}

void DiagBackgroundTrial::finish(BackgroundTrial::End reason) {
    if (!running_) return;
    // Cleared first, so a finish() reached again from a slot or callback below returns at once.
    running_ = false;
    timer_.stop();
    for (const QMetaObject::Connection& connection : signals_) disconnect(connection);
    signals_.clear();
    if (windowOpen_) {
        windowOpen_ = false;
        parts_.window->close();
    }
    if (audioOpen_) {
        audioOpen_ = false;
        if (const std::optional<DiagTrialFailure> failure = parts_.audio->close()) {
            // Noted before the record is finished, so the failure stands ahead of the ending.
            note(BackgroundTrial::error("закрытие звука", failure->domain, failure->code));
        }
    }
    if (record_) record_->finish(reason, parts_.app->now());
    // Released after the audio is closed, so whoever claims it next does not meet a session still
    // in use. When the arbiter itself ended the trial, this runs inside its callback. The record
    // stays for the screen until the next run replaces it.
    if (const std::shared_ptr<ClassicAudioUse> arbiter = arbiter_.lock()) arbiter->end(ClassicAudioUse::Use::trial);
    Q_EMIT changed();
}

}  // namespace qel
