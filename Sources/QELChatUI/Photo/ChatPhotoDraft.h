#pragma once

// The editor model of one picked photo, from the pick until it is sent or
// dropped, and the seam its background pixel work runs through.
//
// ChatPhotoDraft lives on the main thread. The screens read its properties
// and call its invokables; a refused operation does nothing and reports
// nothing. Preparing the working copies, tinting the preview and rendering
// the final picture run through a ChatPhotoWork: the jobs get values only,
// and their results come back on the main thread, where they are applied
// only while the draft exists, is not closed and the inputs still match.

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Photo/ChatPhotoColor.h"
#include "QELChatUI/Photo/ChatPhotoCrop.h"
#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

struct ChatPhotoResult;

// The JPEG encoder a picked or shot photo and its thumbnail are made with,
// before the metadata filter; the system one is Qt's.
class ChatPhotoEncoder {
public:
    virtual ~ChatPhotoEncoder() = default;
    virtual QByteArray photo(const QImage& image, double quality) const = 0;
    // The thumbnail of a JPEG the encoder made.
    virtual QByteArray thumbnail(const QByteArray& jpeg) const = 0;
    static const ChatPhotoEncoder& system();
};

// A photo as picked: the JPEG ready to send as it is and the decoded pixels
// it was made from (upright, longer side at most 2560).
struct ChatPickedPhoto {
    ChatAttachmentDraft plain;
    QImage pixels;

    // Picked file bytes as a photo: at most 33,554,432 bytes (ChatMediaError
    // tooLarge beyond), decoded upright to at most 2560 pixels (invalidImage
    // when it does not decode), a JPEG at 0.85 and its thumbnail, both
    // stripped of metadata, named "Фото.jpg" whatever `name` was, kind
    // "image". Runs on the calling thread.
    static ChatPickedPhoto picked(const QByteArray& data, const QString& name,
                                  const ChatPhotoEncoder& encoder = ChatPhotoEncoder::system());
};

// Where the editor's pixel work runs.
class ChatPhotoWork {
public:
    virtual ~ChatPhotoWork() = default;
    // Runs `job` away from the main thread, then `done` on the main thread.
    // `job` must touch only what it captured by value.
    virtual void run(std::function<void()> job, std::function<void()> done) = 0;

    // Qt's global thread pool, results posted back to the main thread.
    static std::shared_ptr<ChatPhotoWork> pool();
};

class ChatPhotoDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the photo desk")

    // Flags of the model.
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    // The one message for the user; "" when there is none.
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    // The question whether to discard the changes; the question sets it
    // back to false when it closes.
    Q_PROPERTY(bool asking READ asking WRITE setAsking NOTIFY changed)
    // Whether the last rendering will be sent (else the photo as picked).
    Q_PROPERTY(bool rendered READ rendered NOTIFY changed)
    Q_PROPERTY(bool edited READ edited NOTIFY changed)

    // History.
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)

    // The open tool section: 0 crop, 1 colour, 2 label, 3 ink.
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY changed)
    // Whether the open section holds changes in the current state.
    Q_PROPERTY(bool sectionChanged READ sectionChanged NOTIFY changed)
    // The crop preset's raw value ("Свободно", …).
    Q_PROPERTY(QString aspect READ aspectText NOTIFY changed)

    // The live colour (the one being dragged, else the current state's).
    Q_PROPERTY(QString filter READ filterText NOTIFY changed)
    Q_PROPERTY(int brightness READ brightness NOTIFY changed)
    Q_PROPERTY(int contrast READ contrast NOTIFY changed)
    Q_PROPERTY(int saturation READ saturation NOTIFY changed)
    Q_PROPERTY(bool isSliding READ isSliding NOTIFY changed)

    // Labels: the one being written, its text field, the style of the next.
    Q_PROPERTY(bool writingLabel READ writingLabel NOTIFY changed)
    Q_PROPERTY(bool writesNew READ writesNew NOTIFY changed)
    Q_PROPERTY(int labelCount READ labelCount NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // Raw values: ink 0…6, size "Маленькая"/"Средняя"/"Большая", back
    // "Без фона"/"На плашке". Writing them changes only the next label.
    Q_PROPERTY(int labelInk READ labelInkRaw WRITE setLabelInkRaw NOTIFY changed)
    Q_PROPERTY(QString labelSize READ labelSizeText WRITE setLabelSizeText NOTIFY changed)
    Q_PROPERTY(QString labelBack READ labelBackText WRITE setLabelBackText NOTIFY changed)
    // The style of the label being written (defaults when none is).
    Q_PROPERTY(int writingInk READ writingInkRaw NOTIFY changed)
    Q_PROPERTY(QString writingSize READ writingSizeText NOTIFY changed)
    Q_PROPERTY(QString writingBack READ writingBackText NOTIFY changed)

    // Pen of new strokes: ink 0…6, width choice 0…2, eraser.
    Q_PROPERTY(int penInk READ penInkRaw WRITE setPenInkRaw NOTIFY changed)
    Q_PROPERTY(int penWidth READ penWidth WRITE setPenWidth NOTIFY changed)
    Q_PROPERTY(bool eraser READ eraser WRITE setEraser NOTIFY changed)

    // The preview picture (the working copy tinted with the live colour).
    Q_PROPERTY(QImage picture READ pictureImage NOTIFY changed)
    Q_PROPERTY(double photoWidth READ photoWidth CONSTANT)
    Q_PROPERTY(double photoHeight READ photoHeight CONSTANT)

public:
    static constexpr qsizetype sendLimit = 33'554'432;
    static constexpr int previewSide = 1280;

    explicit ChatPhotoDraft(const ChatPickedPhoto& picked,
                            std::shared_ptr<ChatPhotoWork> work = ChatPhotoWork::pool(), QObject* parent = nullptr);
    ~ChatPhotoDraft() override;

    // Stored fields.
    QUuid id() const { return id_; }
    QString idText() const { return id_.toString(QUuid::WithoutBraces); }
    const ChatAttachmentDraft& plain() const noexcept { return plain_; }
    QSizeF photo() const noexcept { return photo_; }
    double photoWidth() const noexcept { return photo_.width(); }
    double photoHeight() const noexcept { return photo_.height(); }
    const ChatPhotoHistory& history() const noexcept { return history_; }
    bool editing() const noexcept { return editing_; }
    bool working() const noexcept { return working_; }
    bool sending() const noexcept { return sending_; }
    bool closed() const noexcept { return closed_; }
    const std::optional<QString>& problem() const noexcept { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool asking() const noexcept { return asking_; }
    void setAsking(bool asking);
    const std::optional<QImage>& picture() const noexcept { return picture_; }
    QImage pictureImage() const { return picture_.value_or(QImage()); }
    int section() const noexcept { return section_; }
    void setSection(int section);
    const std::optional<ChatPhotoColor>& sliding() const noexcept { return sliding_; }
    ChatPhotoAspect aspectCase() const noexcept { return aspect_; }
    QString aspectText() const { return aspect_.raw(); }
    const std::optional<ChatPhotoLabel>& writing() const noexcept { return writing_; }
    // The label panel restyles the label being written or cancels it (none).
    void setWriting(std::optional<ChatPhotoLabel> label);
    const QString& text() const noexcept { return text_; }
    ChatPhotoInk penInk() const noexcept { return penInk_; }
    void setPenInk(ChatPhotoInk ink);
    int penWidth() const noexcept { return penWidth_; }
    void setPenWidth(int width);
    bool eraser() const noexcept { return eraser_; }
    void setEraser(bool eraser);
    // The last final rendering, or none.
    const ChatPhotoResult* result() const noexcept { return result_.get(); }
    bool rendered() const noexcept { return result_ != nullptr; }
    ChatPhotoInk labelInk() const noexcept { return labelInk_; }
    void setLabelInk(ChatPhotoInk ink);
    ChatPhotoLabelSize labelSize() const noexcept { return labelSize_; }
    void setLabelSize(ChatPhotoLabelSize size);
    ChatPhotoLabelBack labelBack() const noexcept { return labelBack_; }
    void setLabelBack(ChatPhotoLabelBack back);
    // Working state, for the surface and for tests.
    const ChatPhotoHistory& entered() const noexcept { return entered_; }
    const std::optional<QImage>& pixels() const noexcept { return pixels_; }
    bool prepared() const noexcept { return small_ != nullptr; }
    // The full-size working copy, once prepared.
    const ChatPhotoSource* source() const noexcept { return source_.get(); }
    const ChatPhotoMatrix& wanted() const noexcept { return wanted_; }
    const std::optional<ChatPhotoMatrix>& shownMatrix() const noexcept { return shown_; }
    bool coloring() const noexcept { return coloring_; }

    // Derived values.
    ChatPhotoColor color() const;
    std::optional<double> ratio() const;
    ChatPhotoList<ChatPhotoLabel> labels() const;
    bool writesNew() const;
    bool edited() const;
    // The label text being written, trimmed, cut to the limit, trimmed again.
    QString cleanedText() const;

    // QML views of the values above.
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    bool sectionChanged() const;
    QString filterText() const { return color().filter.raw(); }
    int brightness() const { return color().brightness; }
    int contrast() const { return color().contrast; }
    int saturation() const { return color().saturation; }
    bool isSliding() const noexcept { return sliding_.has_value(); }
    bool writingLabel() const noexcept { return writing_.has_value(); }
    int labelCount() const { return static_cast<int>(labels().size()); }
    int labelInkRaw() const { return labelInk_.raw(); }
    void setLabelInkRaw(int raw);
    QString labelSizeText() const { return labelSize_.raw(); }
    void setLabelSizeText(const QString& raw);
    QString labelBackText() const { return labelBack_.raw(); }
    void setLabelBackText(const QString& raw);
    int writingInkRaw() const { return writing_ ? writing_->ink.raw() : labelInk_.raw(); }
    QString writingSizeText() const { return writing_ ? writing_->size.raw() : labelSize_.raw(); }
    QString writingBackText() const { return writing_ ? writing_->back.raw() : labelBack_.raw(); }
    int penInkRaw() const { return penInk_.raw(); }
    void setPenInkRaw(int raw);

    // Operations. Guard G1: not closed, not working, not sending; G2: G1
    // and the editor open.
    Q_INVOKABLE void edit();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void back();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void close();
    // Used by the desk: true when the draft may be sent now.
    bool beginSending();
    // Send outcomes the desk reports: back to the preview with a message.
    void sendFailed(const QString& message);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void rotate();
    Q_INVOKABLE void mirror();
    void choose(ChatPhotoAspect aspect);
    Q_INVOKABLE void chooseAspect(const QString& raw);
    // Applies the crop frame (shown coordinates of the turned photo).
    void crop(const ChatPhotoFrame& frame);
    void slide(ChatPhotoLevel level, int value);
    Q_INVOKABLE void slide(const QString& levelRaw, int value);
    Q_INVOKABLE void beginSlide();
    Q_INVOKABLE void endSlide();
    void choose(ChatPhotoFilter filter);
    Q_INVOKABLE void chooseFilter(const QString& raw);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void newLabel();
    void open(const ChatPhotoLabel& label);
    // Opens the current state's label with `id`; nothing when there is none.
    Q_INVOKABLE void openLabel(int id);
    Q_INVOKABLE void typed(const QString& text);
    Q_INVOKABLE void written();
    Q_INVOKABLE void deleteWritten();
    // Restyles the label being written (raw values as above).
    Q_INVOKABLE void restyleWriting(int ink, const QString& size, const QString& back);
    // The label panel's cancel: no label is being written any more.
    Q_INVOKABLE void cancelWriting();
    void put(const ChatPhotoLabel& label);
    void step(const std::function<void(ChatPhotoState&)>& change);

Q_SIGNALS:
    void changed();

private:
    bool g1() const { return !closed_ && !working_ && !sending_; }
    bool g2() const { return g1() && editing_; }
    void prepare();
    void prepared(std::shared_ptr<const ChatPhotoSource> source, std::shared_ptr<const ChatPhotoSource> small);
    void recolor();
    void tint();
    void finished(std::shared_ptr<const ChatPhotoResult> result, std::optional<QString> failure);
    // The reset of the open section, applied to `state`.
    void resetSection(ChatPhotoState& state) const;

    std::shared_ptr<ChatPhotoWork> work_;
    QUuid id_;
    ChatAttachmentDraft plain_;
    QSizeF photo_;
    ChatPhotoHistory history_;
    bool editing_ = false;
    bool working_ = false;
    bool sending_ = false;
    std::optional<QString> problem_;
    bool asking_ = false;
    std::optional<QImage> picture_;
    int section_ = 0;
    std::optional<ChatPhotoColor> sliding_;
    ChatPhotoAspect aspect_ = ChatPhotoAspect::free;
    std::optional<ChatPhotoLabel> writing_;
    QString text_;
    ChatPhotoInk penInk_ = ChatPhotoInk::graphite;
    int penWidth_ = 1;
    bool eraser_ = false;
    std::shared_ptr<const ChatPhotoResult> result_;
    bool closed_ = false;
    ChatPhotoHistory entered_;
    std::optional<QImage> pixels_;
    std::shared_ptr<const ChatPhotoSource> source_;
    std::shared_ptr<const ChatPhotoSource> small_;
    ChatPhotoMatrix wanted_ = ChatPhotoMatrix::identity;
    std::optional<ChatPhotoMatrix> shown_;
    bool coloring_ = false;
    ChatPhotoInk labelInk_ = ChatPhotoInk::white;
    ChatPhotoLabelSize labelSize_ = ChatPhotoLabelSize::middle;
    ChatPhotoLabelBack labelBack_ = ChatPhotoLabelBack::none;
};

}  // namespace qel
