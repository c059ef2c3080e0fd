/*
 * Serves the packed browser build from memory. load reads the whole directory once, merges each
 * file with its compressed variants under one name, and works out its tag and caching class.
 * answer then only looks names up and picks headers and a body, without touching the disk. Bodies
 * are shared pointers to constant strings, so replies share the loaded bytes. Callers check
 * isSiteTarget first, because answer relies on the prefix being there.
 */
#include "http/StaticSite.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace pbserver {

namespace fs = std::filesystem;

namespace {

// No file is anywhere near this big; a larger one is not a packed site.
constexpr uintmax_t kMaxFileBytes = 64u << 20;

std::shared_ptr<const std::string> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return nullptr;
    auto s = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return s;
}

// "name.0123456789ab.ext": written once, never changed under that name.
bool isHashedName(const std::string& name) {
    // Directories may come first: "js/app.0123456789ab.js" matches, while "index.html" and
    // upper-case digits do not. The pattern is compiled once, on the first call.
    static const std::regex hashed(R"((^|/)[^/]+\.[0-9a-f]{12}\.[A-Za-z0-9]+$)");
    return std::regex_search(name, hashed);
}

std::string etagOf(const std::string& bytes) {
    // FNV-1a over the content: a validator, not a security measure. Weak, since the same tag
    // stands for the plain and the compressed forms.
    uint64_t h = 1469598103934665603ull;
    // The unsigned char keeps bytes above 127 from being sign-extended, and the 64-bit product
    // wraps by design, so equal content gives an equal tag on every start.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "W/\"%016llx\"", static_cast<unsigned long long>(h));
    return buf;
}

// Whether the Accept-Encoding list accepts a coding (q=0 refuses it).
bool accepts(std::string_view header, std::string_view coding) {
    size_t pos = 0;
    // pos ends one past the header's size after the last item, which stops the loop. An empty
    // header gives one empty item that matches nothing, so the result is false.
    while (pos <= header.size()) {
        size_t end = header.find(',', pos);
        if (end == std::string_view::npos) end = header.size();
        std::string_view item = header.substr(pos, end - pos);
        pos = end + 1;
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        std::string_view name = item.substr(0, item.find(';'));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        std::string lower(name);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (lower != coding && lower != "*") continue;
        // For "gzip;q=0.5, br;q=0", gzip is accepted because 0.5 is above zero, and br is refused.
        // An entry without q= is accepted.
        const size_t q = item.find("q=");
        if (q != std::string_view::npos) {
            std::string value(item.substr(q + 2));
            if (std::strtod(value.c_str(), nullptr) <= 0) return false;
        }
        return true;
    }
    return false;
}

// If-None-Match compares weakly, so a listed tag with or without W/ matches.
bool etagMatches(std::string_view header, const std::string& etag) {
    if (header == "*") return true;
    // The quotes stay in the searched text, so only a complete tag in the list can match. etagOf
    // puts W/ in front of every tag, which this substr relies on.
    const std::string_view opaque = std::string_view(etag).substr(2); // without W/
    return header.find(opaque) != std::string_view::npos;
}

} // namespace

const char* StaticSite::contentSecurityPolicy() {
    // Our own files only; the module is compiled by the page ('wasm-unsafe-eval' allows
    // WebAssembly and nothing else), images are decoded from blobs, requests go to this origin.
    return "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
           "img-src 'self' blob: data:; font-src 'self'; connect-src 'self'; media-src 'self' "
           "blob:; worker-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

std::string StaticSite::mimeType(std::string_view name) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".mp3", "audio/mpeg"},
        {".txt", "text/plain; charset=utf-8"},
        {".plist", "application/xml; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    };
    // The comparison is case-sensitive and looks only at the end of the name. Names come without
    // .br or .gz, so a compressed script still gets the script's type.
    for (const auto& [ext, type] : types)
        if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext)
            return std::string(type);
    return "application/octet-stream";
}

