#pragma once

#include "platform/services/HttpRequest.h"

#include <string>

namespace platform {

// The outcome of one request. succeeded: a complete HTTP response arrived (whatever its
// status). On a failure (no connection, timeout, body over the cap, ...) responseCode is 0
// and the body is empty, so a truncated body can never pass for a reply.
class HttpResponse : public Ref {
  public:
    HttpResponse(RefPtr<HttpRequest> request, bool succeeded, long responseCode, std::string body,
                 std::string error)
        : m_request(std::move(request)), m_succeeded(succeeded), m_code(responseCode),
          m_body(std::move(body)), m_error(std::move(error)) {}

    HttpRequest* request() const { return m_request.get(); }
    bool succeeded() const { return m_succeeded; }
    long responseCode() const { return m_code; }
    // The body's bytes as received.
    const std::string& body() const { return m_body; }
    // What went wrong, for a failure; empty otherwise.
    const std::string& error() const { return m_error; }

  private:
    RefPtr<HttpRequest> m_request;
    bool m_succeeded;
    long m_code;
    std::string m_body;
    std::string m_error;
};

} // namespace platform
