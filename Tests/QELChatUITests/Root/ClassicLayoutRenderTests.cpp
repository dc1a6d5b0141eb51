// Pieces of the root view's layout drawn offscreen at the widths a window
// takes. The home page's transports row settles (Qt reports no polish loop),
// its buttons sit side by side without overlapping, each wide enough for its
// icon, and every title stays inside its own button. A page heading breaks
// its lines between words: a login is never broken in two.

#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QtWait.h"
#include "RootRender.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// Collects the warnings Qt reports while it lives, and passes them on.
class WarningLog {
public:
    // The static pointer is set before the handler goes in, so a message arriving at once already
    // finds its log. That pointer holds one log and the destructor clears it, so two logs must not
    // live at the same time.
    WarningLog() {
        current = this;
        previous_ = qInstallMessageHandler(&WarningLog::handle);
    }
    // Qt gets the earlier handler back first and only then is the pointer cleared, so no message
    // is sent through a log that is going away.
    ~WarningLog() {
        qInstallMessageHandler(previous_);
        current = nullptr;
    }
    // A plain, case-sensitive search for `part` anywhere in a message, so a test needs only the
    // fixed words of a Qt message and not the item's address or file.
    bool saw(const char* part) const {
        for (const QString& line : lines_) {
            if (line.contains(QString::fromUtf8(part))) return true;
        }
        return false;
    }

private:
    // Static because Qt takes a bare function pointer; it reaches the object through `current`.
    // The type is not looked at, so debug lines are kept along with warnings. The null check on
    // `previous_` covers a message that comes before the constructor has stored the earlier
    // handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (current != nullptr) current->lines_.push_back(message);
        if (current != nullptr && current->previous_ != nullptr) current->previous_(type, context, message);
    }
    static inline WarningLog* current = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<QString> lines_;
};

// The row as the home page lays it out: a column filling the window, the
// row with its margins, then the list's place taking the rest.
constexpr const char* rowSource = R"(
import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

Item {
    id: page
    required property classicPalette colors
    required property var transports
    required property bool stacked

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ClassicTransportRow {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 820
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 6
            transports: page.transports
            colors: page.colors
            stacked: page.stacked
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
)";

// The id does double duty: the row gets it as data, and the tests later look the button up by it
// as an object name. The strings go through UTF-8 because a title may be Cyrillic.
QVariantMap transport(const char* id, const char* title, const char* icon) {
    return {{QStringLiteral("id"), QString::fromUtf8(id)},
            {QStringLiteral("title"), QString::fromUtf8(title)},
            {QStringLiteral("icon"), QString::fromUtf8(icon)}};
}

// The row in a window `width` wide, shown and laid out.
void showRow(QQuickView& window, int width, const QVariantList& transports, bool stacked) {
    // The import path has to be known before the component is compiled, or `import QEL.ChatUI`
    // does not resolve.
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The root item follows the window's size, which is how `width` reaches the column and the row
    // inside it.
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(width, 400);
    QQmlComponent component(window.engine());
    component.setData(rowSource, QUrl(QStringLiteral("qrc:/transport-row-test.qml")));
    // The page's properties are `required`, so they must be given at creation; set afterwards,
    // they would come too late and the creation would fail.
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(true))},
         {QStringLiteral("transports"), transports},
         {QStringLiteral("stacked"), stacked}});
    // An ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    window.setContent(QUrl(), &component, root);
    window.show();
    test::drainEvents();
}

// The title item inside a button.
QQuickItem* titleOf(QQuickItem* button) {
    // Walks the visual children depth first with its own stack, so the title is found however deep
    // the button nests it. Null means the button has no such item, and the callers assert on that.
    std::vector<QQuickItem*> stack{button};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (item->objectName() == QStringLiteral("transport-title")) return item;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return nullptr;
}