std::optional<StaticSite> StaticSite::load(const std::string& dir, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(dir) / "index.html", ec)) {
        error = dir + " has no index.html (build the browser build first: cmake --build build "
                      "--target web)";
        return std::nullopt;
    }
    StaticSite site;
    const fs::path root = fs::path(dir);
    // A failure to open or advance the iterator ends the loop with ec set, and the check after the
    // loop turns that into an error instead of a partly loaded site.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (ec || rel.empty()) continue;
        const bool br = rel.size() > 3 && rel.compare(rel.size() - 3, 3, ".br") == 0;
        const bool gz = rel.size() > 3 && rel.compare(rel.size() - 3, 3, ".gz") == 0;
        if (rel == "site.json") continue; // the packer's summary, not part of the page
        if (it->file_size(ec) > kMaxFileBytes) {
            error = "unexpectedly large file in the site: " + rel;
            return std::nullopt;
        }
        auto bytes = readFile(it->path());
        if (!bytes) {
            error = "cannot read " + it->path().string();
            return std::nullopt;
        }
        // "app.js", "app.js.br" and "app.js.gz" all land in the entry "app.js", in whatever order
        // the directory lists them.
        File& f = site.m_files[br || gz ? rel.substr(0, rel.size() - 3) : rel];
        (br ? f.br : gz ? f.gz : f.plain) = std::move(bytes);
    }
    if (ec) {
        error = "cannot list " + dir + ": " + ec.message();
        return std::nullopt;
    }
    for (auto it = site.m_files.begin(); it != site.m_files.end();) {
        // The plain form is required: the tag is computed from it, and it is the body for clients
        // that accept neither compression.
        if (!it->second.plain) { // a variant without its file
            it = site.m_files.erase(it);
            continue;
        }
        // Done after the walk, since a variant can be listed before its plain file.
        it->second.etag = etagOf(*it->second.plain);
        it->second.hashed = isHashedName(it->first);
        ++it;
    }
    return site;
}

bool StaticSite::isSiteTarget(std::string_view target) {
    // "/play?x=1" is cut to "/play" and accepted; a longer word such as "/playground" is not equal
    // to it and must pass the prefix test.
    std::string_view path = target.substr(0, target.find('?'));
    return path == "/play" || path.substr(0, kPrefix.size()) == kPrefix;
}

StaticSite::Reply StaticSite::answer(std::string_view method, std::string_view target,
                                     std::string_view acceptEncoding,
                                     std::string_view ifNoneMatch) const {
    Reply r;
    // Set before any return, so error replies, redirects and 304 answers carry these headers too.
    r.headers.emplace_back("Content-Security-Policy", contentSecurityPolicy());
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    r.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    r.contentType = "text/plain; charset=utf-8";
    if (method != "GET" && method != "HEAD") {
        r.status = 405;
        r.headers.emplace_back("Allow", "GET, HEAD");
        r.body = std::make_shared<const std::string>("method not allowed\n");
        return r;
    }
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/play") {
        // Relative names in the page resolve against /play/, so send the browser there.
        r.status = 308;
        // The target is fixed, so a query string on "/play" is dropped. The reply has no body,
        // which the session sends as length 0.
        r.headers.emplace_back("Location", "/play/");
        return r;
    }
    // With "/play" handled above, a target accepted by isSiteTarget starts with kPrefix, so this
    // substr stays in range.
    std::string_view name = path.substr(kPrefix.size());
    if (name.empty()) name = "index.html";
    auto it = m_files.find(name);
    if (it == m_files.end()) {
        r.status = 404;
        r.headers.emplace_back("Cache-Control", "no-store");
        r.body = std::make_shared<const std::string>("not found\n");
        return r;
    }
    const File& f = it->second;
    r.contentType = mimeType(it->first);
    // A hashed name gets new content only under a new name, so it may be cached for 31536000
    // seconds, or 365 days. Other names are checked against the ETag on each use, so a new build
    // shows up.
    r.headers.emplace_back("Cache-Control",
                           f.hashed ? "public, max-age=31536000, immutable" : "no-cache");
    r.headers.emplace_back("ETag", f.etag);
    // Sent even when the plain form is chosen, so a shared cache does not hand one client's
    // encoding to another.
    if (f.br || f.gz) r.headers.emplace_back("Vary", "Accept-Encoding");
    // Comes after the caching headers, so a 304 repeats them, and before a body is chosen, so none
    // is attached.
    if (!ifNoneMatch.empty() && etagMatches(ifNoneMatch, f.etag)) {
        r.status = 304;
        return r;
    }
    // br is preferred whenever it is accepted, whatever the q values say about order. With both
    // variants stored, "gzip, br" gets br, "gzip, br;q=0" gets gzip, and an empty header gets the
    // plain form. HEAD gets a body here as well; the session uses its size and leaves the bytes
    // out.
    if (f.br && accepts(acceptEncoding, "br")) {
        r.headers.emplace_back("Content-Encoding", "br");
        r.body = f.br;
    } else if (f.gz && accepts(acceptEncoding, "gzip")) {
        r.headers.emplace_back("Content-Encoding", "gzip");
        r.body = f.gz;
    } else {
        r.body = f.plain;
    }
    return r;
}

} // namespace pbserver
