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

class QtPhotoEncoder final : public ChatPhotoEncoder {
public:
    QByteArray photo(const QImage& image, double quality) const override {
        return ChatAttachmentMedia::encode(image, "jpeg", quality);
    }
    QByteArray thumbnail(const QByteArray& jpeg) const override { return ChatAttachmentMedia::thumbnail(jpeg); }
};

}  // namespace

const ChatPhotoEncoder& ChatPhotoEncoder::system() {
    static const QtPhotoEncoder encoder;
    return encoder;
}

ChatPickedPhoto ChatPickedPhoto::picked(const QByteArray& data, const QString&, const ChatPhotoEncoder& encoder) {
    if (data.size() > ChatAttachmentMedia::wholeInput) throw ChatMediaError(ChatMediaError::Code::tooLarge);
    QImage image = ChatAttachmentMedia::image(data, ChatAttachmentMedia::largestSide, false);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        throw ChatMediaError(ChatMediaError::Code::invalidImage);
    }
    // Whatever the encoder writes, only the JFIF, colour profile and Adobe
    // segments leave the device.
    QByteArray jpeg = ChatPhotoJPEG::bare(encoder.photo(image, pickedQuality));
    QByteArray thumbnail = ChatPhotoJPEG::bare(encoder.thumbnail(jpeg));
    ChatPickedPhoto photo;
    photo.plain.name = QStringLiteral("Фото.jpg");
    photo.plain.bytes = std::move(jpeg);
    photo.plain.kind = QStringLiteral("image");
    photo.plain.thumbnail = std::move(thumbnail);
    photo.pixels = std::move(image);
    return photo;
}

}  // namespace qel
