/*
 * Turns the shared delete switch into what the header menu shows for one chat. The setters store
 * an input and emit changed() only when it differs, and the switch's own changed() is passed on as
 * this menu's, so one signal refreshes the bound properties. Contact, consent and refusal are read
 * through bound(), which yields nothing while the switch is on another chat; ClassicDeleteMenu
 * then picks the items and lines from those values. Taps go back to the switch with this menu's
 * peer.
 */
#include "QELChatUI/Actions/ClassicDeleteSwitchMenu.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"

namespace qel {

namespace {

// An absent line becomes an empty QString, so the properties need no separate flag for "nothing to
// show".
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

}  // namespace

ClassicDeleteSwitchMenu::ClassicDeleteSwitchMenu(QObject* parent) : QObject(parent) { installAccessibleButtons(); }

void ClassicDeleteSwitchMenu::setDeletion(ClassicDeleteSwitch* deletion) {
    if (deletion_ == deletion) return;
    // The old link must go before the new one is made, otherwise a switch that is no longer shown
    // would keep refreshing this menu.
    QObject::disconnect(watching_);
    deletion_ = deletion;
    if (deletion_) watching_ = connect(deletion_, &ClassicDeleteSwitch::changed, this, &ClassicDeleteSwitchMenu::changed);
    Q_EMIT changed();
}

void ClassicDeleteSwitchMenu::setPeer(const QString& peer) {
    const std::string next = peer.toStdString();
    if (next == peer_) return;
    peer_ = next;
    Q_EMIT changed();
}

void ClassicDeleteSwitchMenu::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Q_EMIT changed();
}

void ClassicDeleteSwitchMenu::setReconnecting(bool reconnecting) {
    if (reconnecting == reconnecting_) return;
    reconnecting_ = reconnecting;
    Q_EMIT changed();
}

// deletion_ is a QPointer, so a destroyed switch reads as null here and counts as unbound.
bool ClassicDeleteSwitchMenu::bound() const { return deletion_ && deletion_->boundTo(peer_); }

std::optional<ClassicContactState> ClassicDeleteSwitchMenu::contact() const {
    return bound() ? deletion_->contact() : std::nullopt;
}
std::optional<ClassicDeleteState> ClassicDeleteSwitchMenu::state() const {
    return bound() ? deletion_->state() : std::nullopt;
}
std::optional<std::string> ClassicDeleteSwitchMenu::refusal() const {
    return bound() ? deletion_->refusal() : std::nullopt;
}

bool ClassicDeleteSwitchMenu::menuEnabled() const {
    // Unlike the items, this hands over the switch's peer even when it differs from peer_, leaving
    // the comparison to the rule itself.
    if (!deletion_) return false;
    return ClassicDeleteMenu::menuEnabled(enabled_, deletion_->busy(), deletion_->peer(), peer_);
}

double ClassicDeleteSwitchMenu::opacity() const {
    // Works without a switch too: the rule then gets no bound peer.
    return ClassicDeleteMenu::menuOpacity(enabled_, deletion_ ? deletion_->peer() : std::nullopt, peer_);
}

ClassicDeleteSwitchMenu::ContactItem ClassicDeleteSwitchMenu::contactItem() const {
    switch (ClassicDeleteMenu::contactItem(contact())) {
    case ClassicDeleteMenu::ContactItem::none: return ContactItem::NoContactItem;
    case ClassicDeleteMenu::ContactItem::added: return ContactItem::ContactAdded;
    case ClassicDeleteMenu::ContactItem::add: return ContactItem::ContactAdd;
    }
    // A value not handled above shows no contact item.
    return ContactItem::NoContactItem;
}

bool ClassicDeleteSwitchMenu::addEnabled() const { return !reconnecting_ && deletion_ && !deletion_->adding(); }

ClassicDeleteSwitchMenu::ConsentItem ClassicDeleteSwitchMenu::consentItem() const {
    switch (ClassicDeleteMenu::consentItem(state(), reconnecting_)) {
    case ClassicDeleteMenu::ConsentItem::switchOff: return ConsentItem::ConsentForbid;
    case ClassicDeleteMenu::ConsentItem::label: return ConsentItem::ConsentLabel;
    case ClassicDeleteMenu::ConsentItem::toggle: return ConsentItem::ConsentToggle;
    }
    // The fallback is the plain label, which offers nothing to flip.
    return ConsentItem::ConsentLabel;
}

bool ClassicDeleteSwitchMenu::mine() const {
    const std::optional<ClassicDeleteState> known = state();
    return known && known->mine;
}

QString ClassicDeleteSwitchMenu::refusalLine() const {
    return text(ClassicDeleteMenu::refusalLine(refusal(), state(), contact()));
}

QString ClassicDeleteSwitchMenu::statusLine() const { return text(ClassicDeleteMenu::status(state(), peer_)); }

QString ClassicDeleteSwitchMenu::mutualHint() const { return text(ClassicDeleteMenu::mutualHint(contact(), peer_)); }

QString ClassicDeleteSwitchMenu::moreText() { return QString::fromUtf8(ClassicDeleteMenu::more); }
QString ClassicDeleteSwitchMenu::addText() { return QString::fromUtf8(ClassicContactCopy::add); }
QString ClassicDeleteSwitchMenu::addedText() { return QString::fromUtf8(ClassicContactCopy::added); }
QString ClassicDeleteSwitchMenu::consentText() { return QString::fromUtf8(ClassicDeleteMenu::consentLabel); }
QString ClassicDeleteSwitchMenu::forbidText() { return QString::fromUtf8(ClassicDeleteMenu::forbid); }

void ClassicDeleteSwitchMenu::addContact() {
    if (deletion_ && bound()) deletion_->addContact(peer_, nullptr);
}

void ClassicDeleteSwitchMenu::turn(bool on) {
    // The reconnecting answer is asked of the switch at the moment of the tap, not taken from
    // reconnecting_, which only shapes what is shown.
    if (deletion_) deletion_->turn(on, peer_, deletion_->reconnecting());
}

}  // namespace qel
