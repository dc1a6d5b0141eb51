#pragma once

// The full-screen viewer of one opened attachment: a file through the
// in-process preview, or a picture that zooms, moves and pages through the
// conversation's other pictures already on the device. It keeps nothing but
// what is on screen and hands every outcome back to the card.

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Attachments/ChatPhotoAlbum.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qel {

class ChatAttachmentMailbox;
class ChatPictureDecoder;
class ChatPreviewFile;

// Where an opened picture came from.
struct ChatAlbumSource {
    std::shared_ptr<ChatAttachmentMailbox> box;
    std::vector<StoredMessage> records;
    StoredMessage start;
    std::uint64_t deletions = 0;
};

// One record opened for display.
struct ChatShownPhoto {
    QImage picture;
    QString name;
};

class ChatAttachmentViewer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the attachment card")
    Q_PROPERTY(bool isPicture READ isPicture CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(QString counterLabel READ counterLabel NOTIFY changed)
    Q_PROPERTY(QVariant picture READ pictureValue NOTIFY changed)
    Q_PROPERTY(bool turning READ turning NOTIFY changed)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(double shiftX READ shiftX NOTIFY changed)
    Q_PROPERTY(double shiftY READ shiftY NOTIFY changed)
    Q_PROPERTY(qel::ChatFilePreview* filePreview READ filePreview CONSTANT)

public:
    static constexpr std::int64_t largestPicture = 33'554'432;
    static constexpr int side = 2'560;

    struct Actions {
        std::function<void()> close;
        std::function<void(std::optional<StoredMessage>, std::optional<QString>)> saveAfter;
        std::function<void(QImage)> drawAfter;
        std::function<void()> curtainClose;
    };

    // A file entry (no album, counter, turns or drawing).
    ChatAttachmentViewer(std::shared_ptr<ChatPreviewFile> file, QString name, Actions actions,
                         QObject* parent = nullptr);
    // A picture entry; with a source the album is built around its start.
    ChatAttachmentViewer(QImage picture, QString name, std::optional<ChatAlbumSource> source,
                         std::shared_ptr<ChatPictureDecoder> decoder, Actions actions, QObject* parent = nullptr);
    ~ChatAttachmentViewer() override;

    bool isPicture() const noexcept { return !file_; }
    QString title() const { return shownName_.value_or(name_); }
    QString counter() const;
    QString counterLabel() const;
    QImage picture() const { return shown_ ? *shown_ : entryPicture_; }
    QVariant pictureValue() const { return QVariant::fromValue(picture()); }
    bool turning() const noexcept { return turning_.running(); }
    bool hasPrevious() const noexcept { return album_ && album_->index > 0; }
    bool hasNext() const noexcept { return album_ && album_->index + 1 < static_cast<int>(album_->ids.size()); }
    double scale() const noexcept { return zoom_.scale; }
    double shiftX() const noexcept { return zoom_.shift.width(); }
    double shiftY() const noexcept { return zoom_.shift.height(); }
    ChatFilePreview* filePreview() const noexcept { return filePreview_; }
    const std::optional<ChatPhotoAlbum>& album() const noexcept { return album_; }
    const ChatPhotoZoom& zoom() const noexcept { return zoom_; }
    const std::optional<StoredMessage>& shownRow() const noexcept { return shownRow_; }

    // The bar and its menu.
    Q_INVOKABLE void closeNow();
    Q_INVOKABLE void saveNow();
    Q_INVOKABLE void drawNow();
    Q_INVOKABLE void curtainClosed();

    // Life: the album is built on appearing; disappearing ends both tasks.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    void setDeletions(std::uint64_t deletions);

    // Gestures, with the fitted picture and the view sizes.
    Q_INVOKABLE void turn(int step);
    Q_INVOKABLE void doubleTap(double fitWidth, double fitHeight, double viewWidth, double viewHeight);
    Q_INVOKABLE void pinchBegan(double x, double y, double fitWidth, double fitHeight, double viewWidth,
                                double viewHeight);
    Q_INVOKABLE void pinchChanged(double ratio, double x, double y, double fitWidth, double fitHeight,
                                  double viewWidth, double viewHeight);
    Q_INVOKABLE void pinchEnded();
    Q_INVOKABLE void panChanged(double dx, double dy, double fitWidth, double fitHeight, double viewWidth,
                                double viewHeight);
    Q_INVOKABLE void panEnded();
    // The end of a horizontal swipe over the picture: the next or previous
    // picture, closing, or nothing (ChatPictureCurtain::classify).
    Q_INVOKABLE void swipeEnded(double dx, double dy, double predictedDx, double width);

    void resolve(const StoredMessage& keeping);
    void recheck();
    // One record's picture: none unless it is on the device, a picture of
    // at most 32 MiB, and decodes.
    static asio::awaitable<std::optional<ChatShownPhoto>> open(StoredMessage record,
                                                               std::shared_ptr<ChatAttachmentMailbox> box,
                                                               std::shared_ptr<ChatPictureDecoder> decoder);

Q_SIGNALS:
    void changed();

private:
    asio::awaitable<void> resolving(StoredMessage keeping, std::vector<StoredMessage> candidates,
                                    std::uint64_t generation);
    asio::awaitable<void> turningTask(std::vector<Bytes> ids, int current, int step,
                                      std::map<Bytes, StoredMessage> rows, std::uint64_t generation);
    asio::awaitable<void> recheckTask(StoredMessage current, std::uint64_t generation);

    std::shared_ptr<ChatPreviewFile> file_;
    QPointer<ChatFilePreview> filePreview_;
    QImage entryPicture_;
    QString name_;
    std::optional<ChatAlbumSource> source_;
    std::shared_ptr<ChatPictureDecoder> decoder_;
    Actions actions_;

    ChatPhotoZoom zoom_;
    std::optional<ChatPhotoZoom> pinchBase_;
    QPointF pinchFocus_;
    std::optional<ChatPhotoZoom> panBase_;
    QSizeF panOrigin_{0, 0};
    std::optional<ChatPhotoAlbum> album_;
    std::map<Bytes, StoredMessage> rows_;
    std::optional<QImage> shown_;
    std::optional<QString> shownName_;
    std::optional<StoredMessage> shownRow_;
    BackgroundTask resolving_;
    BackgroundTask turning_;
    std::uint64_t resolveGeneration_ = 0;
    std::uint64_t turnGeneration_ = 0;
};

}  // namespace qel
