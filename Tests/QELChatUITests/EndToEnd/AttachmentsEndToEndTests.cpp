// Two people against one real qel-stand with 64 KiB chunks: one sends a
// photo and a 10 MiB file from the conversation screen; the other's cards
// fetch the photo by themselves on an unmetered network and the file on
// "Скачать", and the saved copy is the sent file byte for byte.

#include "EndToEndSide.h"

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace qel::testing {
namespace {

// A network the device reports as usable and not metered, from the start.
class UnmeteredPath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { update(true); }
};

// Every bar value a card showed, in the order shown.
struct BarTrace {
    std::vector<double> values;
    bool rising() const { return std::is_sorted(values.begin(), values.end()); }
    bool between() const {
        return std::any_of(values.begin(), values.end(), [](double v) { return v > 0 && v < 1; });
    }
};

void traceBar(ChatAttachmentCard* card, BarTrace& trace) {
    QObject::connect(card, &ChatAttachmentCard::changed, card, [card, &trace] {
        if (card->showsBar()) trace.values.push_back(card->bar());
    });
}

// Every object under `object` named `name`, through the objects it owns and
// the items it lays out (list delegates are parented visually only).
void collectNamed(QObject* object, const QString& name, QList<QObject*>& found) {
    if (object == nullptr) return;
    if (object->objectName() == name) found.push_back(object);
    for (QObject* child : object->children()) collectNamed(child, name, found);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() != item) collectNamed(child, name, found);
        }
    }
}

QList<QObject*> allNamed(QQuickView& window, const QString& name) {
    QList<QObject*> found;
    collectNamed(window.contentItem(), name, found);
    return found;
}

// The card whose file carries `name`, among the cards on screen.
ChatAttachmentCard* cardNamed(QQuickView& window, const QString& name) {
    for (QObject* item : allNamed(window, QStringLiteral("attachment-card"))) {
        auto* card = item->property("card").value<ChatAttachmentCard*>();
        if (card != nullptr && card->name() == name) return card;
    }
    return nullptr;
}

// The names of the cards on screen, for a failure's message.
std::string cardNames(QQuickView& window) {
    std::string names;
    for (QObject* item : allNamed(window, QStringLiteral("attachment-card"))) {
        if (auto* card = item->property("card").value<ChatAttachmentCard*>()) names += card->name().toStdString() + ";";
    }
    return names;
}

QByteArray sha256Of(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&in);
    return hash.result();
}

