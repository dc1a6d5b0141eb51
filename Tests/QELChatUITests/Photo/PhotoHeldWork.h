#pragma once

// The photo editor's background work held in a queue until the test lets
// it run, so a draft's preparation, tinting and rendering happen exactly
// when the test says.

#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <deque>
#include <functional>
#include <utility>

namespace qel::testing {

class PhotoHeldWork : public ChatPhotoWork {
public:
    void run(std::function<void()> job, std::function<void()> done) override {
        jobs.emplace_back(std::move(job), std::move(done));
    }
    // Runs every queued job and its completion, and whatever they queue.
    void drain() {
        while (!jobs.empty()) {
            auto [job, done] = std::move(jobs.front());
            jobs.pop_front();
            job();
            done();
        }
    }

    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;
};

}  // namespace qel::testing
