/*
 * Holds started transfers in two lists, a full record and those still waiting, and lets a test end
 * a waiting one by hand. The respond and fail calls all go through finish(), which removes the
 * transfer and passes its result to the stored completion. One mutex guards the lists and the
 * completion.
 */
#include "platform/services/TestTransport.h"

#include <algorithm>

namespace platform {

void TestTransport::setCompletion(Completion completion) {
    LockGuard<Mutex> lock(m_mutex);
    m_completion = std::move(completion);
}

void TestTransport::start(HttpTransfer transfer) {
    LockGuard<Mutex> lock(m_mutex);
    m_started.push_back(transfer);
    m_pending.push_back(std::move(transfer));
}

void TestTransport::shutdown() {
    LockGuard<Mutex> lock(m_mutex);
    m_pending.clear();
}

std::vector<HttpTransfer> TestTransport::pending() const {
    LockGuard<Mutex> lock(m_mutex);
    return m_pending;
}

std::vector<HttpTransfer> TestTransport::started() const {
    LockGuard<Mutex> lock(m_mutex);
    return m_started;
}

bool TestTransport::finish(uint64_t id, HttpResult result, bool oldest) {
    Completion completion;
    {
        LockGuard<Mutex> lock(m_mutex);
        auto it = oldest ? m_pending.begin()
                         : std::find_if(m_pending.begin(), m_pending.end(),
                                        [id](const HttpTransfer& t) { return t.id == id; });
        if (it == m_pending.end()) return false;
        // Callers pass 0 here; the real id comes from the transfer found.
        result.id = it->id;
        m_pending.erase(it);
        completion = m_completion;
    }
    // Runs on a copy after the lock is released, so a completion that calls start() does not wait
    // for a mutex its own thread holds.
    if (completion) completion(std::move(result));
    return true;
}

bool TestTransport::respond(long status, std::string body) {
    return finish(0, {0, true, status, std::move(body), {}}, true);
}

bool TestTransport::respond(uint64_t id, long status, std::string body) {
    return finish(id, {0, true, status, std::move(body), {}}, false);
}

bool TestTransport::fail(std::string error) {
    return finish(0, {0, false, 0, {}, std::move(error)}, true);
}

bool TestTransport::fail(uint64_t id, std::string error) {
    return finish(id, {0, false, 0, {}, std::move(error)}, false);
}

} // namespace platform
