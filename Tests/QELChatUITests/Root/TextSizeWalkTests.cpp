// Every screen of the app at the user's default text size and at twice it,
// walked in the app's own window over a real session: every text whose
// size the app sets grows with it, but for the few drawn at a size of
// their own.

#include "../Conversation/Records.h"
#include "BluetoothScenes.h"
#include "BubbleScenes.h"
#include "CheckScenes.h"
#include "CallLanScenes.h"
#include "CallScreenScenes.h"
#include "ClockScenes.h"
#include "CloudCopyScenes.h"
#include "ConversationScenes.h"
#include "CoverScenes.h"
#include "DialogScenes.h"
#include "DrawnRecord.h"
#include "EditorMenuScenes.h"
#include "HomeScenes.h"
#include "HorizonCardScenes.h"
#include "LegibleStand.h"
#include "MeshPhotoScenes.h"
#include "NoteScenes.h"
#include "OfferScenes.h"
#include "OpeningScenes.h"
#include "PictureScenes.h"
#include "RegistrationScenes.h"
#include "ScriptErrors.h"
#include "SeamScenes.h"
#include "SearchScenes.h"
#include "SheetScenes.h"
#include "TextSizeRender.h"
#include "VoiceScenes.h"

#include "QELChatUI/Photo/ChatPhotoPicker.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QStringList>
#include <QTest>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace qel::testing {
namespace {

// Texts drawn at a size of their own, whatever the user's text size: where
// each is declared, its object name (else its text; none: any) and its
// size in pixels (0: any), and why.
struct FixedText {
    const char* file;
    const char* name;
    int size;
    const char* why;
};
const FixedText fixedTexts[] = {
    {"ClassicAvatar.qml", "avatar-initial", 0, "an avatar's initial: a share of the avatar's own side"},
    {"ChatMoreButton.qml", "\u22EF", 20, "the conversation's more button: a mark in its fixed 44 px square"},
    {"ClassicCallSlider.qml", "|0\u27E9", 29, "the call slider's decline cap: a serif title on the cap"},
    {"ClassicCallSlider.qml", "|1\u27E9", 29, "the call slider's accept cap: a serif title on the cap"},
    {"ChatsMessageScreen.qml", "", 34, "the message screen's symbol on its disc"},
    {"ChatsIconButton.qml", "", 19, "an icon button's symbol in its 44 px frame"},
    {"ClassicCallScreenViewerView.qml", "\u0417\u0430\u043A\u0440\u044B\u0442\u044C", 17,
     "the shared screen's close label, semibold on its capsule over the picture"},
    {"ClassicNoteRow.qml", "\u2715", 13, "a note notice's close mark in its 32 px frame"},
    {"ClassicNotePanelView.qml", "", 20, "the recording panel's symbols in their 46 px frames"},
    {"ConversationNoticeRow.qml", "\u2715", 13, "a notice row's close mark in its 32 px frame"},
    {"ConversationComposerBar.qml", "\u2715", 15, "the composer banner's close mark, semibold in its 36 px frame"},
    {"SpeakCards.qml", "\u2713", 20, "a chosen voice's check mark, 20 bold on its disc"},
    {"ClassicHomePage.qml", "\u2715", 13, "the home notice's close mark in its 32 px frame"},
    {"ClassicNoteBubbleView.qml", "\u25B6", 20, "a voice note's play mark on its 44 px disc"},
    {"ClassicNoteBubbleView.qml", "\u275A\u275A", 20, "a voice note's pause mark on its 44 px disc"},
    {"ChatPhotoLabelTools.qml", "+", 20, "the photo editor's new-label mark on its 52 px tile"},
    {"ToolButton.qml", "\u0421\u043B\u0443\u0448\u0430\u0442\u044C", 0,
     "My data's sound sheet's play button (its label, drawn as its icon alone): the icon at the button's own size"},
    {"ToolButton.qml", "\u041F\u0430\u0443\u0437\u0430", 0,
     "the same button while its sound plays: its label drawn as the pause icon alone"},
};

// The file a text is declared in, and its name (else its text).
std::pair<std::string, std::string> whereDeclared(QQuickItem* text) {
    const QQmlContext* context = qmlContext(text);
    const std::string file = context ? QFileInfo(context->baseUrl().path()).fileName().toStdString() : std::string();
    const std::string name = text->objectName().isEmpty() ? text->property("text").toString().toStdString()
                                                          : text->objectName().toStdString();
    return {file, name};
}

// A text's file, name and words, which tell it from the other texts of a
// screen but for repeated ones (the times of a list's rows).
std::string textKey(QQuickItem* text) {
    const auto [file, name] = whereDeclared(text);
    return file + "\n" + name + "\n" + text->property("text").toString().toStdString();
}

bool fixedBySize(QQuickItem* text) {
    const auto [file, name] = whereDeclared(text);
    const int size = text->property("font").value<QFont>().pixelSize();
    for (const FixedText& f : fixedTexts) {
        if (file == f.file && (*f.name == '\0' || name == f.name) && (f.size == 0 || size == f.size)) return true;
    }
    return false;
}

// Whether the text is whole in the window and inside its clipping parents,
// and on top where it stands (a control's label: under nothing but its own
// control's parts).
bool onTop(QQuickWindow& window, QQuickItem* item) {
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF seen = box & detail::visibleRect(item) & QRectF(0, 0, window.width(), window.height());
    if (seen.width() * seen.height() < 0.9 * box.width() * box.height()) return false;
    const QQuickItem* hit = detail::topmostAt(window.contentItem(), seen.center(), item);
    if (hit == item) return true;
    if (hit == nullptr || !item->inherits("QQuickIconLabel")) return false;
    for (const QQuickItem* control = item->parentItem(); control != nullptr; control = control->parentItem()) {
        if (control->inherits("QQuickControl")) return hit->parentItem() == control || hit == control;
    }
    return false;
}

// The popup an item lies in, if any.
const QQuickItem* popupHolding(const QQuickItem* item) {
    while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
    return item;
}

// Whether a popup lies over the text somewhere on its words (a menu grown
// over a part of it): what is left to see of it tells nothing of its size.
bool partlyCovered(QQuickWindow& window, QQuickItem* item) {
    const QVariant content = item->property("contentWidth");
    const double width = content.isValid() ? std::clamp(content.toDouble(), 1.0, item->width()) : item->width();
    double left = 0;
    if (const int align = item->property("horizontalAlignment").toInt(); align == Qt::AlignHCenter) {
        left = (item->width() - width) / 2;
    } else if (align == Qt::AlignRight) {
        left = item->width() - width;
    }
    const QRectF words = item->mapRectToScene(QRectF(left, 0, width, item->height()));
    for (const double across : {0.05, 0.3, 0.5, 0.7, 0.95}) {
        for (const double down : {0.15, 0.5, 0.85}) {
            const QPointF at(words.left() + words.width() * across, words.top() + words.height() * down);
            const QQuickItem* hit = detail::topmostAt(window.contentItem(), at, item);
            if (hit != nullptr && hit != item && popupHolding(hit) != nullptr && popupHolding(hit) != popupHolding(item))
                return true;
        }
    }
    return false;
}

// Every text of the window the user sees now: shown, whole in the window
// and inside its clipping parents, on top where it stands.
std::vector<QQuickItem*> seenTexts(QQuickWindow& window) {
    std::vector<QQuickItem*> out;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!detail::drawn(item)) continue;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
        const bool text = item->inherits("QQuickText") || item->inherits("QQuickIconLabel") ||
                          item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        if (!text || item->property("text").toString().trimmed().isEmpty()) continue;
        if (item->width() < 2 || item->height() < 2) continue;
        if (onTop(window, item)) out.push_back(item);
    }
    return out;
}

