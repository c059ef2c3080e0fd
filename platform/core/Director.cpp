/*
 * Drives the frames and swaps the scenes. mainLoop runs the hooks, advances the scheduler and any
 * slide in progress, and applies a queued scene last, once all of those have returned. A scene
 * moves from m_next to m_running; with a transition the old one waits in m_outgoing until
 * finishTransition releases it. Input is off for the length of a slide, and a replacement asked
 * for meanwhile stays queued until it ends.
 */
#include "platform/core/Director.h"

#include "platform/core/ContentScale.h"
#include "platform/core/Revision.h"
#include "platform/core/Scene.h"
#include "platform/services/Alerts.h"

#include <algorithm>

namespace platform {

Director& Director::getInstance() {
    // Never destroyed: nodes released during static destruction still reach their
    // scheduler and dispatchers.
    static Director* instance = new Director();
    return *instance;
}

Director::Director() = default;

void Director::setFrameSize(Size pixels) {
    m_frameSize = pixels;
}

void Director::setContentScaleFactor(float scale) {
    platform::setContentScaleFactor(scale);
}

float Director::getContentScaleFactor() const {
    return contentScaleFactor();
}

Size Director::designSizeForFrame(Size framePixels) {
    constexpr float kWidth = 320, kLayoutHeight = 480, kTallest = kWidth * 16 / 9;
    // Written as negated comparisons so that a NaN size also takes the default.
    if (!(framePixels.width > 0) || !(framePixels.height > 0)) return {kWidth, kLayoutHeight};
    // A 640 x 960 frame gives 320 / 640 * 960 = 480; 1536 x 2048 gives about 427 and is raised to
    // 480; 1080 x 2400 gives about 711 and is cut to about 569.
    const float height = kWidth / framePixels.width * framePixels.height;
    return {kWidth, std::clamp(height, kLayoutHeight, kTallest)};
}

void Director::setDesignResolutionSize(Size designSize) {
    if (designSize.width > 0 && designSize.height > 0) m_designSize = designSize;
}

void Director::setAnimationInterval(double seconds) {
    if (seconds > 0) m_animationInterval = seconds;
}

// --- scenes ---

void Director::runWithScene(Scene* scene) {
    if (!scene) return;
    // Inside mainLoop even a first scene is queued, so that it starts after the hooks and the
    // scheduler have finished.
    if (m_running || m_next || m_inLoop) {
        replaceScene(scene);
        return;
    }
    startScene(RefPtr<Scene>(scene));
}

void Director::startScene(RefPtr<Scene> scene) {
    markSceneChanged();
    ++m_scenesStarted;
    // A scene keeps its own position: screens laid out for the 480-unit frame raise themselves
    // by (height - 480) / 2 at their set-up.
    m_running = std::move(scene);
    m_running->onEnter();
    if (m_running) m_running->onEnterTransitionDidFinish();
}

void Director::replaceScene(Scene* scene, SceneTransition transition) {
    if (!scene) return;
    m_next = scene;
    m_nextTransition = transition;
}

Vec2 Director::getTransitionOffset() const {
    // The home position is subtracted so that a scene resting away from the origin still reports
    // (0,0) on arrival.
    return m_outgoing && m_running ? m_running->getPosition() - m_runningHome : Vec2(0, 0);
}

void Director::setInputEnabled(bool on) {
    m_touch.setDispatchEvents(on);
    m_keys.setDispatchEvents(on);
}

void Director::applyPendingScene() {
    // A scene queued during a slide stays in m_next; finishTransition empties m_outgoing, and the
    // call at the end of that same frame applies it.
    if (!m_next || m_outgoing) return;
    // The queue is emptied before any scene callback runs, so a replaceScene made from onExit or
    // onEnter is kept for a later frame.
    RefPtr<Scene> incoming = std::move(m_next);
    m_next.reset();
    const SceneTransition transition = m_nextTransition;
    RefPtr<Scene> old = std::move(m_running);
    m_running.reset();
    // The screens that are left take their open alerts with them.
    if (old) Alerts::getInstance().closeAlertsOf(old.get());

    // Zero durations take the immediate path, which also keeps them out of the division in
    // mainLoop.
    if (!old || transition.kind == SceneTransition::Kind::None || transition.duration <= 0) {
        if (old) {
            old->onExitTransitionDidStart();
            old->onExit();
            old->cleanup();
            old.reset(); // the old screen is destroyed before the new one enters
        }
        startScene(std::move(incoming));
        return;
    }

    m_outgoing = std::move(old);
    m_transition = transition;
    m_transitionElapsed = 0;
    setInputEnabled(false);
    m_outgoing->onExitTransitionDidStart();
    m_running = std::move(incoming);
    // startScene is not used here because onEnterTransitionDidFinish has to wait for the end of
    // the slide, so the start is counted here.
    ++m_scenesStarted;
    m_runningHome = m_running->getPosition();
    const Size win = getWinSize();
    m_running->setPosition(m_runningHome +
                           (transition.kind == SceneTransition::Kind::SlideInFromBottom
                                ? Vec2(0, -win.height)
                                : Vec2(-win.width, 0)));
    m_running->onEnter();
}

void Director::finishTransition() {
    markSceneChanged();
    RefPtr<Scene> old = std::move(m_outgoing);
    m_outgoing.reset();
    // What the leaving screen still asked while it slid away goes with it.
    Alerts::getInstance().closeAlertsOf(old.get());
    m_running->setPosition(m_runningHome);
    old->onExit();
    old->cleanup();
    old.reset();
    setInputEnabled(true);
    m_transition = SceneTransition::none();
    m_running->onEnterTransitionDidFinish();
}

// --- frames ---

void Director::mainLoop(double dt) {
    if (!m_animating) return;
    m_inLoop = true;
    ++m_frames;
    m_totalTime += dt;

    // Hooks may add or remove hooks; each one present when the frame began runs once.
    std::vector<int> ids;
    ids.reserve(m_hooks.size());
    for (const Hook& h : m_hooks)
        ids.push_back(h.id);
    for (int id : ids) {
        // Looked up again by id, since an earlier hook may have removed this one or moved the
        // vector's elements.
        auto it = std::find_if(m_hooks.begin(), m_hooks.end(),
                               [id](const Hook& h) { return h.id == id; });
        if (it != m_hooks.end()) {
            std::function<void()> fn = it->fn; // the hook may remove itself while running
            fn();
        }
    }

    // A pause also freezes a slide in progress, while applyPendingScene below still runs.
    if (!m_paused) {
        m_scheduler.update(dt);
        if (m_outgoing) {
            markSceneChanged();
            m_transitionElapsed += dt;
            const double d = m_transition.duration;
            const double t =
                m_transitionElapsed >= d - kTimeEpsilon ? 1.0 : m_transitionElapsed / d;
            if (t >= 1.0) {
                finishTransition();
            } else {
                const Size win = getWinSize();
                // k is the share of the way still to go: 0.1 s into a 0.4 s slide t is 0.25 and k
                // is 0.75, which puts a scene rising through a 480-unit window 360 below its home.
                const float k = static_cast<float>(1.0 - t);
                m_running->setPosition(
                    m_runningHome + (m_transition.kind == SceneTransition::Kind::SlideInFromBottom
                                         ? Vec2(0, -win.height * k)
                                         : Vec2(-win.width * k, 0)));
            }
        }
    }
    m_inLoop = false;
    applyPendingScene();
}

int Director::addPreFrameHook(std::function<void()> hook) {
    // reset() leaves this counter alone, so an id kept from before a reset does not match a newer
    // hook.
    const int id = m_nextHookId++;
    m_hooks.push_back({id, std::move(hook)});
    return id;
}

void Director::removePreFrameHook(int id) {
    std::erase_if(m_hooks, [id](const Hook& h) { return h.id == id; });
}

void Director::reset() {
    m_next.reset();
    if (m_outgoing) {
        RefPtr<Scene> old = std::move(m_outgoing);
        m_outgoing.reset();
        // No onExitTransitionDidStart here: applyPendingScene already sent it when the slide
        // began.
        if (old->isRunning()) old->onExit();
        old->cleanup();
    }
    if (m_running) {
        RefPtr<Scene> old = std::move(m_running);
        m_running.reset();
        if (old->isRunning()) {
            old->onExitTransitionDidStart();
            old->onExit();
        }
        old->cleanup();
    }
    m_scheduler.unscheduleAll();
    getActionManager().removeAllActions();
    m_touch.reset();
    // This also turns key events back on, which a slide cut short above had turned off.
    m_keys.reset();
    m_hooks.clear();
    m_transition = SceneTransition::none();
    m_transitionElapsed = 0;
    m_ended = m_paused = m_inLoop = false;
    m_animating = true;
    m_frames = 0;
    m_totalTime = 0;
    m_scenesStarted = 0;
    m_frameSize = {640, 960};
    m_designSize = {320, 480};
    m_animationInterval = 1.0 / 60.0;
}

} // namespace platform
