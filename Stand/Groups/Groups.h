#pragma once

#include "Logins.h"
#include "Party.h"
#include "StandOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::stand {

class Mail;

// The groups: per group a random id, its owner, its epoch (from 1) and its
// members, each with a role ("owner", "admin", "member") and a state
// ("invited", "member"). Every change is told by a system letter
// {"group","what","who"[,"by","epoch","role"]} to the joined members, and
// to the one it is about (the invitee, the removed, the one who left or
// declined); a deletion also to the invitees. A post is a sealed group
// letter the stand never opens: it is queued for every other joined member
// as a "letter" of kind "group" with "group" and "from", kept until its
// "ack". DESIGN.md has the frames.
class Groups final : public Party {
public:
    static constexpr std::size_t maxPost = 65536;
    // The owner and 99 others, invitees counted.
    static constexpr std::int64_t maxMembers = 100;

    Groups(Mail& mail, Logins& logins, const StandOptions& options);

    std::string name() const override { return "groups"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;

    Answer create(const Call& call);
    Answer info(const Call& call);
    Answer invite(const Call& call);
    Answer remove(const Call& call);
    Answer role(const Call& call);
    Answer leave(const Call& call);
    Answer destroy(const Call& call);
    Answer meta(const Call& call);
    Answer epoch(const Call& call);
    Answer join(const Call& call);
    Answer decline(const Call& call);
    Answer post(const Call& call);

private:
    struct Member {
        std::string login;
        std::string role;
        std::string state;
    };
    struct Group {
        std::string owner;
        std::int64_t epoch = 1;
        std::vector<Member> members;  // by login
        const Member* find(const std::string& login) const;
        bool leads(const std::string& login) const;
    };
    // What a handler needs before it acts: the asker, the group and its id.
    struct Asked {
        std::string login;
        std::string id;
        Group group;
    };

    std::optional<Group> load(const std::string& id);
    void setMember(const std::string& id, const Member& member);
    void dropMember(const std::string& id, const std::string& login);
    // The system letter of a change to the joined members and to `also`.
    void tell(const std::string& id, const Group& group, nlohmann::json notice,
              const std::vector<std::string>& also);
    // The asker and the group named by "group": a refusal when either is missing.
    std::optional<Answer> ask(const Call& call, Asked& out);

    Mail& mail_;
    Logins& logins_;
    const StandOptions& options_;
    std::optional<Tables> tables_;
};

}  // namespace qel::stand
