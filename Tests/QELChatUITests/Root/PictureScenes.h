#pragma once

// Someone else on the shared stand: the pictures they send into a
// conversation of the signed-in Alice's, and their viewer, and the shared
// canvas they invite her to; and the My data sheet of a message's words.

#include "LegibleStand.h"

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatAttachmentViewer.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

// Someone else on the stand, on a device and a mailbox of their own, whom
// the signed-in Alice has added and confirmed: what they send comes in as
// from anyone. With `canvasRooms` their mailbox reaches the stand's room
// relay, so that they can host a shared canvas.
struct Peer {
    Peer(LegibleStand& f, const std::string& login, bool canvasRooms = false)
        : runtime(f.runtime), device(*f.runtime, f.stand.connect(f.runtime->executor(), f.sent)) {
        registerOn(*runtime, device, login);
        session = onRuntime(*runtime, device.account->session());
        ClassicMailboxSettings settings;
        settings.fileFolder = device.account->local().root();
        if (canvasRooms)
            settings.canvasNetwork = ClassicCanvasNetwork::live(runtime->executor(), device.account, f.stand.settings());
        box = ClassicMailbox::create(runtime->executor(), std::make_shared<LiveMailboxAccount>(device.account), session,
                                     std::move(settings));
        onRuntime(*runtime, box->start());
        onRuntime(*runtime, box->addContact("alice"));
        onRuntime(*runtime, f.model->mailbox()->addContact(login));
        onRuntime(*runtime, f.model->mailbox()->confirm(login, session.fingerprint));
    }
    ~Peer() {
        onRuntime(*runtime, box->stop());
        box.reset();
        onRuntime(*runtime, device.account->lock());
    }
    void send(const QByteArray& bytes, const std::string& name, const std::string& kind,
              std::optional<QByteArray> thumbnail = std::nullopt) {
        std::optional<Bytes> thumb;
        if (thumbnail) thumb = Bytes(thumbnail->begin(), thumbnail->end());
        (void)onRuntime(*runtime, box->sendAttachment(PlainBytes(bytes.begin(), bytes.end()), name, kind,
                                                      std::move(thumb), "alice", std::nullopt));
    }

    std::shared_ptr<ClassicClientRuntime> runtime;
    ModelDevice device;
    ClassicSession session;
    std::shared_ptr<ClassicMailbox> box;
};

// A picture with some detail, as PNG.
inline QByteArray picture() {
    QImage image(600, 400, QImage::Format_RGB32);
    QPainter paint(&image);
    for (int y = 0; y < 400; y += 20) paint.fillRect(0, y, 600, 20, QColor::fromHsv((y * 3) % 360, 180, 220));
    paint.end();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

// The shown cards of the window, each with its file's name.
inline std::vector<std::pair<QQuickItem*, ChatAttachmentCard*>> shownCards(QQuickView& window) {
    std::vector<std::pair<QQuickItem*, ChatAttachmentCard*>> out;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible()) continue;
        if (item->objectName() == QStringLiteral("attachment-card")) {
            if (auto* card = item->property("card").value<ChatAttachmentCard*>()) out.emplace_back(item, card);
        }
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return out;
}

inline ChatAttachmentCard* cardNamed(QQuickView& window, const QString& file) {
    for (const auto& [item, card] : shownCards(window)) {
        if (card->name() == file) return card;
    }
    return nullptr;
}

// The conversation with `peer`, who sends two pictures ("первое.jpg" and
// "второе.jpg"), each fetched once through its viewer, so that a viewer
// opened again counts both. Ends with the conversation shown and no viewer
// open; `first` is the first picture's card.
inline void receivePictures(LegibleStand& f, Peer& peer, const QString& login, ChatAttachmentCard*& first) {
    QQuickView& window = *f.window;
    const QStringList names{QStringLiteral("первое.jpg"), QStringLiteral("второе.jpg")};
    for (const QString& name : names) {
        const ChatAttachmentDraft photo = ChatAttachmentMedia::photo(picture(), name);
        ASSERT_TRUE(photo.thumbnail.has_value());
        peer.send(photo.bytes, name.toStdString(), "image", photo.thumbnail);
    }
    f.view()->openConversation(login);
    ASSERT_TRUE(f.showing("conversation-attach"));
    for (const QString& name : names) {
        ChatAttachmentCard* card = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            card = cardNamed(window, name);
            return card != nullptr && card->hasThumb();
        }, longWait)) << name.toStdString() << " has no card with its thumbnail";
        card->openThumb();
        ASSERT_TRUE(test::waitUntil([&] { return card->viewer() != nullptr; }, longWait)) << name.toStdString();
        card->viewer()->closeNow();
        ASSERT_TRUE(test::waitUntil([&] { return card->viewer() == nullptr; }, longWait));
    }
    first = cardNamed(window, names.front());
    ASSERT_NE(first, nullptr);
}

// The viewer of the card's picture, open in its sheet, its album built.
inline void openViewer(LegibleStand& f, ChatAttachmentCard* card) {
    card->openThumb();
    ASSERT_TRUE(test::waitUntil([&] {
        QObject* sheet = findNamed(*f.window, QStringLiteral("attachment-card-sheet"));
        return card->viewer() != nullptr && sheet != nullptr && sheet->property("opened").toBool() &&
               shows(*f.window, QStringLiteral("attachment-viewer-counter"));
    }, longWait)) << "the viewer did not open with its counter";
}

