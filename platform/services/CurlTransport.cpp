/*
 * Runs HTTP transfers with libcurl on one worker thread, which the first start() call creates.
 * Requests pass through m_queue to run(), which turns each into a heap-held Transfer with its own
 * easy handle, drives them together on one multi handle and hands an HttpResult to the completion.
 * m_mutex guards the queue, the stop flag and the completion. The completion runs on the worker
 * thread with that mutex held, so it must not call start(), setCompletion() or shutdown() on the
 * same transport.
 */
#include "platform/services/CurlTransport.h"

#include <curl/curl.h>

#include <map>
#include <memory>

namespace platform {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The function-local static runs curl_global_init once, however many transports are constructed,
// and before any of them creates a handle.
void initCurlOnce() {
    static CurlGlobal global; // thread-safe; never cleaned up, other threads may still use it
    (void)global;
}

struct Transfer {
    HttpTransfer request;
    CURL* easy = nullptr;
    std::string body;
    bool overCap = false;
    char error[CURL_ERROR_SIZE] = {};
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The body never grows past the cap, so the subtraction cannot wrap around. With a cap of 100
    // and 90 bytes held, a chunk of 10 is accepted and a chunk of 11 aborts.
    if (n > t->request.settings.maxBodyBytes - t->body.size()) {
        t->overCap = true;
        return 0; // aborts the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

// The handle keeps raw pointers into t (the error buffer, the request body and t itself), so t
// must stay at the same address until the handle is cleaned up.
CURL* makeEasy(Transfer& t) {
    CURL* e = curl_easy_init();
    if (!e) return nullptr;
    const HttpSettings& s = t.request.settings;
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With maxRedirects at 0 a redirect is not followed and its 3xx response is the result;
    // following with a limit of 0 would make it an error instead.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, s.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, s.maxRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, s.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, s.lowSpeedBytesPerS);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, s.lowSpeedTimeS);
    // A declared length over the cap fails before any byte of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxBodyBytes));
    // Loopback never goes through a proxy from the environment.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    if (t.request.method == HttpMethod::POST) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes; without it curl would measure the
        // data with strlen. curl does not copy the POSTFIELDS data.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(t.request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    return e;
}

HttpResult resultOf(Transfer& t, CURLcode code) {
    HttpResult r;
    r.id = t.request.id;
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        // Any HTTP status counts as success here, so a 404 arrives with succeeded true and its
        // body; only a missing status is a failure.
        r.succeeded = status != 0;
        r.responseCode = status;
        r.body = std::move(t.body);
        if (!r.succeeded) r.error = "no response";
        return r;
    }
    r.succeeded = false;
    // overCap is tested as well as the code, because an abort from onBody reaches this point as a
    // plain write error.
    if (t.overCap || code == CURLE_FILESIZE_EXCEEDED)
        r.error = "response body over the size limit";
    else if (code == CURLE_OPERATION_TIMEDOUT)
        r.error = "timed out";
    else
        r.error = t.error[0] ? t.error : curl_easy_strerror(code);
    return r;
}

} // namespace

CurlTransport::CurlTransport() {
    initCurlOnce();
}

CurlTransport::~CurlTransport() {
    shutdown();
}

void CurlTransport::setCompletion(Completion completion) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completion = std::move(completion);
}

void CurlTransport::start(HttpTransfer transfer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A request that comes after shutdown has begun is dropped without a result.
    if (m_stopping) return;
    m_queue.push_back(std::move(transfer));
    if (!m_started) {
        m_started = true;
        // Set before the thread exists, so run() can read m_multi without the lock.
        m_multi = curl_multi_init();
        m_worker = std::thread([this] { run(); });
    } else if (m_multi) {
        // A wakeup sent while the worker is not polling makes its next poll return at once, so a
        // request queued just after the worker emptied the queue does not wait out the timeout.
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
}

void CurlTransport::shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_completion = nullptr; // nothing is reported once shutdown has begun
        if (m_multi) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
    // The lock is released before the join because the worker needs it to see m_stopping. The
    // multi handle goes only after the worker has stopped using it. A second call finds nothing to
    // join or free.
    if (m_worker.joinable()) m_worker.join();
    if (m_multi) {
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
        m_multi = nullptr;
    }
}

void CurlTransport::run() {
    CURLM* multi = static_cast<CURLM*>(m_multi);
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    while (true) {
        std::deque<HttpTransfer> incoming;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) break;
            incoming.swap(m_queue);
        }
        for (HttpTransfer& request : incoming) {
            auto t = std::make_unique<Transfer>();
            t->request = std::move(request);
            t->easy = makeEasy(*t);
            if (!t->easy || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                HttpResult r{t->request.id, false, 0, {}, "cannot start the transfer"};
                if (t->easy) curl_easy_cleanup(t->easy);
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_completion) m_completion(std::move(r));
                continue;
            }
            // Taken out first, since the order in which emplace's arguments are evaluated is not
            // fixed and t may already have been moved from.
            CURL* key = t->easy;
            active.emplace(key, std::move(t));
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end()) continue;
            // Built before the handle is removed and cleaned up: it queries the handle, and msg is
            // no longer valid after the removal.
            HttpResult r = resultOf(*it->second, msg->data.result);
            curl_multi_remove_handle(multi, it->first);
            curl_easy_cleanup(it->first);
            active.erase(it);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_completion) m_completion(std::move(r));
        }
        // Sleeps until a socket is ready, start() or shutdown() wakes it, or curl's own timers
        // need attention.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers still running at shutdown are detached and freed without a result.
    for (auto& [easy, t] : active) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
    }
}

} // namespace platform
