/*
 * Loads a picked picture on a pool thread while the calling coroutine is suspended, then wakes it
 * through a call queued to the application object. The worker leaves either a draft or a caught
 * exception in a shared result, which the coroutine returns or rethrows.
 */
#include "QELChatUI/Attachments/ChatPhotoImport.h"

#include "QELActor/Actor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <utility>

namespace qel {

asio::awaitable<ChatAttachmentDraft> PoolPhotoImport::draft(std::filesystem::path picture) {
    struct Result {
        ChatAttachmentDraft draft;
        std::exception_ptr error;
    };
    auto result = std::make_shared<Result>();
    auto install = [picture = std::move(picture), result](Continuation<bool> done) mutable {
        QThreadPool::globalInstance()->start([picture = std::move(picture), result, done]() mutable {
            try {
                const QByteArray bytes = ChatAttachmentMedia::read(picture);
                result->draft = ChatAttachmentMedia::photo(bytes, QString::fromStdString(picture.filename().string()));
            } catch (...) {
                // The exception cannot travel from the pool thread into the coroutine by itself,
                // so it is carried over and rethrown after the resume.
                result->error = std::current_exception();
            }
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) return;
            // Resumed from the main thread's event loop, not from the pool.
            QMetaObject::invokeMethod(application, [done]() mutable { done.resume(true); }, Qt::QueuedConnection);
        });
    };
    co_await suspend<bool>(std::move(install));
    // The worker queues the resume after its last write, so the result is read here without a
    // lock.
    if (result->error) std::rethrow_exception(result->error);
    co_return std::move(result->draft);
}

}  // namespace qel
