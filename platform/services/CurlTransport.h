#pragma once

#include "platform/services/HttpTransport.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

// libcurl on one worker thread (a multi handle drives every transfer at once). Only http and
// https, TLS peers always verified, at most settings.maxRedirects redirects, connect and total
// timeouts, a low-speed cut-off and a cap on the body counted as it arrives.
class CurlTransport : public HttpTransport {
  public:
    CurlTransport();
    ~CurlTransport() override;

    void setCompletion(Completion completion) override;
    void start(HttpTransfer transfer) override;
    void shutdown() override;

  private:
    void run();

    std::mutex m_mutex;
    std::deque<HttpTransfer> m_queue;
    Completion m_completion;
    bool m_stopping = false;
    bool m_started = false;
    void* m_multi = nullptr; // CURLM*, kept out of this header
    std::thread m_worker;
};

} // namespace platform
