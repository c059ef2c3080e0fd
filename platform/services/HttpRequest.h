#pragma once

#include "platform/core/Ref.h"

#include <functional>
#include <string>

namespace platform {

class HttpClient;
class HttpResponse;

enum class HttpMethod { GET, POST };

using HttpCallback = std::function<void(HttpClient*, HttpResponse*)>;

// One request to send. It holds a reference to its target until the request itself is
// destroyed, i.e. after its completion has been delivered, so the target outlives the reply
// even when its screen has been closed in the meantime (the handler can tell by the target's
// reference count).
class HttpRequest : public Ref {
  public:
    HttpRequest() = default;

    void setUrl(std::string url) { m_url = std::move(url); }
    const std::string& url() const { return m_url; }
    void setMethod(HttpMethod method) { m_method = method; }
    HttpMethod method() const { return m_method; }
    void setBody(std::string body) { m_body = std::move(body); }
    const std::string& body() const { return m_body; }
    void setTag(std::string tag) { m_tag = std::move(tag); }
    const std::string& tag() const { return m_tag; }
    // Off: a redirect reply is the reply (its status is not 200), whatever the client allows.
    void setFollowRedirects(bool follow) { m_followRedirects = follow; }
    bool followsRedirects() const { return m_followRedirects; }

    // The handler runs on the game thread with the client and the response.
    void setResponseCallback(RefPtr<Ref> target, HttpCallback callback) {
        m_target = std::move(target);
        m_callback = std::move(callback);
    }
    Ref* target() const { return m_target.get(); }
    const HttpCallback& callback() const { return m_callback; }

    // Whether the player sees a busy indicator while this request is under way: it shows until
    // the reply is delivered or the target is closed (held by nothing but its requests),
    // whichever comes first, so a screen that was left never leaves it behind.
    void setShowsBusy(bool shows) { m_showsBusy = shows; }
    bool showsBusy() const { return m_showsBusy; }

  private:
    std::string m_url;
    HttpMethod m_method = HttpMethod::GET;
    std::string m_body;
    std::string m_tag;
    bool m_followRedirects = true;
    RefPtr<Ref> m_target;
    HttpCallback m_callback;
    bool m_showsBusy = false;
};

} // namespace platform
