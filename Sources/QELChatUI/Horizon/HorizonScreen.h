#pragma once

// The rules of the My data screen's board that the QML only draws: the
// layout picked by the offered height, the board's fixed height, the
// zones' titles and empty texts, the people chips, a tile's caption, badge
// and spoken label, its context menu, the flick and the drop rule.

#include "QELChatUI/Horizon/HorizonBoard.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct HorizonLayout {
    static constexpr double tileHeight = 82;
    static constexpr double peopleHeight = 34;
    static constexpr double statusHeight = 54;
    static constexpr double twoRows = 730;  // from this height on, two tile rows
    static constexpr double paged = 540;    // below it, the page scrolls

    int rows = 1;
    bool flick = true;
    bool scrolling = false;

    // The layout for the height offered to the screen.
    static HorizonLayout of(double height);
    // The board's fixed height for `rows` tile rows (1 or 2).
    static double boardHeight(int rows);
    // The height of a shelf of `rows` rows, which an empty zone keeps too.
    static double shelfHeight(int rows);

    friend bool operator==(const HorizonLayout&, const HorizonLayout&) = default;
};

struct HorizonZoneStyle {
    QString title;
    QString icon;
    QString empty;
    bool bordered = false;
};

struct HorizonChip {
    QString title;
    HorizonFilter filter;
    friend bool operator==(const HorizonChip&, const HorizonChip&) = default;
};

// One entry of a tile's context menu; `line` entries carry no action.
struct HorizonMenuEntry {
    enum class Action { none, open, up, down };
    QString title;
    QString icon;
    Action action = Action::none;
    friend bool operator==(const HorizonMenuEntry&, const HorizonMenuEntry&) = default;
};

// What a tile drag carries while in flight.
struct HorizonHeld {
    QString token;
    std::string thing;
};

namespace HorizonScreen {
HorizonZoneStyle zone(HorizonPlace place);
// "Все", "@login" for each partner, then "С устройства" when some known
// tile belongs to no chat.
std::vector<HorizonChip> chips(const std::vector<HorizonThing>& things);
// "Копия", "Сообщение" or the file name.
QString caption(const HorizonThing& thing);
// The partner's first letter upper-cased with "↓" (incoming) or "↑";
// empty without a partner.
QString badge(const HorizonThing& thing);
QString spoken(const HorizonThing& thing);
// The menu of a tile; `proofs` maps a copy id to the text of its proof.
std::vector<HorizonMenuEntry> menu(const HorizonThing& thing, const std::map<std::string, QString>& proofs);
// A finished drag of (dx, dy) on a tile: up (true), down (false) or nothing.
std::optional<bool> flick(double dx, double dy, bool enabled);
// A drop of `text` on the zone `target` while `held` was dragged: the
// thing to move and whether up; nothing for a foreign or stale text, a
// thing no longer listed or its own zone.
struct Drop {
    HorizonThing thing;
    bool up = false;
};
std::optional<Drop> drop(const std::optional<QString>& text, const HorizonHeld& held,
                         const std::vector<HorizonThing>& things, HorizonPlace target);
// A tile is busy while its job is queued or running, or while it opens.
bool busy(const HorizonThing& thing, const std::set<std::string>& moving, const std::optional<std::string>& opening);
}  // namespace HorizonScreen

}  // namespace qel
