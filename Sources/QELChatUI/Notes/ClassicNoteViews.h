#pragma once

// The faces of voice notes: the hold-to-record button, the recording panel,
// the notice and lost-note rows, the bubble of a voice message and the
// series switch of the chat menu. They keep no recording state: everything
// they show is read from the one session and the one player, and every
// action calls one of their operations. The QML only draws these.

#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qel {

// The microphone button of the composer.
class ClassicNoteButton : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicNoteSession* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(QString peer READ peer WRITE setPeer NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed NOTIFY changed)
    Q_PROPERTY(QString label READ label CONSTANT)

public:
    explicit ClassicNoteButton(QObject* parent = nullptr) : QObject(parent) {}

    // The conversation's queue and its check that no call or canvas is live.
    void setActions(ClassicNoteSession::Send send, ClassicNoteSession::Allowed allowed);

    // The finger went down or moved by (width, height) points since it went
    // down; the first move of a hold presses.
    Q_INVOKABLE void move(double width, double height);
    // The finger lifted.
    Q_INVOKABLE void lift();
    // The system took the gesture away.
    Q_INVOKABLE void cancel();
    // The accessibility action: a locked recording.
    Q_INVOKABLE void activate();

    ClassicNoteSession* session() const { return session_; }
    void setSession(ClassicNoteSession* session);
    QString peer() const { return peer_; }
    void setPeer(const QString& peer);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool pressed() const { return pressed_; }
    static QString label() { return QStringLiteral("Записать голосовое"); }

Q_SIGNALS:
    void changed();

private:
    QPointer<ClassicNoteSession> session_;
    QString peer_;
    bool enabled_ = true;
    bool pressed_ = false;
    ClassicNoteSession::Send send_;
    ClassicNoteSession::Allowed allowed_;
};

