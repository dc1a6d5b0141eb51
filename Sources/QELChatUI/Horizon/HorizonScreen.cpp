/*
 * Turns the board's things into what is drawn and decides what a gesture means, as free functions
 * that keep no state. Everything comes in as arguments, so the caller holds the drag, the running
 * jobs and the proofs. The menu, the flick and the drop all speak of one direction: up is toward
 * the cloud, down toward the device. A move found here is only described; carrying it out is left
 * to the caller.
 */
#include "QELChatUI/Horizon/HorizonScreen.h"

#include <cmath>

namespace qel {

// Tested from the tallest down, each limit belonging to the larger layout: 730 gives two rows, 729
// one row, 539 a scrolling page. The flick is off there because a vertical drag would compete with
// scrolling.
HorizonLayout HorizonLayout::of(double height) {
    if (height >= twoRows) return {2, true, false};
    if (height >= paged) return {1, true, false};
    return {1, false, true};
}

// The gap of 6 lies between rows only, so one row is 82 and two are 82 * 2 + 6 = 170.
double HorizonLayout::shelfHeight(int rows) { return tileHeight * rows + 6.0 * (rows - 1); }

// One row gives 34 + 2 * 122 + 122 + 54 + 40 = 494, two give 34 + 2 * 210 + 122 + 54 + 40 = 670.
// Both stay under the heights at which of() picks them, 540 and 730, so a change of a tile or gap
// must be checked against those limits.
double HorizonLayout::boardHeight(int rows) {
    // Two zones of `rows` rows and the middle one of one row, each its shelf
    // plus 24 of header and spacing and 16 of padding; four gaps of 10.
    return peopleHeight + 2 * (shelfHeight(rows) + 24 + 16) + (shelfHeight(1) + 24 + 16) + statusHeight + 40;
}

HorizonZoneStyle HorizonScreen::zone(HorizonPlace place) {
    switch (place) {
    case HorizonPlace::cloud:
        return {QStringLiteral("Облако"), QStringLiteral("cloud"),
                QStringLiteral("Здесь то, что лежит только в облаке."), false};
    case HorizonPlace::both:
        return {QStringLiteral("И там и там"), QStringLiteral("both"),
                QStringLiteral("Здесь то, что есть и в облаке, и на устройстве."), true};
    case HorizonPlace::phone:
        return {QStringLiteral("Устройство"), QStringLiteral("device"),
                QStringLiteral("Здесь файлы из чатов на этом устройстве."), false};
    }
    // Reached only by a value that is none of the three places.
    return {};
}

std::vector<HorizonChip> HorizonScreen::chips(const std::vector<HorizonThing>& things) {
    std::vector<HorizonChip> out{{QStringLiteral("Все"), HorizonFilter::all()}};
    for (const auto& login : HorizonBoard::people(things))
        out.push_back({QStringLiteral("@") + QString::fromStdString(login), HorizonFilter::person(login)});
    // One known thing without a partner is enough for the chip, so the search stops at the first.
    for (const auto& t : things) {
        if (!t.person && !t.unknown) {
            out.push_back({QStringLiteral("С устройства"), HorizonFilter::own()});
            break;
        }
    }
    return out;
}

QString HorizonScreen::caption(const HorizonThing& thing) {
    if (thing.unknown) return QStringLiteral("Копия");
    if (thing.kind == HorizonKind::message && thing.name.empty()) return QStringLiteral("Сообщение");
    return QString::fromStdString(thing.name);
}

QString HorizonScreen::badge(const HorizonThing& thing) {
    if (!thing.person || thing.person->empty()) return {};
    const QString person = QString::fromStdString(*thing.person);
    // The first character, a surrogate pair kept whole.
    const qsizetype width = person.size() > 1 && person.at(0).isHighSurrogate() ? 2 : 1;
    // A direction that is not set counts as outgoing, here and in spoken(): "anna" gives "A↓" when
    // incoming is true and "A↑" otherwise.
    return person.left(width).toUpper() + (thing.incoming.value_or(false) ? QStringLiteral("↓") : QStringLiteral("↑"));
}

QString HorizonScreen::spoken(const HorizonThing& thing) {
    QString out = caption(thing);
    if (thing.person) {
        out += thing.incoming.value_or(false) ? QStringLiteral(", от @") : QStringLiteral(", для @");
        out += QString::fromStdString(*thing.person);
    }
    return out;
}

std::vector<HorizonMenuEntry> HorizonScreen::menu(const HorizonThing& thing,
                                                  const std::map<std::string, QString>& proofs) {
    using A = HorizonMenuEntry::Action;
    std::vector<HorizonMenuEntry> out;
    if (thing.copy) {
        if (const auto found = proofs.find(*thing.copy); found != proofs.end())
            out.push_back({found->second, {}, A::none});
    }
    out.push_back({QStringLiteral("Открыть"), QStringLiteral("eye"), A::open});
    if (!thing.unknown && thing.place == HorizonPlace::phone && thing.row)
        out.push_back({QStringLiteral("Скопировать в облако"), QStringLiteral("upload"), A::up});
    // Leaving the device is a move up as well: from both places to the cloud alone. An original
    // gets no such entry.
    if (!thing.unknown && thing.place == HorizonPlace::both && !thing.original)
        out.push_back({QStringLiteral("Убрать с устройства"), QStringLiteral("remove"), A::up});
    if (thing.place == HorizonPlace::cloud)
        out.push_back({QStringLiteral("Хранить на устройстве"), QStringLiteral("download"), A::down});
    return out;
}

std::optional<bool> HorizonScreen::flick(double dx, double dy, bool enabled) {
    if (!enabled) return std::nullopt;
    // Needs more than 56 of height and over twice as much height as width: (20, -60) is a flick
    // up, while (30, -60) is nothing, since 60 is not below 60.
    if (std::abs(dy) > 56 && 2 * std::abs(dx) < std::abs(dy)) return dy < 0;
    return std::nullopt;
}

std::optional<HorizonScreen::Drop> HorizonScreen::drop(const std::optional<QString>& text, const HorizonHeld& held,
                                                       const std::vector<HorizonThing>& things, HorizonPlace target) {
    // The empty token is refused before the comparison, or an empty dropped text would match when
    // no drag is held.
    if (!text || held.token.isEmpty() || *text != held.token) return std::nullopt;
    for (const auto& t : things) {
        if (t.id != held.thing) continue;
        if (t.place == target) return std::nullopt;
        // Up is a smaller HorizonPlace value, so reordering that enum would turn the direction
        // round.
        return Drop{t, static_cast<int>(target) < static_cast<int>(t.place)};
    }
    return std::nullopt;
}

bool HorizonScreen::busy(const HorizonThing& thing, const std::set<std::string>& moving,
                         const std::optional<std::string>& opening) {
    return moving.contains(thing.id) || (opening && *opening == thing.id);
}

}  // namespace qel