// A text wider than its place (a field's line scrolled inside it) or
// elided, its own or a control label's, is not drawn whole: only its
// height tells its size. Nor is a text taller than a line, which a rich
// text's line count does not tell.
bool wider(QQuickItem* text) {
    const QVariant content = text->property("contentWidth");
    if (content.isValid() && content.toDouble() > text->width() + 1) return true;
    const QVariant tall = text->property("contentHeight");
    if (tall.isValid() && tall.toDouble() > 1.6 * QFontMetricsF(text->property("font").value<QFont>()).height())
        return true;
    for (QQuickItem* part : text->childItems()) {
        if (part->inherits("QQuickText") && (part->property("truncated").toBool() || wider(part))) return true;
    }
    return false;
}

// A text whose lines are taller than its box (its box set from outside).
bool tallerThanItsBox(QQuickItem* text) {
    const QVariant content = text->property("contentHeight");
    return text->inherits("QQuickText") && content.isValid() && content.toDouble() > text->height() + 1;
}

// Cuts the app makes at twice the default text size on purpose: where the
// text is declared and its object name (else its text), and why its words
// may be cut there.
struct AllowedCut {
    const char* file;
    const char* name;
    const char* why;
};
const AllowedCut allowedCuts[] = {
    {"TextField.qml", "@\u0438\u043C\u044F \u043A\u0430\u043D\u0430\u043B\u0430",
     "the channel search's placeholder: a one-line field beside its button, its hint cut at its width"},
    {"TextArea.qml", "\u0421\u043E\u043E\u0431\u0449\u0435\u043D\u0438\u0435",
     "the group composer's placeholder: a one-line field between the clip and the send button"},
    {"ClassicRegistrationPage.qml", "register-password", "a one-line password field scrolls its line"},
    {"ClassicCloudPanelView.qml", "cloud-recovery-code", "the cloud's one-line secret code field scrolls its line"},
    {"SpeakCards.qml", "speak-card-name", "a voice card's name: one line in its 104 px card, shrunk to fit as far as it may"},
    {"SpeakCards.qml", "speak-card-hint", "a voice card's hint: one line in its 104 px card"},
    {"ChatPhotoChip.qml", "\u041A\u0430\u043A \u0432 \u043E\u0440\u0438\u0433\u0438\u043D\u0430\u043B\u0435", "the photo editor's aspect chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "1:1", "the photo editor's aspect chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "4:3", "the photo editor's aspect chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "16:9", "the photo editor's aspect chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "\u0427/\u0411", "the photo editor's filter chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "\u0421\u0435\u043F\u0438\u044F", "the photo editor's filter chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "\u0422\u0451\u043F\u043B\u044B\u0439", "the photo editor's filter chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "\u0425\u043E\u043B\u043E\u0434\u043D\u044B\u0439", "the photo editor's filter chips: a row that scrolls sideways, past the window's edge"},
    {"ChatPhotoChip.qml", "\u042F\u0440\u043A\u0438\u0439", "the photo editor's filter chips: a row that scrolls sideways, past the window's edge"},
};

// Cuts found at twice the size that are still to be mended: the page or
// row runs wider than the window (or the control is narrower than its
// label) where its layout says the words wrap or the row grows. Listed so
// that every other text is held to its words; each entry is a fault.
// None is left now: a fault found later is listed here until it is mended.
const std::initializer_list<AllowedCut> cutsToMend = {};

bool listedCut(QQuickItem* text, const AllowedCut* begin, const AllowedCut* end) {
    const auto [file, name] = whereDeclared(text);
    return std::any_of(begin, end, [&](const AllowedCut& c) {
        return file == c.file && (*c.name == '\0' || name == c.name);
    });
}

bool cutAllowed(QQuickItem* text) {
    // A part that no file declares (a control's label inside its content)
    // is judged as the control holding it.
    while (whereDeclared(text).first.empty() && text->parentItem() != nullptr) text = text->parentItem();
    return listedCut(text, std::begin(allowedCuts), std::end(allowedCuts)) ||
           listedCut(text, std::begin(cutsToMend), std::end(cutsToMend));
}

// Where the words of a text are drawn, in the scene: its content set in
// its box by its alignment.
QRectF wordsOf(QQuickItem* text) {
    const double width = text->property("contentWidth").toDouble();
    const double height = text->property("contentHeight").toDouble();
    // Inside the text's paddings, where it has them.
    const double left = text->property("leftPadding").toDouble();
    const double top = text->property("topPadding").toDouble();
    const double inner = text->width() - left - text->property("rightPadding").toDouble();
    const double tall = text->height() - top - text->property("bottomPadding").toDouble();
    double x = left;
    double y = top;
    const int across = text->property("horizontalAlignment").toInt();
    if (across & Qt::AlignHCenter) x += (inner - width) / 2;
    else if (across & Qt::AlignRight) x += inner - width;
    const int down = text->property("verticalAlignment").toInt();
    if (down & Qt::AlignVCenter) y += (tall - height) / 2;
    else if (down & Qt::AlignBottom) y += tall - height;
    return text->mapRectToScene(QRectF(x, y, width, height));
}

// How the words of a text are cut as it is drawn now, or nothing where
// they are whole: elided, a field's line scrolled inside it, or lines and
// letters past the edge of a part that clips them or of the window. A page
// that scrolls across the words' way cuts nothing: they scroll into view.
std::string cutOf(QQuickWindow& window, QQuickItem* text) {
    if (text->inherits("QQuickIconLabel")) {
        for (QQuickItem* part : text->childItems()) {
            if (!part->inherits("QQuickText") || !detail::drawn(part)) continue;
            if (std::string cut = cutOf(window, part); !cut.empty()) return cut;
        }
        return {};
    }
    if (text->property("truncated").toBool()) return "elided";
    if (text->inherits("QQuickTextInput") && text->property("contentWidth").toDouble() > text->width() + 1)
        return "its line scrolls inside the field";
    const QRectF words = wordsOf(text);
    // Inside a page that scrolls up and down, words below or above the
    // window scroll into it.
    bool scrolled = false;
    for (const QQuickItem* p = text->parentItem(); p != nullptr && !scrolled; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable")) continue;
        // A list's row kept wholly above or below its list (a row the list
        // holds ready beyond its view) is scrolled away, not cut.
        const QRectF view = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
        if (words.bottom() <= view.top() || words.top() >= view.bottom()) return {};
        scrolled = p->property("contentHeight").toDouble() > p->height() + 1;
    }
    QRectF window_(0, 0, window.width(), window.height());
    if (scrolled) {
        window_.setTop(words.top());
        window_.setBottom(words.bottom());
    }
    QRectF seen = words & window_;
    for (const QQuickItem* p = text; p != nullptr; p = p->parentItem()) {
        if (!p->clip()) continue;
        QRectF box = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
        // A scroll view clips its page as its flickable does: words below
        // or above it scroll into it (whether the page's own scrolling has
        // just moved them away or not).
        if (p->inherits("QQuickFlickable") || (scrolled && p->inherits("QQuickScrollView"))) {
            box.setTop(words.top());
            box.setBottom(words.bottom());
            if (p->inherits("QQuickFlickable") && p->property("contentWidth").toDouble() > p->width() + 1) {
                box.setLeft(words.left());
                box.setRight(words.right());
            }
        }
        seen &= box;
    }
    if (seen.width() < words.width() - 1.5 || seen.height() < words.height() - 1.5) {
        const auto at = [](const QRectF& r) {
            return std::to_string(int(r.left())) + "," + std::to_string(int(r.top())) + " to " +
                   std::to_string(int(r.right())) + "," + std::to_string(int(r.bottom()));
        };
        return "drawn " + at(seen) + " of " + at(words);
    }
    return {};
}

// The text as drawn with the page it scrolls in moved so that it stands in
// the page's middle, clear of what lies along the page's edges (the capture
// line over the page's top). A list's content starts at its origin, above
// 0 where it has a header.
// A list may let go of the item as it scrolls: then nothing is drawn.
test::DrawnText drawnInTheMiddle(QQuickWindow& window, QQuickItem* shown) {
    const QPointer<QQuickItem> item = shown;
    QQuickItem* scroller = item->parentItem();
    while (scroller != nullptr && !scroller->inherits("QQuickFlickable")) scroller = scroller->parentItem();
    if (scroller == nullptr) return test::drawnText(window, item);
    const double origin = scroller->property("originY").toDouble();
    scroller->setProperty("contentY", origin);
    test::drainEvents();
    if (item == nullptr) return {};
    const double middle = item->mapToItem(scroller, QPointF(0, item->height() / 2)).y();
    const double most = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
    scroller->setProperty("contentY", origin + std::clamp(middle - scroller->height() / 2, 0.0, most));
    test::drainEvents();
    (void)window.grabWindow();
    test::drainEvents();
    const QImage grab = window.grabWindow();
    if (item == nullptr) return {};
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    const QVariant lines = item->property("lineCount");
    const bool whole = (!lines.isValid() || lines.toInt() == 1) && !item->property("truncated").toBool();
    return {test::firstLineInk(grab, area, item->property("color").value<QColor>()), whole};
}

// Whether the item is still in a window: a list lets go of the rows that
// leave its view, and a row it let go of is no more drawn, though it lives
// on until it is deleted.
bool inTheWindow(const QPointer<QQuickItem>& item) { return item && item->window() != nullptr; }

// The height of a text's first line of glyphs above its baseline, where
// the item tells its baseline (0 where not): unlike the whole line's
// height, the same for the line's words as for fewer of them, which a
// wrapped line holds (a line without a descender is shorter).
double aboveBaseline(QQuickItem* text, const QRect& firstLine) {
    if (!text->inherits("QQuickText") || firstLine.isEmpty()) return 0;
    const double baseline = text->mapToScene(QPointF(0, text->baselineOffset())).y();
    return baseline - firstLine.top();
}

// Draws the screen shown now at the user's default text size and at twice
// it: every text seen at the default size, unless its size is its own, is
// drawn at least 1.4 times as large (twice, or less where it wraps or its
// first line holds other words). `atTwice`, where given, brings the screen
// back at the larger size before it is drawn there.
void growsWithTheTextSize(LegibleStand& f, test::HandTextSize& hand, const std::string& screen,
                          std::set<std::string>& covered, const std::vector<std::string>& expected,
                          const std::function<void()>& atTwice = {}) {
    SCOPED_TRACE(screen);
    hand.say(1.0);
    (void)f.window->grabWindow();
    test::drainEvents();
    const QImage grab = f.window->grabWindow();
    struct Seen {
        QPointer<QQuickItem> item;
        test::DrawnText regular;
        double regularAbove;
        // Where it is declared, its name and its words.
        std::string key;
    };
    std::vector<Seen> seen;
    const std::vector<QQuickItem*> texts = seenTexts(*f.window);
    ASSERT_FALSE(texts.empty()) << "no text was seen";
    for (QQuickItem* text : texts) {
        if (fixedBySize(text)) continue;
        const QRect area = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect();
        const QVariant lines = text->property("lineCount");
        const bool whole = (!lines.isValid() || lines.toInt() == 1) && !text->property("truncated").toBool() &&
                           !wider(text);
        const QRect first = test::firstLineInk(grab, area, text->property("color").value<QColor>());
        // Ink the probe cannot tell from its ground (a faded hint, a
        // picture in the text) is not measured.
        if (first.height() < 4) continue;
        seen.push_back({text, {first, whole}, aboveBaseline(text, first), textKey(text)});
    }
    hand.say(2.0);
    if (atTwice) atTwice();
    // A list lets go of a row that the larger size moves out of its view
    // for a moment (a transcript follows its tail a turn after it lays its
    // rows out), and makes it again once the row is back in view. A text
    // let go of is judged by the one item made again in its place: the one
    // shown now of its file, name and words that was not shown before.
    {
        std::map<std::string, std::vector<Seen*>> gone;
        std::set<const QQuickItem*> before;
        for (Seen& s : seen) {
            if (!inTheWindow(s.item)) gone[s.key].push_back(&s);
            else before.insert(s.item);
        }
        std::map<std::string, std::vector<QQuickItem*>> made;
        if (!gone.empty()) {
            for (QQuickItem* text : seenTexts(*f.window)) {
                if (!before.count(text) && gone.count(textKey(text))) made[textKey(text)].push_back(text);
            }
        }
        for (const auto& [key, items] : made) {
            if (items.size() == 1 && gone[key].size() == 1) gone[key].front()->item = items.front();
        }
    }
    std::set<std::string> judged;
    for (const Seen& s : seen) {
        if (!inTheWindow(s.item) || !detail::drawn(s.item)) continue;
        const auto [file, name] = whereDeclared(s.item);
        test::DrawnText large = test::drawnText(*f.window, s.item);
        if (!s.item) continue;
        // Scrolled under the page's edge at the larger size: drawn again in
        // the page's middle.
        if (!onTop(*f.window, s.item)) large = drawnInTheMiddle(*f.window, s.item);
        if (!inTheWindow(s.item)) continue;
        // Its words whole at the larger size, unless cut there on purpose.
        if (!cutAllowed(s.item) && !partlyCovered(*f.window, s.item)) {
            const std::string cut = cutOf(*f.window, s.item);
            EXPECT_TRUE(cut.empty()) << file << " " << name << " \"" << s.item->property("text").toString().toStdString()
                                     << "\" is cut at twice the size: " << cut;
        }
        // Covered at the larger size, or a part of it (by a dialog or a
        // menu grown over it): nothing to compare.
        if (!onTop(*f.window, s.item) || partlyCovered(*f.window, s.item)) continue;
        // Its lines run out of its own box at the larger size (a notice
        // over a picture grown smaller): its first line is not where its
        // box is, and its size cannot be read from it.
        if (tallerThanItsBox(s.item)) continue;
        large.oneWholeLine = large.oneWholeLine && !wider(s.item);
        double growth = test::growth(s.regular, large);
        // Wrapped at one size: by the glyphs above the baseline, where both
        // sizes tell them.
        if (s.regular.oneWholeLine != large.oneWholeLine) {
            const double above = aboveBaseline(s.item, large.firstLine);
            if (s.regularAbove > 2 && above > 2) growth = above / s.regularAbove;
        }
        covered.insert(file + " " + name);
        judged.insert(name);
        // A text that shrinks to fit a frame of its own width grows until
        // it fills the frame, and no further.
        const bool fitted = s.item->property("fontSizeMode").toInt() != 0 &&
                            s.item->property("contentWidth").toDouble() >= 0.9 * s.item->width();
        EXPECT_GE(growth, fitted ? 1.15 : 1.4)
            << file << " " << name << " \"" << s.item->property("text").toString().toStdString() << "\" grew " << growth
            << " times";
    }
    // The texts the screen is there for were judged, not left out as
    // covered or cut.
    for (const std::string& name : expected) EXPECT_TRUE(judged.count(name)) << name << " was not judged";
    hand.say(1.0);
    test::drainEvents();
}

// Walks the app's screens in its own window, as the legibility walk does,
// and on each compares every text at the two sizes: the app's own texts
// and the stock controls' (buttons, fields, switches, dialog titles, menu
// rows) alike, on the pages, an open group and channel, the choosers, the
// leave questions, the reply banner, the delete question, the still camera,
// the photo sheet and its editor, the drawing sheet, the shared canvas, a
// picture's viewer and its menu, My data's list of copies and a message's
// words opened from it, the incoming call with its microphone prompt and
// error line, and the call.
TEST(TextSizeWalk, EveryTextOfTheScreensGrowsWithTheTextSize) {
    // A screen whose script fails on the way fails the walk.
    const FailOnScriptErrors scriptErrors;
    VoiceDesks voices;
    LegibleStand f(false, voices.noteSession);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    DrawnRecord drawn(*f.window);
    test::HandTextSize hand(f.window.get());
    // The view reads the same size, so that twice the size is an
    // accessibility size for its layouts, as it is in the app.
    f.view()->setTextSize(hand.size());
    std::set<std::string> covered;
    // The titles of the dialogs open on a screen, read whole at each size.
    std::set<std::string> titled;
    const auto check = [&](const std::string& screen, const std::vector<std::string>& expected = {}) {
        titlesWholeAtEachSize(f, hand, screen, titled);
        growsWithTheTextSize(f, hand, screen, covered, expected);
    };
    // A saver open: the name it offers measured inside its field's frame
    // (whose sides the probe takes for ink of the field's own colour), the
    // rest with the field left empty.
    const auto saver = [&](const std::string& screen) {
        ASSERT_NO_FATAL_FAILURE(nameGrows(f, hand));
        QQuickItem* field = test::overlayItem(*f.window, QStringLiteral("file-chooser-name-field"));
        ASSERT_NE(field, nullptr);
        field->setProperty("text", QString());
        check(screen, {"file-chooser-title", "Имя файла"});
    };

    // The calls go to the recording box, under the key of the session's
    // mailbox so that the call face acts for it.
    calllan::keyCalls(f);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    f.type("account-login", QStringLiteral("alice"));
    check("sign-in");
    // A home tool's help, the pointer resting on the tool: «Настройки»
    // while signed out, the lock once signed in. The header grows at the
    // larger size and its tools move down in it, from under the pointer: the
    // pointer comes to rest on the tool again there.
    const auto toolHelp = [&](const char* tool, const char* help) {
        ASSERT_NO_FATAL_FAILURE(pointerOnLaidOutTool(f, tool, help));
        growsWithTheTextSize(f, hand, std::string(tool) + "-help", covered, {help},
                             [&] { ASSERT_NO_FATAL_FAILURE(pointerOnLaidOutTool(f, tool, help)); });
        ASSERT_NO_FATAL_FAILURE(pointerAway(f, help));
    };
    ASSERT_NO_FATAL_FAILURE(toolHelp("chats-settings", "Настройки"));
    click(*f.window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QStringLiteral("другой пароль"));
    click(*f.window, QStringLiteral("register-continue"));
    check("registration");
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
    // Registration's later steps, through to a registration started here.
    ASSERT_NO_FATAL_FAILURE(registrationSteps(f, check));
    click(*f.window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    check("settings-signed-out");
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));

    ASSERT_NO_FATAL_FAILURE(f.signIn());
    check("home");
    ASSERT_NO_FATAL_FAILURE(toolHelp("chats-lock", "Заблокировать QEL"));
    // The home's list with real chats (a pinned one, one with a status
    // mark) under the developer row, the pin error and the lost photo
    // edit's notice, and the reconnect
    // notice with its Bluetooth button, whose antenna grows with its label.
    ASSERT_NO_FATAL_FAILURE(homeWithChats(f));
    ASSERT_NO_FATAL_FAILURE(photoEditLost(f));
    ASSERT_NO_FATAL_FAILURE(pinRefused(f));
    check("home-chats", {"chats-row-name", "chats-row-status", "chats-row-preview", "chats-developer-name",
                         "chats-developer-key-line", "chats-pin-error", "note-row-text"});
    ASSERT_NO_FATAL_FAILURE(unreadOnTheHome(f, "ulla"));
    check("home-unread", {"chats-row-badge-count"});
    // A letter kept unread: the home's notice of it, learnt at its poll.
    ASSERT_NO_FATAL_FAILURE(letterKeptUnread(f, 900001));
    check("home-retained-notice", {"chats-retained-notice-text"});
    // The search field's symbols beside its text: the magnifier, and the
    // clear mark once a query is typed.
    {
        click(*f.window, QStringLiteral("chats-search"));
        for (const char key : {'d', 'a'}) QTest::keyClick(f.window.get(), key);
        ASSERT_TRUE(f.showing("chats-search-clear"));
        // Each measured over the field around it (the clear mark is a
        // filled disc, which would be its own ground).
        const auto ink = [&](QQuickItem* symbol) {
            (void)f.window->grabWindow();
            test::drainEvents();
            const QImage grab = f.window->grabWindow();
            const QRectF around = symbol->mapRectToScene(
                QRectF(-symbol->width() / 2, -symbol->height() / 2, 2 * symbol->width(), 2 * symbol->height()));
            return test::inkIn(grab, around.toAlignedRect(), symbol->property("color").value<QColor>());
        };
        for (const char* name : {"chats-search-icon", "chats-search-clear-icon"}) {
            QQuickItem* symbol = itemNamed(*f.window, QString::fromUtf8(name));
            ASSERT_NE(symbol, nullptr) << name;
            hand.say(1.0);
            const double regular = ink(symbol);
            hand.say(2.0);
            const double large = ink(symbol);
            ASSERT_GT(regular, 0) << name;
            EXPECT_GE(test::drawnSizeRatio(regular, large), 1.4) << name << " grew " << test::drawnSizeRatio(regular, large)
                                                                 << " times";
        }
        hand.say(1.0);
        click(*f.window, QStringLiteral("chats-search-clear"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-search-clear")); }, longWait));
    }
    // A search that finds nothing, and its «Очистить поиск».
    ASSERT_NO_FATAL_FAILURE(searchFindingNothing(f));
    check("chats-no-matches", {"chats-no-matches-title"});
    click(*f.window, QStringLiteral("chats-no-matches-button"));
    ASSERT_TRUE(f.showing("chats-row-dana"));
    ASSERT_NO_FATAL_FAILURE(reconnectNotice(f));
    check("reconnect", {"chats-reconnect-notice"});
    {
        QQuickItem* antenna = itemNamed(*f.window, QStringLiteral("mesh-open-icon"));
        ASSERT_NE(antenna, nullptr);
        hand.say(1.0);
        const double regular = antenna->height();
        hand.say(2.0);
        EXPECT_GE(antenna->height(), 1.4 * regular) << "the Bluetooth button's antenna";
        hand.say(1.0);
    }
    ASSERT_NO_FATAL_FAILURE(reconnected(f));
    // The opening screen, held on a resumption the server leaves unanswered.
    ASSERT_NO_FATAL_FAILURE(openingHeld(f));
    check("opening", {"chats-opening"});
    ASSERT_NO_FATAL_FAILURE(openingGivenUp(f));
    // Both variants of the protected-data screen.
    for (const ProtectedVariant& variant : protectedVariants) {
        ASSERT_NO_FATAL_FAILURE(protectedDataScreen(f, variant.status));
        check(variant.name, {"chats-protected-title", "chats-protected-detail"});
        ASSERT_NO_FATAL_FAILURE(protectedDataBack(f));
    }
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    check("sign-out");
    click(*f.window, QStringLiteral("chats-sign-out-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-sign-out-confirm")); }, longWait));
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("build-label"));
    check("settings");
    f.view()->back();

    const auto page = [&](Kind kind, const char* shown, const std::string& screen,
                          const std::vector<std::string>& expected = {}) {
        f.view()->open(kind);
        ASSERT_TRUE(f.showing(shown)) << screen;
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        check(screen, expected);
        f.view()->back();
        test::drainEvents();
    };
    page(Kind::Channels, "channel-find", "channels");
    page(Kind::Groups, "group-new", "groups");
    page(Kind::Lan, "lan-screen", "lan", {"lan-own-title", "lan-form-hint", "lan-footer"});
    // The LAN page with its own card shown under the fingerprint.
    f.view()->open(Kind::Lan);
    ASSERT_NO_FATAL_FAILURE(lanOwnCard(f));
    check("lan-own-card", {"lan-card-text", "lan-card-hint", "Скопировать карточку"});
    f.view()->back();
    test::drainEvents();
    page(Kind::Cloud, "horizon-screen", "cloud");
    // My data's offer of a new code, its check card and its failure card.
    ASSERT_NO_FATAL_FAILURE(cardsOfMyData(f, check));
    ASSERT_NO_FATAL_FAILURE(carriedCaptionText(f, check));

    // A group of Alice's with Bob, and a channel of her own, each open
    // with a post of hers.
    ASSERT_NO_FATAL_FAILURE(f.openGroupChat());
    check("group-chat", {"group-record-text"});
    // A record's menu of reactions, closed by Escape.
    ASSERT_NO_FATAL_FAILURE(openRecordMenu(f));
    check("group-record-menu");
    QTest::keyClick(f.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(*f.window, QStringLiteral("group-menu-128077")) == nullptr; },
                                longWait));
    f.view()->back();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(f.openChannelChat());
    check("channel-chat", {"channel-post-text"});
    f.view()->back();
    test::drainEvents();
    // The LAN page's chat with another device, a text and a file in it.
    ASSERT_NO_FATAL_FAILURE(f.openLanChat());
    check("lan-chat", {"lan-chat-title", "lan-peer", "lan-entry-text", "lan-entry-caption"});
    // Its received file shown in the file's sheet.
    ASSERT_NO_FATAL_FAILURE(lanPreviewSheet(f));
    check("lan-preview-sheet", {"Закрыть"});
    ASSERT_NO_FATAL_FAILURE(closeLanPreviewSheet(f));
    // The file saved out, into the app's saver.
    ASSERT_NO_FATAL_FAILURE(openLanSaver(f));
    ASSERT_NO_FATAL_FAILURE(saver("lan-saver"));
    ASSERT_NO_FATAL_FAILURE(cancelChooser(f));
    f.view()->back();
    test::drainEvents();

    // A popup is judged once it has come in whole.
    const auto popup = [&](const char* inside, const std::string& screen, const std::vector<std::string>& expected = {}) {
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem* item = test::overlayItem(*f.window, QString::fromUtf8(inside));
            while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
            return item != nullptr && item->isVisible() && item->opacity() > 0.99;
        }, longWait)) << screen;
        check(screen, expected);
    };
    // The groups' leave question and file chooser.
    f.view()->open(Kind::Groups);
    ASSERT_TRUE(f.showing("group-new"));
    {
        ClassicGroupsView* groups = f.view()->groups();
        groups->setConfirmLeave(true);
        popup("group-leave-confirm", "group-leave");
        click(*f.window, QStringLiteral("group-leave-cancel"));
        groups->setImporting(true);
        popup("file-chooser-cancel", "group-file-chooser");
        click(*f.window, QStringLiteral("file-chooser-cancel"));
    }
    f.view()->back();
    f.view()->open(Kind::Channels);
    ASSERT_TRUE(f.showing("channel-find"));
    f.view()->channels()->setConfirmLeave(true);
    popup("channel-leave-confirm", "channel-leave");
    click(*f.window, QStringLiteral("channel-leave-cancel"));
    f.view()->back();
    f.view()->open(Kind::Lan);
    ASSERT_TRUE(f.showing("lan-screen"));
    itemNamed(*f.window, QStringLiteral("lan-screen"))->findChild<ClassicLanView*>()->setImporting(true);
    popup("file-chooser-cancel", "lan-file-chooser");
    click(*f.window, QStringLiteral("file-chooser-cancel"));
    f.view()->back();
    // My data's plain list of copies with its chat drop-down open: the
    // list's entries are a popup's, which takes no font from the page.
    {
        ClassicCloudPanel* panel = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCloudCopies(f, panel));
        ASSERT_NO_FATAL_FAILURE(openChatList(f));
        const std::vector<QQuickItem*> shown = seenTexts(*f.window);
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](QQuickItem* text) {
            return text->property("text").toString() == QStringLiteral("@bob");
        })) << "the list's entry is not seen";
        check("cloud-chat-list");
        QTest::keyClick(f.window.get(), Qt::Key_Escape);
        f.view()->horizon()->showBoard();
        f.view()->back();
        test::drainEvents();
    }
    // The same list over a cloud holding an archive and keeping copies of
    // both kinds: the copy section's "Раздел" tabs and the archive with its
    // «Восстановить копию»; then the archive restored, its file offered.
    {
        ClassicCloudPanel* panel = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCloudArchives(f, panel));
        check("cloud-archives", {"Раздел", "Временный", "Постоянный", "cloud-archive-kind-0", "cloud-archive-id-0"});
        ASSERT_NO_FATAL_FAILURE(restoreCloudArchive(f, panel));
        // Scrolled to again at the larger size, where the page has grown
        // and moved it down.
        growsWithTheTextSize(f, hand, "cloud-restored", covered, {"cloud-restored-title", "⇪ plan.txt"},
                             [&] { ASSERT_NO_FATAL_FAILURE(scrollToRestored(f)); });
        // The restored file saved out, into the app's saver.
        ASSERT_NO_FATAL_FAILURE(openCloudSaver(f, panel));
        ASSERT_NO_FATAL_FAILURE(saver("cloud-saver"));
        ASSERT_NO_FATAL_FAILURE(cancelCloudSaver(f, panel));
        f.view()->horizon()->showBoard();
        f.view()->back();
        test::drainEvents();
    }

    // The Bluetooth page, off and on; paired with a neighbour's phone: the
    // comparison code, then the chat with him.
    ASSERT_NO_FATAL_FAILURE(nearbyScreens(f, check, {{"bluetooth-pairing", {"mesh-sas-title"}},
                                                     {"bluetooth-chat", {"mesh-message-state"}}}));
    // Erin's conversation: its menu, a reply's banner, the delete question,
    // the attachment chooser with the file chooser, and the still camera on
    // a picture of its own; then the photo sheet for the picture it takes.
    ASSERT_NO_FATAL_FAILURE(conversationScreens(f, check, popup));
    {
        click(*f.window, QStringLiteral("photo-camera-shutter"));
        ASSERT_TRUE(f.showing("photo-preview"));
        ASSERT_TRUE(f.enabledSoon("photo-send"));
        check("photo-sheet");
        // Its question on throwing the changes away, answered by Escape.
        f.view()->conversation()->photoDraft()->setAsking(true);
        popup("photo-question-keep", "photo-question");
        QTest::keyClick(f.window.get(), Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !f.view()->conversation()->photoDraft()->asking(); }, longWait));
        // The editor at its label tools.
        click(*f.window, QStringLiteral("photo-edit"));
        ASSERT_TRUE(f.showing("photo-editor"));
        ASSERT_NE(f.view()->conversation()->photoDraft(), nullptr);
        f.view()->conversation()->photoDraft()->setProperty("section", 2);
        ASSERT_TRUE(f.showing("photo-new-label"));
        check("photo-editor");
        click(*f.window, QStringLiteral("photo-editor-cancel"));
        ASSERT_TRUE(f.showing("photo-preview"));
        click(*f.window, QStringLiteral("photo-cancel"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("photo-sheet")); }, longWait));
    }
    // The photo editor's crop, colour and ink sections and its label
    // panel; the settings page's look menu, My data's menus and a
    // message's menu with its reactions.
    ASSERT_NO_FATAL_FAILURE(editorAndMenusTexts(f, QStringLiteral("erin"), check, popup));
    // The drawing sheet and the shared canvas, each closed by its own
    // button.
    for (const auto& [choice, shown, close] :
         {std::tuple{ChatAttachmentChoice::canvas, "drawing-sheet", "drawing-close"},
          std::tuple{ChatAttachmentChoice::shared, "canvas-screen", "canvas-back"}}) {
        f.view()->conversation()->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(choice);
        ASSERT_TRUE(f.showing(shown));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
        check(shown);
        click(*f.window, QString::fromUtf8(close));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QString::fromUtf8(shown)); }, longWait)) << shown;
    }

    // Voice notes, dictation and reading aloud in the conversation, then
    // the settings page's voices; back to the conversation after.
    ASSERT_NO_FATAL_FAILURE(voices.give(f));
    ASSERT_NO_FATAL_FAILURE(voiceConversationTexts(f, voices, "erin", hand, check));
    ASSERT_NO_FATAL_FAILURE(recordingPanelTexts(f, voices, check));
    f.view()->back();
    test::drainEvents();
    // Dictation and reading aloud while the speech server keeps them
    // waiting or fails, and a voice note lost as the app is sent away.
    ASSERT_NO_FATAL_FAILURE(
        voiceWaitingStates(f, voices, "erin", nullptr, [&](const VoiceState& s) { check(s.screen, s.texts); }));
    ASSERT_NO_FATAL_FAILURE(voiceSettingsTexts(f, voices, check));
    // Olga's request to let either delete messages in their chat, offered
    // in the row over her conversation with its two answers.
    {
        Peer olga(f, "olga");
        ASSERT_NO_FATAL_FAILURE(peerAsksToDelete(f, olga, "olga"));
        check("conversation-offer", {"notice-text", "Согласиться", "Отказаться"});
        f.view()->back();
        test::drainEvents();
    }
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    // Pictures from Frida, a confirmed contact: the viewer and its menu.
    // Then My data's plain list of copies with its way back, and a
    // message's words opened from the board.
    {
        Peer frida(f, "frida", true);
        ChatAttachmentCard* shot = nullptr;
        ASSERT_NO_FATAL_FAILURE(receivePictures(f, frida, QStringLiteral("frida"), shot));
        ASSERT_NO_FATAL_FAILURE(openViewer(f, shot));
        check("picture-viewer", {"attachment-viewer-title", "attachment-viewer-counter", "Закрыть",
                                 "Действия"});
        click(*f.window, QStringLiteral("attachment-viewer-actions"));
        popup("attachment-viewer-save", "picture-viewer-menu",
              {"Сохранить в…",
               "Открыть на холсте"});
        QMetaObject::invokeMethod(findNamed(*f.window, QStringLiteral("attachment-viewer-menu")), "close");
        ASSERT_NO_FATAL_FAILURE(closeViewer(shot));
        // The menu's «Сохранить в…»: the app's saver, over downloads that
        // hold a picture. Its name field is measured on its own, inside its
        // frame, as the group saver's is.
        {
            const test::OwnHome home({QStringLiteral("Downloads/пляж.png")});
            ASSERT_NO_FATAL_FAILURE(openViewer(f, shot));
            ASSERT_NO_FATAL_FAILURE(openPictureSaver(f, shot));
            ASSERT_NO_FATAL_FAILURE(nameGrows(f, hand));
            QQuickItem* field = test::overlayItem(*f.window, QStringLiteral("file-chooser-name-field"));
            ASSERT_NE(field, nullptr);
            field->setProperty("text", QString());
            check("picture-saver", {"file-chooser-title", "file-chooser-folder", "Имя файла"});
            ASSERT_NO_FATAL_FAILURE(cancelPictureSaver(f, shot));
        }
        // A text file of Frida's, fetched and shown in its viewer.
        {
            const QByteArray words("Купить хлеб и молоко\nПозвонить маме\n");
            ChatAttachmentCard* notes = nullptr;
            ASSERT_NO_FATAL_FAILURE(fetchedTextFile(f, frida, QStringLiteral("заметки.txt"), words, notes));
            ASSERT_NO_FATAL_FAILURE(openFilePreview(f, notes));
            check("file-preview", {"attachment-viewer-title", QString::fromUtf8(words).toStdString()});
            ASSERT_NO_FATAL_FAILURE(closeViewer(notes));
        }
        // A message Alice sends to Frida, the pointer resting on its status
        // mark: the mark's help. The bubble grows at the larger size and
        // moves its mark from under the pointer: the pointer comes to rest
        // on it again there.
        {
            QString help;
            const QString sent = QStringLiteral("Спасибо за фото");
            ASSERT_NO_FATAL_FAILURE(statusHelpShown(f, sent, help));
            growsWithTheTextSize(f, hand, "bubble-status-help", covered, {help.toStdString()},
                                 [&] { ASSERT_NO_FATAL_FAILURE(pointerOnStatus(f, sent, help)); });
            ASSERT_NO_FATAL_FAILURE(pointerAway(f, help.toUtf8().constData()));
        }
        f.view()->back();
        // Frida's invitation to a shared canvas, in the banner of the
        // conversation with her.
        {
            const CanvasInvitation invitation(f, frida, "frida");
            ASSERT_TRUE(invitation.invited) << "no invitation came";
            f.view()->openConversation(QStringLiteral("frida"));
            ASSERT_TRUE(f.showing("canvas-banner-button"));
            check("canvas-banner", {"\u270E  \u041F\u0440\u0438\u0433\u043B\u0430\u0448\u0435\u043D\u0438\u0435 \u043D\u0430 \u0445\u043E\u043B\u0441\u0442 \u00B7 \u041F\u0440\u0438\u0441\u043E\u0435\u0434\u0438\u043D\u0438\u0442\u044C\u0441\u044F"});
            f.view()->back();
        }
        test::drainEvents();
        // Alice hosting a shared canvas with Frida, who has written to her:
        // its screen while the room waits, the conversation's banner back
        // to it, and the question that ends it for both.
        ASSERT_NO_FATAL_FAILURE(hostingCanvas(f, "frida"));
        check("canvas-hosting", {"canvas-status", "canvas-title"});
        // The title's words are whole at either size: beside the back
        // button while they fit, under it once they do not.
        {
            auto* title = itemNamed(*f.window, QStringLiteral("canvas-title"));
            auto* back = itemNamed(*f.window, QStringLiteral("canvas-back"));
            ASSERT_NE(title, nullptr);
            ASSERT_NE(back, nullptr);
            for (const double scale : {1.0, 2.0}) {
                SCOPED_TRACE(scale);
                hand.say(scale);
                test::drainEvents();
                const QFontMetricsF metrics(title->property("font").value<QFont>());
                for (const QString& word : title->property("text").toString().split(QLatin1Char(' '))) {
                    EXPECT_GE(title->width() + 0.5, metrics.horizontalAdvance(word))
                        << "the title breaks " << word.toStdString();
                }
                const double titleTop = title->mapToScene(QPointF(0, 0)).y();
                const double backBottom = back->mapToScene(QPointF(0, back->height())).y();
                if (scale == 1.0) {
                    EXPECT_LT(titleTop, backBottom) << "the title left the back button's row";
                }
            }
            hand.say(1.0);
            test::drainEvents();
        }
        ASSERT_NO_FATAL_FAILURE(backFromHostedCanvas(f));
        check("canvas-banner-return", {"\u270E  \u0412\u0435\u0440\u043D\u0443\u0442\u044C\u0441\u044F \u043D\u0430 \u043E\u0431\u0449\u0438\u0439 \u0445\u043E\u043B\u0441\u0442"});
        click(*f.window, QStringLiteral("canvas-banner-button"));
        ASSERT_TRUE(f.showing("canvas-close"));
        click(*f.window, QStringLiteral("canvas-close"));
        popup("canvas-leave-confirm", "canvas-hosting-leave",
              {"dialog-title", "\u0417\u0430\u0432\u0435\u0440\u0448\u0438\u0442\u044C"});
        click(*f.window, QStringLiteral("canvas-leave-confirm"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("canvas-close")); }, longWait));
        f.view()->conversation()->sharedCanvasClosed();
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("canvas-screen")); }, longWait));
        f.view()->back();
        test::drainEvents();
    }
    // Hanna's texts that look like markup, drawn as typed, and her voice
    // note; then her chat's drawing sheet full and with its send failed.
    {
        ReceivedBubbles hanna(f);
        ASSERT_NO_FATAL_FAILURE(hanna.open());
        hanna.drawnAsTyped();
        ASSERT_NE(hanna.inNote("note-play"), nullptr);
        check("received-bubbles", {"bubble-text", "note-title", "note-position"});
        // Loaded, the note shows its slider and its series switch.
        ClassicNoteBubble* note = hanna.note()->noteBubble();
        note->tapPlay();
        ASSERT_TRUE(test::waitUntil([&] { return note->sliderShown(); }, longWait));
        note->tapPlay();
        ASSERT_TRUE(test::waitUntil([&] { return note->playIcon() == QStringLiteral("play"); }, longWait));
        ASSERT_NE(hanna.inNote("note-series"), nullptr);
        check("received-note-loaded",
              {"note-position", hanna.inNote("note-series")->property("text").toString().toStdString()});
        // Given the speech desks, the row that offers the note's words.
        ASSERT_NO_FATAL_FAILURE(noteWordsRow(f, hanna, voices));
        check("received-note-words");
        ASSERT_NO_FATAL_FAILURE(fullDrawingSheet(f));
        ASSERT_NO_FATAL_FAILURE(failedDrawingSend(f));
        check("drawing-full-failed", {"drawing-full", "drawing-error"});
        ASSERT_NO_FATAL_FAILURE(discardDrawing(f));
    }
    // My data's sound sheet over a sound of the device's; then
    // the board's question before forgetting the code.
    {
        ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
        QTemporaryDir files;
        ASSERT_TRUE(files.isValid());
        QString sound;
        ASSERT_NO_FATAL_FAILURE(importSound(f, files, sound));
        ASSERT_NO_FATAL_FAILURE(openSound(f, sound));
        popup("horizon-sound-name", "cloud-sound",
              {"horizon-sound-name", "horizon-sound-position", "horizon-sound-length"});
        ASSERT_NO_FATAL_FAILURE(closeSound(f));
        // Playing, its play button a pause.
        ASSERT_NO_FATAL_FAILURE(f.playSoundsVirtually());
        ASSERT_NO_FATAL_FAILURE(openSound(f, sound));
        ASSERT_TRUE(soundPlayer(f)->playing());
        popup("horizon-sound-name", "cloud-sound-playing",
              {"horizon-sound-name", "horizon-sound-position", "horizon-sound-length"});
        ASSERT_NO_FATAL_FAILURE(closeSound(f));
        f.view()->horizon()->choose(QStringLiteral("forget"));
        ASSERT_TRUE(f.showing("horizon-forget"));
        check("cloud-forget", {"horizon-forget-text"});
        f.view()->horizon()->cancelForget();
        f.view()->back();
        test::drainEvents();
    }
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    // The board's chooser of the device's photos.
    ASSERT_NO_FATAL_FAILURE(openPhotoChooserOfMyData(f));
    check("cloud-photo-chooser", {"file-chooser-title"});
    ASSERT_NO_FATAL_FAILURE(cancelChooser(f));
    f.view()->horizon()->choose(QStringLiteral("legacy"));
    ASSERT_TRUE(f.showing("horizon-legacy-back"));
    check("cloud-copies", {"‹", "Мои данные"});
    f.view()->horizon()->showBoard();
    ASSERT_TRUE(f.showing("horizon-board"));
    ASSERT_NO_FATAL_FAILURE(openCloudWords(f));
    popup("horizon-words-text", "cloud-words", {"horizon-words-title", "horizon-words-text"});
    f.view()->horizon()->desk()->closeOpened();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("horizon-opened")); }, longWait));
    f.view()->back();
    test::drainEvents();

    // The new-chat form, the check page with its wipe question and
    // journal, the group's members and its saver with the replace
    // question, the delete alert and the drawing's discard question; then
    // every question of the walk had its title read.
    ASSERT_NO_FATAL_FAILURE(dialogScreensTexts(f, &hand, check));
    for (const char* title : {"Выйти из учётной записи?", "Удалить только у себя или у всех?",
                              "Стереть проверочные данные?", "Заменить файл «plan.txt»?"}) {
        EXPECT_TRUE(titled.count(title)) << "the title \"" << title << "\" was not read";
    }
    // The check page's trial offered, running and with its record.
    {
        CheckPage diagnostics(f);
        ASSERT_TRUE(diagnostics.ready);
        ASSERT_NO_FATAL_FAILURE(trialStates(f, diagnostics, check));
    }

    f.voice->push(test::snapshot(ClassicVoicePhase::incoming, 1, "erin"));
    ASSERT_TRUE(f.showing("call-slider"));
    check("incoming-call");
    // Answered without the microphone: the prompt; answered with it and
    // refused: the error line.
    {
        ASSERT_TRUE(test::waitUntil([&] { return f.view()->callFace() != nullptr; }, longWait));
        ClassicCallFace* face = f.view()->callFace();
        f.microphone->granted = false;
        face->ask();
        ASSERT_TRUE(f.showing("call-prompt-continue"));
        check("call-microphone", {"\u041C\u0438\u043A\u0440\u043E\u0444\u043E\u043D \u043D\u0435\u0434\u043E\u0441\u0442\u0443\u043F\u0435\u043D. "
                                   "\u041C\u043E\u0436\u043D\u043E \u0441\u043B\u0443\u0448\u0430\u0442\u044C \u0441\u043E\u0431\u0435\u0441\u0435\u0434\u043D\u0438\u043A\u0430 \u0431\u0435\u0437 \u043C\u0438\u043A\u0440\u043E\u0444\u043E\u043D\u0430."});
        face->cancelPrompt();
        f.microphone->granted = true;
        f.calls->failure = std::make_exception_ptr(std::runtime_error("refused"));
        face->ask();
        ASSERT_TRUE(f.showing("call-error"));
        check("call-error", {"call-error"});
    }

    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    check("call");
    // Over the call's face: the viewer of the peer's shared screen before
    // its first picture, and the full-screen video before the peer's.
    {
        const ClassicVoiceSnapshot watching = callscreen::watchingScreen(f, "erin");
        check("call-screen-viewer", {"call-screen-waiting"});
        ASSERT_NO_FATAL_FAILURE(callscreen::stopWatching(f, watching));
        const auto camera = std::make_shared<test::FakeCamera>();
        callscreen::fullVideo(f, "erin", camera, false);
        check("call-full-video", {"call-full-waiting"});
        ASSERT_NO_FATAL_FAILURE(callscreen::endFullVideo(f));
        f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
        ASSERT_TRUE(f.showing("call-open-chat"));
    }
    // The call's camera and shared-screen panels; its return strip above
    // the settings page, left for the call's chat; the call check opened
    // in the settings. The LAN page's fingerprint comparison, its wait for
    // the other side, and its transfer card as it asks and as the file
    // comes. The leave question of a shared canvas Alice hosts, and its
    // key check with the peer's fingerprint. A button is judged by its
    // label.
    {
        const auto label = [&](const char* button) { return textOf(*f.window, QString::fromUtf8(button)).toStdString(); };
        const ClassicVoiceSnapshot call = calllan::callWithPanels(f);
        check("call-panels", {"call-video-offer", label("call-video-watch"), "call-screen-offered", label("call-screen-watch")});
        ASSERT_NO_FATAL_FAILURE(calllan::callBehindPage(f, call, Kind::Settings));
        check("call-return-strip", {label("chat-return-to-call")});
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        f.view()->back();
        f.view()->back();
        ASSERT_NO_FATAL_FAILURE(calllan::openCallCheck(f));
        check("call-check", {label("call-report-toggle"), label("call-report-refresh")});
        f.view()->back();
        ASSERT_NO_FATAL_FAILURE(calllan::lanAtVerify(f));
        check("lan-verify", {"lan-peer-title", "lan-peer-fingerprint", label("lan-matched"), label("lan-reject")});
        ASSERT_NO_FATAL_FAILURE(calllan::lanWaitingPeer(f));
        check("lan-waiting", {"Ждём подтверждения собеседника…", label("lan-waiting-disconnect")});
        ASSERT_NO_FATAL_FAILURE(calllan::lanSecure(f));
        ASSERT_NO_FATAL_FAILURE(calllan::lanOffered(f, "plan.bin", 1 << 20));
        check("lan-offer", {"lan-transfer-text", label("lan-file-accept"), label("lan-file-reject")});
        ASSERT_NO_FATAL_FAILURE(calllan::lanReceiving(f));
        check("lan-receiving", {"lan-transfer-text", label("lan-file-cancel")});
        f.view()->lan()->cancelFile();
        lantest::settle();
        f.view()->back();
        test::drainEvents();
        // The canvas over the stand's room relay, with Kira, who has
        // written to Alice; then his own invitation closed before she joins.
        Peer kira(f, "kira", true);
        ASSERT_NO_FATAL_FAILURE(peerWrites(f, kira, "kira"));
        ClassicSharedCanvasView* canvas = hostedCanvas(f, "kira");
        ASSERT_NE(canvas, nullptr);
        ASSERT_NO_FATAL_FAILURE(calllan::askToLeaveCanvas(f, *canvas));
        popup("canvas-leave-cancel", "canvas-leave",
              {label("canvas-leave-confirm"), label("canvas-leave-cancel")});
        canvas->setConfirmLeave(false);
        ASSERT_NO_FATAL_FAILURE(hostedCanvasEnded(f));
        ASSERT_NO_FATAL_FAILURE(peerKeyAfterAClosedInvitation(f, kira, "kira"));
        check("canvas-key-check");
        ASSERT_NO_FATAL_FAILURE(canvasChatLeft(f));
    }

    // A chat with Bob, who sends nothing: the notice a screenshot leaves
    // over its transcript.
    f.view()->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(f.enabledSoon("conversation-attach"));
    {
        Screenshots screenshots;
        screenshots.taken();
        ASSERT_TRUE(test::waitUntil([&] { return shownNamed(*f.window, QStringLiteral("capture-notice-close")) != nullptr; },
                                    longWait))
            << "no notice shows";
        check("screenshot-notice", {"capture-notice-text"});
        QQuickItem* close = shownNamed(*f.window, QStringLiteral("capture-notice-close"));
        ASSERT_NE(close, nullptr);
        const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
        QTest::mouseClick(f.window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        ASSERT_TRUE(test::waitUntil([&] { return shownNamed(*f.window, QStringLiteral("capture-notice-close")) == nullptr; },
                                    longWait));
    }
    f.view()->back();
    test::drainEvents();

    // Locked: "QEL заблокирован" with its buttons.
    f.model->lock();
    ASSERT_TRUE(f.showing("chats-locked"));
    check("locked");
    // At the largest text size the app takes, the title breaks its lines
    // inside a phone's width: no ink of it at the window's edges.
    {
        ASSERT_EQ(SettingsTextScaleSetting::parse(QStringLiteral("5")), 5.0);
        ASSERT_FALSE(SettingsTextScaleSetting::parse(QStringLiteral("5.01")));
        hand.say(5.0);
        QQuickItem* title = itemNamed(*f.window, QStringLiteral("chats-locked-title"));
        ASSERT_NE(title, nullptr);
        (void)f.window->grabWindow();
        test::drainEvents();
        const QImage grab = f.window->grabWindow();
        const QRectF box = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        const QRect band(0, std::max(0, int(box.top())), grab.width(), std::min(grab.height(), int(box.bottom())) - int(box.top()));
        const QColor ink = title->property("color").value<QColor>();
        const double inside = test::inkIn(grab, band.adjusted(2, 0, -2, 0), ink);
        const double edges = test::inkIn(grab, QRect(band.left(), band.top(), 2, band.height()), ink) +
                             test::inkIn(grab, QRect(band.right() - 1, band.top(), 2, band.height()), ink);
        EXPECT_GT(inside, 0) << "the title is not drawn";
        EXPECT_LT(edges, 1) << "the title runs past the window's edge";
        EXPECT_EQ(cutOf(*f.window, title), "") << "the title is cut";
        // The buttons' labels are whole too: each wraps inside the window,
        // and what runs below it is reached by scrolling the screen.
        std::vector<QQuickItem*> labels;
        std::vector<QQuickItem*> stack{itemNamed(*f.window, QStringLiteral("chats-locked"))};
        ASSERT_NE(stack.back(), nullptr);
        while (!stack.empty()) {
            QQuickItem* item = stack.back();
            stack.pop_back();
            if (!detail::drawn(item)) continue;
            for (QQuickItem* child : item->childItems()) stack.push_back(child);
            if (item->inherits("QQuickText") && item != title && !item->property("text").toString().isEmpty())
                labels.push_back(item);
        }
        QStringList read;
        for (QQuickItem* label : labels) {
            const QString text = label->property("text").toString();
            read << text;
            EXPECT_EQ(cutOf(*f.window, label), "") << "\"" << text.toStdString() << "\" is cut";
        }
        read.sort();
        EXPECT_EQ(read.join(QStringLiteral(" | ")).toStdString(), "Выйти из учётной записи | Разблокировать");
        hand.say(1.0);
    }

    // The scene's painted cover, its "QEL" no text the walk reads.
    ASSERT_NO_FATAL_FAILURE(paintedCoverGrows(f, hand));

    // Another window in front: the privacy cover.
    QWindow other;
    other.resize(50, 50);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(f.showing("chats-privacy-cover"));
    check("privacy-cover");

    // The walk leaves nothing of the module out.
    drawn.expectEverythingDrawn("the text size walk", {});
    std::string list;
    for (const std::string& text : covered) list += "\n  " + text;
    std::cout << "texts measured: " << covered.size() << list << "\n";
}

}  // namespace
}  // namespace qel::testing
