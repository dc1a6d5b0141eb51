// The drawing's PNG is made on the thread pool; the task waiting for it is
// resumed through its own executor even when no application object exists.
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace qel {
namespace {

TEST(DrawingEncoder, ResumesItsTaskWithoutAnApplication) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    asio::io_context io;
    // The guard counts as outstanding work, so the context does not stop for want of handlers
    // while the picture is away on the pool.
    auto work = asio::make_work_guard(io);
    QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkCyan);
    std::optional<ChatAttachmentDraft> made;
    std::exception_ptr failure;
    PoolDrawingEncoder encoder;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto encoding = encoder.encode(picture, QDateTime::fromSecsSinceEpoch(1'700'000'000));
            made = co_await std::move(encoding);
        },
        [&](std::exception_ptr error) {
            failure = error;
            // Giving the guard up lets the current run_for return once nothing is left, instead of
            // sitting out its 50 ms slice.
            work.reset();
        });
    // A resumption that never comes ends the loop after 20 seconds and fails the has_value check,
    // rather than hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!made && !failure && std::chrono::steady_clock::now() < deadline) io.run_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(failure);
    ASSERT_TRUE(made.has_value());
    const QImage back = QImage::fromData(made->bytes, "png");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), picture.size());
    // PNG is lossless and the fill is opaque, so premultiplying changes no channel and exact
    // equality holds.
    EXPECT_EQ(back.pixel(5, 5), picture.pixel(5, 5));
}

}  // namespace
}  // namespace qel
