#pragma once

// Substitutes for the drawing sheet's seams: an encoder and a send that
// either answer at once or wait until the test lets them go.

#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qel::testing {

// A step the test lets go by hand; until then the caller waits.
struct Gate {
    bool closed = false;
    std::vector<Continuation<bool>> waiting;
    asio::awaitable<void> pass() {
        if (!closed) co_return;
        auto install = [this](Continuation<bool> c) { waiting.push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }
    void open() {
        closed = false;
        for (auto& c : waiting) c.resume(true);
        waiting.clear();
    }
};

class FakeEncoder final : public DrawingEncoder {
public:
    Gate gate;
    int calls = 0;
    bool fail = false;
    QImage lastPicture;
    asio::awaitable<ChatAttachmentDraft> encode(QImage picture, QDateTime when) override {
        ++calls;
        lastPicture = picture;
        auto waiting = gate.pass();
        co_await std::move(waiting);
        if (fail) throw ChatMediaError(ChatMediaError::Code::invalidImage);
        co_return ClassicDrawingCanvas::draft(picture, when);
    }
};

// The conversation's side: what was sent, how often `closed` ran, and
// whether the sheet asked to be dismissed.
struct SheetSide {
    Gate gate;
    std::vector<ChatAttachmentDraft> sent;
    int sends = 0;
    int closed = 0;
    int dismissed = 0;
    std::optional<std::string> refuse;

    ClassicDrawingCanvas::Send send() {
        return [this](ChatAttachmentDraft draft) -> asio::awaitable<void> {
            ++sends;
            auto waiting = gate.pass();
            co_await std::move(waiting);
            if (refuse) throw std::runtime_error(*refuse);
            sent.push_back(std::move(draft));
        };
    }
    std::unique_ptr<ClassicDrawingCanvas> open(std::shared_ptr<ChatInkDocument> doc,
                                               std::shared_ptr<FakeEncoder> encoder) {
        auto canvas = std::make_unique<ClassicDrawingCanvas>(QStringLiteral("bob"), std::move(doc),
                                                             [this] { ++closed; }, send());
        canvas->setEncoder(std::move(encoder));
        canvas->setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 3, 9)); });
        QObject::connect(canvas.get(), &ClassicDrawingCanvas::dismissed, [this] { ++dismissed; });
        return canvas;
    }
};

// One finished stroke from (x0, y) to (x1, y).
inline void line(ChatInkDocument& doc, qreal x0, qreal x1, qreal y) {
    doc.begin(QPointF(x0, y));
    doc.append(QPointF((x0 + x1) / 2, y));
    doc.append(QPointF(x1, y));
    doc.end();
}

}  // namespace qel::testing
