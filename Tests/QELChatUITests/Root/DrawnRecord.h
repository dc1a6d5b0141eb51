#pragma once

// What a walk of the app's window drew, looked at as each frame is made
// (and each grab): every QML file of the interface's module that had an
// item drawn, and every popup of the module's that came up. An item is
// drawn when it and its parents are visible and not wholly transparent, it
// has a size and some of it lies in the window and inside every clipping
// parent; it is the module file's when the file declares it or when it is
// an instance of the type the file makes (or of a type built on it). A
// module file whose root is no item (a QtObject, or a type built on one)
// has nothing to draw: it is reached when an object of its type is held by
// a drawn item, directly or through other such objects. A
// popup is drawn when its item on the overlay is; the overlay is looked at
// again as soon as events are next handled after a popup comes or goes
// there, since a walk may close a popup it opened before a frame is made.
//
// At the end the walk is held to the module's own files, read from its
// resources, and to the popups those files declare, less the walk's own
// list of what it leaves out, each with its reason. A popup is a Popup,
// Dialog, Menu, Drawer or ToolTip declared inside a file, or an instance of
// a module type whose file is one: named by its file and its id, or by its
// file and its type where it has no id (a file whose whole self is a popup
// is its file). What is left out takes with it the files used nowhere
// else (a part of a screen left out is counted through that screen) and
// the popups declared in what it left out. What the walk lists must really
// be left out: a listed file or popup that was drawn fails too, as does
// one the module no longer has.

#include <QDirIterator>
#include <QFile>
#include <QMetaObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

// A module file ("Qml/Root/ClassicHomePage.qml") or popup
// ("Qml/Groups/ClassicGroupsPage.qml#leaveDialog") a walk does not reach,
// and why.
struct LeftOut {
    const char* what;
    const char* reason;
};

