#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel {

// The failure of a step of the shared audio session, named after the step.
class ClassicAudioSessionError : public std::exception {
public:
    enum class Code { category, activation, override };

    explicit ClassicAudioSessionError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    // The step's name ("activation").
    const char* what() const noexcept override;

private:
    Code code_;
};

// One output the sound is going to, as the sound server names the sink's
// active port.
struct ClassicAudioPort {
    enum class Kind { builtInSpeaker, headphones, bluetooth, lineOut, other };
    Kind kind = Kind::other;
    // The server's name of the port (or of the sink when it has no ports).
    std::string name;

    friend bool operator==(const ClassicAudioPort&, const ClassicAudioPort&) = default;
};

// What the session tells its observers.
struct ClassicAudioNotice {
    enum class Kind {
        // Another user took the sound away.
        interruptionBegan,
        // It gave the sound back; `shouldResume` says whether to go on.
        interruptionEnded,
        // The sound server was lost or restarted.
        mediaServicesReset,
        // The outputs changed, for `reason`.
        routeChange,
    };
    // Why the outputs changed; the numbers are the ones the reasons have
    // always had, so a trace reads the same everywhere.
    enum class RouteReason : int {
        unknown = 0,
        newDeviceAvailable = 1,
        oldDeviceUnavailable = 2,
        categoryChange = 3,
        override = 4,
        wakeFromSleep = 6,
        noSuitableRouteForCategory = 7,
        routeConfigurationChange = 8,
    };

    Kind kind = Kind::routeChange;
    bool shouldResume = false;
    RouteReason reason = RouteReason::unknown;
};

// The sound server's side of the session: the few things the session asks
// of the system. One production form (PulseAudio); scripted in tests.
class ClassicAudioSystem {
public:
    enum class Permission { undetermined, denied, granted };

    virtual ~ClassicAudioSystem() = default;
    // Granted when the sound server offers a capture source; blocks for at
    // most the server's timeout.
    virtual Permission recordPermission() = 0;
    // Asks the user where the system can; answers whether it is granted.
    virtual bool requestRecordPermission() = 0;
    // Whether the system accepts the step; false makes the session throw.
    virtual bool applyCategory(int category, int mode, std::uint32_t options) = 0;
    virtual bool applyActive(bool active, bool notifyOthers) = 0;
    virtual bool applyOverride(bool speaker) = 0;
};

// The one audio session of the process: who plays or records and how. Every
// audio user (the call device, the voice-note recorder and player, the ring,
// read-aloud) sets its category, activates it while it sounds, and gives it
// back only when nobody has changed the category since. The session itself
// holds no sound resources: the devices report the route they play to
// (`setRoute`) and post what the sound server tells them (`post`).
//
// Thread-safe: every operation takes the session's lock; observers are
// called without it, on the thread that posted.
class ClassicAudioSession {
public:
    enum class Category { soloAmbient, ambient, playback, record, playAndRecord };
    enum class Mode { standard, voiceChat, spokenAudio };
    // Category options, a bit set.
    enum Option : std::uint32_t {
        mixWithOthers = 1,
        duckOthers = 2,
        allowBluetooth = 4,
        defaultToSpeaker = 8,
    };
    using Permission = ClassicAudioSystem::Permission;
    using Observer = std::function<void(const ClassicAudioNotice&)>;
    using ObserverID = std::uint64_t;

    // A session over `system`; starts solo-ambient, standard mode, no
    // options, inactive, with no outputs known and no override.
    explicit ClassicAudioSession(std::shared_ptr<ClassicAudioSystem> system);
    ~ClassicAudioSession();
    ClassicAudioSession(const ClassicAudioSession&) = delete;
    ClassicAudioSession& operator=(const ClassicAudioSession&) = delete;

    // The process's session, over the PulseAudio server libpulse finds.
    static ClassicAudioSession& shared();

    // Sets category, mode and options; a change of category is posted as a
    // route change (categoryChange). Throws ClassicAudioSessionError
    // category when the system refuses, leaving everything as it was.
    void setCategory(Category category, Mode mode, std::uint32_t options);
    Category category() const;
    Mode mode() const;
    std::uint32_t options() const;

    // Activates or deactivates; `notifyOthers` on deactivation tells other
    // audio users they may resume. Throws ClassicAudioSessionError
    // activation when the system refuses.
    void setActive(bool active, bool notifyOthers = false);
    bool active() const;

    Permission recordPermission() const;
    bool requestRecordPermission();

    // Sends output to the loudspeaker (true) or back to the route's own
    // choice; posted as a route change (override) when it changes. Throws
    // ClassicAudioSessionError override unless the category is
    // play-and-record or the system refuses.
    void overrideOutputToSpeaker(bool speaker);
    bool outputOverriddenToSpeaker() const;

    // The outputs the sound goes to now (empty when unknown).
    std::vector<ClassicAudioPort> outputs() const;
    // Whether there is an output and every output is the loudspeaker.
    bool onlySpeaker() const;
    // A device reports the route it found; a changed route is posted as a
    // route change with `reason`.
    void setRoute(std::vector<ClassicAudioPort> outputs, ClassicAudioNotice::RouteReason reason);

    // Observers run on the posting thread. remove() waits for a running call
    // of that observer to end, so it must not be called from inside it;
    // afterwards the observer is never called again.
    ObserverID addObserver(Observer observer);
    void removeObserver(ObserverID id);
    // Tells every observer.
    void post(const ClassicAudioNotice& notice);

private:
    struct Entry;

    const std::shared_ptr<ClassicAudioSystem> system_;
    mutable std::mutex lock_;
    // Guarded by lock_.
    Category category_ = Category::soloAmbient;
    Mode mode_ = Mode::standard;
    std::uint32_t options_ = 0;
    bool active_ = false;
    bool speaker_ = false;
    std::vector<ClassicAudioPort> outputs_;
    ObserverID nextID_ = 1;
    std::vector<std::shared_ptr<Entry>> observers_;
};

}  // namespace qel
