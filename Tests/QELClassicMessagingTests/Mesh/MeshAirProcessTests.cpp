// Two qel-air-peer processes on one qel-air medium: they meet, pair in
// person (each types the other's code) and exchange a text both ways, each
// marked delivered. Real processes, so waits are bounded, not timed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace qel {
namespace {

using Json = nlohmann::json;

// One child with its standard input and output on pipes; it dies with the
// test.
class Child {
public:
    explicit Child(std::vector<std::string> argv) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Child() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void command(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The first line from `from` on that `match` accepts.
    std::optional<Json> waitFor(const std::function<bool(const Json&)>& match, std::size_t* from = nullptr,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::size_t next = from ? *from : 0;
        while (true) {
            for (; next < lines_.size(); ++next) {
                if (match(lines_[next])) {
                    if (from) *from = next + 1;
                    return lines_[next];
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            readSome(static_cast<int>(left.count()));
        }
    }
    // Reads every line the child has written so far, without waiting.
    void catchUp() {
        while (out_ >= 0 && readSome(0)) {
        }
    }
    // Every line read so far, for a failure's message.
    std::string transcript() const {
        std::string out;
        for (const Json& line : lines_) out += line.dump() + "\n";
        return out;
    }
    std::optional<Json> event(const std::string& name, const std::function<bool(const Json&)>& also = {},
                              std::size_t* from = nullptr) {
        return waitFor([&](const Json& j) { return is(j, name) && (!also || also(j)); }, from);
    }
    // How many lines were read so far: an index for `event` to look after.
    std::size_t seen() const { return lines_.size(); }
    // Whether a line of `name` that `match` accepts came at or after `from`.
    bool showed(std::size_t from, const std::string& name, const std::function<bool(const Json&)>& match) const {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (is(lines_[i], name) && match(lines_[i])) return true;
        }
        return false;
    }
    // Waits until the newest line of `name` is one that `match` accepts:
    // the state the child shows now, not the first line that ever matched.
    std::optional<Json> settled(const std::string& name, const std::function<bool(const Json&)>& match) {
        std::size_t from = 0;
        while (auto line = event(name, {}, &from)) {
            catchUp();
            if (match(*line) && !showed(from, name, [](const Json&) { return true; })) return line;
        }
        return std::nullopt;
    }

private:
    // Reads what arrives within `wait` ms; false when nothing did.
    bool readSome(int wait) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            return false;
        }
        partial_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t cut; (cut = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(Json::parse(partial_.substr(0, cut), nullptr, false));
            partial_.erase(0, cut + 1);
        }
        return true;
    }
    static bool is(const Json& line, const std::string& name) {
        return line.is_object() && line.value("event", "") == name;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::vector<Json> lines_;
    std::string partial_;
};

class AirProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-air-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        socket_ = (root_ / "air.sock").string();
        air_ = std::make_unique<Child>(std::vector<std::string>{QEL_AIR, "--socket", socket_, "--latency", "0.002"});
        ASSERT_TRUE(air_->waitFor([](const Json&) { return true; }, nullptr, std::chrono::seconds(20)))
            << "qel-air did not start";
    }
    void TearDown() override {
        peers_.clear();
        air_.reset();
        std::filesystem::remove_all(root_);
    }
    Child& peer(const std::string& name) {
        peers_.push_back(std::make_unique<Child>(std::vector<std::string>{
            QEL_AIR_PEER, "--socket", socket_, "--name", name, "--scope", "scope-" + name, "--store",
            (root_ / name).string()}));
        return *peers_.back();
    }

    std::filesystem::path root_;
    std::string socket_;
    std::unique_ptr<Child> air_;
    std::vector<std::unique_ptr<Child>> peers_;
};

