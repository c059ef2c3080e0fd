#pragma once

#include "platform/core/AffineTransform.h"
#include "platform/core/Geometry.h"
#include "platform/core/Ref.h"
#include "platform/core/Revision.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class Action;

// How a drawable is composited: normal alpha blending, or additive (source alpha, one) for
// glows and lights.
enum class BlendMode { Normal, Additive };

// A timer callback receives the time since its previous firing.
using TimerCallback = std::function<void(float dt)>;

// Repeat count meaning "until cancelled".
inline constexpr unsigned kRepeatForever = UINT_MAX;
// Tag of a node or action that has none.
inline constexpr int kInvalidTag = -1;

// The scene graph's element: a transform, a look (opacity, colour, visibility), children
// drawn in z order, actions and timers. Nodes only advance (actions, timers) while they are
// part of the running scene.
class Node : public Ref {
  public:
    static RefPtr<Node> create();
    Node();

    // The platform class name the state dump reports ("Node", "Sprite", ...).
    virtual const char* className() const { return "Node"; }

    // --- transform (design units, y up, rotation in degrees clockwise) ---
    void setPosition(Vec2 p);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    Vec2 getPosition() const { return m_position; }
    float getPositionX() const { return m_position.x; }
    float getPositionY() const { return m_position.y; }
    void setAnchorPoint(Vec2 anchor);
    Vec2 getAnchorPoint() const { return m_anchor; }
    // The anchor in design units of the node's own content.
    Vec2 getAnchorPointInPoints() const;
    // When on, the anchor does not shift the node (layers, scenes, menus): its position is
    // where its lower-left corner goes. Rotation and scale still turn about the anchor.
    void ignoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return m_ignoreAnchor; }
    virtual void setContentSize(Size size);
    Size getContentSize() const { return m_contentSize; }
    void setScale(float s);
    void setScaleX(float s);
    void setScaleY(float s);
    // The horizontal scale (the classic getter when both are equal).
    float getScale() const { return m_scaleX; }
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }
    void setRotation(float degrees);
    float getRotation() const { return m_rotation; }

    // --- look ---
    virtual void setOpacity(uint8_t opacity) {
        if (opacity != m_opacity) markSceneChanged();
        m_opacity = opacity;
    }
    uint8_t getOpacity() const { return m_opacity; }
    virtual void setColor(Color3B color) {
        if (!(color == m_color)) markSceneChanged();
        m_color = color;
    }
    Color3B getColor() const { return m_color; }
    void setVisible(bool visible) {
        if (visible != m_visible) markSceneChanged();
        m_visible = visible;
    }
    bool isVisible() const { return m_visible; }
    virtual void setBlendMode(BlendMode mode) {
        if (mode != m_blend) markSceneChanged();
        m_blend = mode;
    }
    BlendMode getBlendMode() const { return m_blend; }
    // Shorthand for the additive "light" look.
    void setBlendAdditive(bool additive) {
        setBlendMode(additive ? BlendMode::Additive : BlendMode::Normal);
    }
    void setTag(int tag) { m_tag = tag; }
    int getTag() const { return m_tag; }

    // --- tree ---
    // Adds a child (keeping a reference); among equal z, later children draw on top.
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int z);
    virtual void addChild(Node* child, int z, int tag);
    void addChild(const RefPtr<Node>& child) { addChild(child.get()); }
    void addChild(const RefPtr<Node>& child, int z) { addChild(child.get(), z); }
    void addChild(const RefPtr<Node>& child, int z, int tag) { addChild(child.get(), z, tag); }
    // Detaches from the parent; the node is destroyed if nothing else holds it. With cleanup
    // its actions and timers are dropped too.
    void removeFromParent(bool cleanup = true);
    void removeFromParentAndCleanup(bool cleanup) { removeFromParent(cleanup); }
    virtual void removeChild(Node* child, bool cleanup = true);
    // Removes the first child with that tag; nothing when there is none.
    void removeChildByTag(int tag, bool cleanup = true);
    void removeAllChildren(bool cleanup = true);
    void removeAllChildrenWithCleanup(bool cleanup) { removeAllChildren(cleanup); }
    // The first child with that tag in drawing order, or null.
    Node* getChildByTag(int tag) const;
    // Children in drawing order: by z, then by arrival.
    const std::vector<RefPtr<Node>>& getChildren() const;
    size_t getChildrenCount() const { return m_children.size(); }
    Node* getParent() const { return m_parent; }
    // Changes a child's z; it then counts as the latest arrival among its new equals.
    void reorderChild(Node* child, int z);
    int getZOrder() const { return m_z; }
    // Arrival number among siblings (increases with every add or reorder).
    uint64_t getOrderOfArrival() const { return m_arrival; }

    // --- geometry ---
    // The node's rectangle (0,0,content size) mapped into the parent's space.
    Rect boundingBox() const;
    Rect getBoundingBox() const { return boundingBox(); }
    AffineTransform nodeToParentTransform() const;
    // Up to the root of the tree (the scene, or the top of a detached tree).
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const { return nodeToWorldTransform().inverted(); }
    Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    Vec2 convertToWorldSpace(Vec2 nodePoint) const;

    // --- lifecycle (called recursively when the node joins or leaves a running scene) ---
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    bool isRunning() const { return m_running; }
    // Stops actions and timers of this node and its subtree.
    virtual void cleanup();

    // --- actions (the node keeps them; they advance while the node is running) ---
    Action* runAction(Action* action);
    Action* runAction(const RefPtr<Action>& action) { return runAction(action.get()); }
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActions();
    Action* getActionByTag(int tag) const;
    unsigned numberOfRunningActions() const;

    // --- timers ---
    // Calls fn every interval seconds (0: every frame) under the name key; with a delay the
    // first firing waits for it; repeat counts the firings after the first. Scheduling a key
    // again replaces the earlier timer of that key.
    void schedule(const std::string& key, TimerCallback fn, float interval = 0,
                  unsigned repeat = kRepeatForever, float delay = 0);
    // Calls fn once after delay seconds.
    void scheduleOnce(const std::string& key, TimerCallback fn, float delay);
    // Member-function forms: schedule(&GameLayer::gameTimer, "gameTimer", 1.0f).
    template <class T>
    void schedule(void (T::*fn)(float), const std::string& key, float interval = 0,
                  unsigned repeat = kRepeatForever, float delay = 0) {
        T* self = static_cast<T*>(this);
        schedule(
            key, [self, fn](float dt) { (self->*fn)(dt); }, interval, repeat, delay);
    }
    template <class T>
    void scheduleOnce(void (T::*fn)(float), const std::string& key, float delay) {
        T* self = static_cast<T*>(this);
        scheduleOnce(
            key, [self, fn](float dt) { (self->*fn)(dt); }, delay);
    }
    // Cancels the timer of that name; safe inside its own callback.
    void unschedule(const std::string& key);
    void unscheduleAllSelectors();
    bool isScheduled(const std::string& key) const;

    // Pauses this node's own timers and actions (children keep going) until resumed.
    void pauseSchedulerAndActions();
    void resumeSchedulerAndActions();
    bool isSchedulerAndActionsPaused() const { return m_userPaused; }
    // Whether the node's timers and actions advance this frame.
    bool isAdvancing() const { return m_running && !m_userPaused; }

  protected:
    // Nodes die through release(), never on the stack.
    ~Node() override;
    // Subclasses that keep their own notion of size (sprites, labels) call this.
    void setContentSizeInternal(Size size);
    void markTransformDirty() {
        m_transformDirty = true;
        markSceneChanged();
    }

  private:
    void sortChildrenIfNeeded() const;
    void insertChild(Node* child, int z);
    void detachChild(size_t index, bool cleanup);

    Vec2 m_position;
    Vec2 m_anchor;
    Size m_contentSize;
    float m_scaleX = 1, m_scaleY = 1;
    float m_rotation = 0;
    uint8_t m_opacity = 255;
    Color3B m_color;
    BlendMode m_blend = BlendMode::Normal;
    bool m_visible = true;
    bool m_ignoreAnchor = false;
    bool m_running = false;
    bool m_userPaused = false;
    int m_tag = kInvalidTag;
    int m_z = 0;
    uint64_t m_arrival = 0;
    Node* m_parent = nullptr;
    mutable std::vector<RefPtr<Node>> m_children;
    mutable bool m_childrenDirty = false;
    mutable bool m_transformDirty = true;
    mutable AffineTransform m_transform;
};

} // namespace platform
