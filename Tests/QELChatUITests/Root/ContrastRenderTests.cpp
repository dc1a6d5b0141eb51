// How legible the screens are, light and dark: the root view drawn
// offscreen over a real client model and account against a real qel-stand,
// through the sign-in form, the registration page, the settings page, the
// home page, the sign-out confirmation (a dialog), the channels, the
// groups, the LAN exchange, My data, the nearby (Bluetooth) page over a
// real mesh desk, a conversation with its "⋯" menu and an active call's
// face, an open group and an owned channel. On each screen, scrolled through where it is longer than its
// place, every button the user can see and press has its label (text or
// icon) at a contrast of at least 4.5:1 against what it is drawn on, and
// so has every other text, read from the glyphs' pixels; every switch's
// track and knob stand out at 3:1 (grabs saved under QEL_SCREENSHOTS).

#include "ContrastWalk.h"
#include "LegibleStand.h"
#include "ScriptErrors.h"

namespace qel::testing {
namespace {

// The probe itself: the ratio of the luminance formula, and a drawn label
// read as drawn (dark grey on the dark page is refused, light text passes).
TEST(ContrastProbe, ReadsTheRatioOfWhatIsDrawn) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::red, Qt::red), 1.0, 1e-9);

    struct Case {
        const char* name;
        const char* text;
        const char* ground;
        bool legibleText;
    };
    const Case cases[] = {
        {"dark grey on the dark page", "#26282a", "#0B1421", false},
        {"light ink on the dark page", "#E9EEF7", "#0B1421", true},
        {"the page's own colour", "#0B1421", "#0B1421", false},
        {"ink on the light page", "#152439", "#F8FAFC", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("Probe.qml"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\n"
                   "import QtQuick.Controls.Basic\n"
                   "Rectangle {\n"
                   "    required property color textColour\n"
                   "    required property color groundColour\n"
                   "    color: groundColour\n"
                   "    Button { objectName: \"probe\"; x: 20; y: 20; flat: true\n"
                   "        text: \"Создать учётную запись\"; palette.windowText: parent.textColour }\n"
                   "    Button { x: 20; y: 70; flat: true; visible: false; text: \"hidden\" }\n"
                   "    Button { x: 120; y: 70; flat: true; enabled: false; text: \"off\"\n"
                   "        palette.windowText: parent.groundColour }\n"
                   "}\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(240, 120);
        window.setInitialProperties({{QStringLiteral("textColour"), QColor(QString::fromUtf8(c.text))},
                                     {QStringLiteral("groundColour"), QColor(QString::fromUtf8(c.ground))}});
        window.setSource(QUrl::fromLocalFile(source));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        test::drainEvents();
        (void)window.grabWindow();
        test::drainEvents();
        const std::vector<ButtonReading> readings = readButtons(window, window.grabWindow());
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].name, "probe");
        EXPECT_EQ(readings[0].ground.rgb(), QColor(QString::fromUtf8(c.ground)).rgb());
        EXPECT_EQ(readings[0].ratio >= legible, c.legibleText) << readings[0].ratio;
    }
}

