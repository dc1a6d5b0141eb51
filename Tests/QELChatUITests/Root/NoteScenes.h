#pragma once

// The recording panel over the composer for the walks: a locked recording
// with its time, level and buttons, then the draft it keeps once stopped.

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

}  // namespace qel::testing
