// The nearby panel drawn offscreen over a desk whose phone meets a real
// neighbour on the simulated medium: off, pairing with the invitation code
// and the comparison code, the contacts, a conversation with its four
// message states, the composer's warning and the red error.
#include "KeyboardReach.h"
#include "MeshDeskFixture.h"

#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "FingerSwipe.h"
#include "QtWait.h"
#include "UnreadTexts.h"
#include "EmojiPixels.h"
#include "MarkupProbe.h"
#include "../Root/ContrastProbe.h"
#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELChatUI/Transition/ConversationTransition.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace qel::testing {
namespace {

QObject* findIn(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findIn(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == item) continue;
            if (QObject* found = findIn(child, name)) return found;
        }
    }
    return nullptr;
}

// Every item of that name under `object`.
void findAll(QObject* object, const QString& name, std::vector<QQuickItem*>& out) {
    if (object == nullptr) return;
    if (auto* item = qobject_cast<QQuickItem*>(object); item && object->objectName() == name) out.push_back(item);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) findAll(child, name, out);
    }
}

class MeshPanelWindow : public MeshDeskWorld {
protected:
    void SetUp() override {
        MeshDeskWorld::SetUp();
        desk_->attach({"Аня", "scope-anna"});
        window_ = std::make_unique<QQuickView>();
        window_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window_->setInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(desk_.get())}});
        window_->setResizeMode(QQuickView::SizeRootObjectToView);
        window_->resize(420, 1400);
        window_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Mesh/ClassicMeshPanel.qml")));
        ASSERT_EQ(window_->status(), QQuickView::Ready)
            << (window_->errors().isEmpty() ? std::string() : window_->errors().first().toString().toStdString());
        window_->show();
        test::drainEvents();
        panel_ = qobject_cast<ClassicMeshPanelModel*>(findIn(window_->rootObject(), QStringLiteral("mesh-panel-model")));
        ASSERT_NE(panel_, nullptr);
    }
    void TearDown() override {
        window_.reset();
        test::drainEvents();
        MeshDeskWorld::TearDown();
    }

    void run(double seconds) {
        loop_.runFor(seconds);
        test::drainEvents();
    }
    QQuickItem* item(const char* name) {
        return qobject_cast<QQuickItem*>(findIn(window_->contentItem(), QString::fromUtf8(name)));
    }
    bool shows(const char* name) {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    std::string text(const char* name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString().toStdString() : std::string();
    }
    void click(const char* name) {
        ASSERT_TRUE(shows(name)) << name;
        static_cast<void>(window_->grabWindow());
        QQuickItem* found = item(name);
        const QPoint at = found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint();
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, at);
        test::drainEvents();
    }
    void expectDrawn(const std::string& name) {
        test::drainEvents();
        const QImage image = window_->grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("mesh-" + name + ".png")));
        }
    }
    // What assistive technologies read for the item, switched on for the
    // question.
    std::string spoken(const char* name) {
        QAccessible::setActive(true);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item(name));
        const std::string out = element ? element->text(QAccessible::Name).toStdString() : "(no element)";
        QAccessible::setActive(false);
        return out;
    }
    std::vector<std::string> rows(const char* line) {
        std::vector<QQuickItem*> found;
        findAll(item("mesh-messages"), QString::fromUtf8(line), found);
        std::vector<std::string> out;
        for (QQuickItem* i : found) out.push_back(i->property("text").toString().toStdString());
        return out;
    }

    std::unique_ptr<QQuickView> window_;
    ClassicMeshPanelModel* panel_ = nullptr;
};

