#pragma once

// The recording panel over the composer for the walks: a locked recording
// with its time, level and buttons, then the draft it keeps once stopped;
// and the row of a received voice note's words.

#include "BubbleScenes.h"
#include "LegibleStand.h"
#include "VoiceScenes.h"

namespace qel::testing {

// The conversation open now, given the walk's voice desks: the microphone's
// action starts a locked recording, its stop keeps the draft, and the draft
// is thrown away after.
inline void recordingPanelTexts(LegibleStand& f, VoiceDesks& v, const VoiceCheck& check) {
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    using NoteKind = ClassicNoteSession::Kind;
    conversation->noteButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return v.notes.phase() == ClassicNoteSession::Phase{NoteKind::recording, true}; },
                                longWait));
    ASSERT_TRUE(f.showing("note-stop"));
    check("recording-panel", {"note-time"});
    click(*f.window, QStringLiteral("note-stop"));
    ASSERT_TRUE(test::waitUntil([&] { return v.notes.phase().kind == NoteKind::draft; }, longWait));
    ASSERT_TRUE(f.showing("note-listen"));
    check("recording-draft", {"note-time"});
    (void)v.notes.discard();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("note-panel")); }, longWait));
}

// Hanna's voice note (`hanna` open), fetched by playing it once, and her
// conversation given the walk's speech desks: under the note, the row that
// offers its words.
inline void noteWordsRow(LegibleStand& f, ReceivedBubbles& hanna, VoiceDesks& v) {
    ClassicNoteBubble* bubble = hanna.note()->noteBubble();
    if (!bubble->sliderShown()) {
        bubble->tapPlay();
        ASSERT_TRUE(test::waitUntil([&] { return bubble->sliderShown(); }, longWait)) << "the note did not play";
        bubble->tapPlay();
        ASSERT_TRUE(test::waitUntil([&] { return bubble->playIcon() == QStringLiteral("play"); }, longWait));
    }
    ASSERT_NO_FATAL_FAILURE(v.give(f, hanna.player.get()));
    ASSERT_TRUE(test::waitUntil([&] {
        ChatAttachmentCard* note = hanna.note();
        QQuickItem* row = hanna.inNote("attachment-card-voice-text");
        return note != nullptr && note->showsTextRow() && row != nullptr && row->isVisible() && row->height() > 0;
    }, longWait)) << "the note shows no row of its words";
}

}  // namespace qel::testing
