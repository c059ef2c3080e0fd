/*
 * Runs the server from start to stop: it loads the documents, sizes threads and connections,
 * builds the store, hasher, pool, API and HTTP server, then runs the network loops until a signal
 * ends them. Later objects are built on references to earlier ones, so the order of declaration
 * matters. In a normal stop the signal handler stops the server and releases the work guards, the
 * loops return, and the pool, the pruner and the storage are shut down in turn.
 */
#include "cli/Commands.h"

#include "core/ClientAddress.h"

#include "api/GameApi.h"
#include "http/AccessLog.h"
#include "http/HttpServer.h"
#include "http/StaticSite.h"
#include "storage/OpenStorage.h"
#include "storage/Pruner.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace pbserver {

namespace asio = boost::asio;

namespace {

// Descriptors the server needs besides its connections: the database and its -wal and -shm
// for every connection to it (writer, admin, a reader per hashing and network thread, a pool
// for PostgreSQL), the logs, the listening socket, epoll and timers, with room to spare.
size_t reservedDescriptors(const ServerConfig& config, unsigned hashThreads) {
    // With 4 network and 4 hashing threads this is 128 + 4 * 8 = 160.
    return 128 + 4 * (static_cast<size_t>(config.threads) + hashThreads);
}

// Raises the soft descriptor limit to the hard one and returns it.
size_t descriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
    // An unlimited hard limit is taken as 2^20 = 1048576, a finite number the connection budget
    // can be worked out from.
    rlim_t want = rl.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : rl.rlim_max;
    if (rl.rlim_cur < want) {
        rlimit raised = rl;
        raised.rlim_cur = want;
        // rl changes only when the raise succeeds, so after a refused one the old soft limit is
        // returned and connections are sized by what really holds.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    return rl.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(rl.rlim_cur);
}

// Unknown e-mails must cost what most members cost: their dummy hash takes that cost.
void matchDummyCost(Storage& storage, PasswordHasher& hasher) {
    auto common = storage.commonHashCost();
    if (!common.ok() || common.value.empty()) return;
    auto cost = PasswordHasher::costOf(common.value + "$");
    if (!cost) return;
    const Argon2Params& now = hasher.params();
    if (cost->memoryKiB == now.memoryKiB && cost->iterations == now.iterations &&
        cost->parallelism == now.parallelism)
        return;
    if (hasher.useDummyCost(*cost))
        std::fprintf(stderr,
                     "puzzle-battle-server: unknown e-mails are checked at m=%u,t=%u,p=%u, the "
                     "cost most stored hashes have; sign-ins move them to m=%u,t=%u,p=%u\n",
                     cost->memoryKiB, cost->iterations, cost->parallelism, now.memoryKiB,
                     now.iterations, now.parallelism);
}

} // namespace

