#pragma once

// The look the user picked: automatic (follows the time of day), light or
// dark. The stored form is the raw text ("automatic", "light", "dark");
// text that names no mode reads as automatic.

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace qel {
namespace ClassicThemeMode {
Q_NAMESPACE
QML_ELEMENT

enum Value { Automatic, Light, Dark };
Q_ENUM_NS(Value)

// Every mode, in the order the appearance picker lists them.
inline constexpr std::array<Value, 3> all{Automatic, Light, Dark};

// The raw text of a mode.
QString text(Value mode);
// The mode a raw text names, if any (exact match).
std::optional<Value> fromText(QStringView text);
// The stored text read as a mode: unknown text counts as automatic.
Value read(QStringView text);
// Whether the scheme is dark: dark mode always, light mode never, automatic
// outside 07:00-20:59 (`hour` is the clock's hour of day).
bool isDark(Value mode, int hour);

}  // namespace ClassicThemeMode
}  // namespace qel
