#pragma once

#include "QELClassicMessaging/Canvas/CanvasBoard.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// What the shared canvas screen shows of a room: a copy taken by
// ClassicCanvasRoom::snapshot().
struct ClassicCanvasState {
    enum class Phase { connecting, waiting, active, failed, closed };

    static constexpr std::string_view connectingNotice = "Открываем защищённый холст…";
    static constexpr std::string_view loadingNotice = "Загружаем лист…";
    static constexpr std::string_view aloneNotice = "Собеседник ещё не зашёл. Рисовать можно, когда вы вдвоём";
    static constexpr std::string_view brokenNotice = "Связь с холстом прервалась";
    static constexpr std::string_view closedNotice = "Общий холст закрыт";

    Phase phase = Phase::connecting;
    // The board's strokes, first drawn first.
    std::vector<ClassicCanvasStroke> strokes;
    // The contact's stroke in progress.
    std::optional<ClassicCanvasStroke> preview;
    // The failure's text, once the room failed.
    std::optional<std::string> error;
    // Another member is in the room.
    bool peerHere = false;

    // The line over the canvas; nothing while the room is active.
    std::optional<std::string> paperNotice() const;

    friend bool operator==(const ClassicCanvasState&, const ClassicCanvasState&) = default;
};

}  // namespace qel
