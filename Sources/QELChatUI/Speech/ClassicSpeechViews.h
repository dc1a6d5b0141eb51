#pragma once

// The view objects over the dictation and transcription desk: the text
// row under a received voice note, the composer's dictation button and the
// dictation strip. They keep no state of their own beyond the row's
// consent and availability check and the button's availability; every
// text, state and enabled flag is here for the QML to draw. Main thread.

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"
#include "QELChatUI/Speech/ClassicSpeechMailbox.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qel {

// The consent texts name the speech host, a setting of the deployment.
namespace ClassicSpeechConsent {
QString voiceText(const QString& host);
QString dictation(const QString& host);
QString speaking(const QString& host);
}  // namespace ClassicSpeechConsent

class ClassicVoiceTextRow final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the attachment card")
    // "consent", "offer", "running", "text" or "failed".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The recognised text or the failure text.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool showEnabled READ showEnabled NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString consentText READ consentText CONSTANT)

public:
    ClassicVoiceTextRow(voice::ClassicSpeechDesk* desk, std::shared_ptr<ClassicSpeechMailbox> box,
                        StoredMessage record, std::string peer, QString speechHost, QObject* parent = nullptr);

    // "Показать текст": the availability check, then the consent.
    Q_INVOKABLE void show();
    // "Отправить на распознавание".
    Q_INVOKABLE void send();
    // "Отмена" under the consent.
    Q_INVOKABLE void cancelConsent();
    // "Отмена" while the note is recognised.
    Q_INVOKABLE void cancel();
    // "Скрыть текст".
    Q_INVOKABLE void hide();
    // The row left the screen: the consent closes, and a check still
    // running opens none when it ends.
    void disappeared();

    QString state() const;
    QString text() const;
    bool showEnabled() const { return enabled_ && !checking_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool asking() const { return asking_; }
    bool checking() const { return checking_; }
    QString consentText() const { return ClassicSpeechConsent::voiceText(host_); }
    ClassicSpeechKey key() const { return {peer_, record_.id}; }

Q_SIGNALS:
    void changed();

private:
    QPointer<voice::ClassicSpeechDesk> desk_;
    const std::shared_ptr<ClassicSpeechMailbox> box_;
    const StoredMessage record_;
    const std::string peer_;
    const QString host_;
    bool enabled_ = true;
    bool asking_ = false;
    bool checking_ = false;
    // Raised whenever the row leaves the screen; a check started under an
    // older value does not touch the row's own state.
    std::uint64_t shown_ = 0;
};

class ClassicDictationButton final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation")
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(double iconOpacity READ iconOpacity NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)

public:
    using Allowed = voice::ClassicSpeechDesk::Allowed;

    ClassicDictationButton(voice::ClassicSpeechDesk* desk, std::shared_ptr<ClassicSpeechMailbox> box, std::string peer,
                           Allowed allowed, QObject* parent = nullptr);

    // The button came on screen or the mailbox changed: asks again whether
    // the server offers transcription.
    Q_INVOKABLE void check();
    Q_INVOKABLE void tap();

    bool active() const;
    bool available() const { return available_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    double iconOpacity() const { return enabled_ && (available_ || active()) ? 1.0 : 0.45; }
    QString label() const;
    QString hint() const;

Q_SIGNALS:
    void changed();

private:
    void begin();

    QPointer<voice::ClassicSpeechDesk> desk_;
    const std::shared_ptr<ClassicSpeechMailbox> box_;
    const std::string peer_;
    const Allowed allowed_;
    bool available_ = false;
    bool enabled_ = true;
    std::uint64_t checks_ = 0;
};

class ClassicDictationStrip final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation")
    Q_PROPERTY(bool consentShown READ consentShown NOTIFY changed)
    Q_PROPERTY(QString consentText READ consentText CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool timeShown READ timeShown NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)

public:
    ClassicDictationStrip(voice::ClassicSpeechDesk* desk, std::string peer, QString speechHost,
                          QObject* parent = nullptr);

    Q_INVOKABLE void proceed();
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void closeNotice();
    Q_INVOKABLE void cancel();

    bool consentShown() const;
    QString consentText() const { return ClassicSpeechConsent::dictation(host_); }
    // Empty unless this chat's notice is set.
    QString notice() const;
    bool statusShown() const;
    QString statusText() const;
    bool timeShown() const;
    QString timeText() const;
    bool progressShown() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<voice::ClassicSpeechDesk> desk_;
    const std::string peer_;
    const QString host_;
};

}  // namespace qel
