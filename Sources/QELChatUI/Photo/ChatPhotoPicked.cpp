// A picked file as a photo attachment. Kept apart from the editor model, so
// the fuzz build, which runs no Qt meta-object compiler, can drive it.

#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include <utility>

namespace qel {
namespace {

constexpr double pickedQuality = 0.85;

}  // namespace

ChatPickedPhoto ChatPickedPhoto::picked(const QByteArray& data, const QString&) {
    if (data.size() > ChatAttachmentMedia::wholeInput) throw ChatMediaError(ChatMediaError::Code::tooLarge);
    QImage image = ChatAttachmentMedia::image(data, ChatAttachmentMedia::largestSide, false);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        throw ChatMediaError(ChatMediaError::Code::invalidImage);
    }
    // Whatever the encoder writes, only the JFIF, colour profile and Adobe
    // segments leave the device.
    QByteArray jpeg = ChatPhotoJPEG::bare(ChatAttachmentMedia::encode(image, "jpeg", pickedQuality));
    QByteArray thumbnail = ChatPhotoJPEG::bare(ChatAttachmentMedia::thumbnail(jpeg));
    ChatPickedPhoto photo;
    photo.plain.name = QStringLiteral("Фото.jpg");
    photo.plain.bytes = std::move(jpeg);
    photo.plain.kind = QStringLiteral("image");
    photo.plain.thumbnail = std::move(thumbnail);
    photo.pixels = std::move(image);
    return photo;
}

}  // namespace qel
