#pragma once

#include "platform/core/Geometry.h"
#include "platform/core/KeyDispatcher.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneTransition.h"
#include "platform/core/Scheduler.h"
#include "platform/core/TouchDispatcher.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class Scene;

// Runs the frames: the app's pre-frame work, the scheduler, and scene changes, which are
// queued and applied between frames so that no handler runs on a screen that has just been
// destroyed. Drawing belongs to the backend, which walks the running scene (and, during a
// transition, the outgoing one).
class Director {
  public:
    static Director& getInstance();
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    // --- display ---
    void setFrameSize(Size pixels);
    Size getFrameSize() const { return m_frameSize; }
    // Pixels per design unit of the art; also what textures and frames measure by.
    void setContentScaleFactor(float scale);
    float getContentScaleFactor() const;
    // The design area for a frame of that many pixels: 320 units wide; 480 high for frames
    // as wide as 2:3 or wider (the backends put bars at the sides), the frame's own height up to
    // 9:16, and no taller than 9:16 (bars above and below). Every screen lays out a 480-unit
    // frame centred in it, so a shorter area would cut its top and bottom rows.
    static Size designSizeForFrame(Size framePixels);
    // The design area, stretched to the whole frame (exact fit).
    void setDesignResolutionSize(Size designSize);
    // The window in design units.
    Size getWinSize() const { return m_designSize; }
    Size getVisibleSize() const { return m_designSize; }
    Vec2 getVisibleOrigin() const { return {0, 0}; }
    void setAnimationInterval(double seconds);
    double getAnimationInterval() const { return m_animationInterval; }

    // --- scenes ---
    // Starts the first scene at once. With a scene already running it is a replacement.
    void runWithScene(Scene* scene);
    void runWithScene(const RefPtr<Scene>& scene) { runWithScene(scene.get()); }
    // Queues a replacement, applied after the current frame (or the current transition).
    // When several are queued before that, the last one wins.
    void replaceScene(Scene* scene, SceneTransition transition = SceneTransition::none());
    void replaceScene(const RefPtr<Scene>& scene, SceneTransition t = SceneTransition::none()) {
        replaceScene(scene.get(), t);
    }
    // The scene on screen; during a transition, the incoming one.
    Scene* getRunningScene() const { return m_running.get(); }
    bool hasPendingScene() const { return static_cast<bool>(m_next); }
    // The scene queued to replace the running one, or null.
    Scene* getPendingScene() const { return m_next.get(); }
    bool isInTransition() const { return static_cast<bool>(m_outgoing); }
    // The scene being replaced while a transition runs (drawn under the incoming one).
    Scene* getOutgoingScene() const { return m_outgoing.get(); }
    // Where the incoming scene currently is; (0,0) outside a transition.
    Vec2 getTransitionOffset() const;
    SceneTransition getTransition() const { return m_transition; }
    // How many scenes have started running so far (the first one is 1): a screen rebuilt as
    // the same class still counts as a new one.
    uint64_t getScenesStarted() const { return m_scenesStarted; }

    // --- loop control (flags the backend reads) ---
    void end() { m_ended = true; }
    bool isEnded() const { return m_ended; }
    // Paused: frames run their pre-frame work but the scheduler does not advance.
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }
    bool isPaused() const { return m_paused; }
    // Stopped: mainLoop does nothing at all.
    void stopAnimation() { m_animating = false; }
    void startAnimation() { m_animating = true; }
    bool isAnimating() const { return m_animating; }

    // One frame of dt seconds: pre-frame hooks, scheduler (unless paused), transition,
    // queued scene change.
    void mainLoop(double dt);
    uint64_t getFrameCount() const { return m_frames; }
    // Seconds of frames run so far.
    double getTotalTime() const { return m_totalTime; }

    // Work the app runs at the start of every frame (HTTP completions, say). The returned id
    // removes it.
    int addPreFrameHook(std::function<void()> hook);
    void removePreFrameHook(int id);

    Scheduler& getScheduler() { return m_scheduler; }
    ActionManager& getActionManager() { return m_scheduler.actionManager(); }
    TouchDispatcher& getTouchDispatcher() { return m_touch; }
    KeyDispatcher& getKeyDispatcher() { return m_keys; }

    // Back to a fresh director: scenes exited and released, timers, actions, handlers and
    // hooks dropped, flags and counters cleared, display settings at their defaults
    // (640 x 960 pixels, design 320 x 480). The content scale is left as it is.
    void reset();

  private:
    Director();
    ~Director() = default;
    void applyPendingScene();
    void startScene(RefPtr<Scene> scene);
    void finishTransition();
    void setInputEnabled(bool on);

    Size m_frameSize{640, 960};
    Size m_designSize{320, 480};
    double m_animationInterval = 1.0 / 60.0;

    Scheduler m_scheduler;
    TouchDispatcher m_touch;
    KeyDispatcher m_keys;

    RefPtr<Scene> m_running;
    RefPtr<Scene> m_next;
    SceneTransition m_nextTransition;
    RefPtr<Scene> m_outgoing;
    SceneTransition m_transition;
    double m_transitionElapsed = 0;
    Vec2 m_runningHome; // where the sliding scene comes to rest: its own position

    struct Hook {
        int id;
        std::function<void()> fn;
    };
    std::vector<Hook> m_hooks;
    int m_nextHookId = 1;

    bool m_ended = false;
    bool m_paused = false;
    bool m_animating = true;
    bool m_inLoop = false;
    uint64_t m_frames = 0;
    uint64_t m_scenesStarted = 0;
    double m_totalTime = 0;
};

} // namespace platform
