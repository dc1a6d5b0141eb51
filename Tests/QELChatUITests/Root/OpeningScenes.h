#pragma once

// The opening screen for the walks, over the walks' stand: "Входим в QEL…"
// held on while the server leaves the session's resumption unanswered,
// and the reconnect notice the app shows once it gives up on it.

#include "HomeScenes.h"
#include "LegibleStand.h"

#include <asio/io_context.hpp>

#include <memory>

namespace qel::testing {

// The opening screen held on: the stand leaves the session's resumption
// unanswered once, so unlocking stays on "Входим в QEL…" until the app
// gives up on it (some 15 s).
inline void openingHeld(LegibleStand& f) {
    ASSERT_NO_FATAL_FAILURE(lockFromHome(f));
    {
        asio::io_context io;
        ASSERT_NO_FATAL_FAILURE(script(io, f.stand, "test_stall", "resume"));
    }
    click(*f.window, QStringLiteral("chats-unlock"));
    ASSERT_TRUE(f.showing("chats-opening"));
}

// The held opening given up: the reconnect notice, and from it the
// signed-in home again.
inline void openingGivenUp(LegibleStand& f) {
    ASSERT_TRUE(f.showing("chats-reconnect"));
    const std::shared_ptr<PushedVoice> before = f.voice;
    click(*f.window, QStringLiteral("chats-reconnect"));
    ASSERT_NO_FATAL_FAILURE(onlineAgain(f, before));
}

}  // namespace qel::testing
