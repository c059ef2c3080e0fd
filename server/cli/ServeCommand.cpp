#include "cli/Commands.h"

#include "api/GameApi.h"
#include "http/AccessLog.h"
#include "http/HttpServer.h"
#include "http/StaticSite.h"
#include "storage/OpenStorage.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace pbserver {

namespace asio = boost::asio;

int runServe(const CommandLine& cl) {
    const ServerConfig& config = cl.config;
    std::string error;
    auto settings = SettingsDocument::load(config.settingsPath, error);
    if (!settings) {
        std::fprintf(stderr, "error: settings document: %s\n", error.c_str());
        return 1;
    }
    AccessLog log(config.accessLog);
    if (!log.ok()) {
        std::fprintf(stderr, "error: cannot open the access log\n");
        return 1;
    }
    std::optional<StaticSite> site;
    if (!config.webRoot.empty()) {
        site = StaticSite::load(config.webRoot, error);
        if (!site) {
            std::fprintf(stderr, "error: browser build: %s\n", error.c_str());
            return 1;
        }
    }
    try {
        auto store = openStorage(config, true);
        Storage& storage = *store;
        PasswordHasher hasher(config.argon2);
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        unsigned hashThreads =
            config.hashThreads ? config.hashThreads
                               : std::max(1u, cores > config.threads ? cores - config.threads : 1u);
        WorkerPool hashPool(hashThreads, config.hashQueue, 5);
        GameApi api(config, storage, hasher, hashPool, std::move(*settings));

        asio::io_context ioc(static_cast<int>(config.threads));
        HttpServer server(ioc, config, api, log);
        if (site) server.setSite(&*site);
        auto endpoint = server.start();
        asio::steady_timer flushTimer(ioc);
        // Before the listening line: whoever reads it may send SIGTERM at once.
        asio::signal_set signals(ioc, SIGINT, SIGTERM);
        signals.async_wait([&](boost::system::error_code ec, int) {
            if (ec) return;
            std::fprintf(stderr, "puzzle-battle-server: stopping\n");
            server.stop();
            flushTimer.cancel();
        });
        std::fprintf(
            stderr, "puzzle-battle-server: %s, %zu players, %u network and %u hashing threads\n",
            describeStorage(config).c_str(), storage.playerCount(), config.threads, hashThreads);
        if (site)
            std::fprintf(stderr, "puzzle-battle-server: the browser build (%zu files) at /play/\n",
                         site->fileCount());
        std::printf("listening on %s:%u\n", endpoint.address().to_string().c_str(),
                    static_cast<unsigned>(endpoint.port()));
        std::fflush(stdout);

        std::function<void()> scheduleFlush = [&] {
            flushTimer.expires_after(std::chrono::seconds(1));
            flushTimer.async_wait([&](boost::system::error_code ec) {
                if (ec) return;
                log.flush();
                scheduleFlush();
            });
        };
        scheduleFlush();

        std::vector<std::thread> threads;
        for (unsigned i = 1; i < config.threads; ++i)
            threads.emplace_back([&] { ioc.run(); });
        ioc.run();
        for (auto& t : threads)
            t.join();

        // Every answered write is committed already; this finishes the rest and checkpoints.
        hashPool.stop();
        storage.close();
        log.flush();
        std::fprintf(stderr, "puzzle-battle-server: stopped\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}

} // namespace pbserver
