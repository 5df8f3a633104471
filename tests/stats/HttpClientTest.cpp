// The API client with regional servers: the pick order, failover on a
// transport failure only, the error status, JSON posts, GETs and the token
// upload that uses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/HostPaths.h"
#include "platform/files/FileSystem.h"
#include "stats/ApiServerList.h"
#include "stats/HttpClient.h"
#include "stats/WebStatsManager.h"
#include "tests/stats/StatsServerFixture.h"
#include "util/OsmPaths.h"
#include "util/StringConvert.h"

namespace statstest {
namespace {

// Drains the list. Each Pick's region is recorded and then marked unavailable, so the next Pick
// moves on, until Pick returns a negative index. An empty table gives an empty order.
std::vector<std::string> PickOrder(ApiServerList& list) {
    std::vector<std::string> order;
    for (int entry = list.Pick(); entry >= 0; entry = list.Pick()) {
        order.push_back(list.At(entry).region);
        list.MarkUnavailable(entry);
    }
    return order;
}

// In every production case the default host "*" comes first, then the preferred region if the
// table has it, then the rest. A region the table lacks, such as FRA, just gives the table's
// order.
TEST(ApiServerListTest, PickOrder) {
    const auto production = MakeApiServerTable("common_json_post", false);
    const auto test = MakeApiServerTable("common_json_post", true);
    const std::string label = GetServiceHosts().apiDefaultLabel;
    const struct {
        std::map<std::string, std::string> servers;
        const char* region;
        std::vector<std::string> order;
    } cases[] = {
        {production, "JPN", {"*", "JPN", "ENU", "GER"}},
        {production, "GER", {"*", "GER", "ENU", "JPN"}},
        {production, "FRA", {"*", "ENU", "GER", "JPN"}},
        // The test table has no default host: the preferred region, then list order.
        {test, "GER", {"GER", "*", "ENU", "JPN"}},
        {test, "FRA", {"*", "ENU", "GER", "JPN"}},
        {{}, "ENU", {}},
    };
    for (const auto& c : cases) {
        ApiServerList list(c.servers, c.region, label);
        EXPECT_EQ(PickOrder(list), c.order) << c.region;
    }
    // The endpoint name given to MakeApiServerTable becomes part of the default host's URL path.
    EXPECT_EQ(production.at("*"), "https://global.api.qov-services.invalid/api/common_json_post/");
}

class HttpClientTest : public StatsServerTest {
protected:
    void SetUp() override {
        StatsServerTest::SetUp();
        ServiceHosts hosts = GetServiceHosts();
        // Each region gets its own loopback address on the same server, so a request's
        // localAddress shows which region served it.
        hosts.apiDefault = "127.0.0.1:1";  // nothing listens there: refused at once
        hosts.apiDefaultLabel = "127.0.0.1:1/";
        hosts.apiJapan = server->Host("127.0.0.2");
        hosts.apiEnglish = server->Host("127.0.0.3");
        hosts.apiGerman = server->Host("127.0.0.4");
        SetServiceHosts(hosts);
    }

