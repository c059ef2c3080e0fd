/*
 * Implements the scene graph: each node holds its transform and owns its children, while its
 * actions and timers live in the Director's managers, keyed by the node's pointer. Setters store a
 * value, flag cached state as stale and bump the scene revision; the transform and the child order
 * are rebuilt when next read. Entering and leaving a running scene spreads from parent to children
 * through the onEnter and onExit families, which also maintain m_running. Handlers may change the
 * tree during those calls, so the walking and removing code holds references and checks parents
 * again.
 */
#include "platform/core/Node.h"

#include "platform/actions/Action.h"
#include "platform/core/Director.h"
#include "platform/core/Scheduler.h"

#include <algorithm>
#include <cassert>

namespace platform {

namespace {
// One counter for the whole tree, so an arrival number also orders nodes moved between
// parents.
uint64_t g_nextArrival = 1;

Scheduler& scheduler() {
    return Director::getInstance().getScheduler();
}
ActionManager& actions() {
    return Director::getInstance().getActionManager();
}
} // namespace

RefPtr<Node> Node::create() {
    return makeRef<Node>();
}

Node::Node() = default;

Node::~Node() {
    // Timers and actions refer to the node without owning it: they go with it.
    Director& director = Director::getInstance();
    director.getActionManager().removeAllActionsFromTarget(this);
    director.getScheduler().unscheduleAllForTarget(this);
    // A child that someone else still holds outlives this node; without this its upward walks
    // would follow a dangling parent.
    for (auto& child : m_children)
        child->m_parent = nullptr;
}

void Node::setPosition(Vec2 p) {
    // Setting the same position again costs neither a transform rebuild nor a redraw.
    if (p == m_position) return;
    m_position = p;
    m_transformDirty = true;
    markSceneChanged();
}

void Node::setAnchorPoint(Vec2 anchor) {
    m_anchor = anchor;
    m_transformDirty = true;
    markSceneChanged();
}

Vec2 Node::getAnchorPointInPoints() const {
    // The anchor is a fraction of the content size: (0.5, 0.5) on 200 x 100 gives (100, 50).
    return {m_anchor.x * m_contentSize.width, m_anchor.y * m_contentSize.height};
}

void Node::ignoreAnchorPointForPosition(bool ignore) {
    m_ignoreAnchor = ignore;
    m_transformDirty = true;
    markSceneChanged();
}

void Node::setContentSize(Size size) {
    setContentSizeInternal(size);
}

void Node::setContentSizeInternal(Size size) {
    m_contentSize = size;
    // The anchor's offset in points depends on the size, so a resize also moves the pivot.
    m_transformDirty = true;
    markSceneChanged();
}

void Node::setScale(float s) {
    // Both axes must match: after setScaleX(2) on an unscaled node, setScale(2) still has to
    // change y.
    if (s == m_scaleX && s == m_scaleY) return;
    m_scaleX = m_scaleY = s;
    m_transformDirty = true;
    markSceneChanged();
}

void Node::setScaleX(float s) {
    m_scaleX = s;
    m_transformDirty = true;
    markSceneChanged();
}

void Node::setScaleY(float s) {
    m_scaleY = s;
    m_transformDirty = true;
    markSceneChanged();
}

void Node::setRotation(float degrees) {
    if (degrees == m_rotation) return;
    m_rotation = degrees;
    m_transformDirty = true;
    markSceneChanged();
}

// --- tree ---

void Node::addChild(Node* child) {
    // Each shorter overload fills in the child's current value and passes a null on, so the
    // three-argument form does all the checking.
    addChild(child, child ? child->m_z : 0);
}

void Node::addChild(Node* child, int z) {
    addChild(child, z, child ? child->m_tag : kInvalidTag);
}

void Node::addChild(Node* child, int z, int tag) {
    assert(child && "addChild: the child is null (did its create() fail?)");
    assert(child != this && "addChild: a node cannot be its own child");
    // Asserts vanish in builds with NDEBUG; there a bad call is ignored instead.
    if (!child || child == this) return;
    assert(!child->m_parent && "addChild: the child already has a parent; remove it first");
    if (child->m_parent) return;
    child->m_tag = tag;
    insertChild(child, z);
    if (m_running) {
        // The child's onEnter may remove it from this node; the extra reference keeps it alive for
        // the parent test that follows.
        RefPtr<Node> keep(child);
        child->onEnter();
        // A child added to a scene whose transition is over gets both calls, as it would
        // have if it had been there from the start.
        if (child->m_parent == this && m_running) child->onEnterTransitionDidFinish();
    }
}

// Appends and leaves sorting for later. With z values 0 and 5 present, adding another 5 keeps the
// order, since its arrival number is the highest; adding 2 sets the dirty flag. Once set, the flag
// stays until the next sort, because the last entry need not be the topmost.
void Node::insertChild(Node* child, int z) {
    child->m_z = z;
    child->m_arrival = g_nextArrival++;
    child->m_parent = this;
    markSceneChanged();
    if (!m_children.empty()) {
        const Node* last = m_children.back().get();
        if (last->m_z > z || m_childrenDirty) m_childrenDirty = true;
    }
    m_children.emplace_back(child);
}

void Node::detachChild(size_t index, bool cleanupChild) {
    // Erasing the list entry may drop the last other reference, and the child is still used after
    // that.
    RefPtr<Node> child = m_children[index];
    if (child->m_running) {
        // The exit calls run while the child is still linked, so its handlers can reach the
        // parent.
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanupChild) child->cleanup();
    // onExit may have changed the list (a child removing siblings); find the child again.
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) m_children.erase(it);
    child->m_parent = nullptr;
    markSceneChanged();
}

