/*
 * Gives each request an id, passes plain copies of its data to the transport and keeps the request
 * itself in m_pending. Completions land in a mutex-guarded inbox from whatever thread the
 * transport uses; dispatchCompletions matches them by id and runs the handlers on its caller's
 * thread. The lock guards the inbox alone, so the other members must stay on one thread.
 */
#include "platform/services/HttpClient.h"

#include "platform/services/DefaultServices.h"

namespace platform {

HttpClient::HttpClient() : m_inbox(std::make_shared<Inbox>()) {}

HttpClient::~HttpClient() {
    shutdown();
}

HttpClient& HttpClient::getInstance() {
    static HttpClient instance;
    return instance;
}

void HttpClient::setTransport(std::unique_ptr<HttpTransport> transport) {
    // Stopping the old transport also empties the inbox and m_pending, so none of its results are
    // delivered later.
    shutdown();
    m_transport = std::move(transport);
    if (m_transport) {
        // Weak, so a completion that comes after the client is gone is discarded.
        std::weak_ptr<Inbox> inbox = m_inbox;
        m_transport->setCompletion([inbox](HttpResult result) {
            if (auto box = inbox.lock()) {
                LockGuard<Mutex> lock(box->mutex);
                box->results.push_back(std::move(result));
            }
        });
    }
}

void HttpClient::send(RefPtr<HttpRequest> request) {
    if (!request) return;
    if (!m_transport) setTransport(makeDefaultHttpTransport());
    HttpTransfer transfer;
    transfer.id = m_nextId++;
    transfer.method = request->method();
    transfer.url = request->url();
    transfer.body = request->body();
    transfer.settings = m_settings;
    if (!request->followsRedirects()) transfer.settings.maxRedirects = 0;
    m_sent.push_back({transfer.method, transfer.url});
    m_pending.emplace(transfer.id, std::move(request));
    m_transport->start(std::move(transfer));
}

int HttpClient::dispatchCompletions() {
    std::vector<HttpResult> results;
    {
        // The lock covers just the swap, so handlers run without holding up the transport; what
        // arrives meanwhile waits for the next call.
        LockGuard<Mutex> lock(m_inbox->mutex);
        results.swap(m_inbox->results);
    }
    int delivered = 0;
    for (HttpResult& r : results) {
        auto it = m_pending.find(r.id);
        if (it == m_pending.end()) continue; // dropped by a shutdown or a change of transport
        RefPtr<HttpRequest> request = std::move(it->second);
        m_pending.erase(it);
        if (!r.succeeded) {
            r.responseCode = 0;
            r.body.clear();
        }
        auto response = makeRef<HttpResponse>(request, r.succeeded, r.responseCode,
                                              std::move(r.body), std::move(r.error));
        // Copied: the handler may drop the last reference to its own request.
        HttpCallback callback = request->callback();
        const HttpRequest* delivering = request.get();
        request.reset();
        // The response still holds the request, which keeps this pointer valid while the handler
        // runs and isTargetOpen counts it.
        m_delivering = delivering;
        if (callback) callback(this, response.get());
        m_delivering = nullptr;
        ++delivered;
        // The response, and with it the request and its hold on the target, goes here.
    }
    return delivered;
}

bool HttpClient::isTargetOpen(const Ref* target) const {
    if (!target) return false;
    unsigned heldByRequests = 0;
    for (const auto& entry : m_pending)
        if (entry.second->target() == target) ++heldByRequests;
    if (m_delivering && m_delivering->target() == target) ++heldByRequests;
    // With two requests holding the target, a count of 3 means someone else still has it, while 2
    // means it was closed.
    return target->getReferenceCount() > heldByRequests;
}

bool HttpClient::wantsBusyIndicator() const {
    for (const auto& entry : m_pending) {
        const HttpRequest& request = *entry.second;
        if (request.showsBusy() && (!request.target() || isTargetOpen(request.target())))
            return true;
    }
    return false;
}

std::vector<HttpClient::SentRequest> HttpClient::takeSentRequests() {
    std::vector<SentRequest> out;
    out.swap(m_sent);
    return out;
}

void HttpClient::shutdown() {
    // The transport stops first, since a completion posted after the clear would stay in the
    // inbox.
    if (m_transport) m_transport->shutdown();
    {
        LockGuard<Mutex> lock(m_inbox->mutex);
        m_inbox->results.clear();
    }
    m_pending.clear();
}

} // namespace platform
