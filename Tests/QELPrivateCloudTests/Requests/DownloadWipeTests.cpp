// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a download that ends before the key tag
// is compared, or on a tag of another code, leaves no copy of the recovery
// code behind.

#include "FreedMemory.h"

#include "QELPrivateCloud/Requests/CloudR1Client.h"
#include "SyncRun.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace qel {
namespace {

const std::string scope = std::string(32, '5');

Reply reply(const std::string& json) {
    Reply r;
    r.line = Bytes(json.begin(), json.end());
    r.fields = StrictJSON::object(r.line, StrictJSON::frameDepth);
    return r;
}

std::string policy(const std::string& keyTag, const std::string& policyScope) {
    return R"({"quota_bytes":null,"free_bytes":null,"temp_ttl_s":3600,"used_bytes":0,"reserved_bytes":0,)"
           R"("quota_source":"unset","ttl_source":"global","max_part_bytes":65536,"max_object_bytes":8388608,)"
           R"("policy_rev":1,"key_tag":")" + keyTag + R"(","scope":")" + policyScope + R"(","server_time":1000})";
}

TEST(DownloadWipe, ADownloadThatEndsEarlyLeavesNoCopyOfTheRecoveryCode) {
    Bytes secret(32);
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 41 + 3);
    const std::string code(textOf(CloudR1Archive::code(secret).view()));
    const std::string ownTag = CloudR1Archive::tag(code, scope);
    const std::string otherTag = CloudR1Archive::tag(textOf(CloudR1Archive::code(Bytes(32, 9)).view()), scope);
    ASSERT_GT(code.size(), 15u);
    struct Case {
        const char* name;
        // The cloud's answer to "cloud_info": a policy, or the error it fails with.
        std::variant<std::string, ChannelError> info;
        std::optional<CloudR1Error::Code> error;  // none: the channel's error passes through
    };
    const Case cases[] = {
        {"the policy cannot be read", ChannelError(ChannelError::Code::timeout), std::nullopt},
        {"the policy names another scope", policy(ownTag, std::string(32, '6')), CloudR1Error::Code::changed},
        {"the policy names another code", policy(otherTag, scope), CloudR1Error::Code::wrongCode},
    };
    CloudR1Item item;
    item.id = std::string(32, 'a');
    item.revision = 1;
    item.size = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int sent = 0;
        CloudR1Client client(false, false, std::nullopt,
                             [&](ChannelRequest request, std::optional<Bytes>, std::int64_t) -> asio::awaitable<Reply> {
                                 ++sent;
                                 EXPECT_EQ(request.op(), "cloud_info");
                                 if (const auto* error = std::get_if<ChannelError>(&c.info)) throw *error;
                                 co_return reply(std::get<std::string>(c.info));
                             });
        std::exception_ptr failure;
        {
            testing::FreedMemoryWatch watch(code);
            try {
                // The code's own characters: whatever the client keeps it in is its own.
                asio::io_context io;
                testing::runAll(io, client.download(item, scope, code.c_str()));
            } catch (...) {
                failure = std::current_exception();
            }
            EXPECT_EQ(watch.stop(), 0u) << "the recovery code left in freed memory";
        }
        EXPECT_EQ(sent, 1);
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const CloudR1Error& e) {
            ASSERT_TRUE(c.error) << "a cloud error instead of the channel's";
            EXPECT_EQ(e.code(), *c.error);
        } catch (const ChannelError& e) {
            EXPECT_FALSE(c.error) << "the channel's error instead of a cloud error";
            EXPECT_EQ(e.code(), ChannelError::Code::timeout);
        }
    }
}

}  // namespace
}  // namespace qel