TEST_F(AirProcesses, TwoAppsPairAndExchangeATextBothWays) {
    // The medium's own first line is "ready <path>", not JSON.
    Child& anna = peer("Аня");
    Child& boris = peer("Борис");
    const auto annaStarted = anna.event("started");
    const auto borisStarted = boris.event("started");
    ASSERT_TRUE(annaStarted && borisStarted);
    const std::string annaID = (*annaStarted)["id"];
    const std::string borisID = (*borisStarted)["id"];
    auto neighbour = [](const Json& j) { return j["count"] == 1; };
    ASSERT_TRUE(anna.event("neighbors", neighbour)) << "no link";
    ASSERT_TRUE(boris.event("neighbors", neighbour));

    // Both phones are central and peripheral at once, so a second link
    // between them opens and one of the two is closed as a duplicate soon
    // after they meet. An attempt running on the closed one ends on both
    // phones (link lost, or the peer's abort when it has not yet noticed).
    // Anna's code may then still be on show while Boris no longer lists it:
    // he refused it on the other link while his attempt ran. A user then
    // asks for a new invitation and pairs again; so does this test, a
    // bounded number of times.
    const auto named = [](const Json& j, const char* name) { return j.value("event", "") == name; };
    const auto ended = [&](const Json& j) {
        return named(j, "status") && (j["text"] == "Связь с участником знакомства прервалась." ||
                                      j["text"] == "Собеседник завершил знакомство." ||
                                      j["text"] == "Время сверки кода истекло.");
    };
    const auto shown = [](const Json& j) { return j["code"].is_string(); };
    const auto everyone = [&] { return "anna:\n" + anna.transcript() + "boris:\n" + boris.transcript(); };
    std::optional<Json> annaSas;
    std::optional<Json> borisSas;
    for (int attempt = 0; attempt < 4 && !(annaSas && borisSas); ++attempt) {
        if (attempt > 0) std::cerr << "pairing again, attempt " << attempt + 1 << "\n";
        annaSas.reset();
        borisSas.reset();
        anna.catchUp();
        std::size_t annaFrom = anna.seen();
        anna.command("invite");
        const auto invitation = anna.waitFor(
            [&](const Json& j) { return (named(j, "invitation") && shown(j)) || named(j, "error"); }, &annaFrom);
        ASSERT_TRUE(invitation) << everyone();
        if (named(*invitation, "error")) {
            // Still in the attempt that ended on the other phone.
            ASSERT_TRUE(anna.waitFor(ended, &annaFrom)) << everyone();
            continue;
        }
        const std::string code = (*invitation)["code"];
        annaFrom = anna.seen();
        ASSERT_TRUE(boris.settled("invitations", [&](const Json& j) {
            return std::count(j["codes"].begin(), j["codes"].end(), Json(code)) == 1;
        })) << everyone();
        std::size_t borisFrom = boris.seen();
        boris.command("accept " + code);
        borisSas = boris.waitFor(
            [&](const Json& j) { return (named(j, "sas") && shown(j)) || ended(j) || named(j, "error"); },
            &borisFrom);
        ASSERT_TRUE(borisSas) << everyone();
        if (!named(*borisSas, "sas")) {
            // Anna ends her side of it on her own; the next invitation waits
            // for that if it comes first.
            borisSas.reset();
            continue;
        }
        annaSas = anna.waitFor([&](const Json& j) { return (named(j, "sas") && shown(j)) || ended(j); }, &annaFrom);
        ASSERT_TRUE(annaSas) << everyone();
        if (!named(*annaSas, "sas")) {
            annaSas.reset();
            ASSERT_TRUE(boris.waitFor(ended, &borisFrom)) << everyone();
        }
    }
    ASSERT_TRUE(annaSas && borisSas) << "anna:\n" << anna.transcript() << "boris:\n" << boris.transcript();
    ASSERT_EQ((*annaSas)["code"], (*borisSas)["code"]);
    const std::string sas = (*annaSas)["code"];
    anna.command("confirm " + sas);
    boris.command("confirm " + sas);
    auto paired = [](const std::string& id) {
        return [id](const Json& j) { return j["peers"].size() == 1 && j["peers"][0]["id"] == id; };
    };
    ASSERT_TRUE(anna.event("peers", paired(borisID)));
    ASSERT_TRUE(boris.event("peers", paired(annaID)));

    anna.command("send " + borisID + " привет через эфир");
    boris.command("send " + annaID + " и тебе привет");
    auto arrived = [](const std::string& text) {
        return [text](const Json& j) { return !j["outgoing"].get<bool>() && j["text"] == text; };
    };
    EXPECT_TRUE(boris.event("message", arrived("привет через эфир")));
    EXPECT_TRUE(anna.event("message", arrived("и тебе привет")));
    auto delivered = [](const std::string& text) {
        return [text](const Json& j) { return j["outgoing"].get<bool>() && j["delivered"].get<bool>() && j["text"] == text; };
    };
    EXPECT_TRUE(anna.event("message", delivered("привет через эфир")));
    EXPECT_TRUE(boris.event("message", delivered("и тебе привет")));
}

}  // namespace
}  // namespace qel
