#include "results/PendingBest.h"

#include "online/GameServerRequest.h"
#include "startup/SaveKeys.h"

#include "platform/core/Ref.h"
#include "platform/services/HttpResponse.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"

#include <memory>

namespace {

platform::SaveStore& store() {
    return platform::SaveStore::getInstance();
}

// What the background resends are sent for: no screen, alive for the whole process, so their
// replies are never taken for a closed screen's.
platform::Ref* resendTarget() {
    struct Target : platform::Ref {};
    static platform::RefPtr<Target>* target =
        new platform::RefPtr<Target>(platform::makeRef<Target>());
    return target->get();
}

bool& resending() {
    static bool on = false;
    return on;
}

// Lives as long as the resend's handler, which the request drops once it is done with it
// (delivered, dropped by the client, or never sent), so the flag cannot stay set for good.
struct ResendUnderWay {
    ResendUnderWay() { resending() = true; }
    ~ResendUnderWay() { resending() = false; }
    ResendUnderWay(const ResendUnderWay&) = delete;
    ResendUnderWay& operator=(const ResendUnderWay&) = delete;
};

} // namespace

bool PendingBest::record(int score) {
    const int best = store().getIntegerForKey(SaveKeys::HiScore);
    if (best != 0 && best >= score) return false;
    store().setIntegerForKey(SaveKeys::HiScore, score);
    store().setIntegerForKey(SaveKeys::PendingScore, score);
    return true;
}

int PendingBest::pending() {
    return store().getIntegerForKey(SaveKeys::PendingScore);
}

void PendingBest::onSubmitted(int score, const platform::HttpResponse* response) {
    const int waiting = pending();
    if (waiting <= 0) return;
    if (GameServerRequest::scoreRefusedForGood(response) && waiting <= score) {
        // Sending it again would only be refused again, at every launch and ranking reply.
        platform::log(platform::LogLevel::Warning,
                      "best score %d refused by the server for good; no longer sent", waiting);
        store().setIntegerForKey(SaveKeys::PendingScore, 0);
        (void)store().flush();
        return;
    }
    if (!GameServerRequest::scoreTaken(response)) {
        platform::log(platform::LogLevel::Info,
                      "best score %d not taken yet (%s); sent again later", waiting,
                      GameServerRequest::failureOf(response).c_str());
        return;
    }
    if (waiting > score) return; // a higher best is still to go
    store().setIntegerForKey(SaveKeys::PendingScore, 0);
    (void)store().flush(); // a failed flush is logged and retried at the next one
    platform::log("best score %d taken", score);
}

bool PendingBest::resendIfDue() {
    const int score = pending();
    if (score <= 0 || resending()) return false;
    // Without the id's key it would be refused.
    if (GameServerRequest::rankingPlayerId() == 0) return false;
    auto underWay = std::make_shared<ResendUnderWay>();
    return GameServerRequest::submitScore(
        resendTarget(), score,
        [underWay, score](platform::HttpClient*, platform::HttpResponse* response) {
            platform::logLine("on submit points completed");
            if (std::optional<std::string> body = GameServerRequest::okBody(response))
                platform::logLine("response " + *body);
            onSubmitted(score, response);
        },
        false);
}
