/*
 * Runs each decode as one job on the global thread pool and posts the outcome to the application
 * object's thread, so `done` is queued there and does not run inside decode() itself.
 */
#include "QELChatUI/Audio/ClassicSoundDecoder.h"

#include "QELChatUI/Audio/ClassicSoundReader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <utility>

namespace qel {

namespace {

class PoolSoundDecoder final : public ClassicSoundDecoder {
public:
    void decode(Secret file, std::function<void(std::optional<Secret>)> done) override {
        // Shared with the job's closure, so the bytes stay alive after decode() has returned.
        auto held = std::make_shared<Secret>(std::move(file));
        QThreadPool::globalInstance()->start([held, done = std::move(done)] {
            auto result = std::make_shared<std::optional<Secret>>();
            try {
                *result = ClassicSoundReader::wav(held->view());
            } catch (const std::exception&) {
                // Unreadable, or no memory for it: no sound.
            }
            *held = Secret();  // the file's copy goes at once
            QCoreApplication* application = QCoreApplication::instance();
            // With no application left there is no event loop to post to; the result is dropped
            // and `done` is not called.
            if (application == nullptr) return;
            QMetaObject::invokeMethod(
                application, [result, done] { done(std::move(*result)); }, Qt::QueuedConnection);
        });
    }
};

}  // namespace

std::shared_ptr<ClassicSoundDecoder> makePoolSoundDecoder() { return std::make_shared<PoolSoundDecoder>(); }

}  // namespace qel
