#include "QELChatUI/Attachments/ChatPictureDecoder.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace qel {

asio::awaitable<QImage> PoolPictureDecoder::decode(QByteArray bytes, int side, bool isThumbnail) {
    auto result = std::make_shared<QImage>();
    auto install = [bytes = std::move(bytes), side, isThumbnail, result](Continuation<bool> done) mutable {
        QThreadPool::globalInstance()->start([bytes = std::move(bytes), side, isThumbnail, result, done]() mutable {
            *result = ChatAttachmentMedia::image(bytes, side, isThumbnail);
            // The bytes are a decrypted attachment: a copy no one else
            // shares is wiped before it goes.
            if (bytes.isDetached() && !bytes.isEmpty()) {
                qel_crypto_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
            }
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) return;
            // Resumed from the main thread's event loop, not from the pool.
            QMetaObject::invokeMethod(application, [done]() mutable { done.resume(true); }, Qt::QueuedConnection);
        });
    };
    co_await suspend<bool>(std::move(install));
    co_return std::move(*result);
}

}  // namespace qel