TEST_F(MeshPanelWindow, EveryStateOfThePanel) {
    // Off: the switch, the hint and the status only.
    EXPECT_TRUE(shows("mesh-enable"));
    EXPECT_EQ(text("mesh-enable"), "Включить Bluetooth рядом");
    EXPECT_FALSE(item("mesh-enable")->property("checked").toBool());
    EXPECT_EQ(text("mesh-hint"), "Для связи без интернета оставьте QEL открытым на разблокированном устройстве.");
    EXPECT_EQ(text("mesh-status"), "Bluetooth рядом выключен");
    EXPECT_FALSE(shows("mesh-running"));
    EXPECT_FALSE(shows("mesh-error"));
    expectDrawn("off");

    // On, through the switch.
    click("mesh-enable");
    ASSERT_TRUE(desk_->enabled());
    MeshNode& b = other("Борис");
    run(20);
    EXPECT_TRUE(item("mesh-enable")->property("checked").toBool());
    EXPECT_EQ(text("mesh-neighbors"), "Подключённые соседи: 1");
    EXPECT_EQ(text("mesh-relay"), "Передавать зашифрованные сообщения других устройств");
    // Its label is drawn whole (on more lines where one is too narrow),
    // inside the panel's width.
    {
        static_cast<void>(window_->grabWindow());
        QQuickItem* relay = item("mesh-relay");
        auto* label = relay->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->property("truncated").toBool()) << "the relay switch's label is cut";
        EXPECT_EQ(label->property("text").toString(), QStringLiteral("Передавать зашифрованные сообщения других устройств"));
        const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        EXPECT_LE(box.right(), window_->width() + 0.5);
        EXPECT_LE(label->property("contentWidth").toDouble(), label->width() + 0.5);
    }
    EXPECT_EQ(text("mesh-pairing-title"), "Знакомство рядом");
    EXPECT_EQ(text("mesh-invite"), "Пригласить собеседника");
    EXPECT_FALSE(shows("mesh-cancel-pair"));
    EXPECT_EQ(text("mesh-contacts-title"), "Bluetooth-контакты");
    EXPECT_EQ(text("mesh-contacts-empty"), "После сверки кодов здесь появится собеседник.");
    expectDrawn("on");

    // The neighbour's invitation shows as one accept button.
    b.invite();
    run(2);
    const std::string code = *b.invitation();
    const std::string accept = "mesh-accept-" + code;
    EXPECT_EQ(text(accept.c_str()), "Принять приглашение " + code);
    expectDrawn("invited");
    // An announcement lapses after two minutes.
    b.cancelPair();
    run(125);
    EXPECT_FALSE(shows(accept.c_str()));

    // This phone invites.
    click("mesh-invite");
    ASSERT_TRUE(desk_->hasInvitation());
    EXPECT_EQ(text("mesh-invitation"), "Код приглашения: " + desk_->invitation().toStdString());
    EXPECT_EQ(text("mesh-invitation-hint"), "Попросите собеседника выбрать это приглашение в QEL.");
    EXPECT_FALSE(shows("mesh-invite"));
    EXPECT_TRUE(shows("mesh-cancel-pair"));
    EXPECT_EQ(text("mesh-cancel-pair"), "Отменить знакомство");
    expectDrawn("invitation");

    // The comparison.
    run(2);
    b.accept(b.invitations().front());
    run(5);
    ASSERT_TRUE(desk_->hasSas());
    EXPECT_EQ(text("mesh-sas-title"), "Ваш проверочный код");
    EXPECT_EQ(text("mesh-sas"), desk_->sas().toStdString());
    EXPECT_EQ(text("mesh-sas-hint"),
              "Сравните коды лично или по телефону. Введите восемь цифр, которые назвал собеседник.");
    EXPECT_EQ(item("mesh-code-field")->property("placeholderText").toString().toStdString(), "Код собеседника");
    EXPECT_EQ(spoken("mesh-code-field"), "Код собеседника");
    EXPECT_FALSE(item("mesh-confirm")->isEnabled());
    panel_->setEnteredCode(desk_->sas());
    test::drainEvents();
    EXPECT_TRUE(item("mesh-confirm")->isEnabled());
    EXPECT_EQ(item("mesh-code-field")->property("text").toString(), desk_->sas());
    expectDrawn("sas");
    const std::string sas = desk_->sas().toStdString();
    click("mesh-confirm");
    b.confirm(sas);
    run(5);

    // The contacts.
    ASSERT_EQ(mine().peers().size(), 1u);
    const std::string peer = mine().peers()[0].id;
    const std::string row = "mesh-contact-" + peer;
    EXPECT_TRUE(shows(row.c_str()));
    EXPECT_FALSE(shows("mesh-contacts-empty"));
    EXPECT_EQ(text("mesh-status"), "Контакт сверен по Bluetooth.");
    // The row is one element read out with all it shows: the contact's name
    // and the first 12 characters of its identifier; nothing inside it is
    // an element of its own when the window's tree is walked.
    {
        struct Active {
            Active() { QAccessible::setActive(true); }
            ~Active() { QAccessible::setActive(false); }
        } active;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item(row.c_str()));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name).toStdString(), "Борис, " + peer.substr(0, 12));
        std::vector<std::string> inside;
        const auto walk = [&](QAccessibleInterface* at, auto&& self) -> void {
            if (at == nullptr) return;
            if (auto* found = qobject_cast<QQuickItem*>(at->object()); found && found != item(row.c_str())) {
                for (QQuickItem* up = found->parentItem(); up != nullptr; up = up->parentItem()) {
                    if (up == item(row.c_str())) {
                        inside.push_back(at->text(QAccessible::Name).toStdString());
                        break;
                    }
                }
            }
            for (int i = 0; i < at->childCount(); ++i) self(at->child(i), self);
        };
        walk(QAccessible::queryAccessibleInterface(window_.get()), walk);
        EXPECT_EQ(inside, std::vector<std::string>{}) << "elements inside the row";
    }
    expectDrawn("contacts");

    // The conversation's four states: received, delivered, expired, waiting.
    click(row.c_str());
    ASSERT_TRUE(panel_->conversationOpen());
    EXPECT_EQ(text("mesh-back"), "К Bluetooth-контактам");
    EXPECT_EQ(text("mesh-peer-name"), "Борис");
    b.send(b.peers()[0].id, "привет от Бориса");
    run(10);
    panel_->setDraft(QStringLiteral("доставлено"));
    click("mesh-composer");
    run(10);
    others_[0].node->stop();
    run(5);
    panel_->setDraft(QStringLiteral("истечёт"));
    panel_->send();
    wallShift_ = 8 * 86400;
    run(2);
    panel_->setDraft(QStringLiteral("ждёт"));
    panel_->send();
    test::drainEvents();
    EXPECT_EQ(rows("mesh-message-text"),
              (std::vector<std::string>{"привет от Бориса", "доставлено", "истечёт", "ждёт"}));
    EXPECT_EQ(rows("mesh-message-state"),
              (std::vector<std::string>{"Получено через Bluetooth", "Доставлено", "Срок отправки истёк",
                                        "Ожидает подтверждения"}));
    EXPECT_EQ(item("mesh-draft")->property("placeholderText").toString().toStdString(), "Сообщение");
    EXPECT_EQ(spoken("mesh-draft"), "Сообщение");
    EXPECT_EQ(text("mesh-composer"), "Отправить через Bluetooth");
    EXPECT_FALSE(item("mesh-composer")->isEnabled());
    expectDrawn("conversation");

    // The composer's warning.
    panel_->setDraft(QString(1001, QLatin1Char('a')));
    test::drainEvents();
    EXPECT_TRUE(shows("mesh-too-long"));
    EXPECT_EQ(text("mesh-too-long"), "Сократите сообщение до 1000 знаков и 3000 байт.");
    EXPECT_FALSE(item("mesh-composer")->isEnabled());
    expectDrawn("too-long");

    // The red error at the end of the column.
    panel_->send();
    test::drainEvents();
    ASSERT_TRUE(shows("mesh-error"));
    EXPECT_EQ(text("mesh-error"), std::string(MeshNodeError(MeshNodeError::Code::size).text()));
    EXPECT_EQ(item("mesh-error")->property("color").value<QColor>(), ClassicPalette(false).danger());
    expectDrawn("error");

    // Switching off leaves only the switch, the hint, the status line.
    click("mesh-enable");
    EXPECT_FALSE(desk_->enabled());
    EXPECT_FALSE(shows("mesh-running"));
    EXPECT_FALSE(shows("mesh-error"));
    EXPECT_EQ(panel_->selectedPeer(), QString());
}

