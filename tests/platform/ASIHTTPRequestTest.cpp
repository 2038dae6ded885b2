#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "platform/net/ASIHTTPRequest.h"
#include "platform/runtime/RunLoop.h"
#include "tests/support/CaseName.h"
#include "tests/support/FtpServer.h"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::runMainLoopUntil;
using testsupport::seededBytes;

namespace {

// A loopback HTTP server on its own thread. "/slow" answers only once released (or after ten
// seconds, so a broken test cannot keep it forever); "/drip" sends a byte every 100 ms until
// released.
class HttpServer {
public:
    HttpServer() {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello, body", "text/plain");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such document", "text/plain");
        });
        m_server.Get("/not-modified", [](const httplib::Request&, httplib::Response& res) {
            res.status = 304;
            res.set_content(R"({"latest-version":"1.3"})", "application/json");
        });
        m_server.Get("/failing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        m_server.Get(R"(/bytes/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            auto seed = static_cast<uint32_t>(std::stoul(req.matches[1]));
            res.set_content(seededBytes(std::stoul(req.matches[2]), seed), "application/octet-stream");
        });
        // The same bytes without a length announced up front.
        m_server.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            auto body = std::make_shared<std::string>(seededBytes(std::stoul(req.matches[1]), 7));
            res.set_chunked_content_provider("application/octet-stream",
                                             [body](size_t offset, httplib::DataSink& sink) {
                                                 size_t n = std::min<size_t>(4096, body->size() - offset);
                                                 if (n == 0) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(body->data() + offset, n);
                                             });
        });
        m_server.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int left = std::stoi(req.matches[1]);
            res.set_redirect(left == 0 ? "/ok" : "/redirect/" + std::to_string(left - 1));
        });
        m_server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1:1/file");
        });
        m_server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        m_server.Get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("item " + std::string(req.matches[1]), "text/plain");
        });
        m_server.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
            std::string names;
            for (const auto& [name, value] : req.headers) names += name + "\n";
            res.set_content(names, "text/plain");
        });
        m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            ++m_slowArrived;
            m_released.wait_for(lock, 10s, [this] { return m_release; });
            res.set_content("late", "text/plain");
        });
        m_server.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                std::unique_lock lock(m_mutex);
                if (offset >= 100 || m_released.wait_for(lock, 100ms, [this] { return m_release; })) {
                    sink.done();
                    return true;
                }
                return sink.write("x", 1);
            });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the accept loop runs would be lost, and the loop would never end.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    ~HttpServer() {
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

    int slowArrived() {
        std::lock_guard lock(m_mutex);
        return m_slowArrived;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    int m_slowArrived = 0;
};

// A port on 127.0.0.1 that nobody listens on: bound, then closed.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Answers one connection with fixed bytes, whatever was asked, then closes it: for replies no
// well-behaved server library would send.
class RawServer {
public:
    explicit RawServer(std::string reply) : m_reply(std::move(reply)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            ADD_FAILURE() << "the raw server could not listen";
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/doc"; }

private:
    void serve() {
        int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        for (size_t sent = 0; sent < m_reply.size();) {
            ssize_t n = ::send(fd, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Waits (bounded) for the client to close, so the reply is not cut short by a reset.
        timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    std::string m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Counts the blocks a request runs.
struct Outcome {
    int completed = 0;
    int failed = 0;
    bool done() const { return completed + failed > 0; }
};

std::shared_ptr<ASIHTTPRequest> makeRequest(const std::string& url, Outcome& outcome) {
    auto request = ASIHTTPRequest::requestWithURL(url);
    request->setCompletionBlock([&outcome] { ++outcome.completed; });
    request->setFailedBlock([&outcome] { ++outcome.failed; });
    return request;
}

class ASIHTTPRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().resetForTesting();
        RunLoop::main().setClock(std::make_shared<RealClock>());
    }
    void TearDown() override {
        EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), 0u) << "a test left a request running";
        RunLoop::main().resetForTesting();
    }

    // Starts a request and runs the loop until one of its blocks ran.
    Outcome fetch(const std::shared_ptr<ASIHTTPRequest>& request) {
        Outcome outcome;
        request->setCompletionBlock([&outcome] { ++outcome.completed; });
        request->setFailedBlock([&outcome] { ++outcome.failed; });
        request->startAsynchronous();
        EXPECT_TRUE(runMainLoopUntil([&] { return outcome.done(); }, 20s)) << request->url();
        RunLoop::main().runPending();
        return outcome;
    }

    HttpServer server;
};

struct ResponseCase {
    const char* name;
    std::string path;
    size_t maxBytes;
    bool completes;
    int status;
    std::string body;           // when it completes
    std::string errorMentions;  // when it fails
};

void PrintTo(const ResponseCase& c, std::ostream* os) {
    *os << c.name;
}

class ASIHTTPRequestResponseTest : public ASIHTTPRequestTest,
                                   public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(ASIHTTPRequestResponseTest, DeliversOneOutcomeWithStatusAndBody) {
    const auto& c = GetParam();
    auto request = ASIHTTPRequest::requestWithURL(server.url(c.path));
    request->setMaxResponseBytes(c.maxBytes);
    auto outcome = fetch(request);

    EXPECT_EQ(outcome.completed, c.completes ? 1 : 0);
    EXPECT_EQ(outcome.failed, c.completes ? 0 : 1);
    EXPECT_TRUE(request->isFinished());
    if (c.completes) {
        EXPECT_EQ(request->responseStatusCode(), c.status);
        EXPECT_EQ(request->responseData(), c.body);
        EXPECT_FALSE(request->error());
    } else {
        ASSERT_TRUE(request->error());
        EXPECT_NE(request->error()->find(c.errorMentions), std::string::npos) << *request->error();
        EXPECT_NE(request->error()->find(server.url(c.path)), std::string::npos) << *request->error();
        EXPECT_TRUE(request->responseData().empty()) << "a partial body must not look like an answer";
    }
}

const size_t kMax = ASIHTTPRequest::kDefaultMaxResponseBytes;

INSTANTIATE_TEST_SUITE_P(
    Responses, ASIHTTPRequestResponseTest,
    ::testing::Values(
        ResponseCase{"ok", "/ok", kMax, true, 200, "hello, body", ""},
        ResponseCase{"notFoundIsAResponse", "/missing", kMax, true, 404, "no such document", ""},
        ResponseCase{"serverErrorIsAResponse", "/failing", kMax, true, 500, "broken", ""},
        // libcurl never reads a body after 304 (the status has none by definition): the status
        // arrives, the body is empty.
        ResponseCase{"notModifiedHasNoBody", "/not-modified", kMax, true, 304, "", ""},
        ResponseCase{"fiveRedirectsFollowed", "/redirect/4", kMax, true, 200, "hello, body", ""},
        ResponseCase{"sixRedirectsFail", "/redirect/5", kMax, false, 0, "", "redirects"},
        ResponseCase{"redirectToFtpRefused", "/to-ftp", kMax, false, 0, "", "ftp"},
        ResponseCase{"redirectToFileRefused", "/to-file", kMax, false, 0, "", "file"},
        ResponseCase{"bodyAtTheLimit", "/bytes/1/1000", 1000, true, 200, seededBytes(1000, 1), ""},
        ResponseCase{"announcedBodyOverTheLimit", "/bytes/1/1001", 1000, false, 0, "",
                     "larger than the 1000"},
        ResponseCase{"chunkedBodyAtTheLimit", "/chunked/50000", 50000, true, 200, seededBytes(50000, 7), ""},
        ResponseCase{"chunkedBodyOverTheLimit", "/chunked/50001", 50000, false, 0, "",
                     "larger than the 50000"},
        ResponseCase{"emptyBodyWithNoRoomAtAll", "/bytes/1/0", 0, true, 200, "", ""},
        ResponseCase{"anyBodyWithNoRoomAtAll", "/bytes/1/1", 0, false, 0, "", "larger than the 0"}),
    testsupport::CaseName());

struct RawCase {
    const char* name;
    std::string reply;
    bool completes;
    int status;
    std::string body;
};

TEST_F(ASIHTTPRequestTest, OddAndHostileRepliesGiveOneSoundOutcome) {
    const std::string json = R"({"latest-version":"1.3"})";
    const RawCase cases[] = {
        // 304 has no body by definition; libcurl reads none even when the server sends one, so
        // the status arrives with an empty body.
        {"notModifiedWithABody",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json,
         true, 304, ""},
        {"okUntilClose", "HTTP/1.0 200 OK\r\n\r\n" + json, true, 200, json},
        {"bodyShorterThanAnnounced", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", false, 0, ""},
        {"notHttpAtAll", "SSH-2.0-OpenSSH_9.2\r\n", false, 0, ""},
        {"emptyReply", "", false, 0, ""},
        {"headerFlood", "HTTP/1.1 200 OK\r\nX-Flood: " + std::string(1 << 20, 'a') + "\r\n\r\nbody", false, 0,
         ""},
        {"brokenChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nbody\r\n", false, 0, ""},
        {"statusOutOfRange", "HTTP/1.1 999 Odd\r\nContent-Length: 2\r\n\r\nok", true, 999, "ok"},
    };
    for (const auto& c : cases) {
        RawServer raw(c.reply);
        auto request = ASIHTTPRequest::requestWithURL(raw.url());
        auto outcome = fetch(request);
        EXPECT_EQ(outcome.completed, c.completes ? 1 : 0) << c.name << ": " << request->error().value_or("");
        EXPECT_EQ(outcome.failed, c.completes ? 0 : 1) << c.name;
        if (c.completes) {
            EXPECT_EQ(request->responseStatusCode(), c.status) << c.name;
            EXPECT_EQ(request->responseData(), c.body) << c.name;
        } else {
            EXPECT_TRUE(request->responseData().empty()) << c.name;
        }
    }
}

TEST_F(ASIHTTPRequestTest, BodiesArriveByteForByteForSeededSizes) {
    // Sizes around buffer boundaries and random ones; the bytes include NULs and high bytes.
    std::mt19937 rng(20261207);
    std::vector<size_t> sizes = {0, 1, 16383, 16384, 16385, 65536, 1 << 20};
    for (int i = 0; i < 12; ++i) sizes.push_back(rng() % (300 * 1024));
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto seed = static_cast<uint32_t>(100 + i);
        auto request = ASIHTTPRequest::requestWithURL(
            server.url("/bytes/" + std::to_string(seed) + "/" + std::to_string(sizes[i])));
        auto outcome = fetch(request);
        ASSERT_EQ(outcome.completed, 1) << request->error().value_or("") << " size " << sizes[i];
        EXPECT_EQ(request->responseData(), seededBytes(sizes[i], seed)) << "size " << sizes[i];
    }
}

TEST_F(ASIHTTPRequestTest, SendsNoHeadersOfItsOwn) {
    auto request = ASIHTTPRequest::requestWithURL(server.url("/headers"));
    ASSERT_EQ(fetch(request).completed, 1);
    const auto& names = request->responseData();
    EXPECT_NE(names.find("Host\n"), std::string::npos) << names;
    for (const char* name : {"User-Agent", "Accept-Encoding", "Cookie", "Authorization", "Referer"})
        EXPECT_EQ(names.find(name), std::string::npos) << name << " in\n" << names;
}

TEST_F(ASIHTTPRequestTest, ConnectionRefusedRunsOnlyTheFailedBlock) {
    auto request = ASIHTTPRequest::requestWithURL("http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    auto outcome = fetch(request);
    EXPECT_EQ(outcome.completed, 0);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(request->responseStatusCode(), 0);
    ASSERT_TRUE(request->error());
}

TEST_F(ASIHTTPRequestTest, HttpsToAPlainServerFailsCleanly) {
    auto url = server.url("/ok");
    auto request = ASIHTTPRequest::requestWithURL("https" + url.substr(4));
    auto outcome = fetch(request);
    EXPECT_EQ(outcome.completed, 0);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_TRUE(request->responseData().empty());
}

TEST_F(ASIHTTPRequestTest, AFailureWithoutAFailedBlockRunsNothing) {
    Outcome outcome;
    auto request = ASIHTTPRequest::requestWithURL("http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    request->setCompletionBlock([&] { ++outcome.completed; });
    request->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return request->isFinished(); }, 20s));
    RunLoop::main().runPending();
    EXPECT_EQ(outcome.completed, 0);
    EXPECT_TRUE(request->error());
}

TEST_F(ASIHTTPRequestTest, GivesUpOnASilentServerAfterItsTimeOut) {
    auto request = ASIHTTPRequest::requestWithURL(server.url("/slow"));
    request->setTimeOutSeconds(1);
    auto outcome = fetch(request);
    EXPECT_EQ(outcome.completed, 0);
    EXPECT_EQ(outcome.failed, 1);
    ASSERT_TRUE(request->error());
    EXPECT_NE(request->error()->find("timed out"), std::string::npos) << *request->error();
}

TEST_F(ASIHTTPRequestTest, TheTimeOutCountsTheWholeResponseNotTheGapsInIt) {
    // The server keeps sending a byte every 100 ms: never silent, never complete in time.
    auto request = ASIHTTPRequest::requestWithURL(server.url("/drip"));
    request->setTimeOutSeconds(1);
    auto outcome = fetch(request);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(outcome.completed, 0);
}

struct TimeOutCase {
    double given;
    double kept;
};

TEST_F(ASIHTTPRequestTest, TimeOutsThatWouldNeverEndAreReplaced) {
    const TimeOutCase cases[] = {
        {2.5, 2.5},
        {0, ASIHTTPRequest::kDefaultTimeOutSeconds},
        {-3, ASIHTTPRequest::kDefaultTimeOutSeconds},
        {std::numeric_limits<double>::quiet_NaN(), ASIHTTPRequest::kDefaultTimeOutSeconds},
        {std::numeric_limits<double>::infinity(), 24.0 * 3600},
        {1e300, 24.0 * 3600},
    };
    for (const auto& c : cases) {
        auto request = ASIHTTPRequest::requestWithURL(server.url("/ok"));
        EXPECT_EQ(request->timeOutSeconds(), ASIHTTPRequest::kDefaultTimeOutSeconds);
        request->setTimeOutSeconds(c.given);
        EXPECT_EQ(request->timeOutSeconds(), c.kept) << "given " << c.given;
    }
}

TEST_F(ASIHTTPRequestTest, AddressesThatAreNotHttpFailAtStartThroughTheMainQueue) {
    const std::string addresses[] = {
        "",
        "ftp://127.0.0.1/file",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "mailto:someone@example.com",
        "not an address",
        "/relative/path",
        "http://",
        "http://:8080/nohost",
        "http://exa mple.com/",
        "http://example.com/\r\nX-Injected: 1",
        std::string("http://example.com/\0x", 21),
        "http://" + std::string(1 << 20, 'a') + ".example/",
        "http://" + std::string(254, 'a') + "/",
        "http://example.com/" + std::string(64 * 1024, 'p'),
        "\xff\xfe\x80http://example.com/",
    };
    for (const auto& address : addresses) {
        Outcome outcome;
        auto request = makeRequest(address, outcome);
        request->startAsynchronous();
        EXPECT_FALSE(outcome.done()) << "blocks run from the main queue, never inside start";
        EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), 0u);
        RunLoop::main().runPending();
        EXPECT_EQ(outcome.failed, 1) << address.substr(0, 80);
        EXPECT_EQ(outcome.completed, 0) << address.substr(0, 80);
        ASSERT_TRUE(request->error());
        EXPECT_LT(request->error()->size(), 1000u) << "a hostile address is shortened in error texts";
        EXPECT_EQ(request->error()->find_first_of("\r\n"), std::string::npos) << *request->error();
        EXPECT_EQ(request->url(), address);
    }
}

