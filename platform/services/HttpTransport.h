#pragma once

#include "platform/services/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct HttpSettings {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    // A transfer slower than this many bytes a second for lowSpeedTimeS seconds is dropped.
    long lowSpeedBytesPerS = 1;
    long lowSpeedTimeS = 20;
    size_t maxBodyBytes = 4 * 1024 * 1024;
    long maxRedirects = 3;
};

// What the transport needs of a request: plain copies, so that the worker thread never
// touches the reference-counted request.
struct HttpTransfer {
    uint64_t id = 0;
    HttpMethod method = HttpMethod::GET;
    std::string url;
    std::string body;
    HttpSettings settings;
};

struct HttpResult {
    uint64_t id = 0;
    bool succeeded = false;
    long responseCode = 0;
    std::string body;
    std::string error;
};

// Carries transfers to the network (or to a test). complete() may be called from any thread.
class HttpTransport {
  public:
    using Completion = std::function<void(HttpResult)>;
    virtual ~HttpTransport() = default;
    // Called once by the client before the first transfer.
    virtual void setCompletion(Completion completion) = 0;
    virtual void start(HttpTransfer transfer) = 0;
    // Stops all work; no completion is reported after it returns.
    virtual void shutdown() = 0;
};

} // namespace platform
