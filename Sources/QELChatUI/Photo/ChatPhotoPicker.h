#pragma once

// The two ways a photo reaches the editor: a picture file picked in the
// file dialog, or one still frame shot with the camera. Each reports once
// through its `picked` callback on the main thread: nothing when the user
// cancelled, else the picked photo or the error that stopped it.

#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace qel {

// A picked photo or the error (ChatMediaError, or the read's
// std::system_error) that stopped it.
using ChatPhotoOutcome = std::variant<ChatPickedPhoto, std::exception_ptr>;
// No value means the user cancelled.
using ChatPhotoPicked = std::function<void(std::optional<ChatPhotoOutcome>)>;

// The picture file chosen in the dialog, read and prepared away from the
// main thread. The file's type is taken from its content, never its name.
class ChatPhotoPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    ChatPhotoPicker(ChatPhotoPicked picked, std::shared_ptr<ChatPhotoWork> work = ChatPhotoWork::pool(),
                    QObject* parent = nullptr);
    ~ChatPhotoPicker() override;

    bool loading() const noexcept { return loading_; }

    // The dialog's answer. A second answer while one is loading is ignored.
    Q_INVOKABLE void choose(const QUrl& file);
    void choose(const std::filesystem::path& file);
    // The dialog was cancelled: `picked` gets nothing.
    Q_INVOKABLE void cancel();
    // The sheet went away: a read in flight stops before its next chunk and
    // ends with an error, handed to `picked` as usual.
    Q_INVOKABLE void dismantle();

    // What the read of `file` becomes, on the calling thread: the picked
    // photo, or ChatMediaError invalidImage when the content is not a
    // picture, unreadable when it is no regular file, tooLarge above 32 MiB;
    // `stop` is looked at before every chunk of the read and ends it with
    // std::errc::operation_canceled.
    static ChatPickedPhoto load(const std::filesystem::path& file, const std::function<bool()>& stop = {});

Q_SIGNALS:
    void loadingChanged();

private:
    void finish(std::optional<ChatPhotoOutcome> outcome);

    ChatPhotoPicked picked_;
    std::shared_ptr<ChatPhotoWork> work_;
    // Shared with the read in flight.
    std::shared_ptr<std::atomic<bool>> stop_;
    bool loading_ = false;
    bool done_ = false;
};

// Where the camera's frames come from. Frames are upright RGB pictures at
// the camera's own resolution.
class StillFrameSource {
public:
    virtual ~StillFrameSource() = default;
    // Starts the camera; ChatMediaError unavailableCamera when there is
    // none, deniedCamera when this user may not open it.
    virtual void start() = 0;
    // The newest frame, or a null picture before the first; any thread.
    virtual QImage frame() = 0;
    virtual void stop() = 0;

    // The system's camera: the first video capture device, YUYV converted
    // to RGB by the call camera's source.
    static std::shared_ptr<StillFrameSource> system();
    // Always the one given picture (for tests and screenshots).
    static std::shared_ptr<StillFrameSource> synthetic(QImage picture);
};

// The camera sheet's model: a live preview, a shutter and cancel.
class ChatStillCamera : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation")
    Q_PROPERTY(QImage preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(bool shooting READ shooting NOTIFY shootingChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY previewChanged)

public:
    static constexpr int largestSide = ChatAttachmentMedia::largestSide;
    static constexpr double quality = 0.85;
    static constexpr int previewEvery = 66;  // ms between preview frames

    ChatStillCamera(ChatPhotoPicked picked, std::shared_ptr<StillFrameSource> source = StillFrameSource::system(),
                    std::shared_ptr<ChatPhotoWork> work = ChatPhotoWork::pool(), QObject* parent = nullptr);
    ~ChatStillCamera() override;

    QImage preview() const { return preview_; }
    bool shooting() const noexcept { return shooting_; }
    bool ready() const { return !preview_.isNull(); }

    // Starts the source; its error goes to `picked` at once.
    Q_INVOKABLE void open();
    // Takes the newest frame and prepares it in the background.
    Q_INVOKABLE void shoot();
    // `picked` gets nothing.
    Q_INVOKABLE void cancel();
    // Takes the newest preview frame from the source (the timer's tick).
    void refresh();

    // The size a `width` × `height` frame is stored at: the longer side at
    // most 2560, never enlarged, halves rounded away from zero, each side at
    // least 1.
    static QSize target(int width, int height);
    // A shot as a picked photo: scaled to `target`, opaque, a JPEG at 0.85
    // and its thumbnail, both stripped of metadata. ChatMediaError
    // invalidImage for an empty frame or when encoding fails.
    static ChatPickedPhoto shot(const QImage& frame, const ChatPhotoEncoder& encoder = ChatPhotoEncoder::system());

Q_SIGNALS:
    void previewChanged();
    void shootingChanged();

private:
    void finish(std::optional<ChatPhotoOutcome> outcome);

    ChatPhotoPicked picked_;
    std::shared_ptr<StillFrameSource> source_;
    std::shared_ptr<ChatPhotoWork> work_;
    QTimer timer_;
    QImage preview_;
    bool shooting_ = false;
    bool done_ = false;
};

}  // namespace qel