namespace drawn_record {

// The popups of Qt Quick Controls, by their QML names and their classes.
inline constexpr std::pair<const char*, const char*> stockPopups[] = {
    {"Popup", "QQuickPopup"}, {"Dialog", "QQuickDialog"},   {"Menu", "QQuickMenu"},
    {"Drawer", "QQuickDrawer"}, {"ToolTip", "QQuickToolTip"},
};

// A file's text with its comments and string literals blanked out (its
// lines kept), so that braces and words in them are not read as
// declarations or uses.
inline QString codeOf(const QString& text) {
    QString code = text;
    static const QRegularExpression noise(
        QStringLiteral(R"(//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`)"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto m = noise.globalMatch(text); m.hasNext();) {
        const auto match = m.next();
        for (qsizetype i = match.capturedStart(); i < match.capturedEnd(); ++i) {
            if (code[i] != QLatin1Char('\n')) code[i] = QLatin1Char(' ');
        }
    }
    return code;
}

// An object the code declares: its type's own name (the last part of a
// qualified one) and where its brace opens.
struct Declaration {
    std::string type;
    qsizetype open = 0;
};

inline std::vector<Declaration> declarationsIn(const QString& code) {
    static const QRegularExpression object(QStringLiteral(R"((?:^|[\s;:])(?:\w+\.)*([A-Z]\w*)\s*\{)"));
    std::vector<Declaration> out;
    for (auto m = object.globalMatch(code); m.hasNext();) {
        const auto match = m.next();
        out.push_back({match.captured(1).toStdString(), code.indexOf(QLatin1Char('{'), match.capturedEnd(1))});
    }
    return out;
}

// The id among the own members of the object whose brace opens at `open`
// (not its children's).
inline QString idOf(const QString& code, qsizetype open) {
    static const QRegularExpression name(QStringLiteral(R"(\bid\s*:\s*(\w+))"));
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (code[i] == QLatin1Char('{')) ++depth;
        if (code[i] == QLatin1Char('}') && --depth == 0) break;
        if (depth != 1 || code[i] != QLatin1Char('i')) continue;
        const auto match = name.match(code, i, QRegularExpression::NormalMatch,
                                      QRegularExpression::AnchorAtOffsetMatchOption);
        if (match.hasMatch() && (i == 0 || !code[i - 1].isLetterOrNumber())) return match.captured(1);
    }
    return {};
}

// Each on a line of its own, all of them (gtest's printing stops at 32).
template <typename Names>
std::string lines(const Names& names) {
    std::string out;
    for (const auto& name : names) {
        if constexpr (requires { name.first; }) {
            out += "\n  " + name.first + ": " + name.second;
        } else {
            out += "\n  " + name;
        }
    }
    return out;
}

// The QML of a module, read from its files' texts.
struct ModuleQml {
    // `url` is where the files are as their objects' contexts name them;
    // `sources` holds each file's text by its path under `url`.
    ModuleQml(QString at, const std::map<std::string, QString>& sources) : url(std::move(at)) {
        std::map<std::string, QString> code;
        std::map<std::string, std::vector<Declaration>> declared;
        for (const auto& [file, text] : sources) {
            files.insert(file);
            code[file] = codeOf(text);
            declared[file] = declarationsIn(code[file]);
            // A type the module makes is named after its file
            // (Name_QMLTYPE_n): its files are told apart by their names.
            const std::string name = file.substr(file.rfind('/') + 1, file.size() - file.rfind('/') - 5);
            if (!fileOfType.emplace(name, file).second) problems.push_back("two module files named " + name);
        }
        // The popup types: the stock ones and the module's whose file's
        // root is one (or is of such a type).
        for (const auto& [qml, cls] : stockPopups) popupTypes.insert(qml);
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [type, file] : fileOfType) {
                const auto& objects = declared[file];
                if (!popupTypes.count(type) && !objects.empty() && popupTypes.count(objects.front().type)) {
                    popupTypes.insert(type);
                    grew = true;
                }
            }
        }
        for (const auto& [file, objects] : declared) {
            std::set<std::string> named;
            // The first is the file's own root.
            for (std::size_t i = 1; i < objects.size(); ++i) {
                if (!popupTypes.count(objects[i].type)) continue;
                const QString id = idOf(code[file], objects[i].open);
                const std::string popup = file + "#" + (id.isEmpty() ? objects[i].type : id.toStdString());
                if (!named.insert(popup).second) {
                    problems.push_back(popup + ": two popups of one type without an id, which cannot be told apart "
                                               "when drawn (give each an id)");
                }
                popups.insert(popup);
                popupsOf[file].push_back(popup);
            }
            // The module's types the file names, its own aside.
            static const QRegularExpression word(QStringLiteral(R"(\b[A-Z]\w*\b)"));
            for (auto m = word.globalMatch(code[file]); m.hasNext();) {
                const auto type = fileOfType.find(m.next().captured().toStdString());
                if (type != fileOfType.end() && type->second != file) usedIn[type->second].insert(file);
            }
        }
    }

    // The interface's module, as its resources hold it.
    static ModuleQml interface() {
        const QString root = QStringLiteral(":/qt/qml/QEL/ChatUI/");
        std::map<std::string, QString> sources;
        QDirIterator it(root + QStringLiteral("Qml"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile source(it.next());
            EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
            sources[source.fileName().mid(root.size()).toStdString()] = QString::fromUtf8(source.readAll());
        }
        return ModuleQml(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/"), sources);
    }

    // What `listed` leaves out, each with its reason: the listed, the files
    // used only inside what is left out, the popups declared in it.
    std::map<std::string, std::string> without(std::span<const LeftOut> listed) const {
        std::map<std::string, std::string> out;
        for (const LeftOut& l : listed) out.emplace(l.what, l.reason);
        for (bool grew = true; grew;) {
            grew = false;
            for (const std::string& file : files) {
                const auto users = usedIn.find(file);
                if (out.count(file) || users == usedIn.end()) continue;
                if (!std::all_of(users->second.begin(), users->second.end(),
                                 [&](const std::string& user) { return out.count(user) != 0; }))
                    continue;
                std::string hosts;
                for (const std::string& user : users->second) hosts += (hosts.empty() ? "" : ", ") + user;
                out.emplace(file, "used only inside " + hosts);
                grew = true;
            }
        }
        for (const auto& [file, declared] : popupsOf) {
            if (!out.count(file)) continue;
            for (const std::string& popup : declared) out.emplace(popup, "declared in " + file);
        }
        return out;
    }

    QString url;
    std::set<std::string> files;
    std::set<std::string> popups;
    // The popups each file declares.
    std::map<std::string, std::vector<std::string>> popupsOf;
    // The module's types by name, with their files.
    std::map<std::string, std::string> fileOfType;
    std::set<std::string> popupTypes;
    // For each file, the other files that name its type.
    std::map<std::string, std::set<std::string>> usedIn;
    // What in the module's texts the record cannot tell apart.
    std::vector<std::string> problems;
};

}  // namespace drawn_record

