#pragma once

#include "Party.h"
#include "StandOptions.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::stand {

class Hub;
class Mail;

// The channels: public feeds of signed posts that only their owner and the
// admins the owner named may write. The stand reads a post's fields to
// route it and to check the writer, never its signature (readers do that);
// it numbers each channel's posts from 1, keeps them with their arrival
// time, pushes each new one as a "post" event to the subscribers online,
// and tells subscribers of a deleted channel or post by system letters.
// No client creates a channel: the test mode does. DESIGN.md has the frames.
class Channels final : public Party {
public:
    static constexpr std::size_t maxPost = 65536;
    static constexpr std::int64_t maxSubscriptions = 200;
    static constexpr std::int64_t maxHistory = 100;

    Channels(Hub& hub, Mail& mail, const StandOptions& options);

    std::string name() const override { return "channels"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;

    Answer lookup(const Call& call);
    Answer subscribe(const Call& call);
    Answer unsubscribe(const Call& call);
    Answer history(const Call& call);
    Answer sync(const Call& call);
    Answer post(const Call& call);
    // Test mode: makes a channel, stores and pushes a post unchecked, and
    // deletes a channel or one of its posts with their system letters.
    Answer testChannel(const Call& call);
    Answer testPost(const Call& call);
    Answer testDelete(const Call& call);

    // The fields of a signed post as the stand reads them; none when the
    // bytes are not one.
    struct PostFields {
        std::string name;
        std::string author;
        std::string payload;
    };
    static std::optional<PostFields> fieldsOf(std::string_view post);

private:
    struct Channel {
        std::string owner, title, about;
    };
    // So many requests of one account in a window of 60 s.
    struct Pace {
        std::int64_t since = 0;
        std::int64_t count = 0;
    };

    std::optional<Channel> find(const std::string& name);
    std::set<std::string> writers(const std::string& name, const std::string& owner);
    std::vector<std::string> subscribers(const std::string& name);
    // Stores a post under the channel's next number and pushes it; its seq.
    std::int64_t store(const std::string& name, const std::string& id, const std::string& author,
                       const std::string& post);
    bool paced(std::map<std::string, Pace>& paces, const std::string& login, std::int64_t perMinute);

    Hub& hub_;
    Mail& mail_;
    const StandOptions& options_;
    std::optional<Tables> tables_;
    std::map<std::string, Pace> lookups_;
    std::map<std::string, Pace> posts_;
};

}  // namespace qel::stand
