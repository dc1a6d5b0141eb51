#pragma once

#include <QString>

namespace qel::ClassicNoteCopy {

// A duration as minutes, a colon and two-digit seconds: clamped to
// 0 … 86,400 s (not a number reads as 0) and cut to whole seconds, so
// 65.7 s reads "1:05" and 86,400 s "1440:00".
QString time(double seconds);

}  // namespace qel::ClassicNoteCopy