TEST_F(ASIHTTPRequestTest, ErrorTextsNeverShowCredentials) {
    auto request =
        ASIHTTPRequest::requestWithURL("http://user:s3cret@127.0.0.1:" + std::to_string(closedPort()) + "/x");
    fetch(request);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->find("s3cret"), std::string::npos) << *request->error();
}

TEST_F(ASIHTTPRequestTest, StartingTwiceFetchesOnce) {
    Outcome outcome;
    auto request = makeRequest(server.url("/ok"), outcome);
    request->startAsynchronous();
    request->startAsynchronous();
    EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), 1u);
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome.done(); }, 20s));
    RunLoop::main().runPending();
    request->startAsynchronous();
    RunLoop::main().runPending();
    EXPECT_EQ(outcome.completed, 1);
    EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), 0u);
}

TEST_F(ASIHTTPRequestTest, CancelInFlightRunsNoBlock) {
    Outcome cancelled;
    auto request = makeRequest(server.url("/slow"), cancelled);
    request->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return server.slowArrived() == 1; }, 20s));
    request->cancel();
    EXPECT_TRUE(request->isFinished());
    EXPECT_TRUE(request->isCancelled());
    EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), 0u);
    server.release();

    // Another request runs to its end, so the loop had every chance to deliver the first.
    Outcome later;
    auto other = makeRequest(server.url("/ok"), later);
    other->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return later.done(); }, 20s));
    RunLoop::main().runPending();
    EXPECT_EQ(later.completed, 1);
    EXPECT_EQ(cancelled.completed + cancelled.failed, 0);
}

