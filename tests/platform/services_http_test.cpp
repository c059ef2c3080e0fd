/*
 * Exercises HttpClient over two transports: CurlTransport talking to a small server on the
 * loopback interface, and TestTransport, where the test itself decides which request is answered
 * and when. Requests built here copy their outcome into a Delivery and append it to a vector the
 * test owns. The tests expect that vector to grow only inside dispatchCompletions, so they send,
 * let the transfer finish, dispatch, and then look. Reference counts on the target screens are
 * checked along the way, because a request keeps its target alive and the client uses the same
 * counts to tell whether a screen is still open.
 */
#include "platform/services/CurlTransport.h"
#include "platform/services/HttpClient.h"
#include "platform/services/TestTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// A tiny HTTP/1.1 server on 127.0.0.1 with canned replies, one thread per connection.
class LoopbackServer {
  public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back, so
    // parallel test runs don't collide. The socket is already listening when the constructor
    // returns, so a client may connect at once.
    LoopbackServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started in the constructor body, not in the initialiser list, so that the members
        // declared after m_acceptor, such as m_connections and m_mutex, exist before the loop
        // touches them.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    // The order matters. m_stop ends the loops, the acceptor is joined before m_connections is
    // walked because it may still be appending to it, and the listening socket is closed last
    // because the acceptor polls it.
    ~LoopbackServer() {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_listen);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Returns a copy made under the lock, since connection threads may still be appending.
    std::vector<std::string> requestLines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

