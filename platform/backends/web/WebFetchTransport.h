#pragma once

#include "platform/services/HttpTransport.h"

namespace platform {

// HTTP on the page's fetch (same origin, the browser's TLS and redirect rules). Transfers are
// answered through pb_web_http_done on the game thread, and the client delivers them at the
// start of the next frame as on the desktop. One transport is active at a time: the last one
// that started a transfer or was given its completion.
class WebFetchTransport : public HttpTransport {
  public:
    WebFetchTransport();
    ~WebFetchTransport() override;

    void setCompletion(Completion completion) override;
    void start(HttpTransfer transfer) override;
    void shutdown() override;

  private:
    Completion m_completion;
    bool m_stopping = false;
};

} // namespace platform
