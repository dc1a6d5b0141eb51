// Two people against one real qel-stand: one picks a camera JPEG carrying
// GPS tags and other metadata, turns it in the photo editor and sends it
// from the photo sheet; the other's copy carries none of that metadata, is
// within the attachment limit and shows the turned picture.

#include "EndToEndSide.h"
#include "../Photo/PhotoJpegFixtures.h"

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::testing {
namespace {

// Answers once, inside start() itself, with an open path and never reports a change. The test
// relies on it for B's photo to be fetched with no download call.
class OpenPath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { update(true); }
};

// Walks two trees at once: the objects each object owns, and the items laid out under each item.
// An item may be laid out under one parent and owned by another, and then the first loop misses
// it. The parent check keeps the second loop from visiting again what the first already covered.
void collect(QObject* object, const QString& name, QList<QObject*>& found) {
    if (object == nullptr) return;
    if (object->objectName() == name) found.push_back(object);
    for (QObject* child : object->children()) collect(child, name, found);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() != item) collect(child, name, found);
        }
    }
}

// Looks for the name the sent photo bears, which is not the picked file's IMG_0001.JPG. Returns
// null while no such card is laid out, so callers poll it.
ChatAttachmentCard* photoCard(QQuickView& window) {
    QList<QObject*> found;
    collect(window.contentItem(), QStringLiteral("attachment-card"), found);
    for (QObject* item : found) {
        auto* card = item->property("card").value<ChatAttachmentCard*>();
        if (card != nullptr && card->name() == QStringLiteral("Фото.jpg")) return card;
    }
    return nullptr;
}

TEST(PhotoEndToEnd, AnEditedPhotoArrivesWithoutItsMetadata) {
    useWordList();
    // Declared before both sides, so it is destroyed after them: their destructors still lock
    // models and accounts while the stand exists.
    LiveStand stand({"--test-mode"});
    const std::string ann = "ann_photo";
    const std::string ben = "ben_photo";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp);
    Side b(stand, ben, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    TempDir files;

    // A camera JPEG: 1200 × 900 bands with Exif (GPS), XMP, a comment and a
    // multi-picture index.
    const std::filesystem::path picture = files.path() / "IMG_0001.JPG";
    {
        QImage image(1200, 900, QImage::Format_RGB32);
        QPainter paint(&image);
        // Thirty bands, each with its own hue: y = 0 gives 0, y = 30 gives 10, the last at y = 870
        // gives 290. The picture is not square, so a quarter turn shows in its size.
        for (int y = 0; y < 900; y += 30) paint.fillRect(0, y, 1200, 30, QColor::fromHsv((y / 3) % 360, 170, 210));
        paint.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(image));
        const QByteArray tagged = jpegWith(jpeg, allMetadata());
        // Without this check the later "no metadata" expectations could pass on a fixture that
        // never had any.
        ASSERT_TRUE(jpegHasMetadata(tagged));
        // Closed, and so flushed, at the end of this block, before the picker reads the file.
        QFile out(QString::fromStdString(picture.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(tagged);
    }

    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    // The mailboxes exist only once both sides have signed in, and each person has to add the
    // other.
    onRuntime(*a.runtime, a.model->mailbox()->addContact(ben));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(ann));

    ASSERT_TRUE(b.front());
    b.view()->openConversation(QString::fromStdString(ann));
    ASSERT_TRUE(b.showing(QStringLiteral("conversation-screen")));
    const QList<ClassicChatTranscript*> transcripts = b.window->contentItem()->findChildren<ClassicChatTranscript*>();
    ASSERT_EQ(transcripts.size(), 1);
    // Set before A sends anything, so the path is in place when the photo's card appears.
    transcripts.front()->setNetworkPath(std::make_unique<OpenPath>());

    // A picks the photo, turns it a quarter in the editor and sends it.
    ASSERT_TRUE(a.front());
    a.view()->openConversation(QString::fromStdString(ben));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(a.composerReady());
    ClassicConversationView* conversation = a.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return conversation->canAttach(); }, longWait));
    // The test hands the file over itself through photoPicked, giving back the id of the sheet
    // that choose() opened.
    findNamed(*a.window, QStringLiteral("conversation-screen"))->setProperty("fileDialogs", false);
    conversation->choose(ChatAttachmentChoice::photo);
    ASSERT_TRUE(conversation->attachmentSheet().has_value());
    conversation->photoPicked(QString::fromStdString(conversation->attachmentSheet()->id().text()),
                              QUrl::fromLocalFile(QString::fromStdString(picture.string())));
    ASSERT_TRUE(test::waitUntil([&] { return conversation->photoDraft() != nullptr; }, longWait))
        << "error: " << conversation->error().value_or("none");
    ASSERT_TRUE(a.showing(QStringLiteral("photo-sheet")));
    ChatPhotoDraft* draft = conversation->photoDraft();
    // Checked before any edit, so the stripping cannot be a mere side effect of rendering the
    // turned picture.
    EXPECT_FALSE(jpegHasMetadata(draft->plain().bytes));
    draft->edit();
    // Opening the editor and finishing in it both complete later, so each is waited for before the
    // next step.
    ASSERT_TRUE(test::waitUntil([&] { return draft->prepared() && !draft->working(); }, longWait));
    draft->rotate();
    draft->finish();
    ASSERT_TRUE(test::waitUntil([&] { return draft->rendered() && !draft->editing(); }, longWait))
        << draft->problemText().toStdString();
    conversation->sendPhoto(draft);
    // The draft going away is the sign that the send was accepted; `draft` must not be used after
    // this.
    ASSERT_TRUE(test::waitUntil([&] { return conversation->photoDraft() == nullptr; }, longWait))
        << "the sheet stays: " << conversation->error().value_or("none");

    // B fetches it by itself; the saved copy is the stripped, turned JPEG.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Looked up afresh on each poll, since the card appears only after the message
            // arrives.
            ChatAttachmentCard* card = photoCard(*b.window);
            return card != nullptr && card->row() == QStringLiteral("ready");
        },
        longWait));
    ChatAttachmentCard* received = photoCard(*b.window);
    received->save();
    ASSERT_TRUE(test::waitUntil([&] { return received->exporting(); }, longWait)) << received->error().toStdString();
    const std::filesystem::path saved = files.path() / "saved.jpg";
    received->exportTo(QUrl::fromLocalFile(QString::fromStdString(saved.string())));
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(saved); }, longWait));
    QFile in(QString::fromStdString(saved.string()));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // 32 MiB: 32 × 1024 × 1024.
    EXPECT_LE(bytes.size(), 33'554'432);
    EXPECT_FALSE(jpegHasMetadata(bytes));
    EXPECT_FALSE(exiftoolFindsMetadata(bytes));
    // 1200 × 900 turned a quarter is 900 × 1200. QImage does not apply an Exif orientation here,
    // so the pixels themselves must be turned; bytes that fail to decode give an empty size and
    // fail too. The direction of the turn is not checked.
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(900, 1200));
}

}  // namespace
}  // namespace qel::testing