void Node::removeFromParent(bool cleanupNode) {
    if (m_parent) m_parent->removeChild(this, cleanupNode);
}

void Node::removeChild(Node* child, bool cleanupChild) {
    if (!child) return;
    // Goes by this node's own list, so a node that is not a direct child is left alone.
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == child) {
            detachChild(i, cleanupChild);
            return;
        }
    }
}

void Node::removeChildByTag(int tag, bool cleanupChild) {
    if (Node* child = getChildByTag(tag)) removeChild(child, cleanupChild);
}

void Node::removeAllChildren(bool cleanupChildren) {
    // Take the list first: onExit handlers see a parent without children, and whatever they
    // add meanwhile stays.
    std::vector<RefPtr<Node>> old;
    old.swap(m_children);
    m_childrenDirty = false;
    if (!old.empty()) markSceneChanged();
    for (auto& child : old) {
        if (child->m_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanupChildren) child->cleanup();
        // Cleared last, so exit handlers still get this node from getParent() although it no
        // longer lists them.
        child->m_parent = nullptr;
    }
}

Node* Node::getChildByTag(int tag) const {
    // Going through getChildren() sorts first, so among equal tags the lowest drawn child wins.
    for (const auto& child : getChildren())
        if (child->m_tag == tag) return child.get();
    return nullptr;
}

void Node::sortChildrenIfNeeded() const {
    if (!m_childrenDirty) return;
    // std::sort is not stable, so the arrival number settles equal z. Children given as (z,
    // arrival) (1,7), (0,9), (1,3) end up as (0,9), (1,3), (1,7).
    std::sort(m_children.begin(), m_children.end(),
              [](const RefPtr<Node>& a, const RefPtr<Node>& b) {
                  return a->m_z != b->m_z ? a->m_z < b->m_z : a->m_arrival < b->m_arrival;
              });
    m_childrenDirty = false;
}

// Returns the live list, not a copy: adding, removing or re-sorting children during a loop over it
// breaks the loop's iterators.
const std::vector<RefPtr<Node>>& Node::getChildren() const {
    sortChildrenIfNeeded();
    return m_children;
}

void Node::reorderChild(Node* child, int z) {
    if (!child || child->m_parent != this) return;
    child->m_z = z;
    // Renewed even when z is unchanged, so reordering to the same z brings the child in front of
    // its equals.
    child->m_arrival = g_nextArrival++;
    m_childrenDirty = true;
    markSceneChanged();
}

// --- geometry ---

AffineTransform Node::nodeToParentTransform() const {
    // The cache depends on this node's own values alone, so moving a parent does not make it
    // stale.
    if (!m_transformDirty) return m_transform;
    const Vec2 anchor = getAnchorPointInPoints();
    // translate(pos) * rotate * scale * translate(-anchor); an anchor-ignoring node is placed
    // by its corner, so the anchor's shift is undone by moving the pivot back.
    Vec2 pos = m_position;
    // With position (100, 50), size 40 x 20 and anchor (0.5, 0.5), the corner lands at (80, 40).
    // When the anchor is ignored the pivot becomes (120, 60) and the corner lands at (100, 50).
    if (m_ignoreAnchor) pos = pos + anchor;
    AffineTransform t = AffineTransform::translation(pos.x, pos.y);
    if (m_rotation != 0) t = t * AffineTransform::rotationClockwise(m_rotation);
    if (m_scaleX != 1 || m_scaleY != 1) t = t * AffineTransform::scaling(m_scaleX, m_scaleY);
    if (anchor.x != 0 || anchor.y != 0) t = t * AffineTransform::translation(-anchor.x, -anchor.y);
    m_transform = t;
    m_transformDirty = false;
    return t;
}