  private:
    void acceptLoop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 20 ms limit bounds how long a stop request goes unnoticed. A timeout and an
            // error both lead back to the m_stop check.
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0) m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }
    // Collects bytes until the header block and the announced body are complete, however the data
    // is split across reads. Returns false when the peer closes early, a read fails or the server
    // stops; head may already be filled by then, but body is not.
    bool readRequest(int fd, std::string& head, std::string& body) {
        std::string data;
        char buf[4096];
        while (!m_stop) {
            size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = data.substr(0, end);
                size_t length = 0;
                size_t cl = head.find("Content-Length: ");
                // 16 is the length of "Content-Length: ". stoul stops at the line end, and without
                // the header the length stays 0, so a GET is complete at its blank line.
                if (cl != std::string::npos) length = std::stoul(head.substr(cl + 16));
                // The 4 covers the blank line's "\r\n\r\n": a 60-byte head with a 5-byte body
                // needs 69 bytes.
                if (data.size() >= end + 4 + length) {
                    body = data.substr(end + 4, length);
                    return true;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, static_cast<size_t>(n));
        }
        return false;
    }
    static void sendAll(int fd, const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            // MSG_NOSIGNAL turns a client that hung up, as one may when a body is over its cap,
            // into an error return; otherwise SIGPIPE would end the whole test process. send may
            // also take only part of the data, hence the offset.
            ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    // extra must consist of whole header lines, each with its own "\r\n", because the blank line
    // follows it directly.
    static std::string reply(int code, const std::string& body, const std::string& extra = "") {
        return "HTTP/1.1 " + std::to_string(code) +
               " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extra + "\r\n" + body;
    }
    // Answers one request and closes the connection, matching the "Connection: close" in the
    // replies. A path that matches no branch is closed without a reply.
    void serve(int fd) {
        std::string head, body;
        if (readRequest(fd, head, body)) {
            const std::string line = head.substr(0, head.find("\r\n"));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Recorded before the reply goes out, so a client that has its answer will also
                // find its line in requestLines().
                m_lines.push_back(line + (body.empty() ? "" : " body=" + body));
            }
            // Takes what lies between the first and last space: in "GET /ok HTTP/1.1" these are at
            // 3 and 7, giving 3 characters from position 4, "/ok". A query string stays part of
            // the path, which is why /echo is matched by prefix.
            const std::string path =
                line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
            if (path == "/ok")
                sendAll(fd, reply(200, "hello"));
            else if (path.starts_with("/echo"))
                sendAll(fd, reply(404, "no such thing"));
            else if (path == "/big")
                sendAll(fd, reply(200, std::string(5000, 'x')));
            else if (path == "/bigchunked") {
                std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: "
                                "close\r\n\r\n";
                // 1f4 is hexadecimal for 500, so ten chunks make 5000 bytes. With no
                // Content-Length, the client can only find out that the body is too long while it
                // is arriving.
                for (int i = 0; i < 10; ++i)
                    r += "1f4\r\n" + std::string(500, 'y') + "\r\n";
                sendAll(fd, r + "0\r\n\r\n");
            } else if (path == "/loop")
                sendAll(fd, reply(302, "", "Location: /loop\r\n"));
            else if (path == "/once")
                sendAll(fd, reply(302, "", "Location: /ok\r\n"));
            else if (path == "/hang") {
                // Keeps the connection open and silent until the server is destroyed, so only the
                // client can end the transfer sooner.
                while (!m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    // Read by the acceptor and by the connection threads while the destructor sets it, hence
    // atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_connections; // touched by the acceptor thread only
    // Guards m_lines, which connection threads write and the test thread reads.
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Adds nothing to Ref; it stands for a callback target whose reference count the tests can watch.
class Screen : public Ref {};

// Values copied out during the callback, so a test can check them after the response is gone. The
// code starts at -1 to differ from the 0 that a failed request reports.
struct Delivery {
    bool succeeded = false;
    long code = -1;
    std::string body, error, tag;
    std::thread::id thread;
    // The target's count as seen inside the callback, or 0 for a request without a target.
    unsigned targetRefs = 0;
};

// The callback holds out by reference, so the vector must outlive any delivery of the request. The
// request keeps its own reference to target until it is released.
RefPtr<HttpRequest> makeRequest(const std::string& url, HttpMethod method, RefPtr<Ref> target,
                                std::vector<Delivery>& out, const std::string& tag = "") {
    auto r = makeRef<HttpRequest>();
    r->setUrl(url);
    r->setMethod(method);
    r->setTag(tag);
    r->setResponseCallback(target, [&out](HttpClient*, HttpResponse* resp) {
        Delivery d;
        d.succeeded = resp->succeeded();
        d.code = resp->responseCode();
        d.body = resp->body();
        d.error = resp->error();
        d.tag = resp->request()->tag();
        d.thread = std::this_thread::get_id();
        d.targetRefs =
            resp->request()->target() ? resp->request()->target()->getReferenceCount() : 0;
        out.push_back(d);
    });
    return r;
}

// Calls dispatchCompletions like the frame loop until `count` arrived or 10 s passed.
void pumpUntil(HttpClient& client, std::vector<Delivery>& got, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Running out of time is not reported here, so callers check got.size() afterwards. One
    // dispatch may deliver several completions and take the size past count.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        client.dispatchCompletions();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The client is declared after the server and is therefore destroyed first, while the server is
// still there to talk to.
class CurlClientTest : public ::testing::Test {
  protected:
    void SetUp() override { client.setTransport(std::make_unique<CurlTransport>()); }
    LoopbackServer server;
    HttpClient client;
    std::vector<Delivery> got;
};

} // namespace

TEST_F(CurlClientTest, CompletionsArriveOnTheGameThreadWithStatusAndBody) {
    RefPtr<Ref> screen = makeRef<Screen>();
    client.send(makeRequest(server.url("/ok"), HttpMethod::GET, screen, got, "a"));
    auto post = makeRequest(server.url("/echo?f=x&y=1"), HttpMethod::POST, screen, got, "b");
    client.send(post);
    // Drops the test's own reference, leaving the client to keep the request alive. Otherwise the
    // request would still hold the screen when its count is checked for 1 below.
    post.reset();
    pumpUntil(client, got, 2);
    ASSERT_EQ(got.size(), 2u);
    // The screen here plus each request not yet released: both, then the last one.
    EXPECT_EQ(got[0].targetRefs, 3u);
    EXPECT_EQ(got[1].targetRefs, 2u);
    for (const Delivery& d : got) {
        SCOPED_TRACE(d.tag);
        EXPECT_TRUE(d.succeeded);
        EXPECT_EQ(d.thread, std::this_thread::get_id());
        // The two transfers may finish in either order, so deliveries are told apart by tag. The
        // 404 still counts as succeeded: that flag says a reply arrived, not that its status was
        // good.
        if (d.tag == "a") {
            EXPECT_EQ(d.code, 200);
            EXPECT_EQ(d.body, "hello");
        } else {
            EXPECT_EQ(d.code, 404);
            EXPECT_EQ(d.body, "no such thing");
        }
    }
    EXPECT_EQ(screen->getReferenceCount(), 1u); // both requests are gone
    EXPECT_EQ(client.pendingCount(), 0u);

    std::vector<std::string> lines = server.requestLines();
    ASSERT_EQ(lines.size(), 2u);
    // Each connection has its own thread, so arrival order is not fixed; sorting puts the GET line
    // first.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "GET /ok HTTP/1.1");
    EXPECT_EQ(lines[1], "POST /echo?f=x&y=1 HTTP/1.1");

    std::vector<HttpClient::SentRequest> sent = client.takeSentRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, HttpMethod::POST);
    EXPECT_EQ(sent[1].url, server.url("/echo?f=x&y=1"));
    // Taking the list empties it.
    EXPECT_TRUE(client.takeSentRequests().empty());
}

// However a request fails, the handler sees the same shape: not succeeded, code 0, an empty body
// and an error text. This holds even where the server did send a 200 or 302 status.
TEST_F(CurlClientTest, FailuresCarryNoStatusAndNoBody) {
    HttpSettings s;
    // Short limits keep the /hang case quick and well inside the 10 s that pumpUntil allows. The
    // cap of 1000 bytes is below both 5000-byte bodies; the chunked one passes it in its third
    // chunk.
    s.totalTimeoutMs = 300;
    s.connectTimeoutMs = 300;
    s.maxBodyBytes = 1000;
    client.setSettings(s);
    struct Case {
        const char* what;
        std::string url;
    } cases[] = {
        {"server never answers", server.url("/hang")},
        {"declared body over the cap", server.url("/big")},
        {"streamed body over the cap", server.url("/bigchunked")},
        {"redirect loop", server.url("/loop")},
        {"protocol other than http", "file:///etc/hostname"},
        {"nothing listening", "http://127.0.0.1:1/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        got.clear();
        client.send(makeRequest(c.url, HttpMethod::GET, nullptr, got));
        pumpUntil(client, got, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].succeeded);
        EXPECT_EQ(got[0].code, 0);
        EXPECT_TRUE(got[0].body.empty());
        EXPECT_FALSE(got[0].error.empty());
    }
}

TEST_F(CurlClientTest, FollowsAShortRedirect) {
    client.send(makeRequest(server.url("/once"), HttpMethod::GET, nullptr, got));
    pumpUntil(client, got, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 200);
    EXPECT_EQ(got[0].body, "hello");
}

TEST_F(CurlClientTest, ShutdownDropsPendingRequestsWithoutCallingBack) {
    RefPtr<Ref> screen = makeRef<Screen>();
    client.send(makeRequest(server.url("/hang"), HttpMethod::GET, screen, got));
    // One reference is the test's and one the request's; the temporaries used for sending are
    // gone.
    EXPECT_EQ(screen->getReferenceCount(), 2u);
    // Gives the transfer time to get under way, so that shutdown usually meets a running request
    // and not one still waiting to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.shutdown();
    EXPECT_EQ(client.dispatchCompletions(), 0);
    EXPECT_TRUE(got.empty());
    // Back to 1: shutdown released the request, and with it the screen, although the callback
    // never ran.
    EXPECT_EQ(screen->getReferenceCount(), 1u);
}

class TestTransportClient : public ::testing::Test {
  protected:
    void SetUp() override {
        auto t = std::make_unique<TestTransport>();
        // The client takes ownership in setTransport, so the raw pointer is fetched before the
        // move and is valid only as long as the client keeps this transport.
        transport = t.get();
        client.setTransport(std::move(t));
    }
    HttpClient client;
    TestTransport* transport = nullptr;
    std::vector<Delivery> got;
};

TEST_F(TestTransportClient, CompletesInAnyOrderOnlyThroughDispatch) {
    RefPtr<Ref> screen = makeRef<Screen>();
    client.send(makeRequest("http://h/a", HttpMethod::POST, screen, got, "first"));
    client.send(makeRequest("http://h/b", HttpMethod::GET, screen, got, "second"));
    std::vector<HttpTransfer> pending = transport->pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].url, "http://h/a");
    EXPECT_EQ(pending[0].method, HttpMethod::POST);

    // Answers the later request first, by id. timeout() then ends the one that is left, so the
    // respond() without an id finds nothing to answer and returns false.
    ASSERT_TRUE(transport->respond(pending[1].id, 200, "{\"x\":1}"));
    ASSERT_TRUE(transport->timeout());
    EXPECT_FALSE(transport->respond(500, "nothing left"));
    EXPECT_TRUE(got.empty()); // not before the frame's dispatch
    EXPECT_EQ(client.dispatchCompletions(), 2);
    ASSERT_EQ(got.size(), 2u);
    // Deliveries come in the order of completion, not of sending.
    EXPECT_EQ(got[0].tag, "second");
    EXPECT_EQ(got[0].code, 200);
    EXPECT_EQ(got[0].body, "{\"x\":1}");
    EXPECT_EQ(got[1].tag, "first");
    EXPECT_FALSE(got[1].succeeded);
    EXPECT_EQ(got[1].code, 0);
    EXPECT_EQ(client.takeSentRequests().size(), 2u);
}

TEST_F(TestTransportClient, ClosedScreenIsHeldOnlyByItsRequest) {
    RefPtr<Ref> screen = makeRef<Screen>();
    client.send(makeRequest("http://h/ranking", HttpMethod::POST, screen, got));
    // Stays usable after the reset below because the pending request holds the last reference.
    // Once dispatch releases that request, the pointer must not be used.
    Ref* raw = screen.get();
    screen.reset(); // the screen is replaced while its request is under way
    EXPECT_EQ(raw->getReferenceCount(), 1u);
    transport->respond(200, "late");
    client.dispatchCompletions();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].targetRefs, 1u); // the handler can tell the screen is gone
}