TEST(AttachmentsEndToEnd, APhotoComesByItselfAndAFileOnDownload) {
    useWordList();
    // B may read 40 slices a second: the download of the big file takes
    // some seconds, long enough for its bar to be seen rising.
    LiveStand stand({"--test-mode", "--limit", "chunk=65536", "--blob-reads", "40", "--blob-read-window", "1"});
    const std::string ann = "ann_files";
    const std::string ben = "ben_files";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp);
    Side b(stand, ben, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    TempDir files;

    // A picture with some detail and a file of random bytes.
    const std::filesystem::path picture = files.path() / "beach.png";
    {
        QImage image(900, 600, QImage::Format_RGB32);
        QPainter paint(&image);
        for (int y = 0; y < 600; y += 20) paint.fillRect(0, y, 900, 20, QColor::fromHsv((y * 3) % 360, 180, 220));
        paint.end();
        ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));
    }
    const std::filesystem::path big = files.path() / "report.bin";
    {
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> words(10 * 1024 * 1024 / 8);
        for (auto& w : words) w = random();
        std::ofstream out(big, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 8));
    }
    const QByteArray bigDigest = sha256Of(big);
    ASSERT_EQ(bigDigest.size(), 32);

    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    onRuntime(*a.runtime, a.model->mailbox()->addContact(ben));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(ann));

    // B opens the empty chat first; its transcript reads the network as
    // unmetered when it makes its first card.
    ASSERT_TRUE(b.front());
    b.view()->openConversation(QString::fromStdString(ann));
    ASSERT_TRUE(b.showing(QStringLiteral("conversation-screen")));
    const QList<ClassicChatTranscript*> transcripts =
        b.window->contentItem()->findChildren<ClassicChatTranscript*>();
    ASSERT_EQ(transcripts.size(), 1);
    transcripts.front()->setNetworkPath(std::make_unique<UnmeteredPath>());

    // A: the photo from the library, then the file.
    ASSERT_TRUE(a.front());
    a.view()->openConversation(QString::fromStdString(ben));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(a.composerReady());
    ClassicConversationView* conversation = a.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return conversation->canAttach(); }, longWait));
    findNamed(*a.window, QStringLiteral("conversation-screen"))->setProperty("fileDialogs", false);
    conversation->choose(ChatAttachmentChoice::photo);
    ASSERT_TRUE(conversation->attachmentSheet().has_value());
    conversation->photoPicked(QString::fromStdString(conversation->attachmentSheet()->id().text()),
                              QUrl::fromLocalFile(QString::fromStdString(picture.string())));
    // The pick opens the photo sheet; its send hands the photo as picked to
    // the conversation.
    ASSERT_TRUE(test::waitUntil([&] { return conversation->photoDraft() != nullptr; }, longWait))
        << "error: " << conversation->error().value_or("none");
    conversation->sendPhoto(conversation->photoDraft());
    const QString photoName = QStringLiteral("Фото.jpg");
    ASSERT_TRUE(test::waitUntil([&] { return cardNamed(*a.window, photoName) != nullptr; }, longWait))
        << "cards: " << cardNames(*a.window) << " error: " << conversation->error().value_or("none");
    ASSERT_TRUE(test::waitUntil([&] { return conversation->canAttach(); }, longWait));
    conversation->importFile(big);
    const QString bigName = QStringLiteral("report.bin");
    ASSERT_TRUE(test::waitUntil([&] { return cardNamed(*a.window, bigName) != nullptr; }, longWait));
    ChatAttachmentCard* sent = cardNamed(*a.window, bigName);
    BarTrace upload;
    if (sent->showsBar()) upload.values.push_back(sent->bar());
    traceBar(sent, upload);
    expectDrawn(*a.window, "e2e-attachment-sending");
    // The upload ends: the bar goes and the record leaves the queue.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            ChatAttachmentCard* card = cardNamed(*a.window, bigName);
            return card != nullptr && !card->showsBar() && card->record().status != MessageStatus::queued;
        },
        longWait));
    EXPECT_NE(cardNamed(*a.window, bigName)->record().status, MessageStatus::failed);
    EXPECT_TRUE(upload.rising()) << "the upload's bar went back";
    for (const double v : upload.values) EXPECT_TRUE(v >= 0 && v <= 1) << v;

    // B: the photo comes by itself with its thumbnail; the file waits for
    // "Скачать".
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil(
        [&] { return cardNamed(*b.window, photoName) != nullptr && cardNamed(*b.window, bigName) != nullptr; },
        longWait));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            ChatAttachmentCard* card = cardNamed(*b.window, photoName);
            return card != nullptr && card->row() == QStringLiteral("ready") && card->hasThumb();
        },
        longWait))
        << "the photo was not fetched by itself";
    ChatAttachmentCard* received = cardNamed(*b.window, bigName);
    EXPECT_EQ(received->row(), QStringLiteral("download"));
    EXPECT_FALSE(received->showsBar());
    ASSERT_TRUE(test::waitUntil([&] { return received->downloadEnabled(); }, longWait));
    expectDrawn(*b.window, "e2e-attachment-received");
    QQuickItem* download = nullptr;
    for (QObject* button : allNamed(*b.window, QStringLiteral("attachment-card-download"))) {
        auto* item = qobject_cast<QQuickItem*>(button);
        if (item != nullptr && item->isVisible()) download = item;
    }
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->property("text").toString(), QStringLiteral("Скачать"));

    BarTrace fetch;
    traceBar(received, fetch);
    QMetaObject::invokeMethod(download, "clicked");
    ASSERT_TRUE(test::waitUntil(
        [&] { return received->row() == QStringLiteral("ready") && !received->showsBar() && !received->busy(); },
        longWait))
        << "the file did not arrive: " << received->error().toStdString();
    EXPECT_TRUE(fetch.rising()) << "the download's bar went back";
    EXPECT_TRUE(fetch.between()) << "no bar was seen between empty and full (" << fetch.values.size() << " values)";
    EXPECT_TRUE(received->error().isEmpty()) << received->error().toStdString();
    expectDrawn(*b.window, "e2e-attachment-downloaded");

    // "Сохранить в…": the copy is the sent file.
    received->save();
    ASSERT_TRUE(test::waitUntil([&] { return received->exporting(); }, longWait)) << received->error().toStdString();
    const std::filesystem::path saved = files.path() / "saved.bin";
    received->exportTo(QUrl::fromLocalFile(QString::fromStdString(saved.string())));
    EXPECT_TRUE(received->error().isEmpty()) << received->error().toStdString();
    EXPECT_EQ(std::filesystem::file_size(saved), std::filesystem::file_size(big));
    EXPECT_EQ(sha256Of(saved), bigDigest);
}

}  // namespace
}  // namespace qel::testing
