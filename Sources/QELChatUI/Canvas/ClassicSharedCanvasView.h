#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Canvas/SharedCanvasMailbox.h"
#include "QELChatUI/Canvas/SharedDrawingQueue.h"
#include "QELChatUI/Canvas/SharedInkShape.h"
#include "QELChatUI/Model/ClassicClientClock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace qel {

// The shared canvas with one contact: whether a room or an invitation is
// there (invite, join, return, decline), the open room polled every 80 ms
// and drawn, one finger's strokes handed to the room through the drawing
// queue, leaving, and the contact's key check when opening fails. It holds
// no storage: rooms, invitations and contacts live behind the mailbox.
// Main thread only. Leaving the screen does not leave the room.
class ClassicSharedCanvasView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the conversation")
    Q_PROPERTY(QString peerHandle READ peerHandle CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    Q_PROPERTY(bool hasRoom READ hasRoom NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(QString paperNotice READ paperNoticeText NOTIFY changed)
    Q_PROPERTY(bool showsRetry READ showsRetry NOTIFY changed)
    Q_PROPERTY(QString invitationDescription READ invitationDescription NOTIFY changed)
    Q_PROPERTY(QString invitationButtonTitle READ invitationButtonTitle NOTIFY changed)
    Q_PROPERTY(bool showsDecline READ showsDecline NOTIFY changed)
    Q_PROPERTY(QString fingerprint READ fingerprintText NOTIFY changed)
    Q_PROPERTY(bool showsKeyCheck READ showsKeyCheck NOTIFY changed)
    Q_PROPERTY(bool confirmLeave READ confirmLeave WRITE setConfirmLeave NOTIFY changed)
    Q_PROPERTY(QString leaveTitle READ leaveTitle NOTIFY changed)
    Q_PROPERTY(QString leaveButton READ leaveButton NOTIFY changed)
    Q_PROPERTY(int colorIndex READ colorIndex NOTIFY changed)
    Q_PROPERTY(int widthIndex READ widthIndex NOTIFY changed)
    Q_PROPERTY(bool eraser READ eraser NOTIFY changed)
    Q_PROPERTY(QString eraserTitle READ eraserTitle NOTIFY changed)
    Q_PROPERTY(QVariantList colors READ colorValues CONSTANT)
    Q_PROPERTY(QStringList colorNames READ colorNameList CONSTANT)
    Q_PROPERTY(QStringList widthNames READ widthNameList CONSTANT)
    Q_PROPERTY(QVariantList widths READ widthValues CONSTANT)

public:
    static constexpr std::array<std::uint32_t, 5> palette{0x243043, 0x285ECA, 0x007C70, 0xBC521C, 0xB73570};
    static constexpr std::array<const char*, 5> paletteNames{"Графитовый", "Синий", "Зелёный", "Оранжевый",
                                                             "Малиновый"};
    static constexpr std::array<std::int64_t, 3> penWidths{28, 64, 136};
    static constexpr std::array<const char*, 3> penNames{"Тонкое перо", "Среднее перо", "Толстое перо"};
    static constexpr std::uint64_t pollNanoseconds = 80'000'000;
    static constexpr std::int64_t previewNanoseconds = 90'000'000;
    static constexpr std::int64_t drainNanoseconds = 750'000'000;
    static constexpr std::uint64_t drainStepNanoseconds = 10'000'000;
    static constexpr std::size_t tipLimit = 256;
    static constexpr int canvasWidth = 1600;
    static constexpr int canvasHeight = 1200;

    static constexpr const char* connecting = "Открываем защищённый холст…";
    static constexpr const char* waiting = "Ждём собеседника…";
    static constexpr const char* together = "Вы рисуете вдвоём";
    static constexpr const char* broken = "Связь с холстом прервалась";
    static constexpr const char* closed = "Общий холст закрыт";
    static constexpr const char* newInvitation = "Получено новое приглашение.";
    static constexpr const char* invitationClosed = "Приглашение уже закрыто.";
    static constexpr const char* contactConfirmed = "Контакт подтверждён.";
    static constexpr const char* genericFailure = "Операция не может быть завершена.";

    // Monotonic time in nanoseconds.
    using Now = std::function<std::int64_t()>;

    ClassicSharedCanvasView(std::shared_ptr<SharedCanvasMailbox> box, std::string peer,
                            std::shared_ptr<ClassicClientClock> clock, Now now = {}, QObject* parent = nullptr);
    ~ClassicSharedCanvasView() override;

    // Life: the screen is shown (everything but the drawing queue starts
    // afresh, then the first look-up) and leaves (the stroke in progress
    // cancelled, the look-up and the polling stopped; the room stays open).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // "К переписке": the stroke in progress is cancelled, then the screen
    // asks to be closed.
    Q_INVOKABLE void back();
    // The invitation block's button: invite, join or return.
    Q_INVOKABLE void invite();
    // "Отклонить" and the leave confirmation's destructive button.
    Q_INVOKABLE void decline() { finish(true); }
    Q_INVOKABLE void leave() { finish(false); }
    // "Войти снова" after a room failure.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void checkKey();
    Q_INVOKABLE void confirmKey();
    Q_INVOKABLE void pickColor(int index);
    Q_INVOKABLE void pickWidth(int index);
    Q_INVOKABLE void toggleEraser();
    void setConfirmLeave(bool shown);

    // The actions of the screen (each through `perform`).
    void start(std::optional<std::string> joining);
    void finish(bool decline);
    void confirmContact(std::string fingerprint);
    void poll();

    // One finger on the paper: a sample at a point of a paper of w × h
    // points, the finger lifted, the stroke abandoned.
    Q_INVOKABLE void append(QPointF location, double w, double h);
    Q_INVOKABLE void commit();
    Q_INVOKABLE void cancelGesture();
    void schedulePreview();

    // Paints the committed shapes, the contact's preview and the own tip
    // onto a paper of the given size in points.
    void paint(QPainter& painter, double width, double height) const;

    // State, as the tests read it.
    const std::string& peer() const noexcept { return peer_; }
    const std::shared_ptr<SharedCanvasRoom>& room() const noexcept { return room_; }
    const std::optional<SharedCanvasMailbox::Invitation>& invitation() const noexcept { return invitation_; }
    const std::optional<ClassicCanvasState>& state() const noexcept { return state_; }
    const std::optional<std::string>& message() const noexcept { return message_; }
    const std::optional<std::string>& fingerprintValue() const noexcept { return fingerprint_; }
    const std::vector<ClassicCanvasPoint>& tip() const noexcept { return tip_; }
    const std::vector<SharedInkShape>& shapes() const noexcept { return shapes_; }
    SharedDrawingQueue& drawingQueue() noexcept { return drawingQueue_; }
    std::uint32_t color() const noexcept { return color_; }
    std::int64_t width() const noexcept { return width_; }
    bool previewPending() const noexcept { return pendingInk_.running(); }
    // How many times the shapes were rebuilt from a changed stroke list.
    std::uint64_t shapeBuilds() const noexcept { return shapeBuilds_; }

    bool loaded() const noexcept { return loaded_; }
    bool busy() const noexcept { return busy_; }
    bool hasRoom() const noexcept { return room_ != nullptr; }
    bool active() const noexcept;
    bool confirmLeave() const noexcept { return confirmLeave_; }
    bool eraser() const noexcept { return eraser_; }
    bool showsRetry() const noexcept;
    bool showsDecline() const noexcept { return invitation_ && !invitation_->host; }
    bool showsKeyCheck() const noexcept { return !fingerprint_ && message_.has_value(); }
    std::string status() const;
    std::optional<std::string> paperNotice() const;
    QString peerHandle() const;
    QString messageText() const;
    QString statusText() const { return QString::fromStdString(status()); }
    QString paperNoticeText() const;
    QString invitationDescription() const;
    QString invitationButtonTitle() const;
    QString fingerprintText() const;
    QString leaveTitle() const;
    QString leaveButton() const;
    int colorIndex() const;
    int widthIndex() const;
    QString eraserTitle() const;
    static QVariantList colorValues();
    static QStringList colorNameList();
    static QStringList widthNameList();
    static QVariantList widthValues();

    // The user text for a failed action.
    static std::string describe(const std::exception_ptr& error);

Q_SIGNALS:
    void changed();
    // The paper must be painted again.
    void inkChanged();
    // The screen asks to be closed.
    void dismiss();

private:
    using Self = QPointer<ClassicSharedCanvasView>;
    using Action = std::function<asio::awaitable<void>(Self)>;

    void perform(Action action);
    void setRoom(std::shared_ptr<SharedCanvasRoom> room);
    void queue(SharedDrawingQueue::Action action);

    static asio::awaitable<void> runPerform(Self self, Action action);
    static asio::awaitable<void> runLoad(Self self, std::uint64_t generation);
    static asio::awaitable<void> runPoll(Self self, std::uint64_t generation);
    static asio::awaitable<void> runPreview(Self self, std::uint64_t generation, std::uint64_t delay);
    static asio::awaitable<void> runStart(Self self, std::optional<std::string> joining);
    static asio::awaitable<void> runFinish(Self self, std::string sid, bool decline);
    static asio::awaitable<void> runLookup(Self self);
    static asio::awaitable<void> runConfirm(Self self, std::string fingerprint);

    const std::shared_ptr<SharedCanvasMailbox> box_;
    const std::string peer_;
    const std::shared_ptr<ClassicClientClock> clock_;
    const Now now_;

    std::shared_ptr<SharedCanvasRoom> room_;
    std::optional<SharedCanvasMailbox::Invitation> invitation_;
    std::optional<ClassicCanvasState> state_;
    std::optional<std::string> message_;
    bool busy_ = false;
    bool loaded_ = false;
    bool confirmLeave_ = false;
    std::uint32_t color_ = palette[0];
    std::int64_t width_ = penWidths[0];
    bool eraser_ = false;
    std::optional<std::string> fingerprint_;
    std::vector<ClassicCanvasPoint> tip_;
    // None: the distant past.
    std::optional<std::int64_t> inkAt_;
    BackgroundTask pendingInk_;
    std::uint64_t pendingInkGeneration_ = 0;
    SharedDrawingQueue drawingQueue_;
    BackgroundTask loading_;
    std::uint64_t loadingGeneration_ = 0;
    BackgroundTask polling_;
    std::uint64_t pollingGeneration_ = 0;
    std::vector<SharedInkShape> shapes_;
    std::uint64_t shapeBuilds_ = 0;
};

}  // namespace qel