// What a screen reader gets of the panel at each step of a pairing and a
// conversation: every shown text is read (the comparison code above all,
// which the user says aloud), and the draft hands Tab and Backtab on as a
// line field does, never typing them.
TEST_F(MeshPanelWindow, AScreenReaderReadsEveryTextAndTheKeyboardLeavesTheDraft) {
    struct Reader {
        Reader() { test::accessibilityOn(); }
        ~Reader() { QAccessible::setActive(false); }
    } reader;
    const auto allRead = [&](const char* step) {
        test::drainEvents();
        EXPECT_EQ(test::unreadTexts(*window_), std::vector<std::string>{}) << step << ": texts no element reads";
    };
    click("mesh-enable");
    MeshNode& b = other("Борис");
    run(20);
    allRead("on");
    click("mesh-invite");
    run(2);
    b.accept(b.invitations().front());
    run(5);
    ASSERT_TRUE(shows("mesh-sas"));
    allRead("the comparison");
    EXPECT_TRUE(test::reachableNamed(*window_, desk_->sas())) << "the comparison code is not read";
    const std::string sas = desk_->sas().toStdString();
    panel_->setEnteredCode(desk_->sas());
    test::drainEvents();
    click("mesh-confirm");
    b.confirm(sas);
    run(5);
    ASSERT_EQ(mine().peers().size(), 1u);
    click(("mesh-contact-" + mine().peers()[0].id).c_str());
    ASSERT_TRUE(panel_->conversationOpen());
    b.send(b.peers()[0].id, "привет от Бориса");
    run(10);
    panel_->setDraft(QStringLiteral("ждёт"));
    panel_->send();
    test::drainEvents();
    ASSERT_EQ(rows("mesh-message-state").size(), 2u);
    allRead("the conversation");

    // Tab and Backtab from the draft, with a text typed.
    panel_->setDraft(QStringLiteral("черновик"));
    test::drainEvents();
    QQuickItem* draft = item("mesh-draft");
    for (const auto& [key, modifiers, name] :
         {std::tuple{Qt::Key_Tab, Qt::NoModifier, "Tab"}, std::tuple{Qt::Key_Backtab, Qt::ShiftModifier, "Backtab"}}) {
        SCOPED_TRACE(name);
        draft->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        ASSERT_EQ(window_->activeFocusItem(), draft);
        QTest::keyClick(window_.get(), key, modifiers);
        test::drainEvents();
        EXPECT_NE(window_->activeFocusItem(), draft) << "the draft keeps the keyboard";
        EXPECT_EQ(panel_->draft(), QStringLiteral("черновик")) << "the draft typed it";
        panel_->setDraft(QStringLiteral("черновик"));
        test::drainEvents();
    }

    // The composer's warning, then the error it leads to.
    panel_->setDraft(QString(1001, QLatin1Char('a')));
    test::drainEvents();
    ASSERT_TRUE(shows("mesh-too-long"));
    allRead("the warning");
    panel_->send();
    test::drainEvents();
    ASSERT_TRUE(shows("mesh-error"));
    allRead("the error");
}

