#pragma once

#include "platform/core/Threading.h"
#include "platform/services/HttpRequest.h"
#include "platform/services/HttpResponse.h"
#include "platform/services/HttpTransport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Sends requests through a transport (the backend's: libcurl on a worker thread on the
// desktop, the page's fetch in the browser) and delivers each completion on the game thread
// from dispatchCompletions(), which the app calls at the start of every frame. The client
// never logs URLs or bodies: callers decide what to log.
class HttpClient {
  public:
    struct SentRequest {
        HttpMethod method;
        std::string url;
    };

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    static HttpClient& getInstance();

    // Replaces the transport (TestTransport in tests and scripted runs). Requests under way on
    // the old one are dropped without a callback.
    void setTransport(std::unique_ptr<HttpTransport> transport);
    HttpTransport* transport() const { return m_transport.get(); }
    void setSettings(const HttpSettings& settings) { m_settings = settings; }
    const HttpSettings& settings() const { return m_settings; }

    // Hands the request over; the client keeps it until its completion has been delivered.
    void send(RefPtr<HttpRequest> request);
    // Delivers the completions that arrived since the last call; returns how many.
    int dispatchCompletions();
    // Requests sent but not yet delivered.
    size_t pendingCount() const { return m_pending.size(); }
    // False when the requests under way (the one being delivered included) hold the only
    // references left to `target`: whoever sent them has been closed.
    bool isTargetOpen(const Ref* target) const;
    // A request that shows the busy indicator is under way for a target that is still open.
    bool wantsBusyIndicator() const;
    // Requests sent since the last take, oldest first (for the headless dump).
    std::vector<SentRequest> takeSentRequests();

    // Stops the transport (joining its thread) and drops pending requests without calling
    // back. The destructor does this too.
    void shutdown();

  private:
    void post(HttpResult result);

    std::unique_ptr<HttpTransport> m_transport;
    HttpSettings m_settings;
    uint64_t m_nextId = 1;
    std::map<uint64_t, RefPtr<HttpRequest>> m_pending;
    // The request whose handler is running, if any: it still holds its target.
    const HttpRequest* m_delivering = nullptr;
    std::vector<SentRequest> m_sent;
    // Shared with the transport's completion function, which may outlive a swap of transports.
    struct Inbox {
        Mutex mutex;
        std::vector<HttpResult> results;
    };
    std::shared_ptr<Inbox> m_inbox;
};

} // namespace platform
