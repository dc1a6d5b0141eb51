#pragma once

// People of the speech tests: a qel-stand with its speech host, and client
// models whose desks record from a WAV-file microphone in real time and
// play into a virtual sound output the test moves by hand.

#include "EndToEndSide.h"

#include "../Notes/NoteFixtures.h"
#include "WaveVoiceDevice.h"

#include "QELActor/ChannelClock.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELChatUI/Speech/ClassicSpeakPlayer.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakService.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"
#include "QELClassicMessaging/Speech/ClassicSpeakPace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {

inline int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(s);
    if (!bound) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// The stand with tickets on offer, its speech host on a port of its own and
// recognition held to the digits.
class SpeechStand {
public:
    SpeechStand() : port_(freeLoopbackPort()), stand_(arguments(port_, grammar())) {}

    const LiveStand& stand() const { return stand_; }
    // Where the host is: localhost, its port and the two pins it wrote (the
    // stand's CA is trusted through SSL_CERT_FILE).
    ClassicSpeechHost host() const {
        std::ifstream in(stand_.state() / "speech-pins.txt");
        ClassicSpeechHost h{"localhost", static_cast<std::uint16_t>(port_), {}};
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) h.pins.push_back(line);
        }
        return h;
    }

private:
    std::filesystem::path grammar() {
        const std::filesystem::path file = folder_.path() / "digits.gram";
        std::ofstream(file) << "#JSGF V1.0;\ngrammar digits;\n"
                               "public <digits> = ( zero | one | two | three | four | five | six | seven | eight | "
                               "nine )+ ;\n";
        return file;
    }
    static std::vector<std::string> arguments(int port, const std::filesystem::path& grammar) {
        return {"--test-mode",     "--features", "users-1,client-version-1,asr-ticket-1,tts-ticket-1",
                "--speech-listen", "127.0.0.1:" + std::to_string(port),
                "--speech-grammar", grammar.string()};
    }

    TempDir folder_;
    int port_;
    LiveStand stand_;
};

// The device's microphone: each recording opens a WAV-file device that
// captures what the test set last once through in real time, then silence.
// Devices are opened on the runtime's thread.
class FileMicrophone {
public:
    void hear(Bytes wav) {
        std::lock_guard guard(lock_);
        wav_ = std::move(wav);
    }
    std::shared_ptr<VoiceDevice> open() {
        std::lock_guard guard(lock_);
        last_ = std::make_shared<WaveVoiceDevice>(wav_, ClassicNoteRecorder::captureSamples);
        ++opened_;
        return last_;
    }
    // Whether the last device opened has captured the whole file.
    bool heardAll() {
        std::lock_guard guard(lock_);
        return last_ != nullptr && last_->captured() >= waveSamples(wav_).size();
    }
    int opened() {
        std::lock_guard guard(lock_);
        return opened_;
    }

private:
    std::mutex lock_;
    Bytes wav_;
    std::shared_ptr<WaveVoiceDevice> last_;
    int opened_ = 0;
};

inline ClassicNoteMicrophone grantedMicrophone() {
    ClassicNoteMicrophone m;
    m.state = [] { return ClassicNotePermission::granted; };
    m.ask = []() -> asio::awaitable<bool> { co_return true; };
    return m;
}

// The live desks with the test's devices: recorders on the file microphone,
// the note player and the read-aloud sound on one virtual output, both under
// a private audio session; voices and faces from the speech host. The
// recorders and the host's requests run on the runtime handed to run(),
// which is the model's own and is made after the desks.
class SpeechDesks final : public ClassicIdleDesks {
public:
    explicit SpeechDesks(std::optional<ClassicSpeechHost> host) : host_(std::move(host)) {}