// A lock stops the node from outside; the same account back finds the
// panel showing the red error it showed before, drawn where it was.
TEST_F(MeshPanelWindow, TheErrorShownBeforeALockIsShownAfterIt) {
    desk_->run([] { throw MeshNodeError(MeshNodeError::Code::size); });
    test::drainEvents();
    ASSERT_TRUE(shows("mesh-error"));
    const std::string before = text("mesh-error");
    ClassicMeshDesk& asModel = *desk_;
    asModel.stopNode();
    asModel.clearOwner();
    test::drainEvents();
    asModel.attach({"Аня", "scope-anna"});
    test::drainEvents();
    EXPECT_TRUE(shows("mesh-error")) << "the error is gone after the lock";
    EXPECT_EQ(text("mesh-error"), before);
    // Drawn: its box holds the danger colour's pixels.
    const QImage image = window_->grabWindow();
    QQuickItem* error = item("mesh-error");
    ASSERT_NE(error, nullptr);
    const QRect box = error->mapRectToScene(QRectF(0, 0, error->width(), error->height())).toAlignedRect() & image.rect();
    const QColor danger = ClassicPalette(false).danger();
    int red = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += std::abs(c.red() - danger.red()) + std::abs(c.green() - danger.green()) +
                       std::abs(c.blue() - danger.blue()) < 60;
        }
    }
    EXPECT_GT(red, 10) << "the error's text is not drawn";
}

// In both looks every text the panel shows is drawn in the look's colours,
// readable on the page under it: no fixed near-black on the dark page.
TEST_F(MeshPanelWindow, ItsTextsTakeTheLooksColours) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        const ClassicPalette colors(night);
        window_->rootObject()->setProperty("colors", QVariant::fromValue(colors));
        window_->setColor(colors.page());
        test::drainEvents();
        std::vector<QQuickItem*> texts;
        std::vector<QQuickItem*> stack{window_->rootObject()};
        while (!stack.empty()) {
            QQuickItem* item = stack.back();
            stack.pop_back();
            // Buttons and fields draw their labels on their own faces.
            if (!item->isVisible() || item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextField")) {
                continue;
            }
            if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) texts.push_back(item);
            for (QQuickItem* child : item->childItems()) stack.push_back(child);
        }
        ASSERT_GE(texts.size(), 2u);
        for (QQuickItem* text : texts) {
            const QColor ink = text->property("color").value<QColor>();
            EXPECT_GE(contrastRatio(ink, colors.page()), 4.5)
                << text->objectName().toStdString() << " \"" << text->property("text").toString().toStdString()
                << "\": " << ink.name().toStdString() << " on " << colors.page().name().toStdString();
        }
    }
}

