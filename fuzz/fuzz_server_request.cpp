// The game server from raw bytes: the HTTP parser with the server's limits, then the same
// steps the connection takes (target length, query decoding, dispatch to the endpoints) over a
// real SQLite store kept in memory (tmpfs). Every request must be answered exactly once, with
// a JSON body for every status that carries one.

#include "api/GameApi.h"
#include "api/Query.h"
#include "api/SettingsDocument.h"
#include "core/Config.h"
#include "core/PasswordHasher.h"
#include "core/WorkerPool.h"
#include "storage/SqliteStorage.h"

#include "FuzzSupport.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace http = boost::beast::http;

namespace {

struct World {
    pbserver::ServerConfig config;
    std::unique_ptr<pbserver::SqliteStorage> storage;
    std::unique_ptr<pbserver::PasswordHasher> hasher;
    std::unique_ptr<pbserver::WorkerPool> pool;
    std::unique_ptr<pbserver::GameApi> api;
};

World& world() {
    static World* w = [] {
        auto* w = new World; // lives until exit: the fuzzer never returns from its loop
        w->config.deviceId = "PBGAME0001";
        w->config.appKey = "k3yPb0x8";
        w->config.argon2 = pbserver::Argon2Params{8, 1, 1}; // cheap: thousands of logins a second
        w->config.settingsPath = std::string(PB_SOURCE_DIR) + "/resources/data.txt";
        std::string error;
        auto settings = pbserver::SettingsDocument::load(w->config.settingsPath, error);
        if (!settings) fuzzsupport::fail("the packaged settings document does not load");
        w->storage = std::make_unique<pbserver::SqliteStorage>(
            pbserver::SqliteOptions{fuzzsupport::scratchDir() + "/server.db", false, true});
        w->hasher = std::make_unique<pbserver::PasswordHasher>(w->config.argon2);
        // A member whose login the seeds carry (password "secret", digest below).
        auto hash = w->hasher->hash("E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4");
        if (!hash) fuzzsupport::fail("hashing");
        (void)w->storage->addMember("member@example.com", *hash);
        w->pool = std::make_unique<pbserver::WorkerPool>(1, 64);
        w->api = std::make_unique<pbserver::GameApi>(w->config, *w->storage, *w->hasher, *w->pool,
                                                     std::move(*settings));
        return w;
    }();
    return *w;
}

bool jsonBody(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    return !doc.HasParseError() && doc.IsObject();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(w.config.maxHeaderBytes));
    parser.body_limit(1024);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(data, size), ec);
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    if (ec || !parser.is_done()) return 0;

    const auto& req = parser.get();
    if (req.target().size() > w.config.maxUrlBytes) return 0; // answered 414 by the connection

    pbserver::ApiRequest request;
    request.method = std::string(req.method_string());
    request.target = std::string(req.target());
    if (auto it = req.find(http::field::if_none_match); it != req.end())
        request.ifNoneMatch = std::string(it->value());
    request.clientAddress = "127.0.0.1";

    std::mutex mutex;
    std::condition_variable cv;
    int answers = 0;
    pbserver::ApiReply reply;
    w.api->handle(request, [&](pbserver::ApiReply r) {
        std::lock_guard lock(mutex);
        reply = std::move(r);
        ++answers;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return answers > 0; }))
        fuzzsupport::fail("a request was never answered");
    lock.unlock();

    if (reply.status < 200 || reply.status > 599) fuzzsupport::fail("an impossible status");
    if (reply.status != 304 && reply.contentType.find("json") != std::string::npos &&
        !jsonBody(reply.body))
        fuzzsupport::fail("a reply body that is not a JSON object");

    // Query decoding on its own, on whatever follows the '?'.
    std::string_view target(request.target);
    if (size_t q = target.find('?'); q != std::string_view::npos)
        (void)pbserver::Query::parse(target.substr(q + 1));
    return 0;
}