    void run(const std::shared_ptr<ClassicClientRuntime>& runtime) { *executor_ = runtime->executor(); }

    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) override {
        ClassicNoteSession::Setup setup;
        setup.audio = std::move(audio);
        setup.microphone = grantedMicrophone();
        setup.makeRecorder = recorders();
        return std::make_shared<ClassicNoteSession>(std::move(setup));
    }
    std::shared_ptr<ClassicNotePlayerDesk> makeNotePlayer(std::shared_ptr<ClassicAudioUse> audio) override {
        ClassicNotePlayer::Setup setup;
        setup.audio = std::move(audio);
        setup.output = sound;
        setup.session = session.get();
        return std::make_shared<ClassicNotePlayer>(std::move(setup));
    }
    std::shared_ptr<ClassicSpeechDesk> makeSpeech(std::shared_ptr<ClassicAudioUse> audio) override {
        return std::make_shared<voice::ClassicSpeechDesk>(std::move(audio), grantedMicrophone(), recorders());
    }
    std::shared_ptr<ClassicSpeakDesk> makeSpeak(std::shared_ptr<ClassicAudioUse> audio) override {
        voice::ClassicSpeakDesk::Setup setup;
        setup.audio = std::move(audio);
        setup.choice.load = [saved = savedVoice] { return *saved; };
        setup.choice.save = [saved = savedVoice](const std::optional<std::string>& voice) { *saved = voice; };
        std::optional<ClassicSpeakService> service;
        if (host_) service = ClassicSpeakService::live(*host_);
        setup.fetch = [executor = executor_, service]() -> asio::awaitable<ClassicSpeakVoices> {
            if (!service) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::unavailable);
            auto asking = asio::co_spawn(
                *executor, [service]() -> asio::awaitable<ClassicSpeakVoices> {
                    auto listing = service->voices();
                    co_return co_await std::move(listing);
                },
                asio::use_awaitable);
            co_return co_await std::move(asking);
        };
        setup.fetchFace = [executor = executor_, service](std::string path) -> asio::awaitable<Bytes> {
            if (!service) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::unavailable);
            auto asking = asio::co_spawn(
                *executor, [service, path = std::move(path)]() -> asio::awaitable<Bytes> {
                    auto reading = service->avatar(path);
                    co_return co_await std::move(reading);
                },
                asio::use_awaitable);
            co_return co_await std::move(asking);
        };
        setup.makeSound = [output = sound, session = session]() -> std::unique_ptr<ClassicSpeakSound> {
            return std::make_unique<ClassicSpeakPlayer>(output, *session);
        };
        return std::make_shared<voice::ClassicSpeakDesk>(std::move(setup));
    }

    std::shared_ptr<FileMicrophone> microphone = std::make_shared<FileMicrophone>();
    std::shared_ptr<ClassicVirtualSound> sound = std::make_shared<ClassicVirtualSound>();
    std::shared_ptr<ClassicAudioSession> session =
        std::make_shared<ClassicAudioSession>(std::make_shared<ScriptedAudioSystem>());
    std::shared_ptr<std::optional<std::string>> savedVoice = std::make_shared<std::optional<std::string>>();

private:
    ClassicNoteSession::MakeRecorder recorders() {
        return [executor = executor_, microphone = microphone]() -> std::shared_ptr<ClassicNoteRecording> {
            return ClassicNoteRecorder::make(
                *executor, [microphone] { return microphone->open(); }, std::make_shared<SystemChannelClock>());
        };
    }

    std::shared_ptr<asio::any_io_executor> executor_ = std::make_shared<asio::any_io_executor>();
    std::optional<ClassicSpeechHost> host_;
};

// One person with the speech desks and the stand's speech host.
struct SpeakingSide {
    SpeakingSide(const SpeechStand& stand, const std::string& login, std::shared_ptr<std::atomic<bool>> up)
        : desks(std::make_shared<SpeechDesks>(stand.host())),
          side(stand.stand(), login, std::move(up), desks, stand.host()) {
        desks->run(side.runtime);
    }

    std::shared_ptr<SpeechDesks> desks;
    Side side;
};

}  // namespace qel::testing