TEST_F(ASIHTTPRequestTest, CancelAfterTheTransferButBeforeDeliveryRunsNoBlock) {
    Outcome outcome;
    auto request = makeRequest(server.url("/ok"), outcome);
    request->startAsynchronous();
    // Stops between the pass that ends the transfer and the pass that runs the block.
    ASSERT_TRUE(runMainLoopUntil([&] { return request->isFinished(); }, 20s));
    ASSERT_FALSE(outcome.done());
    request->cancel();
    RunLoop::main().runPending();
    EXPECT_FALSE(outcome.done());
}

TEST_F(ASIHTTPRequestTest, CancelBeforeStartMakesStartDoNothing) {
    Outcome outcome;
    auto request = makeRequest(server.url("/ok"), outcome);
    request->cancel();
    request->startAsynchronous();
    EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), 0u);
    RunLoop::main().runPending();
    EXPECT_FALSE(outcome.done());
}

TEST_F(ASIHTTPRequestTest, TheClientKeepsAStartedRequestAliveAndLetsGoAfterwards) {
    std::weak_ptr<ASIHTTPRequest> weak;
    bool completed = false;
    {
        auto request = ASIHTTPRequest::requestWithURL(server.url("/ok"));
        weak = request;
        // The block holds the request strongly, as a careless caller's would.
        request->setCompletionBlock(
            [request, &completed] { completed = request->responseData() == "hello, body"; });
        request->startAsynchronous();
    }
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(runMainLoopUntil([&] { return completed; }, 20s));
    RunLoop::main().runPending();
    EXPECT_TRUE(weak.expired()) << "the request or its block is kept beyond its end";
}