// A fixture of its own, written to a file in `folder` and shown in
// `window` (`properties` its root's required properties).
void showFixture(QQuickView& window, const QTemporaryDir& folder, const char* qml, const QVariantMap& properties,
                 QSize size) {
    const QString source = folder.filePath(QStringLiteral("Fixture.qml"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(qml);
    file.close();
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(size);
    window.setInitialProperties(properties);
    window.setSource(QUrl::fromLocalFile(source));
    ASSERT_EQ(window.status(), QQuickView::Ready)
        << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
    window.show();
    test::drainEvents();
    (void)window.grabWindow();
    test::drainEvents();
}

// A button whose face is a row of texts (a chat's row: its name, bold, and
// its time beside it) passes as a face by its strongest colour even where
// its time is faint; each of its texts is read on its own, on what is
// drawn behind it. A button whose face is its label alone is read as a
// face only, and a disabled one not at all.
TEST(ContrastProbe, ReadsEachTextOfAButtonLaidOutOfSeveral) {
    struct Case {
        const char* name;
        const char* time;
        bool legibleTime;
    };
    const Case cases[] = {
        {"a faint grey time", "#BBBBBB", false},
        {"the secondary ink", "#43566B", true},
        {"a time in the ink", "#152439", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        ASSERT_NO_FATAL_FAILURE(showFixture(window, folder,
            "import QtQuick\n"
            "import QtQuick.Controls.Basic\n"
            "import QtQuick.Layouts\n"
            "Rectangle {\n"
            "    id: root\n"
            "    required property color timeColour\n"
            "    color: \"#FFFFFF\"\n"
            "    ItemDelegate { objectName: \"row\"; x: 10; y: 10; width: 300; height: 56\n"
            "        background: Rectangle { color: \"#FFFFFF\" }\n"
            "        contentItem: RowLayout {\n"
            "            Text { objectName: \"row-name\"; text: \"Дана Ким\"; color: \"#152439\"\n"
            "                font.pixelSize: 17; font.weight: Font.Bold; Layout.fillWidth: true }\n"
            "            Text { objectName: \"row-time\"; text: \"12:40\"; color: root.timeColour; font.pixelSize: 13 }\n"
            "        }\n"
            "    }\n"
            "    Button { objectName: \"single\"; x: 10; y: 80; flat: true; text: \"Открыть\"\n"
            "        palette.windowText: \"#152439\" }\n"
            "    ItemDelegate { objectName: \"off\"; x: 10; y: 130; width: 300; height: 40; enabled: false\n"
            "        contentItem: Row { Text { objectName: \"off-text\"; text: \"недоступно\"; color: \"#DDDDDD\" } } }\n"
            "}\n",
            {{QStringLiteral("timeColour"), QColor(QString::fromUtf8(c.time))}}, QSize(320, 180)));
        const QImage grab = window.grabWindow();
        // As a face the row stands out by its name, whatever its time.
        std::map<std::string, ButtonReading> buttons;
        for (const ButtonReading& b : readButtons(window, grab)) buttons[b.name] = b;
        ASSERT_TRUE(buttons.count("row"));
        EXPECT_FALSE(buttons["row"].textLabel);
        EXPECT_GE(buttons["row"].ratio, legible);
        ASSERT_TRUE(buttons.count("single"));
        EXPECT_TRUE(buttons["single"].textLabel);
        // Each of its texts on its own.
        std::map<std::string, TextReading> texts;
        for (const TextReading& t : readButtonTexts(window, grab)) texts[t.name] = t;
        EXPECT_EQ(texts.size(), 2u) << "only the row's texts: not the single label's, nor the disabled row's";
        ASSERT_TRUE(texts.count("row-name"));
        ASSERT_TRUE(texts.count("row-time"));
        EXPECT_GE(texts["row-name"].glyph, legible);
        EXPECT_EQ(texts["row-time"].ground.rgb(), QColor(Qt::white).rgb());
        EXPECT_EQ(texts["row-time"].glyph >= legible, c.legibleTime) << texts["row-time"].glyph;
        // Outside buttons there is no text here.
        EXPECT_TRUE(readTexts(window, grab).empty());
    }
}

// A slider, a check box and a combo box marked out by their lines alone
// (the slider's groove and its handle's ring, the box's frame, the combo's
// fill): each stands out at 3:1 from what is around it, or is refused; a
// disabled control is not read.
TEST(ContrastProbe, ReadsTheBoundariesOfSlidersAndBoxes) {
    struct Case {
        const char* name;
        const char* ground;
        const char* line;
        const char* accent;   // the groove's part passed
        bool standsOut;
    };
    const Case cases[] = {
        {"the controls' fill on a light card", "#FFFFFF", "#E3EBF2", "#005E78", false},
        {"the hairline on a light card", "#FFFFFF", "#B6C6D5", "#005E78", false},
        {"the outline on a light card", "#FFFFFF", "#687C92", "#005E78", true},
        {"the hairline on a dark card", "#142032", "#293A51", "#87E6F5", false},
        {"the outline on a dark card", "#142032", "#6A7F9B", "#87E6F5", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        ASSERT_NO_FATAL_FAILURE(showFixture(window, folder,
            "import QtQuick\n"
            "import QtQuick.Controls.Basic\n"
            "Rectangle {\n"
            "    id: root\n"
            "    required property color ground\n"
            "    required property color line\n"
            "    required property color accent\n"
            "    color: ground\n"
            "    palette.window: ground\n"
            "    palette.base: ground\n"
            "    palette.midlight: line\n"
            "    palette.mid: line\n"
            "    palette.button: line\n"
            "    palette.dark: accent\n"
            "    palette.text: \"#152439\"\n"
            "    palette.windowText: \"#152439\"\n"
            "    palette.buttonText: \"#152439\"\n"
            "    Slider { objectName: \"slider\"; x: 20; y: 20; width: 220; value: 0.3 }\n"
            "    CheckBox { objectName: \"box\"; x: 20; y: 80; text: \"Письмо\" }\n"
            "    CheckBox { objectName: \"ticked\"; x: 140; y: 80; text: \"Фото\"; checked: true }\n"
            "    CheckBox { objectName: \"off\"; x: 20; y: 200; text: \"Нельзя\"; enabled: false }\n"
            "    ComboBox { objectName: \"combo\"; x: 20; y: 140; width: 180; model: [\"Боб\", \"Дана\"] }\n"
            "}\n",
            {{QStringLiteral("ground"), QColor(QString::fromUtf8(c.ground))},
             {QStringLiteral("line"), QColor(QString::fromUtf8(c.line))},
             {QStringLiteral("accent"), QColor(QString::fromUtf8(c.accent))}},
            QSize(280, 260)));
        const QImage grab = window.grabWindow();
        const std::vector<SliderReading> sliders = readSliders(window, grab);
        ASSERT_EQ(sliders.size(), 1u);
        EXPECT_EQ(sliders[0].name, "slider");
        EXPECT_EQ(sliders[0].around.rgb(), QColor(QString::fromUtf8(c.ground)).rgb());
        // The groove's part to come is the weakest: the part passed is in
        // the accent.
        EXPECT_EQ(sliders[0].weakest.rgb(), QColor(QString::fromUtf8(c.line)).rgb());
        EXPECT_EQ(sliders[0].groove >= boundary, c.standsOut) << sliders[0].groove;
        EXPECT_EQ(sliders[0].handle >= boundary, c.standsOut) << sliders[0].handle;
        std::map<std::string, BoxReading> boxes;
        for (const BoxReading& b : readBoxes(window, grab)) boxes[b.name] = b;
        EXPECT_EQ(boxes.size(), 3u) << "the two enabled check boxes and the combo box";
        for (const char* name : {"box", "ticked", "combo"}) {
            ASSERT_TRUE(boxes.count(name)) << name;
            EXPECT_EQ(boxes[name].around.rgb(), QColor(QString::fromUtf8(c.ground)).rgb()) << name;
            EXPECT_EQ(boxes[name].boundary() >= boundary, c.standsOut) << name << " " << boxes[name].boundary();
        }
    }
}

// A text shown on the window is read, and one drawn in its ground's colour
// (its box of that one colour) reads at 1:1 rather than being passed over;
// a text not shown is not read at all: clipped away, of no size, covered
// by what is drawn over it, outside the window, hidden or faded out (each
// drawn in the ground's colour, which would fail it if it were read).
TEST(ContrastProbe, ReadsEveryShownTextEvenInItsGroundsColour) {
    struct Case {
        const char* name;
        const char* ground;
        const char* ink;
        bool legibleText;
    };
    const Case cases[] = {
        {"white on white", "#FFFFFF", "#FFFFFF", false},
        {"black on black", "#000000", "#000000", false},
        {"the light page's own colour", "#F8FAFC", "#F8FAFC", false},
        {"the dark page's own colour", "#0B1421", "#0B1421", false},
        {"nearly the light page's colour", "#F8FAFC", "#EEF1F4", false},
        {"the ink on the light page", "#F8FAFC", "#152439", true},
        {"light ink on the dark page", "#0B1421", "#E9EEF7", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        ASSERT_NO_FATAL_FAILURE(showFixture(window, folder,
            "import QtQuick\n"
            "Rectangle {\n"
            "    id: root\n"
            "    required property color ground\n"
            "    required property color ink\n"
            "    color: ground\n"
            "    Text { objectName: \"shown\"; x: 10; y: 10; text: \"Привет\"; color: root.ink; font.pixelSize: 17 }\n"
            "    Item { x: 10; y: 40; width: 200; height: 20; clip: true\n"
            "        Text { objectName: \"clipped\"; y: 30; text: \"за краем\"; color: root.ground; font.pixelSize: 17 } }\n"
            "    Text { objectName: \"empty\"; x: 10; y: 70; width: 0; height: 0; clip: true; text: \"ноль\"\n"
            "        color: root.ground; font.pixelSize: 17 }\n"
            "    Text { objectName: \"covered\"; x: 10; y: 100; text: \"под крышкой\"; color: root.ground\n"
            "        font.pixelSize: 17 }\n"
            "    Rectangle { x: 0; y: 95; width: 200; height: 30; color: \"#808080\" }\n"
            "    Text { objectName: \"outside\"; x: 330; y: 10; text: \"снаружи\"; color: root.ground; font.pixelSize: 17 }\n"
            "    Text { objectName: \"hidden\"; x: 10; y: 140; visible: false; text: \"скрыт\"; color: root.ground\n"
            "        font.pixelSize: 17 }\n"
            "    Text { objectName: \"faded\"; x: 10; y: 170; opacity: 0; text: \"прозрачен\"; color: root.ground\n"
            "        font.pixelSize: 17 }\n"
            "}\n",
            {{QStringLiteral("ground"), QColor(QString::fromUtf8(c.ground))},
             {QStringLiteral("ink"), QColor(QString::fromUtf8(c.ink))}},
            QSize(320, 200)));
        const std::vector<TextReading> texts = readTexts(window, window.grabWindow());
        ASSERT_EQ(texts.size(), 1u) << "only the text shown";
        EXPECT_EQ(texts[0].name, "shown");
        EXPECT_EQ(texts[0].ground.rgb(), QColor(QString::fromUtf8(c.ground)).rgb());
        EXPECT_EQ(texts[0].glyph >= legible, c.legibleText) << texts[0].glyph;
    }
}

// A text longer than its place (a long file's lines in a page) is read on
// the part of it on the window, wherever the page stands; a sliver of a
// line at a clip's edge (less than a line) is not.
TEST(ContrastProbe, ReadsTheShownPartOfATextLongerThanItsPlace) {
    struct Case {
        const char* name;
        const char* ink;
        bool legibleText;
    };
    const Case cases[] = {
        {"a faint grey", "#C8CDD2", false},
        {"the ink", "#152439", true},
    };
    QString lines;
    for (int n = 1; n <= 30; ++n) lines += QStringLiteral("Строка номер %1 длинного файла\n").arg(n);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        ASSERT_NO_FATAL_FAILURE(showFixture(window, folder,
            "import QtQuick\n"
            "Rectangle {\n"
            "    id: root\n"
            "    required property color ink\n"
            "    required property string lines\n"
            "    color: \"#FFFFFF\"\n"
            "    Flickable { objectName: \"page\"; x: 10; y: 10; width: 280; height: 120; clip: true\n"
            "        contentHeight: body.height\n"
            "        Text { id: body; objectName: \"long\"; width: 280; wrapMode: Text.Wrap; text: root.lines\n"
            "            color: root.ink; font.pixelSize: 15 } }\n"
            "    Item { x: 10; y: 150; width: 280; height: 8; clip: true\n"
            "        Text { objectName: \"sliver\"; text: \"срезанная строка\"; color: \"#FFFFFF\"; font.pixelSize: 17 } }\n"
            "}\n",
            {{QStringLiteral("ink"), QColor(QString::fromUtf8(c.ink))}, {QStringLiteral("lines"), lines}},
            QSize(300, 170)));
        QQuickItem* page = itemNamed(window, QStringLiteral("page"));
        ASSERT_NE(page, nullptr);
        for (const double y : {0.0, 200.0}) {
            SCOPED_TRACE(y);
            page->setProperty("contentY", y);
            test::drainEvents();
            (void)window.grabWindow();
            test::drainEvents();
            const std::vector<TextReading> texts = readTexts(window, window.grabWindow());
            ASSERT_EQ(texts.size(), 1u) << "the long text alone, not the sliver";
            EXPECT_EQ(texts[0].name, "long");
            EXPECT_EQ(texts[0].glyph >= legible, c.legibleText) << texts[0].glyph;
        }
    }
}

// A strip of chips wider than its place, at the bottom of a page longer
// than the window: its last chip, past the window's right edge, is read
// only once the strip is stepped across (the page scrolled to the strip
// first), and is then refused where its label is faint; the page and the
// strip stand again where they stood.
TEST(ContrastProbe, StepsAcrossAStripWiderThanItsPlace) {
    struct Case {
        const char* name;
        const char* lastInk;
        bool legibleText;
    };
    const Case cases[] = {
        {"a faint last chip", "#B0B8C0", false},
        {"the ink", "#152439", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        ASSERT_NO_FATAL_FAILURE(showFixture(window, folder,
            "import QtQuick\n"
            "Rectangle {\n"
            "    id: root\n"
            "    required property color lastInk\n"
            "    color: \"#FFFFFF\"\n"
            "    Flickable { objectName: \"page\"; anchors.fill: parent; contentHeight: 600; clip: true\n"
            "        Flickable { objectName: \"strip\"; y: 400; width: parent.width; height: 44; clip: true\n"
            "            contentWidth: row.width; flickableDirection: Flickable.HorizontalFlick\n"
            "            Row { id: row; spacing: 8\n"
            "                Repeater { model: 6\n"
            "                    Rectangle { required property int index; width: 96; height: 40; radius: 20\n"
            "                        color: \"#E3EBF2\"\n"
            "                        Text { objectName: \"chip-\" + parent.index; anchors.centerIn: parent\n"
            "                            text: \"Фильтр \" + parent.index; font.pixelSize: 15\n"
            "                            color: parent.index === 5 ? root.lastInk : \"#152439\" } } } } } }\n"
            "}\n",
            {{QStringLiteral("lastInk"), QColor(QString::fromUtf8(c.lastInk))}}, QSize(300, 200)));
        QQuickItem* page = itemNamed(window, QStringLiteral("page"));
        QQuickItem* strip = itemNamed(window, QStringLiteral("strip"));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(strip, nullptr);
        std::map<std::string, double> read;
        const auto readNow = [&] {
            for (const TextReading& t : readTexts(window, window.grabWindow())) {
                read[t.name] = read.count(t.name) ? std::min(read[t.name], t.glyph) : t.glyph;
            }
        };
        readNow();
        EXPECT_TRUE(read.empty()) << "the strip is below the window";
        std::vector<std::string> where;
        throughLists(window, [&](const std::string& at, int) {
            where.push_back(at);
            readNow();
        });
        ASSERT_TRUE(read.count("chip-0")) << "the page was not stepped down to the strip";
        ASSERT_TRUE(read.count("chip-5")) << "the strip was not stepped across";
        EXPECT_EQ(read["chip-5"] >= legible, c.legibleText) << read["chip-5"];
        EXPECT_GE(read["chip-0"], legible);
        EXPECT_TRUE(std::any_of(where.begin(), where.end(), [](const std::string& at) {
            return at.rfind("strip across ", 0) == 0;
        }));
        EXPECT_EQ(page->property("contentY").toDouble(), 0);
        EXPECT_EQ(strip->property("contentX").toDouble(), 0);
    }
}

class LegibleScreens : public ::testing::TestWithParam<bool> {};

TEST_P(LegibleScreens, EveryButtonOfTheMainScreens) {
    // A screen whose script fails on the way fails the walk.
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(GetParam());
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    ASSERT_EQ(f.view()->dark(), GetParam());

    // Signed out: the sign-in form, registration's page and the settings.
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    f.type("account-login", QStringLiteral("alice"));
    f.type("account-password", QString::fromUtf8(modelPassword));
    f.legibleButtons("sign-in", {"account-submit", "account-create"});
    click(*f.window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QString::fromUtf8(modelPassword));
    f.legibleButtons("registration", {"page-back", "register-continue"});
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
    click(*f.window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    f.legibleButtons("settings-signed-out", {"page-back", "appearance-mode"});
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));

    // Signed in: the home page and the settings.
    ASSERT_NO_FATAL_FAILURE(f.signIn());
    f.legibleButtons("home", {"chats-lan"});
    // The sign-out confirmation, a dialog on the window's overlay.
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    f.legibleButtons("sign-out", {"chats-sign-out-confirm", "chats-sign-out-cancel"});
    click(*f.window, QStringLiteral("chats-sign-out-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-sign-out-confirm")); }, longWait));
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("build-label"));
    f.legibleButtons("settings", {"page-back", "build-label"});
    EXPECT_FALSE(readSwitches(*f.window, f.window->grabWindow()).empty()) << "the settings' switch was not read";
    f.view()->back();

    // The pages the home and the settings lead to.
    f.page(Kind::Channels, "channel-find", "channels", {"page-back", "channel-find"});
    f.page(Kind::Groups, "group-new", "groups", {"page-back", "group-new"});
    f.page(Kind::Lan, "lan-screen", "lan", {"page-back"});
    f.page(Kind::Cloud, "horizon-screen", "cloud", {"page-back"});
    // The nearby page, off and then on (its radio alone on the medium).
    ASSERT_NE(f.model->meshDesk(), nullptr);
    ClassicMeshDeskView* mesh = f.model->meshDesk();
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    f.legibleButtons("bluetooth-off", {"page-back", "mesh-enable", "mesh-hint"});
    mesh->setEnabled(true);
    ASSERT_TRUE(mesh->enabled()) << mesh->error().toStdString();
    ASSERT_TRUE(f.showing("mesh-running"));
    f.legibleButtons("bluetooth-on", {"mesh-enable", "mesh-status"});
    mesh->setEnabled(false);
    f.view()->back();

    // An open group with a post, and an owned channel with one.
    ASSERT_NO_FATAL_FAILURE(f.openGroupChat());
    f.legibleButtons("group-chat", {"group-title", "group-record-text", "group-record-author"});
    f.view()->back();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(f.openChannelChat());
    f.legibleButtons("channel-chat", {"channel-title", "channel-post-text"});
    f.view()->back();
    test::drainEvents();

    // A conversation.
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QQuickItem* attach = itemNamed(*f.window, QStringLiteral("conversation-attach"));
            return attach != nullptr && attach->isEnabled();
        },
        longWait));
    f.legibleButtons("conversation", {"conversation-attach"});
    // Its "⋯" menu, a popup: the delete-consent switch's label on the
    // menu's ground.
    click(*f.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(f.showing("chat-delete-toggle"));
    f.legibleButtons("conversation-more", {"chat-delete-toggle"});
    QMetaObject::invokeMethod(findNamed(*f.window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chat-delete-toggle")); }, longWait));

    // An active call's face, with its chat button.
    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    f.legibleButtons("call", {"call-open-chat", "call-end"});
}

INSTANTIATE_TEST_SUITE_P(Schemes, LegibleScreens, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace qel::testing