// The busy indicator belongs to the screen that asked: it goes when the reply is delivered or
// when the screen is closed, whichever is first, and a late reply leaves nothing behind.
TEST_F(TestTransportClient, BusyIndicatorLastsWhileAnOpenTargetWaits) {
    RefPtr<Ref> ranking = makeRef<Screen>();
    RefPtr<Ref> battle = makeRef<Screen>();
    auto quiet = makeRequest("http://h/settings", HttpMethod::GET, ranking, got);
    client.send(quiet); // a request that shows nothing
    quiet.reset();
    EXPECT_FALSE(client.wantsBusyIndicator());
    // Together with the quiet request, pending() will list index 0 quiet and 1 busy for ranking,
    // then 2 and 3 for battle. The list holds plain pointers, so it adds nothing to the reference
    // counts.
    for (Ref* target : {ranking.get(), battle.get(), battle.get()}) {
        auto r = makeRequest("http://h/api", HttpMethod::POST, RefPtr<Ref>(target), got);
        r->setShowsBusy(true);
        client.send(r);
    }
    EXPECT_TRUE(client.wantsBusyIndicator());
    EXPECT_TRUE(client.isTargetOpen(battle.get()));

    // The ranking screen is left: its request waits on, but nobody waits for it.
    ranking.reset();
    EXPECT_TRUE(client.wantsBusyIndicator()); // the battle's two are still out
    std::vector<HttpTransfer> pending = transport->pending();
    ASSERT_EQ(pending.size(), 4u);
    ASSERT_TRUE(transport->respond(pending[2].id, 200, "one of two"));
    client.dispatchCompletions();
    EXPECT_TRUE(client.wantsBusyIndicator());
    // The battle is closed with its second request out: two references (the battle's request
    // and this test's) are not "only the requests".
    Ref* raw = battle.get();
    EXPECT_TRUE(client.isTargetOpen(raw));
    battle.reset();
    // The one reference left belongs to pending[3], which also keeps raw valid for this call.
    EXPECT_FALSE(client.isTargetOpen(raw));
    EXPECT_FALSE(client.wantsBusyIndicator());

    // Late replies, for screens long gone, change nothing.
    ASSERT_TRUE(transport->respond(pending[1].id, 200, "late"));
    ASSERT_TRUE(transport->fail(pending[3].id, "late and failed"));
    ASSERT_TRUE(transport->respond(pending[0].id, 200, "{}"));
    // Four requests were sent and one was delivered earlier, which leaves these three.
    EXPECT_EQ(client.dispatchCompletions(), 3);
    EXPECT_FALSE(client.wantsBusyIndicator());
    EXPECT_EQ(client.pendingCount(), 0u);
}

TEST_F(CurlClientTest, ARequestThatFollowsNoRedirectGetsTheRedirectItself) {
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following" : "not following");
        got.clear();
        // The server's list keeps growing over both rounds, so only the difference counts: /once
        // and /ok when following, /once alone otherwise.
        const size_t before = server.requestLines().size();
        RefPtr<HttpRequest> request =
            makeRequest(server.url("/once"), HttpMethod::POST, nullptr, got);
        request->setFollowRedirects(follow);
        client.send(request);
        pumpUntil(client, got, 1);
        ASSERT_EQ(got.size(), 1u);
        // An unfollowed 302 is an ordinary reply, not a failure.
        EXPECT_TRUE(got[0].succeeded);
        EXPECT_EQ(got[0].code, follow ? 200 : 302);
        EXPECT_EQ(server.requestLines().size() - before, follow ? 2u : 1u)
            << "a request that follows no redirect reaches the first address only";
    }
}
