#pragma once

// The page the root view shows: the home page, or one page slid over it.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

// The kinds of page, a QML type of their own (ClassicClientPage.Settings …);
// their names start in capitals so that QML reaches them.
namespace ClassicClientPageKind {
Q_NAMESPACE
QML_NAMED_ELEMENT(ClassicClientPage)

enum class Kind {
    Conversation,
    Home,
    Settings,
    Diagnostics,
    Registration,
    Contact,
    Bluetooth,
    Cloud,
    Lan,
    Channels,
    Groups,
};
Q_ENUM_NS(Kind)
}  // namespace ClassicClientPageKind

// A conversation carries its peer's login; every other page is its kind
// alone. Two pages are equal when they are the same kind and, for a
// conversation, the logins are equal strings.
class ClassicClientPage {
    Q_GADGET
    QML_VALUE_TYPE(classicClientPage)
    Q_PROPERTY(qel::ClassicClientPageKind::Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString peer READ peer CONSTANT)
    Q_PROPERTY(bool isHome READ isHome CONSTANT)
    Q_PROPERTY(bool isConversation READ isConversation CONSTANT)

public:
    using Kind = ClassicClientPageKind::Kind;

    ClassicClientPage() = default;
    // Any kind but Conversation; a conversation needs its peer.
    static ClassicClientPage of(Kind kind);
    static ClassicClientPage conversation(QString peer);

    Kind kind() const noexcept { return kind_; }
    // The peer's login of a conversation, empty for every other page.
    const QString& peer() const noexcept { return peer_; }
    bool isHome() const noexcept { return kind_ == Kind::Home; }
    bool isConversation() const noexcept { return kind_ == Kind::Conversation; }

    // "conversation(alice)", "settings", … for logs and test names.
    QString describe() const;

    friend bool operator==(const ClassicClientPage& a, const ClassicClientPage& b) noexcept {
        return a.kind_ == b.kind_ && a.peer_ == b.peer_;
    }
    friend bool operator!=(const ClassicClientPage& a, const ClassicClientPage& b) noexcept { return !(a == b); }

private:
    ClassicClientPage(Kind kind, QString peer) : kind_(kind), peer_(std::move(peer)) {}

    Kind kind_ = Kind::Home;
    QString peer_;
};

}  // namespace qel

Q_DECLARE_METATYPE(qel::ClassicClientPage)
