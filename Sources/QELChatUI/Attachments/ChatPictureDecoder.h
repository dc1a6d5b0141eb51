#pragma once

#include <QByteArray>
#include <QImage>

#include <asio/awaitable.hpp>

namespace qel {

// Where the screens decode pictures: never on the main thread. The
// awaitable comes back on the caller's executor with the picture, or a null
// image when there is none (ChatAttachmentMedia::image).
class ChatPictureDecoder {
public:
    virtual ~ChatPictureDecoder() = default;
    virtual asio::awaitable<QImage> decode(QByteArray bytes, int side, bool isThumbnail) = 0;
};

// Decodes on Qt's global thread pool and resumes the caller on the main
// thread. The bytes are a decrypted attachment: once decoded they are
// wiped, unless the caller still shares them.
class PoolPictureDecoder final : public ChatPictureDecoder {
public:
    asio::awaitable<QImage> decode(QByteArray bytes, int side, bool isThumbnail) override;
};

}  // namespace qel
