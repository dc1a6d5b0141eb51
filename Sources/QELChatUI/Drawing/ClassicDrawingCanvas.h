#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ChatInkDocument;

// Turns the rendered drawing into the attachment: PNG bytes, the name by
// the local date and time, and the thumbnail. The production one works on
// the thread pool and resumes on the main thread.
class DrawingEncoder {
public:
    virtual ~DrawingEncoder() = default;
    virtual asio::awaitable<ChatAttachmentDraft> encode(QImage picture, QDateTime when) = 0;
};

class PoolDrawingEncoder final : public DrawingEncoder {
public:
    asio::awaitable<ChatAttachmentDraft> encode(QImage picture, QDateTime when) override;
};

// The drawing sheet: draws for one contact over the kept document, then
// sends the drawing into the conversation as a PNG picture. Main thread.
// The screen dismisses the sheet on `dismissed`; every way out but the
// conversation going away calls `closed` first.
class ClassicDrawingCanvas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the conversation")
    Q_PROPERTY(QString peerLine READ peerLine CONSTANT)
    Q_PROPERTY(qel::ChatInkDocument* document READ document CONSTANT)
    Q_PROPERTY(int color READ color NOTIFY changed)
    Q_PROPERTY(int width READ width NOTIFY changed)
    Q_PROPERTY(int fit READ fit NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool confirm READ confirm NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(bool undoEnabled READ undoEnabled NOTIFY changed)
    Q_PROPERTY(bool redoEnabled READ redoEnabled NOTIFY changed)
    Q_PROPERTY(bool showsFull READ showsFull NOTIFY changed)
    Q_PROPERTY(QStringList colorNames READ colorNames CONSTANT)
    Q_PROPERTY(QStringList penNames READ penNames CONSTANT)
    Q_PROPERTY(QVariantList colorValues READ colorValues CONSTANT)
    Q_PROPERTY(QString titleText READ titleText CONSTANT)
    Q_PROPERTY(QString sendText READ sendText CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString sheetLabel READ sheetLabel CONSTANT)
    Q_PROPERTY(QString fullText READ fullText CONSTANT)
    Q_PROPERTY(QString undoLabel READ undoLabel CONSTANT)
    Q_PROPERTY(QString redoLabel READ redoLabel CONSTANT)
    Q_PROPERTY(QString fitLabel READ fitLabel CONSTANT)
    Q_PROPERTY(QString discardTitle READ discardTitle CONSTANT)
    Q_PROPERTY(QString discardText READ discardText CONSTANT)
    Q_PROPERTY(QString keepText READ keepText CONSTANT)

public:
    static constexpr const char* title = "Холст";
    static constexpr const char* sendTitle = "Отправить";
    static constexpr const char* closeTitle = "Закрыть холст";
    static constexpr const char* sheetTitle = "Лист для рисования";
    static constexpr const char* fullNotice = "Лист заполнен. Можно отменить штрих или отправить рисунок.";
    static constexpr const char* undoTitle = "Отменить штрих";
    static constexpr const char* redoTitle = "Вернуть штрих";
    static constexpr const char* fitTitle = "Вписать лист в экран";
    static constexpr const char* discardQuestion = "Удалить черновик рисунка?";
    static constexpr const char* discardTitleText = "Удалить";
    static constexpr const char* keepTitle = "Продолжить рисовать";
    static constexpr const char* sendFailed = "Не удалось добавить вложение.";
    // The PNG writer's compression effort, as a quality from 0 to 1.
    static constexpr double pngQuality = 0.5;

    // Hands the picture to the conversation; throws when it is not taken.
    using Send = std::function<asio::awaitable<void>(ChatAttachmentDraft)>;

    ClassicDrawingCanvas(QString peer, std::shared_ptr<ChatInkDocument> document, std::function<void()> closed,
                         Send send, QObject* parent = nullptr);
    ~ClassicDrawingCanvas() override;

    // Substitutes for tests.
    void setEncoder(std::shared_ptr<DrawingEncoder> encoder) { encoder_ = std::move(encoder); }
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // "Холст-yyyyMMdd-HHmmss.png" in the device's time zone, Western digits.
    static QString fileName(const QDateTime& when);
    // The attachment for a rendered drawing; ChatMediaError when the
    // picture cannot be encoded or its thumbnail made.
    static ChatAttachmentDraft draft(const QImage& picture, const QDateTime& when);

    QString peerLine() const { return QStringLiteral("@") + peer_; }
    ChatInkDocument* document() const { return document_.get(); }
    const std::shared_ptr<ChatInkDocument>& sharedDocument() const noexcept { return document_; }
    int color() const noexcept { return color_; }
    int width() const noexcept { return width_; }
    int fit() const noexcept { return fit_; }
    bool sending() const noexcept { return sending_; }
    bool confirm() const noexcept { return confirm_; }
    const std::optional<std::string>& error() const noexcept { return error_; }
    bool sendEnabled() const;
    bool undoEnabled() const;
    bool redoEnabled() const;
    bool showsFull() const;

    Q_INVOKABLE void chooseColor(int index);
    Q_INVOKABLE void chooseWidth(int index);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void requestFit();
    // The close button: out at once when nothing would be lost, else the
    // discard question.
    Q_INVOKABLE void close();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void keepDrawing();
    Q_INVOKABLE void submit();
    // The sheet went away: a running submission stops at its next check.
    Q_INVOKABLE void disappeared();

Q_SIGNALS:
    void changed();
    void dismissed();

private:
    static asio::awaitable<void> submission(QPointer<ClassicDrawingCanvas> self, std::uint64_t generation);
    void leave();
    QString errorText() const { return error_ ? QString::fromStdString(*error_) : QString(); }
    static QStringList colorNames();
    static QStringList penNames();
    static QVariantList colorValues();
    static QString titleText() { return QString::fromUtf8(title); }
    static QString sendText() { return QString::fromUtf8(sendTitle); }
    static QString closeLabel() { return QString::fromUtf8(closeTitle); }
    static QString sheetLabel() { return QString::fromUtf8(sheetTitle); }
    static QString fullText() { return QString::fromUtf8(fullNotice); }
    static QString undoLabel() { return QString::fromUtf8(undoTitle); }
    static QString redoLabel() { return QString::fromUtf8(redoTitle); }
    static QString fitLabel() { return QString::fromUtf8(fitTitle); }
    static QString discardTitle() { return QString::fromUtf8(discardQuestion); }
    static QString discardText() { return QString::fromUtf8(discardTitleText); }
    static QString keepText() { return QString::fromUtf8(keepTitle); }

    QString peer_;
    std::shared_ptr<ChatInkDocument> document_;
    std::function<void()> closed_;
    Send send_;
    std::shared_ptr<DrawingEncoder> encoder_;
    std::function<QDateTime()> now_;
    int color_ = 0;
    int width_ = 1;
    int fit_ = 0;
    bool sending_ = false;
    bool confirm_ = false;
    bool left_ = false;
    std::optional<std::string> error_;
    BackgroundTask submission_;
    std::uint64_t generation_ = 0;
};

}  // namespace qel
