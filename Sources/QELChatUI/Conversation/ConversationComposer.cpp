#include "QELChatUI/Conversation/ConversationComposer.h"

#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ConversationComposerRules.h"
#include "QELWire/MessageText.h"

#include <optional>

namespace qel {

namespace {

std::optional<ConversationComposerBanner> bannerOf(const ClassicConversationView* view) {
    if (view == nullptr || !view->replyTo()) return std::nullopt;
    return ConversationComposerBanner::reply(*view->replyTo(), view->peer(), {});
}

}  // namespace

ConversationComposer::ConversationComposer(QObject* parent) : QObject(parent) {}

void ConversationComposer::setView(ClassicConversationView* view) {
    if (view == view_) return;
    disconnect(watch_);
    view_ = view;
    if (view_) watch_ = connect(view_, &ClassicConversationView::changed, this, &ConversationComposer::changed);
    Q_EMIT changed();
}

QString ConversationComposer::draft() const { return view_ ? QString::fromStdString(view_->draft()) : QString(); }

void ConversationComposer::setDraft(const QString& text) {
    if (!view_) return;
    const std::string utf8 = text.toStdString();
    if (utf8 == view_->draft()) return;
    view_->edit(utf8);
}

bool ConversationComposer::editorEnabled() const { return view_ && view_->editorEnabled(); }

bool ConversationComposer::sendEnabled() const { return view_ && view_->sendEnabled(); }

bool ConversationComposer::sending() const { return view_ && view_->sending(); }

QString ConversationComposer::counter() const {
    if (!view_) return {};
    const std::optional<std::string> label = ComposerCount::label(MessageText::scalarCount(view_->draft()));
    return label ? QString::fromStdString(*label) : QString();
}

bool ConversationComposer::counterOver() const {
    return view_ && ComposerCount::over(MessageText::scalarCount(view_->draft()));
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
    if (view_) view_->cancelReply();
}

}  // namespace qel