int runServe(const CommandLine& cl) {
    // A copy, because maxConnections may be filled in below; the API and the HTTP server get this
    // one, so it must be final before they are built.
    ServerConfig config = cl.config;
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
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // Without a set number, hashing gets the cores the network threads leave, at least one: 8
        // cores and 2 network threads give 6, 2 cores and 4 network threads give 1.
        unsigned hashThreads =
            config.hashThreads ? config.hashThreads
                               : std::max(1u, cores > config.threads ? cores - config.threads : 1u);
        const size_t limit = descriptorLimit();
        const size_t reserved = reservedDescriptors(config, hashThreads);
        // A limit of 1024 with 160 reserved leaves 864. The comparison comes first because the
        // size_t subtraction would otherwise wrap round to a huge budget; the floor is 1
        // connection.
        const size_t budget = limit > reserved + 1 ? limit - reserved : 1;
        if (config.maxConnections == 0) {
            // 0 means as many as the descriptors allow; a larger figure set by hand is kept and
            // only warned about.
            config.maxConnections = budget;
        } else if (config.maxConnections > budget) {
            std::fprintf(stderr,
                         "warning: --max-connections %zu is more than the descriptor limit %zu "
                         "leaves (%zu); new connections will wait while none is free\n",
                         config.maxConnections, limit, budget);
        }
        auto store = openStorage(config, true);
        Storage& storage = *store;
        PasswordHasher hasher(config.argon2);
        matchDummyCost(storage, hasher);
        WorkerPool hashPool(hashThreads, config.hashQueue, 5);

        // One context per network thread, each run by that thread alone (concurrency hint 1:
        // no locking inside); the first also accepts and runs the signals and timers.
        std::vector<std::unique_ptr<asio::io_context>> contexts;
        std::vector<asio::io_context*> workers;
        std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
        for (unsigned i = 0; i < config.threads; ++i) {
            contexts.push_back(std::make_unique<asio::io_context>(1));
            workers.push_back(contexts.back().get());
            // Without a guard run() returns as soon as a context has no work, and an idle thread
            // would end before its first connection.
            keepRunning.push_back(asio::make_work_guard(*contexts.back()));
        }
        asio::io_context& ioc = *contexts.front();
        auto after = [&ioc](std::chrono::steady_clock::duration delay, std::function<void()> job) {
            // The handler holds the timer too: a timer owned by this function alone would be
            // destroyed on return and its wait cancelled. The error code is not looked at, so job
            // runs whenever the handler does.
            auto timer = std::make_shared<asio::steady_timer>(ioc, delay);
            timer->async_wait([timer, job = std::move(job)](boost::system::error_code) { job(); });
        };
        GameApi api(config, storage, hasher, hashPool, std::move(*settings), after);
        HttpServer server(ioc, workers, config, api, log);
        Pruner pruner(storage, retentionOf(config));
        if (site) server.setSite(&*site);
        // A trusted balancer carries everybody's connections: the per-address cap is for clients.
        if (!config.clientAddress.trustedProxies.empty())
            server.setAddressCapExempt([&config](const asio::ip::address& peer) {
                auto ip = IpAddress::parse(peer.to_string());
                return ip && config.clientAddress.trusts(*ip);
            });
        auto endpoint = server.start();
        asio::steady_timer flushTimer(ioc);
        // Before the listening line: whoever reads it may send SIGTERM at once.
        asio::signal_set signals(ioc, SIGINT, SIGTERM);
        // Runs on the first context, as the flush timer does, so the two handlers never overlap
        // and need no lock. The wait is not renewed: a second signal starts nothing.
        signals.async_wait([&](boost::system::error_code ec, int) {
            if (ec) return;
            std::fprintf(stderr, "puzzle-battle-server: stopping\n");
            server.stop();
            // A flush timer left armed would renew itself each second and keep ioc.run() from
            // returning.
            flushTimer.cancel();
            // Each context returns once its connections are answered and closed.
            for (auto& g : keepRunning)
                g.reset();
        });
        std::fprintf(
            stderr, "puzzle-battle-server: %s, %zu players, %u network and %u hashing threads\n",
            describeStorage(config).c_str(), storage.playerCount(), config.threads, hashThreads);
        if (site)
            std::fprintf(stderr, "puzzle-battle-server: the browser build (%zu files) at /play/\n",
                         site->fileCount());
        std::fprintf(stderr,
                     "puzzle-battle-server: up to %zu connections (descriptor limit %zu), %zu "
                     "from one address; %s\n",
                     config.maxConnections, limit, config.maxConnectionsPerAddress,
                     api.battleLimits().describe().c_str());
        if (api.scoreLimit() < api.battleLimits().maxScore)
            std::fprintf(stderr,
                         "puzzle-battle-server: scores above %lld refused (--score-ceiling)\n",
                         static_cast<long long>(api.scoreLimit()));
        std::printf("listening on %s:%u\n", endpoint.address().to_string().c_str(),
                    static_cast<unsigned>(endpoint.port()));
        // stdout into a pipe is buffered in blocks; unflushed, the line would not reach a waiting
        // reader.
        std::fflush(stdout);

        // The lambda calls itself through the std::function it captures by reference, which
        // therefore has to live until ioc.run() has returned.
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
        // Starts at 1 because this thread runs context 0 itself; i is captured by value, since the
        // loop changes it while threads start.
        for (unsigned i = 1; i < config.threads; ++i)
            threads.emplace_back([&, i] { contexts[i]->run(); });
        ioc.run();
        for (auto& t : threads)
            t.join();

        // Every answered write is committed already; this finishes the rest and checkpoints.
        hashPool.stop();
        pruner.stop();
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
