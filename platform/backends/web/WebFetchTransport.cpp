/*
 * Hands HTTP transfers to the page and turns each later answer into an HttpResult. The exported
 * callback receives no object, so start() leaves the active transport's completion in a file-level
 * pointer for it. That pointer leads into the transport itself, so shutdown() clears it before the
 * object goes away.
 */
#include "platform/backends/web/WebFetchTransport.h"

#include "platform/backends/web/WebImports.h"

namespace platform {

namespace {
WebFetchTransport* g_active = nullptr;
HttpTransport::Completion* g_completion = nullptr;
} // namespace

WebFetchTransport::WebFetchTransport() {
    g_active = this;
}

WebFetchTransport::~WebFetchTransport() {
    shutdown();
}

void WebFetchTransport::setCompletion(Completion completion) {
    m_completion = std::move(completion);
    if (g_active == this) g_completion = &m_completion;
}

void WebFetchTransport::start(HttpTransfer transfer) {
    if (m_stopping) return;
    g_active = this;
    g_completion = &m_completion;
    // The id crosses as a double, exact for whole numbers up to 2^53, and returns with the answer.
    pb_http_start(static_cast<double>(transfer.id), transfer.method == HttpMethod::POST ? 1 : 0,
                  transfer.url.data(), transfer.url.size(), transfer.body.data(),
                  transfer.body.size(), static_cast<double>(transfer.settings.totalTimeoutMs),
                  static_cast<double>(transfer.settings.maxBodyBytes));
}

void WebFetchTransport::shutdown() {
    m_stopping = true;
    m_completion = nullptr;
    // An older transport being destroyed must leave its successor's pointers and transfers alone.
    if (g_active == this) {
        pb_http_cancel_all();
        g_active = nullptr;
        g_completion = nullptr;
    }
}

} // namespace platform

// status 0 with ok 0: no answer (error names why: 1 timed out, 2 over the size cap,
// 3 network failure). The body (or nothing) waits in the loader for pb_take.
extern "C" __attribute__((export_name("pb_web_http_done"))) void
pb_web_http_done(double id, int ok, int status, int error, int bodyLength) {
    using namespace platform;
    // Taken before the completion check, so the body is collected even when nobody is left to
    // receive it.
    std::string body = web::takeString(bodyLength).value_or(std::string());
    if (!g_completion || !*g_completion) return;
    HttpResult r;
    r.id = static_cast<uint64_t>(id);
    // An HTTP error status is still an answer: ok 1 with status 404 succeeds and keeps its body.
    r.succeeded = ok != 0 && status != 0;
    r.responseCode = status;
    if (r.succeeded) {
        r.body = std::move(body);
    } else {
        r.error = error == 1   ? "timed out"
                  : error == 2 ? "response body over the size limit"
                               : "no response";
    }
    (*g_completion)(std::move(r));
}