// The panel over the composer while a recording or draft of its chat exists.
class ClassicNotePanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicNoteSession* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(qel::ClassicNotePlayer* player READ player WRITE setPlayer NOTIFY changed)
    Q_PROPERTY(QString peer READ peer WRITE setPeer NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "delete" or "microphone".
    Q_PROPERTY(QString leading READ leading NOTIFY changed)
    Q_PROPERTY(QString time READ time NOTIFY changed)
    Q_PROPERTY(bool levelShown READ levelShown NOTIFY changed)
    Q_PROPERTY(double level READ level NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    // "draft", "locked", "progress" or "none".
    Q_PROPERTY(QString trailing READ trailing NOTIFY changed)
    Q_PROPERTY(bool draftPlaying READ draftPlaying NOTIFY changed)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    Q_PROPERTY(bool takesTouches READ takesTouches NOTIFY changed)

public:
    explicit ClassicNotePanel(QObject* parent = nullptr) : QObject(parent) {}

    void setSend(ClassicNoteSession::Send send) { send_ = std::move(send); }

    Q_INVOKABLE void remove();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void listen();
    Q_INVOKABLE void sendNote();

    ClassicNoteSession* session() const { return session_; }
    void setSession(ClassicNoteSession* session);
    ClassicNotePlayer* player() const { return player_; }
    void setPlayer(ClassicNotePlayer* player);
    QString peer() const { return peer_; }
    void setPeer(const QString& peer);

    bool shown() const;
    QString leading() const;
    QString time() const;
    bool levelShown() const;
    double level() const;
    QString hint() const;
    QString trailing() const;
    bool draftPlaying() const;
    QString playLabel() const;
    bool takesTouches() const;

Q_SIGNALS:
    void changed();

private:
    void quiet();
    bool is(ClassicNoteSession::Kind kind) const;

    QPointer<ClassicNoteSession> session_;
    QPointer<ClassicNotePlayer> player_;
    QString peer_;
    ClassicNoteSession::Send send_;
};

// The session's notice in its chat (shown is false elsewhere).
class ClassicNoteNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicNoteSession* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(QString peer READ peer WRITE setPeer NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    explicit ClassicNoteNotice(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void close();

    ClassicNoteSession* session() const { return session_; }
    void setSession(ClassicNoteSession* session);
    QString peer() const { return peer_; }
    void setPeer(const QString& peer);
    bool shown() const;
    QString text() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<ClassicNoteSession> session_;
    QString peer_;
};

// The home page's row saying a note was dropped in the background.
class ClassicNoteLost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicNoteSession* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    explicit ClassicNoteLost(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void close();

    ClassicNoteSession* session() const { return session_; }
    void setSession(ClassicNoteSession* session);
    bool shown() const { return session_ && session_->lost(); }
    static QString text() { return QStringLiteral("Голосовое не сохранено: QEL свернули"); }

Q_SIGNALS:
    void changed();

private:
    QPointer<ClassicNoteSession> session_;
};

// The voice part of a message bubble. `listenRequested` asks the card to
// fetch the note and play it from a position.
class ClassicNoteBubble : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicNotePlayer* player READ player WRITE setPlayer NOTIFY changed)
    Q_PROPERTY(QString peer READ peer WRITE setPeer NOTIFY changed)
    Q_PROPERTY(QByteArray noteId READ noteId WRITE setNoteId NOTIFY changed)
    // The length the card knows; negative when unknown.
    Q_PROPERTY(double seconds READ seconds WRITE setSeconds NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool sounding READ sounding NOTIFY changed)
    Q_PROPERTY(QString playIcon READ playIcon NOTIFY changed)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    Q_PROPERTY(bool playEnabled READ playEnabled NOTIFY changed)
    Q_PROPERTY(QString time READ time NOTIFY changed)
    Q_PROPERTY(QString speed READ speed NOTIFY changed)
    Q_PROPERTY(QString speedLabel READ speedAccessible NOTIFY changed)
    Q_PROPERTY(bool sliderShown READ sliderShown NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(double length READ length NOTIFY changed)
    Q_PROPERTY(QString sliderText READ sliderText NOTIFY changed)
    Q_PROPERTY(bool seriesOn READ seriesOn NOTIFY changed)
    Q_PROPERTY(QString seriesValue READ seriesValue NOTIFY changed)
    Q_PROPERTY(bool offerShown READ offerShown NOTIFY changed)
    Q_PROPERTY(QString offer READ offer NOTIFY changed)

public:
    explicit ClassicNoteBubble(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void tapPlay();
    Q_INVOKABLE void cycleSpeed();
    Q_INVOKABLE void toggleSeries();
    Q_INVOKABLE void slide(double value);
    Q_INVOKABLE void setDragging(bool dragging);
    Q_INVOKABLE void resumeKept();
    Q_INVOKABLE void fromStart();
    // The bubble left the screen: a drag in progress ends without seeking.
    void disappeared();

    ClassicNotePlayer* player() const { return player_; }
    void setPlayer(ClassicNotePlayer* player);
    QString peer() const { return peer_; }
    void setPeer(const QString& peer);
    QByteArray noteId() const { return id_; }
    void setNoteId(const QByteArray& id);
    double seconds() const { return seconds_ ? *seconds_ : -1; }
    void setSeconds(double seconds);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    bool active() const;
    bool sounding() const;
    std::optional<double> kept() const;
    QString playIcon() const { return sounding() ? QStringLiteral("pause") : QStringLiteral("play"); }
    QString playLabel() const { return sounding() ? QStringLiteral("Пауза") : QStringLiteral("Прослушать"); }
    bool playEnabled() const { return active() || enabled_; }
    QString time() const;
    QString speed() const;
    QString speedAccessible() const { return QStringLiteral("Скорость ") + speed(); }
    bool sliderShown() const { return active() && player_->length() > 0; }
    double sliderValue() const;
    double length() const { return player_ ? player_->length() : 0; }
    QString sliderText() const;
    bool seriesOn() const;
    QString seriesValue() const { return seriesOn() ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."); }
    bool offerShown() const { return kept().has_value(); }
    QString offer() const;

Q_SIGNALS:
    void changed();
    void listenRequested(double from);

private:
    Bytes idBytes() const;

    QPointer<ClassicNotePlayer> player_;
    QString peer_;
    QByteArray id_;
    std::optional<double> seconds_;
    bool enabled_ = true;
    std::optional<double> scrub_;
    bool dragging_ = false;
};

// "Слушать подряд" in the chat menu.
class ClassicNoteSeriesToggle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicNoteSettings* settings READ settings WRITE setSettings NOTIFY changed)
    Q_PROPERTY(QString peer READ peer WRITE setPeer NOTIFY changed)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY changed)
    Q_PROPERTY(QString label READ label CONSTANT)

public:
    explicit ClassicNoteSeriesToggle(QObject* parent = nullptr) : QObject(parent) {}

    ClassicNoteSettings* settings() const { return settings_; }
    void setSettings(ClassicNoteSettings* settings);
    QString peer() const { return peer_; }
    void setPeer(const QString& peer);
    bool checked() const;
    void setChecked(bool on);
    static QString label() { return QStringLiteral("Слушать подряд"); }

Q_SIGNALS:
    void changed();

private:
    QPointer<ClassicNoteSettings> settings_;
    QString peer_;
};

}  // namespace qel
