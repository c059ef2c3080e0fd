#pragma once

#include "platform/core/Threading.h"
#include "platform/services/HttpTransport.h"

#include <vector>

namespace platform {

// Stands in for the network: records each transfer and completes it only when the test says
// so. Completions still reach handlers through HttpClient::dispatchCompletions().
class TestTransport : public HttpTransport {
  public:
    void setCompletion(Completion completion) override;
    void start(HttpTransfer transfer) override;
    void shutdown() override;

    // Transfers started and not completed yet, oldest first.
    std::vector<HttpTransfer> pending() const;
    // Every transfer ever started, oldest first.
    std::vector<HttpTransfer> started() const;

    // Completes the oldest pending transfer (or the one with that id) with a response. False
    // when there is no such transfer.
    bool respond(long status, std::string body);
    bool respond(uint64_t id, long status, std::string body);
    // Completes it with no response at all (connection refused, timeout, ...).
    bool fail(std::string error = "connection failed");
    bool fail(uint64_t id, std::string error);
    bool timeout() { return fail("timed out"); }

  private:
    bool finish(uint64_t id, HttpResult result, bool oldest);

    mutable Mutex m_mutex;
    Completion m_completion;
    std::vector<HttpTransfer> m_pending;
    std::vector<HttpTransfer> m_started;
};

} // namespace platform