// The panel as drawn, switched off, in both looks: every text read from its
// glyph pixels at 4.5:1 on what it is drawn on ("Bluetooth рядом выключен"
// and the hint among them), and the off switch's track and knob at 3:1
// against the page.
TEST_F(MeshPanelWindow, ItsTextsAndSwitchReadFromTheirPixels) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        const ClassicPalette colors(night);
        window_->rootObject()->setProperty("colors", QVariant::fromValue(colors));
        window_->setColor(colors.page());
        test::drainEvents();
        static_cast<void>(window_->grabWindow());
        expectDrawn(night ? "pixels-dark" : "pixels-light");
        const QImage image = window_->grabWindow();
        const std::vector<TextReading> texts = readTexts(*window_, image);
        for (const char* name : {"mesh-status", "mesh-hint"}) {
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const TextReading& r) { return r.name == name; }))
                << name << " was not read";
        }
        for (const TextReading& r : texts) {
            EXPECT_GE(r.glyph, 4.5) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        const std::vector<SwitchReading> switches = readSwitches(*window_, image);
        ASSERT_TRUE(std::any_of(switches.begin(), switches.end(),
                                [](const SwitchReading& r) { return r.name == "mesh-enable"; }));
        for (const SwitchReading& r : switches) {
            EXPECT_GE(r.track, 3.0) << r.name << ": the track";
            EXPECT_GE(r.knob, 3.0) << r.name << ": the knob";
        }
    }
}

// In a window shorter than the conversation, opening a contact by a tap
// and sending a message each leave the send button in view at the bottom
// of the scroll view: where the view really stands, not the request to move.
TEST_F(MeshPanelWindow, OpeningAConversationAndSendingScrollTheComposerIntoView) {
    click("mesh-enable");
    MeshNode& b = other("Борис");
    run(20);
    click("mesh-invite");
    run(2);
    b.accept(b.invitations().front());
    run(5);
    const std::string sas = desk_->sas().toStdString();
    panel_->setEnteredCode(desk_->sas());
    test::drainEvents();
    click("mesh-confirm");
    b.confirm(sas);
    run(5);
    ASSERT_EQ(mine().peers().size(), 1u);
    for (int i = 0; i < 12; ++i) {
        b.send(b.peers()[0].id, "сообщение " + std::to_string(i));
        run(3);
    }
    window_->resize(420, 520);
    test::drainEvents();
    auto* flick = qobject_cast<QQuickItem*>(window_->rootObject()->property("contentItem").value<QObject*>());
    ASSERT_NE(flick, nullptr);
    const auto composerInView = [&] {
        QQuickItem* button = item("mesh-composer");
        const QPointF top = button->mapToItem(flick, QPointF(0, 0));
        return top.y() >= 0 && top.y() + button->height() <= flick->height() + 0.5;
    };
    click(("mesh-contact-" + mine().peers()[0].id).c_str());
    QTest::qWait(200);
    ASSERT_TRUE(panel_->conversationOpen());
    ASSERT_EQ(rows("mesh-message-text").size(), 12u);
    ASSERT_GT(flick->property("contentHeight").toDouble(), flick->height() + 100);
    EXPECT_GT(flick->property("contentY").toDouble(), 0);
    EXPECT_TRUE(composerInView()) << "contentY " << flick->property("contentY").toDouble();

    // Back at the top, a send scrolls down again (animated).
    flick->setProperty("contentY", 0);
    test::drainEvents();
    ASSERT_FALSE(composerInView());
    panel_->setDraft(QStringLiteral("ответ"));
    panel_->send();
    ASSERT_EQ(panel_->draft(), QString());
    QTest::qWait(600);
    EXPECT_TRUE(composerInView()) << "contentY " << flick->property("contentY").toDouble();
}

// A new contact or message changes the lists row by row: the contact that
// holds the keyboard focus keeps it when another is paired, and the
// messages already shown keep their rows when one more comes.
TEST_F(MeshPanelWindow, ANewContactOrMessageKeepsTheRowsThatStay) {
    click("mesh-enable");
    MeshNode& b = other("Борис");
    MeshNode& v = other("Вера");
    run(20);
    // Through the panel, not by clicks, so no button takes the focus.
    const auto pair = [&](MeshNode& phone) {
        panel_->invite();
        run(2);
        ASSERT_FALSE(phone.invitations().empty());
        phone.accept(phone.invitations().front());
        run(5);
        const std::string sas = desk_->sas().toStdString();
        ASSERT_FALSE(sas.empty());
        panel_->setEnteredCode(desk_->sas());
        test::drainEvents();
        panel_->confirm();
        phone.confirm(sas);
        run(5);
    };
    pair(b);
    ASSERT_EQ(mine().peers().size(), 1u);
    const std::string boris = "mesh-contact-" + mine().peers()[0].id;
    const QPointer<QQuickItem> contact = item(boris.c_str());
    ASSERT_FALSE(contact.isNull());
    contact->forceActiveFocus(Qt::TabFocusReason);
    test::drainEvents();
    ASSERT_EQ(window_->activeFocusItem(), contact.data());

    pair(v);
    ASSERT_EQ(mine().peers().size(), 2u);
    EXPECT_FALSE(contact.isNull()) << "the contact's row was made anew";
    EXPECT_EQ(item(boris.c_str()), contact.data());
    EXPECT_EQ(window_->activeFocusItem(), contact.data()) << "the keyboard focus left the contact";

    b.send(b.peers()[0].id, "первое");
    run(3);
    click(boris.c_str());
    ASSERT_TRUE(panel_->conversationOpen());
    const QPointer<QQuickItem> first = item("mesh-message-0");
    ASSERT_FALSE(first.isNull());
    b.send(b.peers()[0].id, "второе");
    run(3);
    ASSERT_EQ(rows("mesh-message-text"), (std::vector<std::string>{"первое", "второе"}));
    EXPECT_FALSE(first.isNull()) << "the message's row was made anew";
    EXPECT_EQ(item("mesh-message-0"), first.data());
}