// What no walk of the app's window can draw.
inline constexpr LeftOut notInTheAppsWindow[] = {
    {"Qml/Home/ChatsHome.qml", "the home of ChatsHomeView, which the app's window does not show (its root view's "
                               "home is ClassicHomePage); the chats tests draw it in a window of its own"},
};

class DrawnRecord {
public:
    explicit DrawnRecord(QQuickWindow& window, drawn_record::ModuleQml module = drawn_record::ModuleQml::interface())
        : window_(window), module_(std::move(module)) {
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &guard_, [this] { look(); },
                         Qt::DirectConnection);
        look();
    }
    DrawnRecord(const DrawnRecord&) = delete;
    DrawnRecord& operator=(const DrawnRecord&) = delete;

    // Notes what the window draws now.
    void look() {
        hookOverlay();
        contexts_.clear();
        types_.clear();
        struct Place {
            QQuickItem* item;
            QRectF clip;  // the part of the window its parents let it draw in
        };
        std::vector<Place> stack{{window_.contentItem(), QRectF(0, 0, window_.width(), window_.height())}};
        while (!stack.empty()) {
            const auto [item, clip] = stack.back();
            stack.pop_back();
            if (!item->isVisible() || item->opacity() <= 0) continue;
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            for (QQuickItem* child : item->childItems()) stack.push_back({child, item->clip() ? clip & box : clip});
            if (item->width() <= 0 || item->height() <= 0 || (box & clip).isEmpty()) continue;
            noteContext(qmlContext(item));
            noteTypes(item->metaObject());
            noteHeld(item);
            if (item->inherits("QQuickPopupItem") && item->parent() != nullptr && item->parent()->inherits("QQuickPopup"))
                notePopup(item->parent());
        }
    }

    const std::set<std::string>& drawnFiles() const { return drawnFiles_; }
    const std::set<std::string>& drawnPopups() const { return drawnPopups_; }
    const drawn_record::ModuleQml& module() const { return module_; }

    // Fails naming every module file and popup the walk never drew, less
    // what it leaves out; and every listed one it drew after all, or that
    // the module does not have.
    void expectEverythingDrawn(const std::string& walk, std::span<const LeftOut> leftOut,
                               std::span<const LeftOut> elsewhere = notInTheAppsWindow) {
        look();
        EXPECT_TRUE(module_.problems.empty()) << "the module's QML:" << drawn_record::lines(module_.problems);
        std::vector<LeftOut> listed(elsewhere.begin(), elsewhere.end());
        listed.insert(listed.end(), leftOut.begin(), leftOut.end());
        for (const LeftOut& l : listed) {
            EXPECT_TRUE(module_.files.count(l.what) || module_.popups.count(l.what))
                << walk << " leaves out " << l.what << ", which the module does not have";
            EXPECT_FALSE(drawnFiles_.count(l.what) || drawnPopups_.count(l.what))
                << walk << " leaves out " << l.what << " (" << l.reason << "), and drew it";
        }
        const std::map<std::string, std::string> out = module_.without(listed);
        std::vector<std::string> files;
        for (const std::string& file : module_.files) {
            if (!drawnFiles_.count(file) && !out.count(file)) files.push_back(file);
        }
        std::vector<std::string> popups;
        for (const std::string& popup : module_.popups) {
            if (!drawnPopups_.count(popup) && !out.count(popup)) popups.push_back(popup);
        }
        EXPECT_TRUE(files.empty()) << walk << " drew no item of " << files.size() << " of the module's "
                                   << module_.files.size() << " QML files:" << drawn_record::lines(files);
        EXPECT_TRUE(popups.empty()) << walk << " never had " << popups.size() << " of the module's "
                                    << module_.popups.size() << " popups come up:" << drawn_record::lines(popups);
        if (std::getenv("QEL_DRAWN") != nullptr) {
            std::cout << walk << " drew:" << drawn_record::lines(drawnFiles_) << "\nsaw come up:"
                      << drawn_record::lines(drawnPopups_) << "\nleft out:" << drawn_record::lines(out) << std::endl;
        }
    }

