#pragma once

// The real note recorder for the voice-note and dictation tests: on the main
// thread, ticking on a clock the test drives, recording from devices the
// test feeds.

#include "../../QELClassicAccountTests/Audio/WaveFileVoiceDevice.h"
#include "ManualClock.h"
#include "QtWait.h"

#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <memory>
#include <vector>

namespace qel::testing {

struct RecordingDevices {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Bytes file = waveOf(std::vector<std::int16_t>(64000, 1200));
    std::vector<std::shared_ptr<WaveFileVoiceDevice>> devices;

    std::function<std::shared_ptr<ClassicNoteRecording>()> recorders() {
        return [this]() -> std::shared_ptr<ClassicNoteRecording> {
            ClassicNoteRecorder::MakeDevice make = [this]() -> std::shared_ptr<VoiceDevice> {
                devices.push_back(std::make_shared<WaveFileVoiceDevice>(file, ClassicNoteRecorder::captureSamples));
                return devices.back();
            };
            return ClassicNoteRecorder::make(MainExecutor(), std::move(make), clock);
        };
    }
    WaveFileVoiceDevice& device() { return *devices.back(); }
    // The device delivers `samples` during the next 20 ms, then the tick;
    // `then`, when given, is queued on the main thread right behind the tick,
    // ahead of what the tick itself posts.
    void tick(std::size_t samples, std::function<void()> then = {}) {
        device().then(WaveFileVoiceDevice::samples(samples));
        device().step();
        clock->advance(ClassicNoteRecorder::tickNanoseconds);
        if (then) QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(then), Qt::QueuedConnection);
        test::drainEvents(32);
    }
};

}  // namespace qel::testing