// A contact's row from the keyboard: a stop of Tab, and Space or Return
// there opens the conversation with that contact.
TEST_F(MeshPanelWindow, AContactIsReachedByTabAndOpenedBySpaceOrReturn) {
    click("mesh-enable");
    MeshNode& b = other("Борис");
    run(20);
    panel_->invite();
    run(2);
    ASSERT_FALSE(b.invitations().empty());
    b.accept(b.invitations().front());
    run(5);
    const std::string sas = desk_->sas().toStdString();
    panel_->setEnteredCode(desk_->sas());
    test::drainEvents();
    panel_->confirm();
    b.confirm(sas);
    run(5);
    ASSERT_EQ(mine().peers().size(), 1u);
    const std::string boris = "mesh-contact-" + mine().peers()[0].id;
    window_->requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window_->isActive(); }));
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
        QQuickItem* contact = item(boris.c_str());
        ASSERT_NE(contact, nullptr);
        EXPECT_TRUE(test::onTabChain(*window_, contact)) << "Tab never reaches the contact";
        contact->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        QTest::keyClick(window_.get(), key);
        test::drainEvents();
        EXPECT_TRUE(panel_->conversationOpen()) << "the key does not open the conversation";
        panel_->back();
        test::drainEvents();
        ASSERT_FALSE(panel_->conversationOpen());
    }
}

// A list of contacts ten times as long as the window, from the keyboard:
// Tab goes from the first contact through every one to the last and
// Backtab back, and the page scrolls so that the contact with the keyboard
// is always inside its view.
TEST_F(MeshPanelWindow, TabAndBacktabReachEveryContactOfALongListInTheView) {
    click("mesh-enable");
    run(2);
    std::vector<MeshNodePeer> peers;
    for (int i = 0; i < 300; ++i) peers.push_back({"peer" + std::to_string(1000 + i), "Контакт " + std::to_string(i)});
    panel_->contacts()->set(peers);
    test::drainEvents();
    static_cast<void>(window_->grabWindow());
    auto* page = window_->rootObject()->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->property("contentHeight").toReal(), 10 * page->height()) << "the list is not ten windows long";
    window_->requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window_->isActive(); }));
    const auto name = [&](int i) { return "mesh-contact-" + peers[static_cast<std::size_t>(i)].id; };
    const int last = static_cast<int>(peers.size()) - 1;
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Backtab");
        QQuickItem* from = item(name(forward ? 0 : last).c_str());
        ASSERT_NE(from, nullptr);
        from->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        const double before = page->property("contentY").toReal();
        const std::vector<test::TabStop> stops = test::pressTabs(
            *window_, forward, last, {page}, [](const QQuickItem*) { return false; });
        std::vector<std::string> reached;
        std::vector<std::string> outside;
        for (const test::TabStop& stop : stops) {
            reached.push_back(stop.named(QStringLiteral("mesh-contact-peer")));
            if (!stop.inView) outside.push_back(reached.back());
        }
        std::vector<std::string> expected;
        for (int i = 1; i <= last; ++i) expected.push_back(name(forward ? i : last - i));
        EXPECT_EQ(reached, expected);
        EXPECT_EQ(outside, std::vector<std::string>{}) << "contacts that had the keyboard outside the view";
        const double after = page->property("contentY").toReal();
        EXPECT_GT(forward ? after - before : before - after, 8 * page->height()) << "the page did not follow the keyboard";
    }
}

