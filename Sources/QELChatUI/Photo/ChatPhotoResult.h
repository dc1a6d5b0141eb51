#pragma once

// The sent picture of a photo edit: the composition of an edit state, its
// rendering at the photo's full resolution, the JPEG quality ladder and the
// metadata filter every photo JPEG goes through before it leaves the device.

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Photo/ChatPhotoColor.h"
#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

class QPainter;

namespace qel {

// JPEG metadata filter.
namespace ChatPhotoJPEG {

// `jpeg` with every application segment dropped except the JFIF header
// (APP0 "JFIF"), the colour profile (APP2 "ICC_PROFILE") and the Adobe
// colour transform (APP14 "Adobe"), and with comments dropped; tables,
// frame header and everything from the start of scan on are copied
// unchanged, fill bytes before markers are left out. The result is never
// longer than the input and filtering it again changes nothing.
// ChatMediaError invalidImage when the bytes do not have the marker
// structure of a JPEG up to its start of scan.
QByteArray bare(const QByteArray& jpeg);

}  // namespace ChatPhotoJPEG

// A finished edit: the state that was rendered, the rendered picture and
// the attachment made of it.
struct ChatPhotoResult {
    // The JPEG qualities the ladder tries, best first.
    static constexpr std::array<double, 5> qualities{0.9, 0.8, 0.7, 0.6, 0.5};
    // The byte limit the editor sends with.
    static constexpr qsizetype largest = ChatAttachmentMedia::wholeInput;

    ChatPhotoState state;
    QImage image;
    ChatAttachmentDraft item;  // `name` as given, stripped JPEG, kind "image", stripped thumbnail

    // Draws `state` into `painter`, whose user space is shown coordinates of
    // a `size` (W × H) photo with y down: the picture (the tinted photo in
    // photo coordinates; none draws only ink and labels) turned and mirrored,
    // the ink on a layer of its own so that erasers clear ink only, `live`
    // (the stroke under the finger, unfinished) last on that layer, then the
    // labels upright. Everything is clipped to the shown photo. The
    // painter's state is as before afterwards.
    static void draw(const ChatPhotoState& state, const QImage* picture, QSizeF size, QPainter& painter,
                     const ChatPhotoStroke* live = nullptr);
    // The finished picture of `state` from the full-size `source`: tinted,
    // cut to the whole-pixel crop, turned and mirrored (whole pixels move,
    // nothing is resampled), ink and labels drawn, opaque sRGB RGBX8888.
    // None when the tinted copy or the bitmap cannot be made or the crop is
    // empty.
    static std::optional<QImage> raster(const ChatPhotoState& state, const ChatPhotoSource& source);
    // Renders and encodes: the attachment's bytes are the best quality of
    // the ladder whose stripped JPEG has at most `limit` bytes, its
    // thumbnail the stripped thumbnail of those bytes. ChatMediaError
    // invalidImage when nothing renders or a JPEG cannot be written or
    // filtered, tooLarge when even the lowest quality exceeds `limit`.
    static ChatPhotoResult make(const ChatPhotoSource& source, const ChatPhotoState& state, const QString& name,
                                qsizetype limit = largest);
    // The ladder alone: the stripped JPEG of `image` at the first quality
    // whose bytes fit `limit`; tooLarge when none does.
    static QByteArray encoded(const QImage& image, qsizetype limit);
};

}  // namespace qel
