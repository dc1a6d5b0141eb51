// The emoji markup a text with emoji is drawn from reads back as exactly the
// characters written, whatever markup they hold, with the emoji runs alone
// in the colour emoji font.

#include "QELChatUI/Shell/ClassicEmojiText.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(EmojiText, TheMarkupReadsBackAsTheTextWritten) {
    const char* const cases[] = {
        "<img src=\"http://127.0.0.1:1/x\"> \U0001F600",
        "<h1>x</h1> \U0001F600",
        "<font size=\"7\">x</font>\U0001F600",
        "a & b &amp; c &lt;d&gt; \U0001F600",
        "'single' \"double\" \U0001F600",
        "\U0001F600<b>x</b>\U0001F602",
        "</span><span style=\"font-size:90px\">x \U0001F600",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const QString text = QString::fromUtf8(c);
        ASSERT_TRUE(ClassicEmojiText::holds(text));
        QTextDocument document;
        document.setHtml(ClassicEmojiText::markup(text));
        EXPECT_EQ(document.toPlainText(), text);
        // Nothing but the emoji is in another font, no size or picture comes in.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                EXPECT_FALSE(format.isImageFormat()) << fragment.text().toStdString();
                EXPECT_FALSE(format.hasProperty(QTextFormat::FontPointSize)) << fragment.text().toStdString();
                EXPECT_FALSE(format.hasProperty(QTextFormat::FontPixelSize)) << fragment.text().toStdString();
                const bool emoji = format.fontFamilies().toStringList().contains(ClassicEmojiText::family());
                EXPECT_EQ(emoji, ClassicEmojiText::holds(fragment.text())) << fragment.text().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace qel