private:
    // The popups' layer, once the window has it: a popup coming or going
    // there has the window looked at once the events at hand are handled.
    void hookOverlay() {
        if (overlay_ != nullptr) return;
        for (QQuickItem* child : window_.contentItem()->childItems()) {
            if (!child->inherits("QQuickOverlay")) continue;
            overlay_ = child;
            const auto soon = [this] {
                if (pending_) return;
                pending_ = true;
                QTimer::singleShot(0, &guard_, [this] {
                    pending_ = false;
                    look();
                });
            };
            QObject::connect(child, &QQuickItem::childrenChanged, &guard_, soon);
            QObject::connect(child, &QQuickItem::visibleChildrenChanged, &guard_, soon);
        }
    }

    // The module file a context's URL names, if any.
    std::string fileOf(const QUrl& url) const {
        const QString text = url.toString();
        if (!text.startsWith(module_.url)) return {};
        std::string file = text.mid(module_.url.size()).toStdString();
        return module_.files.count(file) ? file : std::string{};
    }

    void noteContext(QQmlContext* context) {
        if (context == nullptr || !contexts_.insert(context).second) return;
        if (std::string file = fileOf(context->baseUrl()); !file.empty()) drawnFiles_.insert(std::move(file));
    }

    void noteTypes(const QMetaObject* type) {
        for (; type != nullptr && types_.insert(type).second; type = type->superClass()) {
            const char* name = type->className();
            const char* mark = std::strstr(name, "_QMLTYPE_");
            if (mark == nullptr) continue;
            const auto file = module_.fileOfType.find(std::string(name, mark));
            if (file != module_.fileOfType.end()) drawnFiles_.insert(file->second);
        }
    }

    // The objects a drawn item holds that draw nothing of their own (not
    // items, nor popups, which are drawn on the overlay when open), and the
    // ones these hold: reached with the item.
    void noteHeld(const QObject* holder) {
        for (const QObject* child : holder->children()) {
            if (child->isWindowType() || child->inherits("QQuickItem") || child->inherits("QQuickPopup")) continue;
            noteTypes(child->metaObject());
            noteHeld(child);
        }
    }

    // The QML name of a popup's type: the module's type it is of, else the
    // stock popup it is.
    std::string popupType(const QMetaObject* type) const {
        for (; type != nullptr; type = type->superClass()) {
            const char* name = type->className();
            if (const char* mark = std::strstr(name, "_QMLTYPE_")) {
                if (const std::string own(name, mark); module_.fileOfType.count(own)) return own;
            }
            for (const auto& [qml, cls] : drawn_record::stockPopups) {
                if (std::strcmp(name, cls) == 0) return qml;
            }
        }
        return {};
    }

    void notePopup(QObject* popup) {
        noteTypes(popup->metaObject());
        noteHeld(popup);
        QQmlContext* context = qmlContext(popup);
        if (context == nullptr) return;
        const std::string file = fileOf(context->baseUrl());
        if (file.empty()) return;
        const QString id = context->nameForObject(popup);
        drawnPopups_.insert(file + "#" + (id.isEmpty() ? popupType(popup->metaObject()) : id.toStdString()));
    }

    QQuickWindow& window_;
    const drawn_record::ModuleQml module_;
    QPointer<QQuickItem> overlay_;
    bool pending_ = false;
    std::set<std::string> drawnFiles_;
    std::set<std::string> drawnPopups_;
    // What this look has seen already (a frame's items share them).
    std::set<const QQmlContext*> contexts_;
    std::set<const QMetaObject*> types_;
    // Ends the record's connections and its pending look first of all.
    QObject guard_;
};

}  // namespace qel::testing