TEST(ClassicTransportRow, SettlesWithItsButtonsSideBySide) {
    const QVariantList all = {transport("chats-bluetooth", "Bluetooth", "antenna.radiowaves.left.and.right"),
                              transport("chats-cloud", "Облако", "icloud"), transport("chats-lan", "LAN", "wifi")};
    // The same maps without the Bluetooth one, so the row is also tried with two buttons sharing
    // its width.
    const QVariantList two = {all[1], all[2]};
    struct Case {
        const char* name;
        int width;
        QVariantList transports;
    };
    const Case cases[] = {
        {"three, a phone's width", 430, all},
        {"three, a narrow window", 240, all},
        {"three, a wide window", 1200, all},
        {"cloud and LAN", 430, two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the window, so it hears the messages of loading and first layout and,
        // destroyed after it, those of the window's closing too.
        WarningLog warnings;
        QQuickView window;
        ASSERT_NO_FATAL_FAILURE(showRow(window, c.width, c.transports, false));
        // The number of transports is part of the name because two cases share the width 430: they
        // become "transports-430-3" and "transports-430-2".
        expectDrawn(window, std::string("transports-") + std::to_string(c.width) + "-" +
                                std::to_string(c.transports.size()));
        test::drainEvents();
        EXPECT_FALSE(warnings.saw("Polish loop")) << "the row never settles";

        std::vector<QRectF> buttons;
        for (const QVariant& t : c.transports) {
            const QString id = t.toMap().value(QStringLiteral("id")).toString();
            QQuickItem* button = itemNamed(window, id);
            ASSERT_NE(button, nullptr) << id.toStdString();
            // Scene coordinates put all buttons in one frame, so their edges can be compared
            // whatever item each is placed in.
            const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            // The least width comes to 42.
            EXPECT_GE(box.width(), 12 + 16 + 6 + 8) << id.toStdString() << ": no room for its icon and title";
            buttons.push_back(box);
            QQuickItem* title = titleOf(button);
            ASSERT_NE(title, nullptr) << id.toStdString();
            // The size of the text as laid out, not of the title item: an item squeezed to fit the
            // button could still paint past its own edge.
            const QRectF drawn = title->mapRectToScene(
                QRectF(0, 0, title->property("contentWidth").toReal(), title->property("contentHeight").toReal()));
            // Half a pixel of slack on each side allows for rounding in the text's measure.
            EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
                << id.toStdString() << ": its title runs out of the button";
        }
        // The row spans the window inside its margins (at most 820 wide).
        const double span = std::min(c.width - 28.0, 820.0);
        // Margins of 14 on both sides take 28 off the window: 430 gives 402 and 240 gives 212,
        // while 1200 would give 1172 and is held at 820. Taking the first button's left and the
        // last one's right also expects the buttons in list order.
        EXPECT_NEAR(buttons.back().right() - buttons.front().left(), span, 1.0);
        // Each button is held against the one before it, hence the start at 1. Touching edges
        // pass; a button placed out of order fails.
        for (std::size_t i = 1; i < buttons.size(); ++i) {
            EXPECT_GE(buttons[i].left(), buttons[i - 1].right()) << "button " << i << " overlaps the one before";
        }
    }
}

// At an accessibility text size the buttons stand one under the other, 8
// apart, each as wide as the row, every title inside its own button.
TEST(ClassicTransportRow, StandInAColumnAtAnAccessibilityTextSize) {
    const QVariantList all = {transport("chats-bluetooth", "Bluetooth", "antenna.radiowaves.left.and.right"),
                              transport("chats-cloud", "Облако", "icloud"), transport("chats-lan", "LAN", "wifi")};
    for (const int width : {430, 240, 1200}) {
        SCOPED_TRACE(width);
        WarningLog warnings;
        QQuickView window;
        ASSERT_NO_FATAL_FAILURE(showRow(window, width, all, true));
        expectDrawn(window, "transports-stacked-" + std::to_string(width));
        test::drainEvents();
        EXPECT_FALSE(warnings.saw("Polish loop")) << "the column never settles";
        const double span = std::min(width - 28.0, 820.0);
        std::vector<QRectF> buttons;
        for (const QVariant& t : all) {
            const QString id = t.toMap().value(QStringLiteral("id")).toString();
            QQuickItem* button = itemNamed(window, id);
            ASSERT_NE(button, nullptr) << id.toStdString();
            const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            // Side by side the buttons share the span; stacked, each one has to fill it alone, for
            // example 402 in a window 430 wide.
            EXPECT_NEAR(box.width(), span, 1.0) << id.toStdString() << ": not as wide as the row";
            QQuickItem* title = titleOf(button);
            ASSERT_NE(title, nullptr) << id.toStdString();
            const QRectF drawn = title->mapRectToScene(
                QRectF(0, 0, title->property("contentWidth").toReal(), title->property("contentHeight").toReal()));
            EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn)) << id.toStdString();
            buttons.push_back(box);
        }
        // Left edges are compared with the first button, so small shifts cannot add up down the
        // column. Tops are compared with the neighbour's foot, so the buttons may differ in
        // height: one ending at 50 puts the next at 58.
        for (std::size_t i = 1; i < buttons.size(); ++i) {
            EXPECT_NEAR(buttons[i].left(), buttons[0].left(), 0.5) << "button " << i;
            EXPECT_NEAR(buttons[i].top(), buttons[i - 1].bottom() + 8, 0.5) << "button " << i;
        }
    }
}

