#pragma once

#include "QELChatUI/Conversation/ClassicConversationView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

// The composer bar over the conversation: the field's text and flags, the
// counter and its warning, the send button's label and the reply banner.
// It keeps nothing of its own; every value is the view's, and every action
// goes to it.
class ConversationComposer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicConversationView* view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
    Q_PROPERTY(bool editorEnabled READ editorEnabled NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(double sendOpacity READ sendOpacity NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(bool counterOver READ counterOver NOTIFY changed)
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY changed)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY changed)
    Q_PROPERTY(QString bannerDetail READ bannerDetail NOTIFY changed)
    Q_PROPERTY(QString bannerCancelLabel READ bannerCancelLabel NOTIFY changed)
    // The send button: "Сохранить изменение" with the check mark while an
    // edit is open, else "Отправить" with the arrow (its icon's name).
    Q_PROPERTY(bool editMode READ editMode NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    Q_PROPERTY(QString sendSymbol READ sendSymbol NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    // The attach button: none while an edit is open; it takes taps while
    // the editor does, attaching is possible and nothing is being sent.
    Q_PROPERTY(bool showsAttach READ showsAttach NOTIFY changed)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY changed)

public:
    static constexpr const char* placeholderText = "Сообщение";
    // The send button's fill while it can be neither pressed nor busy.
    static constexpr double disabledOpacity = 0.56;

    explicit ConversationComposer(QObject* parent = nullptr);

    ClassicConversationView* view() const { return view_; }
    void setView(ClassicConversationView* view);

    QString draft() const;
    void setDraft(const QString& text);
    bool editorEnabled() const;
    bool sendEnabled() const;
    bool sending() const;
    double sendOpacity() const { return sendEnabled() || sending() ? 1.0 : disabledOpacity; }
    QString counter() const;
    bool counterOver() const;
    bool hasBanner() const;
    QString bannerTitle() const;
    QString bannerDetail() const;
    QString bannerCancelLabel() const;
    bool editMode() const;
    bool showsAttach() const { return view_ && !editMode(); }
    bool attachEnabled() const;
    QString sendLabel() const;
    QString sendSymbol() const;
    QString placeholder() const { return QString::fromUtf8(placeholderText); }

    Q_INVOKABLE void send();
    Q_INVOKABLE void cancelBanner();

Q_SIGNALS:
    void changed();

private:
    QPointer<ClassicConversationView> view_;
    QMetaObject::Connection watch_;
};

}  // namespace qel