    // The local address of each recorded request, in the order the requests arrived.
    std::vector<std::string> Addresses() const {
        std::vector<std::string> addresses;
        for (const ReceivedRequest& request : server->Requests()) addresses.push_back(request.localAddress);
        return addresses;
    }
};

TEST_F(HttpClientTest, FailoverMovesOnAfterTransportFailuresOnly) {
    // The first upload is dropped; every later upload gets the default 200 "ok" reply.
    server->SetUploadReplies({ReplyPlan(ReplyKind::Drop)}, ReplyPlan(ReplyKind::Body, 0, 200, "ok"));
    HttpClient client("common_json_post", "JPN", false);
    client.SetTimeout(5);
    client.SetIndex("public_client_report");
    client.AddFormField("index", "public_client_report", false);
    client.AddFormField("hash", "2", false);
    // The default host refuses, Japan drops the connection, England answers.
    ASSERT_TRUE(client.PostFormWithFailover());
    // The refused default host never reaches the server, so only Japan's dropped request and
    // England's answered one appear.
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    const auto requests = server->Requests();
    // SetIndex puts the index into the query string, while the form fields still go into the body
    // in the order they were added.
    EXPECT_EQ(requests[1].target, "/api/common_json_post/?index=public_client_report");
    EXPECT_EQ(requests[1].PartNames(), "index,hash");
    EXPECT_EQ(requests[1].headers.at("user-agent"), "QovApp/3.0");
    // The response text carries a trailing NUL byte.
    EXPECT_EQ(client.GetResponseText(), std::string("ok") + '\0');
    // The failed servers stay put aside for the client's life.
    server->ClearRequests();
    client.ClearResponse();
    ASSERT_TRUE(client.PostFormWithFailover());
    // The second post goes straight to England, because the default host and Japan are still
    // marked unavailable.
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.3"}));
}

TEST_F(HttpClientTest, AnErrorStatusIsAFailureWithoutFailover) {
    // An HTTP 404 is an answer, not a transport failure, so the client stops at Japan and reports
    // the status.
    server->SetUploadReplies({}, ReplyPlan(ReplyKind::Body, 0, 404, "missing"));
    HttpClient client("common_json_post", "JPN", false);
    client.SetIndex("public_client_report");
    EXPECT_FALSE(client.PostJsonWithFailover(R"({"a":1})"));
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.2"}));
    EXPECT_EQ(client.GetLastErrorText(), "http status code: 404");
    EXPECT_EQ(client.GetLastStatus(), 404);
    const auto requests = server->Requests();
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    // Every server refusing ends the failover.
    ServiceHosts hosts = GetServiceHosts();
    // Every host now points at the refusing address, for the client made after this change.
    hosts.apiJapan = hosts.apiEnglish = hosts.apiGerman = "127.0.0.1:1";
    SetServiceHosts(hosts);
    HttpClient nowhere("common_json_post", "JPN", false);
    EXPECT_FALSE(nowhere.PostFormWithFailover());
    EXPECT_NE(nowhere.GetLastErrorText(), "");
    // A default-constructed client has no server list, so a failover post has nowhere to go and
    // fails.
    HttpClient plain;  // no server list
    EXPECT_FALSE(plain.PostFormWithFailover());
}

TEST_F(HttpClientTest, GetIntoMemoryAndIntoAFile) {
    // The same client is used twice: first the body goes into memory, then SetOutputFile sends it
    // to a file, which holds it without the trailing NUL.
    server->SetUploadReplies({}, ReplyPlan(ReplyKind::Body, 0, 200, "body bytes"));
    HttpClient client;
    client.SetUrl(server->Url("/file.bin"));
    ASSERT_TRUE(client.Get());
    EXPECT_EQ(client.GetResponseText(), std::string("body bytes") + '\0');
    CreateDirectoryW(L"C:\\out", nullptr);
    client.SetOutputFile("C:\\out\\file.bin");
    client.ClearResponse();
    ASSERT_TRUE(client.Get());
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out\\file.bin")), "body bytes");
    EXPECT_EQ(server->Requests().at(0).method, "GET");
}

// The reply limit guards memory: a body above it fails a GET into memory, while a GET into a file takes it
// whole (such a GET once failed above 1 MiB).
TEST_F(HttpClientTest, TheReplyLimitBindsMemoryRepliesNotFiles) {
    // The body is 64 KiB over the reply limit, so only the in-memory GET should fail.
    const std::string body(GetStatsTransportSettings().replyLimit + 65536, 'x');
    server->SetUploadReplies({}, ReplyPlan(ReplyKind::Body, 0, 200, body));
    HttpClient client;
    client.SetUrl(server->Url("/large.bin"));
    EXPECT_FALSE(client.Get());
    CreateDirectoryW(L"C:\\out", nullptr);
    client.SetOutputFile("C:\\out\\large.bin");
    client.ClearResponse();
    ASSERT_TRUE(client.Get()) << client.GetLastErrorText();
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out\\large.bin")), body);
}

TEST_F(HttpClientTest, TheTlsCheckTrustsTheCertificateFileBesideTheProgram) {
    // The transport trusts another CA: only the named file beside the
    // program can make the server trusted.
    TestCa stranger("some other CA");
    ASSERT_TRUE(stranger.Ok());
    StatsTransportSettings transport = GetStatsTransportSettings();
    transport.caBundle = stranger.WriteBundle();
    SetStatsTransportSettings(transport);
    std::string folder;
    ASSERT_TRUE(libutilosm::GetModuleDirectoryUtf8(folder));
    // Adds the separator before appending the file name when the module folder lacks one.
    if (folder.empty() || folder.back() != '/') folder += "/";
    const std::string name = "stats-http-client-test.crt";
    const std::optional<std::string> file = platform::ToHostPath(Utf8ToWide(folder + name));
    ASSERT_TRUE(file.has_value());
    server->SetUploadReplies({}, ReplyPlan(ReplyKind::Body, 0, 200, "trusted"));
    const struct {
        const char* what;
        bool tlsCheck;
        bool fileThere;
        bool success;
    } cases[] = {
        {"the file is used", true, true, true},
        {"without the check the transport's bundle decides", false, true, false},
        {"a missing file leaves the transport's bundle", true, false, false},
    };
    for (const auto& c : cases) {
        // The file holds the fixture CA's certificate, which signed the server's certificate,
        // unlike the stranger's bundle the transport uses.
        if (c.fileThere) WriteHostFile(*file, ca.CertificatePem());
        else std::filesystem::remove(*file);
        server->ClearRequests();
        HttpClient client;
        client.SetUrl(server->Url("/file.bin"));
        client.SetTlsCheck(c.tlsCheck);
        client.SetCertificateFile(name);
        EXPECT_EQ(client.Get(), c.success) << c.what;
        // When the TLS check fails, no request reaches the server, so the count is 0.
        EXPECT_EQ(server->RequestCount(), c.success ? 1u : 0u) << c.what;
        if (!c.success) {
            EXPECT_NE(client.GetLastErrorText(), "") << c.what;
        }
    }
    std::filesystem::remove(*file);
}

TEST_F(HttpClientTest, TheTokenUploadGoesThroughTheRegionalServers) {
    WebStatsConfig config;
    config.app_id = "demo";
    config.app_platform = "x86";
    config.machine_id = "m-1";
    config.email = "e@x";
    config.region = "GER";
    WebStatsManager manager(config);
    const struct {
        const char* cookie;
        int code;
    } cases[] = {
        {"not json", 5},
        {R"({"web_token":"x"})", 6},
        {R"({"web_token":[{"item":"a"}]})", 0},
    };
    // Non-JSON text returns 5, a web_token that is not an array returns 6, and only the array case
    // uploads and returns 0.
    for (const auto& c : cases) EXPECT_EQ(manager.UploadTokenInfo(c.cookie), c.code) << c.cookie;
    const auto requests = server->Requests();
    // Only the third cookie sends a request.
    ASSERT_EQ(requests.size(), 1u);
    // The region GER from the config makes Germany the preferred server.
    EXPECT_EQ(requests[0].localAddress, "127.0.0.4");  // the default host refused; Germany is preferred
    EXPECT_EQ(requests[0].PartNames(), "index,hash,json_data");
    // The fields follow a fixed order: the config values, then version, the cookie's web_token
    // array, and upload_type.
    EXPECT_EQ(requests[0].json, R"({"email":"e@x","machine_id":"m-1","app_id":"demo","app_platform":"x86",)"
                                R"("version":"1","web_token":[{"item":"a"}],"upload_type":"client"})");
}

TEST(TokenSyncTest, UploadIsNeededForAnUnknownCookieToken) {
    const struct {
        const char* local;
        const char* cookie;
        bool needed;
    } cases[] = {
        {"{}", "", false},
        {"{}", R"({"web_token":[]})", false},
        {R"({"token_list":[]})", R"({"web_token":[{"item":"a"}]})", true},
        {R"({"token_list":["a","b"]})", R"({"web_token":[{"item":"a"},{"item":"b"}]})", false},
        {R"({"token_list":["a"]})", R"({"web_token":[{"item":"a"},{"item":"c"}]})", true},
        {R"({"token_list":["a"]})", R"({"web_token":["c",{"other":1}]})", false},
    };
    // An upload is needed only when the cookie has an object with an item that the local
    // token_list lacks. An empty cookie, an empty array, all-known items, and entries that are
    // strings or have no item all give false.
    for (const auto& c : cases)
        EXPECT_EQ(WebStatsManager::NeedsTokenUpload(c.local, c.cookie), c.needed) << c.local << " " << c.cookie;
}

}  // namespace
}  // namespace statstest
