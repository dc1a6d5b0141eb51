#pragma once

// The background trial of the tester screen: for up to three minutes a
// capture stream whose frames are only counted, a silent playback stream
// and a small always-on-top window with a seconds counter keep running
// while the tester leaves the app or locks the screen; a tick every half
// second feeds the trial's record, and the moments the system reports
// become its notes. Everything but the audio's own thread runs on the main
// thread.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Diagnostics/BackgroundTrial.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicAccount/Audio/VoiceDevice.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicClientModel;

// A failed platform step, by its domain and code.
struct DiagTrialFailure {
    std::string domain;
    long code = 0;
};

// The trial's sound: a capture stream counted frame by frame and a silent
// playback stream, with the audio session set up for them.
class DiagTrialAudio {
public:
    enum class Permission { undetermined, denied, granted };
    // What the sound server reports while the streams run: it suspended or
    // dropped them, it gave them back, its connection was lost and regained.
    enum class Event { interruptionBegan, interruptionEnded, mediaReset };
    // Called on any thread.
    using Events = std::function<void(Event)>;

    virtual ~DiagTrialAudio() = default;
    virtual Permission permission() = 0;
    // Asks the user where the system can; answers whether it is granted.
    virtual bool requestPermission() = 0;
    // Sets the session up and starts both streams; throws DiagTrialFailure.
    // What it had set up before failing is released by close().
    virtual void open(Events events) = 0;
    // The frames captured since open.
    virtual std::int64_t frames() = 0;
    // Stops the streams and gives the session back; harmless when nothing
    // is open. The failure of the session's deactivation, if any.
    virtual std::optional<DiagTrialFailure> close() = 0;
};

// The trial over the shared audio session and a voice device: the device's
// capture is drained and counted, its playback left to run dry (silence).
class VoiceTrialAudio final : public DiagTrialAudio {
public:
    // A device with the format of its input: channels and samples per second.
    struct Input {
        std::unique_ptr<VoiceDevice> device;
        int channels = 1;
        double rate = 16000;
    };
    using Devices = std::function<Input()>;

    VoiceTrialAudio(ClassicAudioSession& session, Devices devices);
    ~VoiceTrialAudio() override;
    // The process's session over a PulseAudio device of the user's server.
    static std::shared_ptr<VoiceTrialAudio> system();

    Permission permission() override;
    bool requestPermission() override;
    void open(Events events) override;
    std::int64_t frames() override;
    std::optional<DiagTrialFailure> close() override;

private:
    ClassicAudioSession& session_;
    Devices devices_;
    std::unique_ptr<VoiceDevice> device_;
    bool sessionActive_ = false;
    std::int64_t frames_ = 0;
};

// The small window with the counter.
class DiagTrialWindow {
public:
    struct Events {
        std::function<void()> started;
        std::function<void()> stopped;
        std::function<void(DiagTrialFailure)> failed;
    };
    virtual ~DiagTrialWindow() = default;
    // Whether the system can show such a window at all.
    virtual bool supported() = 0;
    // Prepares the window over the app's window in front; false when the
    // app has none. Events may come on any thread.
    virtual bool open(Events events) = 0;
    // Whether it could be shown now.
    virtual bool possible() = 0;
    virtual void start() = 0;
    virtual bool active() = 0;
    virtual void setCounter(const QString& text) = 0;
    // Hides and drops the window; no event follows.
    virtual void close() = 0;
};

// A frameless always-on-top Qt window of 240 × 180 with the counter, white
// on black, placed near the app's active window.
class QtTrialWindow final : public DiagTrialWindow {
public:
    QtTrialWindow();
    ~QtTrialWindow() override;
    bool supported() override;
    bool open(Events events) override;
    bool possible() override;
    void start() override;
    bool active() override;
    void setCounter(const QString& text) override;
    void close() override;

private:
    class Surface;
    std::unique_ptr<Surface> surface_;
    Events events_;
};

// What the trial reads of the application. Its signals come on the main
// thread.
class DiagTrialApp : public QObject {
    Q_OBJECT

public:
    enum class State { active, inactive, background };
    using QObject::QObject;
    virtual State state() = 0;
    // Seconds on the wall clock.
    virtual double now() = 0;
    // Whether the camera stays usable while the app is not in front.
    virtual bool multitaskingCamera() = 0;

Q_SIGNALS:
    void enteredBackground();
    void enteringForeground();
    void locking();
    void unlocked();
};

