#pragma once

// The view objects over the read-aloud desk: the conversation's strip, the
// voices as a list for the cards and the voice menu (with the credit lines
// of the settings section), and the launch that turns a stored message
// into a request. They keep no state of their own but the voices the list
// shows, taken from the desk row by row. Main thread.

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Shell/ClassicKeyedRows.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELChatUI/Speech/ClassicSpeechMailbox.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <string>
#include <vector>

namespace qel {

namespace ClassicSpeakLaunch {
// Asks the desk to read `record` aloud when it is a text message that is
// not a note; nothing otherwise.
void ask(voice::ClassicSpeakDesk& desk, const StoredMessage& record, const std::string& peer,
         std::shared_ptr<ClassicSpeechMailbox> box);
// Whether the bubble's menu offers "Озвучить" for `record`.
bool offers(const StoredMessage& record);
}  // namespace ClassicSpeakLaunch

class ClassicSpeakStrip final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation")
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool panelShown READ panelShown NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool consentShown READ consentShown NOTIFY changed)
    Q_PROPERTY(QString consentText READ consentText CONSTANT)
    Q_PROPERTY(QString truncation READ truncation NOTIFY changed)
    Q_PROPERTY(bool goEnabled READ goEnabled NOTIFY changed)

public:
    ClassicSpeakStrip(voice::ClassicSpeakDesk* desk, std::string peer, QString speechHost, QObject* parent = nullptr);

    // "Озвучить": the pending request with the chosen voice.
    Q_INVOKABLE void go();
    // "Отмена" and "Остановить".
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void closeNotice();

    QString notice() const;
    bool panelShown() const;
    QString phase() const;
    bool consentShown() const;
    QString consentText() const;
    QString truncation() const;
    bool goEnabled() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<voice::ClassicSpeakDesk> desk_;
    const std::string peer_;
    const QString host_;
};

// The desk's voices, for the cards and the voice menu: a new list changes
// the cards row by row, so a card that stays keeps its focus and place.
class ClassicSpeakVoiceList final : public qel::ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the strip or the settings page")
    // "idle", "loading", "voices", "empty" or "failed".
    Q_PROPERTY(QString menuState READ menuState NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // The menu's label: the usable voice's name or "Выбрать голос".
    Q_PROPERTY(QString menuLabel READ menuLabel NOTIFY changed)
    // The cards show instead of the menu.
    Q_PROPERTY(bool cardsShown READ cardsShown NOTIFY changed)
    Q_PROPERTY(QStringList attribution READ attribution NOTIFY changed)
    // The credit lines as {line, night} for a delegate of their own.
    Q_PROPERTY(QVariantList credits READ credits NOTIFY changed)
    // The colour scheme the cards draw in (each row's `night`).
    Q_PROPERTY(bool night READ night WRITE setNight NOTIFY changed)

public:
    enum Roles {
        VoiceIdRole = Qt::UserRole + 1,
        NameRole,
        HintRole,
        SpokenRole,
        SelectedRole,
        SamplingRole,
        SamplePlayingRole,
        FaceRole,
        SampleLabelRole,
        SampleAccessibleRole,
        // The list itself and its scheme, so a delegate needs nothing outside.
        ListRole,
        NightRole,
    };

    explicit ClassicSpeakVoiceList(voice::ClassicSpeakDesk* desk, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The menu came on screen; with `automatic` it loads the list.
    Q_INVOKABLE void appeared(bool automatic);
    // "Показать голоса" and "Повторить".
    Q_INVOKABLE void reload();
    Q_INVOKABLE void choose(const QString& voice);
    // The card's sample button: sample, or stop the running sample.
    Q_INVOKABLE void sampleOrStop(const QString& voice);

    QString menuState() const;
    QString failure() const;
    QString menuLabel() const;
    bool cardsShown() const;
    QStringList attribution() const;
    QVariantList credits() const;
    bool night() const { return night_; }
    void setNight(bool night);

Q_SIGNALS:
    void changed();

private:
    // Takes the desk's new voices row by row, known by their ids.
    void reset();

    QPointer<voice::ClassicSpeakDesk> desk_;
    // The voices as the view has them.
    std::vector<ClassicSpeakVoice> voices_;
    bool night_ = false;
};

}  // namespace qel