inline void closeViewer(ChatAttachmentCard* card) {
    if (card->viewer() != nullptr) card->viewer()->closeNow();
    ASSERT_TRUE(test::waitUntil([&] { return card->viewer() == nullptr; }, longWait));
}

// `peer` (whose mailbox reaches the room relay) confirms Alice's key and
// hosts a shared canvas for her, once a file of hers has told them that her
// app draws too, and holds it open until the scene goes; `invited` once
// her mailbox holds the invitation, which the conversation with them then
// offers in its banner when it is opened.
struct CanvasInvitation {
    CanvasInvitation(LegibleStand& stand, Peer& host, const std::string& login) : f(stand), peer(host) {
        // A canvas is shared only between confirmed keys: the peer confirms
        // Alice's.
        const std::string print = onRuntime(*f.runtime, f.device.account->session()).fingerprint;
        onRuntime(*f.runtime, peer.box->confirm("alice", print));
        const QByteArray note("До встречи на холсте\n");
        (void)onRuntime(*f.runtime, f.model->mailbox()->sendAttachment(PlainBytes(note.begin(), note.end()),
                                                                       "холст.txt", "file", std::nullopt, login,
                                                                       std::nullopt));
        const auto heard = [&] {
            for (const StoredMessage& record : onRuntime(*f.runtime, peer.box->history("alice", std::nullopt)).records) {
                if (record.direction == RecordDirection::incoming) return true;
            }
            return false;
        };
        if (!test::waitUntil(heard, longWait)) return;
        room = onRuntime(*f.runtime, peer.box->openCanvas("alice", std::nullopt));
        if (room == nullptr) return;
        invited = test::waitUntil(
            [&] { return onRuntime(*f.runtime, f.model->mailbox()->canvasInvitation(login)).has_value(); }, longWait);
    }
    ~CanvasInvitation() {
        if (room == nullptr) return;
        try {
            onRuntime(*f.runtime, peer.box->closeCanvas("alice", room->sid(), false));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the room did not close: " << error.what();
        }
    }
    LegibleStand& f;
    Peer& peer;
    std::shared_ptr<ClassicCanvasRoom> room;
    bool invited = false;
};

// My data's sheet of a message's words: a message of Bob's kept in the
// cloud, opened from the board (which `openCloudBoard` opened).
inline void openCloudWords(LegibleStand& f) {
    ClassicHorizonDesk* desk = f.view()->horizon()->desk();
    HorizonThing message;
    message.id = "text:bob:m1:in";
    message.kind = HorizonKind::message;
    message.person = "bob";
    message.incoming = true;
    message.text = "Встречаемся завтра в десять у входа в парк";
    desk->open(message);
    ASSERT_TRUE(f.showing("horizon-words-text"));
}

// A PDF of two pages, each a coloured box, written by hand (its reader
// rebuilds the cross-reference).
inline QByteArray twoPagePdf() {
    return QByteArray(
        "%PDF-1.4\n"
        "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >> endobj\n"
        "4 0 obj << /Length 27 >> stream\n0 0 1 rg 20 20 160 60 re f\nendstream endobj\n"
        "5 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 6 0 R >> endobj\n"
        "6 0 obj << /Length 27 >> stream\n1 0 0 rg 20 20 160 60 re f\nendstream endobj\n"
        "trailer << /Size 7 /Root 1 0 R >>\n%%EOF\n");
}

// The lines of a file longer than the viewer's page.
inline QByteArray longTextFile() {
    QByteArray lines;
    for (int n = 1; n <= 80; ++n) lines += QStringLiteral("Строка %1: купить хлеб, молоко и яблоки\n").arg(n).toUtf8();
    return lines;
}

// A file `name` of `bytes`, written in `files`, imported into My data's
// open board and opened in its viewer, once its preview has loaded.
inline void openCloudFile(LegibleStand& f, const QTemporaryDir& files, const char* name, const QByteArray& bytes) {
    const QString path = files.filePath(QString::fromUtf8(name));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QString id;
    ASSERT_NO_FATAL_FAILURE(f.importFile(path, id));
    ClassicHorizonDesk* desk = f.view()->horizon()->desk();
    desk->openId(id);
    ASSERT_TRUE(test::waitUntil([&] {
        const QObject* preview = desk->openedPreview();
        return preview != nullptr && !preview->property("loading").toBool();
    }, longWait)) << desk->property("status").toString().toStdString();
}
// The opened PDF's page `page` (from 0), once drawn.
inline void showPdfPage(LegibleStand& f, int page) {
    QObject* preview = f.view()->horizon()->desk()->openedPreview();
    ASSERT_NE(preview, nullptr);
    QMetaObject::invokeMethod(preview, "showPage", Q_ARG(int, page));
    ASSERT_TRUE(test::waitUntil([&] {
        return preview->property("page").toInt() == page && !preview->property("loading").toBool();
    }, longWait));
}
inline void closeCloudFile(LegibleStand& f) {
    f.view()->horizon()->desk()->closeOpened();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("horizon-opened")); }, longWait));
}

}  // namespace qel::testing