TEST_F(ASIHTTPRequestTest, FiftyConcurrentRequestsEachGetTheirOwnBody) {
    constexpr int kCount = 50;
    std::vector<std::shared_ptr<ASIHTTPRequest>> requests;
    std::vector<std::string> bodies(kCount);
    int finished = 0;
    for (int i = 0; i < kCount; ++i) {
        auto request = ASIHTTPRequest::requestWithURL(server.url("/item/" + std::to_string(i)));
        std::weak_ptr<ASIHTTPRequest> weak = request;
        request->setCompletionBlock([weak, i, &bodies, &finished] {
            bodies[i] = weak.lock()->responseData();
            ++finished;
        });
        request->setFailedBlock([&finished] { ++finished; });
        request->startAsynchronous();
        requests.push_back(request);
    }
    EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), static_cast<size_t>(kCount));
    ASSERT_TRUE(runMainLoopUntil([&] { return finished == kCount; }, 60s));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(bodies[i], "item " + std::to_string(i)) << requests[i]->error().value_or("");
        EXPECT_EQ(requests[i]->responseStatusCode(), 200);
    }
    EXPECT_EQ(ASIHTTPRequest::activeRequestCount(), 0u);
}

TEST_F(ASIHTTPRequestTest, ACompletionBlockMayRunAModalLoopWhileOthersFinish) {
    Outcome slow;
    int depthWhenSlowCompleted = 0;
    auto slowRequest = ASIHTTPRequest::requestWithURL(server.url("/slow"));
    slowRequest->setCompletionBlock([&] {
        ++slow.completed;
        depthWhenSlowCompleted = RunLoop::main().nestingDepth();
    });
    slowRequest->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return server.slowArrived() == 1; }, 20s));

    bool modalEnded = false;
    auto fast = ASIHTTPRequest::requestWithURL(server.url("/ok"));
    fast->setCompletionBlock([&] {
        // As an alert does: a nested loop in the modal mode, here until the other reply is in.
        server.release();
        auto deadline = std::chrono::steady_clock::now() + 20s;
        RunLoop::main().runUntil(RunLoopMode::Modal,
                                 [&] { return slow.done() || std::chrono::steady_clock::now() > deadline; });
        modalEnded = true;
    });
    fast->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return modalEnded; }, 30s));
    EXPECT_EQ(slow.completed, 1) << slowRequest->error().value_or("");
    EXPECT_GE(depthWhenSlowCompleted, 2) << "the reply should have arrived inside the modal loop";
    EXPECT_EQ(slowRequest->responseData(), "late");
}

TEST_F(ASIHTTPRequestTest, RepliesArriveWhileTheLoopRunsOnAVirtualClock) {
    auto clock = std::make_shared<VirtualClock>();
    RunLoop::main().setClock(clock);
    bool timerFired = false;
    RunLoop::main().scheduleTimer(12h, false, [&] { timerFired = true; });

    Outcome outcome;
    auto request = makeRequest(server.url("/ok"), outcome);
    request->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome.done(); }, 20s));
    EXPECT_EQ(outcome.completed, 1);
    EXPECT_FALSE(timerFired) << "virtual time must not jump while a reply is awaited";

    // With nothing in flight the loop goes back to jumping to its next timer.
    RunLoop::main().runUntil(RunLoopMode::Default, [&] { return timerFired; });
    EXPECT_TRUE(timerFired);
}

}  // namespace
