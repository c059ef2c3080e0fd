#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pbserver {

// The browser build (web/pack_site.py's folder), served under /play/. Every file is read into
// memory at start, so a request names an entry of a fixed table and never a path on disk.
// Names with a content hash are cached for a year; index.html is revalidated each time. A
// pre-compressed variant (.br, .gz) is sent when the client accepts it, and every answer
// carries a strict Content-Security-Policy.
class StaticSite {
  public:
    static constexpr std::string_view kPrefix = "/play/";

    struct Reply {
        int status = 200;
        std::string contentType;
        std::shared_ptr<const std::string> body; // null: no body (304, 404, 405)
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // Loads the folder; nullopt with `error` set when it is not a packed site.
    static std::optional<StaticSite> load(const std::string& dir, std::string& error);

    // Whether a request target belongs to the site ("/play" and everything under /play/).
    static bool isSiteTarget(std::string_view target);

    // The answer to GET or HEAD (others: 405) of `target`, given the request's Accept-Encoding
    // and If-None-Match header values.
    Reply answer(std::string_view method, std::string_view target, std::string_view acceptEncoding,
                 std::string_view ifNoneMatch) const;

    size_t fileCount() const { return m_files.size(); }
    static const char* contentSecurityPolicy();
    // The MIME type served for a file name (by its extension).
    static std::string mimeType(std::string_view name);

  private:
    struct File {
        std::shared_ptr<const std::string> plain, br, gz;
        std::string etag;
        bool hashed = false; // its name carries its content's hash
    };
    std::map<std::string, File, std::less<>> m_files; // by name under /play/
};

} // namespace pbserver