// Phones nearby name themselves and write in markup: the contact's row, the
// conversation's title and the messages draw the characters as they are
// and fetch nothing.
TEST_F(MeshPanelWindow, MarkupFromPeersIsDrawnAsText) {
    test::MarkupListener listener;
    click("mesh-enable");
    const auto& cases = test::markupCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString text = cases[i].text(listener.url(QStringLiteral("mesh-%1").arg(i)));
        MeshNode& phone = other(text.toStdString());
        run(20);
        panel_->invite();
        run(2);
        ASSERT_FALSE(phone.invitations().empty());
        phone.accept(phone.invitations().front());
        run(5);
        const std::string sas = desk_->sas().toStdString();
        ASSERT_FALSE(sas.empty());
        panel_->setEnteredCode(desk_->sas());
        test::drainEvents();
        panel_->confirm();
        phone.confirm(sas);
        run(5);
        ASSERT_EQ(mine().peers().size(), i + 1);
        phone.send(phone.peers()[0].id, text.toStdString());
        run(3);
        const auto peers = mine().peers();
        const auto peer = std::find_if(peers.begin(), peers.end(), [&](const auto& p) { return p.name == text.toStdString(); });
        ASSERT_NE(peer, peers.end());
        const std::string contact = "mesh-contact-" + peer->id;
        ASSERT_TRUE(shows(contact.c_str()));
        static_cast<void>(window_->grabWindow());
        test::expectDrawnPlain(qobject_cast<QQuickItem*>(findIn(item(contact.c_str()), QStringLiteral("mesh-contact-name"))),
                               text, "contact");
        click(contact.c_str());
        ASSERT_TRUE(panel_->conversationOpen());
        static_cast<void>(window_->grabWindow());
        test::expectDrawnPlain(item("mesh-peer-name"), text, "title");
        test::expectDrawnPlain(qobject_cast<QQuickItem*>(findIn(findIn(item("mesh-messages"), QStringLiteral("mesh-message-0")), QStringLiteral("mesh-message-text"))),
                               text, "message");
        click("mesh-back");
    }
    test::expectNothingFetched(window_->rootObject(), listener);
}

// Emoji are drawn from the colour emoji font in the conversation's messages,
// received and sent, and in the message field while it is typed in; a
// message is read, and the field keeps its text, as written. The default
// font has outline glyphs of its own for these emoji, which drew them black.
TEST_F(MeshPanelWindow, EmojiAreDrawnInColourInTheMessagesAndTheField) {
    const std::string written = "ну \U0001F600 \U0001F602 \u2764\uFE0F 12";
    click("mesh-enable");
    MeshNode& b = other("Борис");
    run(20);
    panel_->invite();
    run(2);
    ASSERT_FALSE(b.invitations().empty());
    b.accept(b.invitations().front());
    run(5);
    const std::string sas = desk_->sas().toStdString();
    panel_->setEnteredCode(desk_->sas());
    test::drainEvents();
    panel_->confirm();
    b.confirm(sas);
    run(5);
    ASSERT_EQ(mine().peers().size(), 1u);
    b.send(b.peers()[0].id, written);
    run(3);
    click(("mesh-contact-" + mine().peers()[0].id).c_str());
    ASSERT_TRUE(panel_->conversationOpen());
    panel_->setDraft(QString::fromStdString(written));
    panel_->send();
    run(3);
    ASSERT_EQ(rows("mesh-message-text").size(), 2u);
    struct Case {
        const char* place;
        const char* parent;  // nullptr: anywhere on the panel
        const char* name;
        bool typed;          // a field the text is typed into, else a shown text
    };
    for (const Case& c : {Case{"a received message", "mesh-message-0", "mesh-message-text", false},
                          Case{"a sent message", "mesh-message-1", "mesh-message-text", false},
                          Case{"the message field", nullptr, "mesh-draft", true}}) {
        SCOPED_TRACE(c.place);
        QObject* parent = c.parent ? findIn(window_->contentItem(), QString::fromUtf8(c.parent)) : window_->contentItem();
        ASSERT_NE(parent, nullptr);
        auto* shown = qobject_cast<QQuickItem*>(findIn(parent, QString::fromUtf8(c.name)));
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->isVisible());
        if (c.typed) {
            shown->setProperty("text", QString::fromStdString(written));
            test::drainEvents();
            EXPECT_EQ(shown->property("text").toString().toStdString(), written) << "the field's text was changed";
            EXPECT_EQ(panel_->draft().toStdString(), written) << "the draft is not what was typed";
        } else {
            EXPECT_EQ(
                QQmlProperty(shown, QStringLiteral("Accessible.name"), qmlContext(shown)).read().toString().toStdString(),
                written)
                << "the message is not read as written";
        }
        test::drainEvents();
        EXPECT_GT(test::colouredEmojiPixels(window_->grabWindow(), shown), 20) << "the emoji are not in colour";
    }
    expectDrawn("emoji");
}

