/*
 * Decides, from a state snapshot and a text, what the composer shows and whether a send or an edit
 * may go ahead. Both gates run the guards in common after a first test of their own, and
 * sendEnabled uses the same guards, so button and gates stay in step. The first failing guard
 * names the result.
 */
#include "QELChatUI/Conversation/ConversationComposerRules.h"

#include "QELChatUI/Conversation/ClassicReplyCopy.h"
#include "QELWire/MessageText.h"

namespace qel {

namespace ComposerCount {

// 3599 gives none, 4000 gives "4000/4000", and 4001 gives "Сократите сообщение · 4001/4000".
std::optional<std::string> label(std::size_t scalars) {
    if (scalars < shownFrom) return std::nullopt;
    std::string text = std::to_string(scalars) + "/" + std::to_string(limit);
    if (over(scalars)) text.insert(0, overLead);
    return text;
}

}  // namespace ComposerCount

ConversationComposerBanner ConversationComposerBanner::reply(const StoredMessage& answered, std::string_view peer,
                                                             std::function<void()> cancel) {
    // The peer's login is used only for a record that is not outgoing.
    std::string who = answered.direction == RecordDirection::outgoing ? "Вы" : "@" + std::string(peer);
    return {"Ответ · " + who, ClassicReplyCopy::excerpt(answered), "Отменить ответ", std::move(cancel)};
}

ConversationComposerBanner ConversationComposerBanner::edit(const StoredMessage& record, std::function<void()> cancel) {
    return {"Изменение сообщения", ClassicReplyCopy::excerpt(record), "Отменить изменение", std::move(cancel)};
}

namespace {

// The guards shared by sending and saving an edit, after their first.
template <class Gate>
std::optional<Gate> common(const ConversationComposerState& state, std::string_view text) {
    // Gate can be either enum, so both must keep these enumerator names.
    if (!state.sceneActive) return Gate::sceneInactive;
    if (state.sending) return Gate::sending;
    if (state.changedKey) return Gate::keyChanged;
    if (state.reconnecting) return Gate::reconnecting;
    // This limit is separate from ComposerCount::limit; the two must agree for the counter to warn
    // exactly when the gate refuses. Length comes before content, so an overlong blank text gives
    // tooLong.
    if (MessageText::scalarCount(text) > MessageText::maxScalars) return Gate::tooLong;
    if (!MessageText::hasContent(text)) return Gate::blank;
    return std::nullopt;
}

}  // namespace

ConversationSendGate sendGate(const ConversationComposerState& state, std::string_view draft) {
    if (!state.draftReady) return ConversationSendGate::draftNotRead;
    return common<ConversationSendGate>(state, draft).value_or(ConversationSendGate::open);
}

ConversationEditGate editGate(const ConversationComposerState& state, const std::optional<ClassicEditDraft>& editing) {
    if (!editing) return ConversationEditGate::noEdit;
    if (const std::optional<ConversationEditGate> refused = common<ConversationEditGate>(state, editing->text)) {
        return *refused;
    }
    const std::optional<MessageContent>& content = editing->record.content;
    // The match is exact, so one added space counts as a change. A record without content or text
    // can't be unchanged.
    if (content && content->text && *content->text == editing->text) return ConversationEditGate::unchanged;
    return ConversationEditGate::open;
}

bool editorEnabled(const ConversationComposerState& state, bool editMode) {
    // A running send is not tested, so it doesn't close the field.
    return (editMode || state.draftReady) && !state.changedKey && !state.reconnecting;
}

bool sendEnabled(const ConversationComposerState& state, bool editMode, std::string_view text) {
    // Works on a copy, so the caller's state keeps its real scene flag.
    ConversationComposerState shown = state;
    shown.sceneActive = true;
    if (editMode) {
        shown.draftReady = true;
        // An unchanged text does not disable the button; editGate reports it on submission.
        return !common<ConversationEditGate>(shown, text).has_value();
    }
    return sendGate(shown, text) == ConversationSendGate::open;
}

}  // namespace qel