TEST(ClassicPageHeading, BreaksBetweenWordsOnly) {
    struct Case {
        const char* text;
        int width;
        int lines;
        bool cut;
    };
    // A login is a single word, so at 150 it must stay on one line and be cut short. The name at
    // 190 has spaces to break at and takes two lines with nothing cut.
    const Case cases[] = {
        {"@qel_developer", 400, 1, false},
        {"@qel_developer", 150, 1, true},
        {"Разработчик QEL ✓", 190, 2, false},
        {"Мои группы и каналы", 400, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(c.width, 200);
        QQmlComponent component(window.engine());
        component.setData("import QtQuick\nimport QEL.ChatUI\n"
                          "Item { required property classicPalette colors; required property string title\n"
                          "  ClassicPageHeading { objectName: \"heading\"; width: parent.width; colors: parent.colors;"
                          " text: parent.title } }",
                          QUrl(QStringLiteral("qrc:/page-heading-test.qml")));
        QObject* root = component.createWithInitialProperties(
            {{QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))},
             {QStringLiteral("title"), QString::fromUtf8(c.text)}});
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window.setContent(QUrl(), &component, root);
        // No resize mode is set on this window, so the root does not take its size from it. It is
        // sized by hand, since the heading's width is bound to its parent's.
        qobject_cast<QQuickItem*>(root)->setSize(QSizeF(c.width, 200));
        window.show();
        test::drainEvents();
        QQuickItem* heading = itemNamed(window, QStringLiteral("heading"));
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->property("lineCount").toInt(), c.lines);
        EXPECT_EQ(heading->property("truncated").toBool(), c.cut);
        // Holds for the cut login too: what is left of it after truncation must fit the width.
        EXPECT_LE(heading->property("contentWidth").toReal(), c.width + 0.5);
    }
}

// A form longer than its window, scrolled to its end, keeps its margin under
// its last control: the scroll reaches the whole column and the margin, not
// a column shifted down by its top margin and cut at the bottom.
TEST(ClassicScrolledForms, KeepTheirMarginBelowTheLastControl) {
    struct Case {
        const char* name;
        const char* source;
        const char* first;
        const char* last;
        qreal margin;
        int height;
    };
    // The heights 260 and 150 are chosen shorter than the forms, so that there is something to
    // scroll; the check on `end` below guards this.
    const Case cases[] = {
        {"sign-in form",
         "import QtQuick\nimport QEL.ChatUI\n"
         "ClassicSignInForm { required property ClassicClientViewModel model; view: model }",
         "account-title", "account-create", 22, 260},
        {"registration page", "import QtQuick\nimport QEL.ChatUI\n"
         "ClassicRegistrationPage { required property ClassicClientViewModel model }", "register-login",
         "register-continue", 22, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the window so that it is destroyed after it: the form holds a bare
        // pointer to this model.
        ClassicClientView view;
        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, c.height);
        QQmlComponent component(window.engine());
        component.setData(c.source, QUrl(QStringLiteral("qrc:/scrolled-form-test.qml")));
        QObject* root = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(&view)},
             {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window.setContent(QUrl(), &component, root);
        window.show();
        test::drainEvents();

        // The form's content item is what scrolls: its `contentHeight` and `contentY` are used
        // below.
        auto* flickable = qvariant_cast<QQuickItem*>(root->property("contentItem"));
        ASSERT_NE(flickable, nullptr);
        QQuickItem* first = itemNamed(window, QString::fromUtf8(c.first));
        QQuickItem* last = itemNamed(window, QString::fromUtf8(c.last));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        ASSERT_TRUE(last->isVisible());
        // Measured before scrolling, this is the top margin; the same figure is expected at the
        // foot once scrolled.
        EXPECT_NEAR(first->mapToScene(QPointF(0, 0)).y(), c.margin, 0.5);

        // Scrolled as far as it goes.
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        // In a form that fits, nothing would move and the check at the foot would prove nothing.
        ASSERT_GT(end, 0) << "the form fits its window";
        flickable->setProperty("contentY", end);
        test::drainEvents();
        const qreal bottom = last->mapToScene(QPointF(0, last->height())).y();
        // With the window 260 high and a margin of 22, the foot may lie at 238.5 at most. Only too
        // little room fails; a wider gap passes.
        EXPECT_LE(bottom, window.height() - c.margin + 0.5) << "the last control's foot at " << bottom;
    }
}

}  // namespace
}  // namespace qel::testing