// The Qt application's state (suspended or hidden counts as background)
// and the protected-data answer, watched each second for the lock.
class QtTrialApp final : public DiagTrialApp {
    Q_OBJECT

public:
    explicit QtTrialApp(std::function<bool()> protectedData, QObject* parent = nullptr);
    State state() override;
    double now() override;
    // Nothing on Linux takes the camera from an application behind others.
    bool multitaskingCamera() override { return true; }

private:
    std::function<bool()> protectedData_;
    bool available_ = true;
    bool background_ = false;
    QTimer watch_;
};

// What the trial needs of the client model. `stop` comes on the main thread.
class DiagTrialClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual std::shared_ptr<ClassicAudioUse> audio() = 0;
    // Answers on the main thread; false once the model is gone.
    virtual void callOrCanvasLive(std::function<void(bool)> answer) = 0;

Q_SIGNALS:
    void stop(qel::BackgroundTrialStop why);
};

// The process's client model as the trial sees it.
class ClientModelTrialClient final : public DiagTrialClient {
    Q_OBJECT

public:
    explicit ClientModelTrialClient(ClassicClientModel& model, QObject* parent = nullptr);
    std::shared_ptr<ClassicAudioUse> audio() override;
    void callOrCanvasLive(std::function<void(bool)> answer) override;

private:
    QPointer<ClassicClientModel> model_;
};

class DiagBackgroundTrial : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one trial.")

    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString refusal READ refusal NOTIFY changed)
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY changed)
    // The record's lines joined with line feeds.
    Q_PROPERTY(QString result READ result NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
    Q_PROPERTY(QString instructions READ instructions CONSTANT)

public:
    static constexpr const char* microphoneDenied = "Разрешите QEL доступ к микрофону в настройках устройства.";
    static constexpr const char* pressAgain = "Доступ к микрофону есть. Нажмите «Начать пробу» ещё раз.";
    static constexpr const char* howTo =
        "Начните пробу, уйдите на рабочий стол на 30 секунд, вернитесь сюда. Затем так же заблокируйте "
        "устройство. Через 3 минуты проба кончится сама.";

    struct Parts {
        std::shared_ptr<DiagTrialAudio> audio;
        std::shared_ptr<DiagTrialWindow> window;
        DiagTrialApp* app = nullptr;  // outlives the trial
    };
    explicit DiagBackgroundTrial(Parts parts, QObject* parent = nullptr);
    ~DiagBackgroundTrial() override;

    // The start button: returns at once; the checks go on on the main
    // thread. A press while running or asking does nothing.
    void start(DiagTrialClient& client);
    // The QML button: the client model the screen holds.
    Q_INVOKABLE void start(QObject* client);
    // Ends the run; nothing when none is in progress.
    void finish(BackgroundTrial::End reason);
    Q_INVOKABLE void stop() { finish(BackgroundTrial::End::stopped); }
    // One firing of the half-second timer.
    void tick();

    bool running() const noexcept { return running_; }
    bool asking() const noexcept { return asking_; }
    QString refusal() const { return refusal_ ? QString::fromStdString(*refusal_) : QString(); }
    bool hasRecord() const noexcept { return record_.has_value(); }
    const std::optional<BackgroundTrial>& record() const noexcept { return record_; }
    QString result() const;
    QString title() const { return QString::fromUtf8(BackgroundTrial::title); }
    QString notice() const { return QString::fromUtf8(BackgroundTrial::notice); }
    QString instructions() const { return QString::fromUtf8(howTo); }
    // Whether the tick timer runs, the window is there, the audio is open.
    bool ticking() const { return timer_.isActive(); }
    bool windowOpen() const noexcept { return windowOpen_; }
    bool audioOpen() const noexcept { return audioOpen_; }

Q_SIGNALS:
    void changed();

private:
    void allowed(const QPointer<DiagTrialClient>& client, std::function<void(bool)> answer);
    void afterPermission(const QPointer<DiagTrialClient>& client, bool granted);
    void refuse(std::string text);
    void begin(DiagTrialClient& client);
    void follow(DiagTrialClient& client);
    void openWindow();
    void note(const std::string& text);
    void onMain(std::function<void()> work);

    Parts parts_;
    std::optional<BackgroundTrial> record_;
    bool running_ = false;
    std::optional<std::string> refusal_;
    bool asking_ = false;
    bool audioOpen_ = false;
    bool windowOpen_ = false;
    bool pipTried_ = false;
    QTimer timer_;
    std::vector<QMetaObject::Connection> signals_;
    std::weak_ptr<ClassicAudioUse> arbiter_;
    // Handed to callbacks that may outlive the trial.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qel
