#pragma once

#include "QELChatUI/Actions/ClassicDeleteSwitch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

// The chat header's "Ещё" menu over the shared delete switch: what each of
// its items shows, for the chat the header belongs to. It keeps no state of
// its own; the switch's contact, consent and refusal count only while the
// switch is bound to the header's chat. Main thread only.
class ClassicDeleteSwitchMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicDeleteSwitch* deletion READ deletion WRITE setDeletion NOTIFY changed)
    Q_PROPERTY(QString peer READ peerText WRITE setPeer NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting WRITE setReconnecting NOTIFY changed)
    Q_PROPERTY(bool menuEnabled READ menuEnabled NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(ContactItem contactItem READ contactItem NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    Q_PROPERTY(ConsentItem consentItem READ consentItem NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    Q_PROPERTY(QString refusalLine READ refusalLine NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString mutualHint READ mutualHint NOTIFY changed)
    Q_PROPERTY(QString moreText READ moreText CONSTANT)
    Q_PROPERTY(QString addText READ addText CONSTANT)
    Q_PROPERTY(QString addedText READ addedText CONSTANT)
    Q_PROPERTY(QString consentText READ consentText CONSTANT)
    Q_PROPERTY(QString forbidText READ forbidText CONSTANT)

public:
    enum class ContactItem { NoContactItem, ContactAdded, ContactAdd };
    Q_ENUM(ContactItem)
    enum class ConsentItem { ConsentForbid, ConsentLabel, ConsentToggle };
    Q_ENUM(ConsentItem)

    explicit ClassicDeleteSwitchMenu(QObject* parent = nullptr);

    ClassicDeleteSwitch* deletion() const { return deletion_; }
    void setDeletion(ClassicDeleteSwitch* deletion);
    QString peerText() const { return QString::fromStdString(peer_); }
    void setPeer(const QString& peer);
    bool enabled() const noexcept { return enabled_; }
    void setEnabled(bool enabled);
    bool reconnecting() const noexcept { return reconnecting_; }
    void setReconnecting(bool reconnecting);

    bool menuEnabled() const;
    double opacity() const;
    ContactItem contactItem() const;
    bool addEnabled() const;
    ConsentItem consentItem() const;
    bool mine() const;
    QString refusalLine() const;
    QString statusLine() const;
    QString mutualHint() const;
    static QString moreText();
    static QString addText();
    static QString addedText();
    static QString consentText();
    static QString forbidText();

    // The items' taps.
    Q_INVOKABLE void addContact();
    // The toggle flipped to `on`; the switch-off item calls it with false.
    Q_INVOKABLE void turn(bool on);

Q_SIGNALS:
    void changed();

private:
    bool bound() const;
    std::optional<ClassicContactState> contact() const;
    std::optional<ClassicDeleteState> state() const;
    std::optional<std::string> refusal() const;

    QPointer<ClassicDeleteSwitch> deletion_;
    QMetaObject::Connection watching_;
    std::string peer_;
    bool enabled_ = false;
    bool reconnecting_ = false;
};

}  // namespace qel
