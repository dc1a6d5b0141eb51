/*
 * Supplies QML with the photo editor's chip texts, tab titles, icons and whole slider levels. The
 * text lists follow the order of each type's all(). Tabs are joined by index, which sectionSymbol
 * and sectionTitle must read alike, and a symbol name becomes a drawable icon through symbolIcon.
 */
#include "QELChatUI/Photo/ChatPhotoEditor.h"

#include "QELChatUI/Photo/ChatPhotoColor.h"
#include "QELChatUI/Photo/ChatPhotoCrop.h"
#include "QELChatUI/Photo/ChatPhotoPane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

namespace qel {

namespace {

// The symbols and ChatPhotoSection::all() are both indexed by tab, so a new section needs a higher
// count and a symbol; a count raised alone would leave a null pointer in symbols.
static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(ChatPhotoSection::all())>> ==
              ChatPhotoEditorRules::sectionCount);

// In tab order, as ChatPhotoSection lists the sections.
constexpr std::array<const char*, ChatPhotoEditorRules::sectionCount> symbols{
    "crop", "slider.horizontal.3", "textformat", "scribble"};

}  // namespace

QStringList ChatPhotoEditorRules::aspects() {
    QStringList texts;
    for (ChatPhotoAspect aspect : ChatPhotoAspect::all()) texts.append(aspect.raw());
    return texts;
}

QStringList ChatPhotoEditorRules::filters() {
    QStringList texts;
    for (ChatPhotoFilter filter : ChatPhotoFilter::all()) texts.append(filter.raw());
    return texts;
}

QStringList ChatPhotoEditorRules::levels() {
    QStringList texts;
    for (ChatPhotoLevel level : ChatPhotoLevel::all()) texts.append(level.raw());
    return texts;
}

QString ChatPhotoEditorRules::sectionSymbol(int index) {
    if (index < 0 || index >= sectionCount) return {};
    return QString::fromUtf8(symbols[static_cast<std::size_t>(index)]);
}

QString ChatPhotoEditorRules::sectionTitle(int index) {
    if (index < 0 || index >= sectionCount) return {};
    return ChatPhotoSection::all()[static_cast<std::size_t>(index)].raw();
}

QUrl ChatPhotoEditorRules::symbolIcon(const QString& symbol) {
    static const std::array<const char*, 2> steps{"arrow.uturn.backward", "arrow.uturn.forward"};
    std::vector<const char*> known(steps.begin(), steps.end());
    known.insert(known.end(), symbols.begin(), symbols.end());
    for (const char* name : known) {
        // Only a listed name is put into the path, so "crop" ends in crop.svg.
        if (symbol == QLatin1String(name)) {
            return QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Icons/Photo/%1.svg").arg(symbol));
        }
    }
    return {};
}

int ChatPhotoEditorRules::levelValue(double position) {
    // std::clamp lets NaN through, so it is caught first. Clamping before rounding keeps huge
    // positions within int; 100.4 gives 100.
    if (std::isnan(position)) return 0;
    const double bounded = std::clamp(position, double(ChatPhotoColor::lowest), double(ChatPhotoColor::highest));
    return static_cast<int>(std::lround(bounded));
}

}  // namespace qel
