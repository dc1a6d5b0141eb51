#pragma once

#include "QELChatUI/Mesh/ClassicMeshDeskView.h"
#include "QELChatUI/Shell/ClassicKeyedRows.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "QELWire/SecretText.h"

#include <vector>

namespace qel {

// The Bluetooth contacts, in the node's order, known by their ids.
class ClassicMeshContactList : public qel::ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the nearby panel")

public:
    enum Roles { idRole = Qt::UserRole + 1, nameRole, shortIdRole };
    using ClassicKeyedRows::ClassicKeyedRows;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void set(std::vector<MeshNodePeer> peers);
    const std::vector<MeshNodePeer>& peers() const noexcept { return peers_; }

private:
    std::vector<MeshNodePeer> peers_;
};

// One conversation's messages, in the node's order, known by their keys.
class ClassicMeshMessageList : public qel::ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the nearby panel")

public:
    struct Row {
        std::string key;
        std::string text;
        std::string state;
        bool outgoing = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    enum Roles { keyRole = Qt::UserRole + 1, textRole, stateRole, outgoingRole };
    using ClassicKeyedRows::ClassicKeyedRows;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void set(std::vector<Row> rows);
    const std::vector<Row>& rows() const noexcept { return rows_; }

    // "Получено через Bluetooth", "Доставлено", "Срок отправки истёк" or
    // "Ожидает подтверждения".
    static std::string stateText(const MeshNodeMessage& message);

private:
    std::vector<Row> rows_;
};

// The nearby panel's own state and rules over the mesh desk: the typed
// comparison code, the open conversation, the draft and the count of sent
// messages, with what the panel enables and shows. Every action goes
// through the desk's run, except cancelling a pairing.
class ClassicMeshPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicMeshDeskView* desk READ desk WRITE setDesk NOTIFY deskChanged)
    Q_PROPERTY(QString enteredCode READ enteredCode WRITE setEnteredCode NOTIFY stateChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY stateChanged)
    Q_PROPERTY(QString selectedPeer READ selectedPeer NOTIFY stateChanged)
    Q_PROPERTY(int sent READ sent NOTIFY stateChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    Q_PROPERTY(bool draftTooLong READ draftTooLong NOTIFY stateChanged)
    Q_PROPERTY(QString pairingView READ pairingView NOTIFY stateChanged)
    Q_PROPERTY(bool canCancelPairing READ canCancelPairing NOTIFY stateChanged)
    Q_PROPERTY(QStringList inviteCodes READ inviteCodes NOTIFY stateChanged)
    Q_PROPERTY(QString neighborsText READ neighborsText NOTIFY stateChanged)
    Q_PROPERTY(QString invitationText READ invitationText NOTIFY stateChanged)
    Q_PROPERTY(bool conversationOpen READ conversationOpen NOTIFY stateChanged)
    Q_PROPERTY(QString peerName READ peerName NOTIFY stateChanged)
    Q_PROPERTY(bool hasContacts READ hasContacts NOTIFY stateChanged)
    Q_PROPERTY(qel::ClassicMeshContactList* contacts READ contacts CONSTANT)
    Q_PROPERTY(qel::ClassicMeshMessageList* messages READ messages CONSTANT)

public:
    static constexpr int codeLength = 8;
    static constexpr int maxScalars = 1000;
    static constexpr int maxBytes = 3000;

    explicit ClassicMeshPanelModel(QObject* parent = nullptr);

    ClassicMeshDeskView* desk() const { return desk_; }
    void setDesk(ClassicMeshDeskView* desk);

    QString enteredCode() const { return enteredCode_; }
    void setEnteredCode(const QString& code);
    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    QString selectedPeer() const { return selectedPeer_; }
    int sent() const { return sent_; }

    // Exactly eight characters other than spaces.
    bool canConfirm() const;
    bool canSend() const { return !draft_.isEmpty() && !draftTooLong(); }
    bool draftTooLong() const;
    // "sas", "invitation", "checking" or "idle": the first that applies.
    QString pairingView() const;
    bool canCancelPairing() const;
    // Each announced code once, in ascending text order.
    QStringList inviteCodes() const;
    static QStringList distinctCodes(const std::vector<std::string>& announced);
    QString neighborsText() const;
    QString invitationText() const;
    // The conversation shows while the selected contact is still paired.
    bool conversationOpen() const;
    QString peerName() const;
    bool hasContacts() const { return !contacts_.peers().empty(); }
    ClassicMeshContactList* contacts() { return &contacts_; }
    ClassicMeshMessageList* messages() { return &messages_; }

    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void setRelay(bool on);
    Q_INVOKABLE void invite();
    Q_INVOKABLE void accept(const QString& code);
    Q_INVOKABLE void confirm();
    // The code as typed, without the spaces, in a wiping buffer and with no
    // other copy made on the way: a character outside ASCII, which no code
    // holds, stands as '?'.
    static SecretText typedCode(const QString& entered);
    Q_INVOKABLE void cancelPair();
    Q_INVOKABLE void select(const QString& peer);
    Q_INVOKABLE void back();
    Q_INVOKABLE void send();

Q_SIGNALS:
    void deskChanged();
    void stateChanged();
    // Bring the composer to the bottom of the view.
    void scrollToComposer(bool animated);

private:
    void nodeChanged();
    void refresh();

    QPointer<ClassicMeshDeskView> desk_;
    QMetaObject::Connection nodeConnection_;
    QString enteredCode_;
    QString selectedPeer_;
    QString draft_;
    int sent_ = 0;
    bool wasEnabled_ = false;
    std::optional<SecretText> lastSas_;
    ClassicMeshContactList contacts_;
    ClassicMeshMessageList messages_;
};

}  // namespace qel
