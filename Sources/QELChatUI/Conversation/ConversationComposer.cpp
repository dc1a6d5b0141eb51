/*
 * Turns the conversation view's state into Qt values for the composer bar and hands the user's
 * actions back to the view. Getters compute their value at each call, and setView relays the
 * view's changed signal as this object's own, on which bindings read the properties again. Without
 * a view the texts taken from it are empty, the flags false, and actions do nothing.
 */
#include "QELChatUI/Conversation/ConversationComposer.h"

#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ConversationComposerRules.h"
#include "QELWire/MessageText.h"

#include <optional>

namespace qel {

namespace {

// An edit is tested before a reply, so it hides a reply that is set at the same time. The cancel
// callbacks stay empty, since cancelBanner does that work; calling an empty std::function would
// throw.
std::optional<ConversationComposerBanner> bannerOf(const ClassicConversationView* view) {
    if (view == nullptr) return std::nullopt;
    if (view->editing()) return ConversationComposerBanner::edit(view->editing()->record, {});
    if (!view->replyTo()) return std::nullopt;
    return ConversationComposerBanner::reply(*view->replyTo(), view->peer(), {});
}

}  // namespace

ConversationComposer::ConversationComposer(QObject* parent) : QObject(parent) {}

void ConversationComposer::setView(ClassicConversationView* view) {
    if (view == view_) return;
    // The old link goes first, or the former view's changes would still be relayed. Null is
    // accepted and leaves the composer detached.
    disconnect(watch_);
    view_ = view;
    if (view_) watch_ = connect(view_, &ClassicConversationView::changed, this, &ConversationComposer::changed);
    Q_EMIT changed();
}

QString ConversationComposer::draft() const {
    return view_ ? QString::fromStdString(view_->composerText()) : QString();
}

void ConversationComposer::setDraft(const QString& text) {
    if (!view_) return;
    const std::string utf8 = text.toStdString();
    // Text equal to the view's own is not reported as typing, so a value read from draft and
    // written straight back stops here.
    if (utf8 == view_->composerText()) return;
    view_->typed(utf8);
}

bool ConversationComposer::editorEnabled() const { return view_ && view_->editorEnabled(); }

bool ConversationComposer::sendEnabled() const { return view_ && view_->sendEnabled(); }

bool ConversationComposer::sending() const { return view_ && view_->sending(); }

// showsAttach has to come first: it is false without a view, which keeps canAttach from being
// called on null.
bool ConversationComposer::attachEnabled() const {
    // Nothing can be attached before the draft is read, with a changed key,
    // while the link is rebuilt (all three close the editor), while a send
    // runs, without the attachment side of the mailbox, nor while a file is
    // being added.
    return showsAttach() && view_->canAttach() && editorEnabled() && !sending();
}

QString ConversationComposer::counter() const {
    if (!view_) return {};
    // Scalars are counted, not QString's UTF-16 units: an emoji beyond U+FFFF adds one here but
    // two to QString::size. At 3599 the result is empty, at 3600 it is "3600/4000".
    const std::optional<std::string> label = ComposerCount::label(MessageText::scalarCount(view_->composerText()));
    return label ? QString::fromStdString(*label) : QString();
}

bool ConversationComposer::counterOver() const {
    return view_ && ComposerCount::over(MessageText::scalarCount(view_->composerText()));
}

bool ConversationComposer::editMode() const { return view_ && view_->editing().has_value(); }

QString ConversationComposer::sendLabel() const {
    const std::string_view label = ComposerSendLook::of(editMode()).label;
    // The length is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QString ConversationComposer::sendSymbol() const {
    const std::string_view symbol = ComposerSendLook::of(editMode()).symbol;
    return QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
}

bool ConversationComposer::hasBanner() const { return bannerOf(view_).has_value(); }

QString ConversationComposer::bannerTitle() const {
    const std::optional<ConversationComposerBanner> banner = bannerOf(view_);
    return banner ? QString::fromStdString(banner->title) : QString();
}

QString ConversationComposer::bannerDetail() const {
    const std::optional<ConversationComposerBanner> banner = bannerOf(view_);
    return banner ? QString::fromStdString(banner->detail) : QString();
}

QString ConversationComposer::bannerCancelLabel() const {
    const std::optional<ConversationComposerBanner> banner = bannerOf(view_);
    return banner ? QString::fromStdString(banner->cancelLabel) : QString();
}

void ConversationComposer::send() {
    if (view_) view_->send();
}

void ConversationComposer::cancelBanner() {
    if (!view_) return;
    // The same order as in bannerOf, so the button cancels what the banner shows.
    if (view_->editing()) {
        view_->cancelEdit();
    } else {
        view_->cancelReply();
    }
}

}  // namespace qel