// A second neighbour's invitation adds its button beside the first: the
// first keeps its button and the keyboard focus on it.
TEST_F(MeshPanelWindow, ANewInvitationKeepsTheButtonsShown) {
    unitStep_ = 0.1;
    click("mesh-enable");
    MeshNode& b = other("Борис");
    MeshNode& v = other("Вера");
    run(20);
    b.invite();
    run(2);
    ASSERT_EQ(panel_->inviteCodes().size(), 1);
    const std::string first = "mesh-accept-" + panel_->inviteCodes()[0].toStdString();
    const QPointer<QQuickItem> button = item(first.c_str());
    ASSERT_FALSE(button.isNull());
    ASSERT_TRUE(shows(first.c_str()));
    button->forceActiveFocus(Qt::TabFocusReason);
    test::drainEvents();
    ASSERT_EQ(window_->activeFocusItem(), button.data());

    v.invite();
    run(2);
    ASSERT_EQ(panel_->inviteCodes().size(), 2);
    for (const QString& code : panel_->inviteCodes())
        EXPECT_TRUE(shows(("mesh-accept-" + code.toStdString()).c_str())) << code.toStdString();
    EXPECT_FALSE(button.isNull()) << "the button was made anew";
    EXPECT_EQ(item(first.c_str()), button.data());
    EXPECT_EQ(window_->activeFocusItem(), button.data()) << "the keyboard focus left the button";
}

// The Bluetooth page can be swiped back: a finger drawn to the right from
// the panel's free space, under its content, takes the user home; drawn
// from one of its controls, it stays with the control.
class MeshPanelSwipe : public MeshDeskWorld {
protected:
    void showInTransition() {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_);
        component.setData(R"(
import QtQuick
import QEL.ChatUI

QELConversationTransition {
    id: area
    required property ClassicMeshDesk desk
    width: 420; height: 900
    // qmllint disable unqualified
    home: Component {
        Rectangle { color: "#2a6f97" }
    }
    conversation: Component {
        ClassicMeshPanel { desk: area.desk }
    }
    // qmllint enable unqualified
}
)",
                          QUrl(QStringLiteral("qrc:/tests/mesh-swipe.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        transition_.reset(qobject_cast<ConversationTransition*>(
            component.createWithInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(desk_.get())}})));
        ASSERT_NE(transition_, nullptr);
        window_.resize(420, 900);
        transition_->setParentItem(window_.contentItem());
        window_.show();
        QObject::connect(transition_.get(), &ConversationTransition::back, [this] { ++backs_; });
        QObject::connect(transition_.get(), &ConversationTransition::offsetChanged,
                         [this] { furthest_ = std::max(furthest_, transition_->offset()); });
        transition_->setPage(ClassicClientPage::of(ClassicClientPage::Kind::Bluetooth));
        test::drainEvents();
        static_cast<void>(window_.grabWindow());
        panel_ = qobject_cast<QQuickItem*>(findIn(window_.contentItem(), QStringLiteral("mesh-panel")));
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(panel_->isVisible());
    }
    void TearDown() override {
        transition_.reset();
        test::drainEvents();
        MeshDeskWorld::TearDown();
    }

    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<ConversationTransition> transition_;
    QQuickItem* panel_ = nullptr;
    int backs_ = 0;
    double furthest_ = 0;
};

TEST_F(MeshPanelSwipe, AFingerOnThePanelsFreeSpaceGoesHome) {
    desk_->attach({"Аня", "scope-anna"});
    ASSERT_NO_FATAL_FAILURE(showInTransition());
    test::swipeRightFrom(window_, *panel_);
    EXPECT_TRUE(test::waitUntil([&] { return backs_ == 1; }, std::chrono::seconds(5)));
}

TEST_F(MeshPanelSwipe, AFingerOnAControlStaysWithIt) {
    desk_->attach({"Аня", "scope-anna"});
    desk_->setEnabled(true);
    other("Борис").invite();
    loop_.runFor(2);
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(showInTransition());
    std::vector<std::string> swiped;
    int tried = 0;
    for (QQuickItem* control : test::shownControls(panel_)) {
        const QRectF frame = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        if (!QRectF(0, 0, window_.width(), window_.height()).contains(frame.center())) continue;
        if (!control->isVisible()) continue;
        ++tried;
        furthest_ = 0;
        test::swipeRightOn(window_, *control);
        QTest::qWait(300);
        // Once the page has moved, later touches land elsewhere: the first
        // control it followed is the finding.
        if (furthest_ > 0 || backs_ > 0) {
            swiped.push_back(control->objectName().toStdString());
            break;
        }
    }
    EXPECT_GE(tried, 4) << "the switches, the invitation and the accept button";
    EXPECT_EQ(swiped, std::vector<std::string>{});
}

}  // namespace
}  // namespace qel::testing