// Each ancestor is multiplied on the left, so a point passes through the innermost transform
// first. The product is not cached; every call walks to the root.
AffineTransform Node::nodeToWorldTransform() const {
    AffineTransform t = nodeToParentTransform();
    for (const Node* p = m_parent; p; p = p->m_parent)
        t = p->nodeToParentTransform() * t;
    return t;
}

// Covers this node's own content size; children that stick out are not counted.
Rect Node::boundingBox() const {
    return nodeToParentTransform().applyToRect(
        Rect(0, 0, m_contentSize.width, m_contentSize.height));
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
    return worldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const {
    return nodeToWorldTransform().apply(nodePoint);
}

// --- lifecycle ---

namespace {
// Handlers may add or remove children while the tree is walked; walk a snapshot and skip
// children that have left meanwhile.
template <class F>
void forEachChild(const Node* parent, const std::vector<RefPtr<Node>>& list, F f) {
    // The copied references also keep alive a child that an earlier handler removed.
    std::vector<RefPtr<Node>> snapshot(list);
    for (auto& child : snapshot)
        if (child->getParent() == parent) f(child.get());
}
} // namespace

void Node::onEnter() {
    // Set before the walk, so a child added by a handler enters at once through addChild. The
    // isRunning() test then skips a child that was removed and added again meanwhile.
    m_running = true;
    forEachChild(this, getChildren(), [](Node* c) {
        if (!c->isRunning()) c->onEnter();
    });
}

void Node::onEnterTransitionDidFinish() {
    forEachChild(this, getChildren(), [](Node* c) { c->onEnterTransitionDidFinish(); });
}

void Node::onExitTransitionDidStart() {
    forEachChild(this, getChildren(), [](Node* c) { c->onExitTransitionDidStart(); });
}

void Node::onExit() {
    forEachChild(this, getChildren(), [](Node* c) {
        if (c->isRunning()) c->onExit();
    });
    // Falls only after the children have left, so their exit handlers still see a running parent.
    m_running = false;
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllSelectors();
    forEachChild(this, m_children, [](Node* c) { c->cleanup(); });
}

// --- actions ---

Action* Node::runAction(Action* action) {
    assert(action && "runAction: the action is null");
    if (!action) return nullptr;
    assert((!action->getTarget() || action->isDone()) &&
           "runAction: this action already runs on a node; run a clone() instead");
    // A fresh action has a count of 0, so a temporary reference taken and released during the
    // start would delete it.
    RefPtr<Action> keep(action);
    action->startWithTarget(this);
    actions().addAction(action, this);
    return action;
}

void Node::stopAction(Action* action) {
    // An action running on another node is not touched.
    if (action && action->getTarget() == this) actions().removeAction(action);
}

void Node::stopActionByTag(int tag) {
    actions().removeActionByTag(tag, this);
}

void Node::stopAllActions() {
    actions().removeAllActionsFromTarget(this);
}

Action* Node::getActionByTag(int tag) const {
    return actions().getActionByTag(tag, this);
}

unsigned Node::numberOfRunningActions() const {
    return actions().numberOfRunningActionsInTarget(this);
}

// --- timers ---

void Node::schedule(const std::string& key, TimerCallback fn, float interval, unsigned repeat,
                    float delay) {
    scheduler().schedule(key, this, std::move(fn), interval, repeat, delay);
}

void Node::scheduleOnce(const std::string& key, TimerCallback fn, float delay) {
    // Repeat counts the firings after the first, so 0 means exactly one.
    scheduler().schedule(key, this, std::move(fn), 0, 0, delay);
}

void Node::unschedule(const std::string& key) {
    scheduler().unschedule(key, this);
}

void Node::unscheduleAllSelectors() {
    scheduler().unscheduleAllForTarget(this);
}

bool Node::isScheduled(const std::string& key) const {
    return scheduler().isScheduled(key, this);
}

void Node::pauseSchedulerAndActions() {
    // Nothing is unscheduled: Scheduler::update skips the node's timers through isAdvancing(), and
    // they keep the time gathered so far.
    m_userPaused = true;
}

void Node::resumeSchedulerAndActions() {
    m_userPaused = false;
}

} // namespace platform
