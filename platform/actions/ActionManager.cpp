/*
 * Steps the actions of each node once per frame. A vector owns one element per node, in order of
 * first use, and a map finds the element by node, so both must change together. Removal only
 * empties a slot or flags an element, because update may be walking the lists by index; compact
 * tidies up once no update is running. The tick stamped by addAction decides which update steps an
 * action first.
 */
#include "platform/actions/ActionManager.h"

#include "platform/core/Node.h"

#include <algorithm>
#include <cassert>

namespace platform {

ActionManager::ActionManager() = default;
ActionManager::~ActionManager() = default;

ActionManager::Element* ActionManager::find(const Node* target) const {
    auto it = m_byTarget.find(target);
    return it == m_byTarget.end() ? nullptr : it->second;
}

// A null action or node is ignored. Added while tick 7 is stepping, an action is stamped 7 and
// first steps at 8; added between 7 and 8, it is stamped 6 and also steps at 8.
void ActionManager::addAction(Action* action, Node* target) {
    if (!action || !target) return;
    Element* e = find(target);
    if (!e) {
        // Elements are allocated singly, so pointers held by the map and by update survive growth
        // of the vector.
        m_elements.push_back(std::make_unique<Element>());
        e = m_elements.back().get();
        e->target = target;
        m_byTarget[target] = e;
    }
    // Added during a frame's stepping: it waits for the next frame.
    action->addedTick = m_updating ? m_tick : m_tick - 1;
    e->actions.emplace_back(action);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    // The element is found through the action's own target, so this lookup has to come before
    // stop().
    Element* e = find(action->getTarget());
    if (!e) return;
    for (auto& slot : e->actions) {
        if (slot.get() == action) {
            RefPtr<Action> keep = slot;
            slot.reset();
            e->hasHoles = true;
            m_needsCompact = true;
            keep->stop();
            break;
        }
    }
    if (!m_updating) compact();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    if (Action* a = getActionByTag(tag, target)) removeAction(a);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    // Stopping runs no user code, but the slots are cleared first so that nothing re-enters
    // a half-emptied list.
    std::vector<RefPtr<Action>> stopped;
    stopped.swap(e->actions);
    e->removed = true;
    // With the map entry gone, an action added later in the frame gets a fresh element; the old
    // one stays allocated because update may still be using it.
    m_byTarget.erase(target);
    m_needsCompact = true;
    for (auto& a : stopped)
        if (a) a->stop();
    if (!m_updating) compact();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    if (Element* e = find(target))
        for (const auto& a : e->actions)
            if (a && a->getTag() == tag) return a.get();
    return nullptr;
}

unsigned ActionManager::numberOfRunningActionsInTarget(const Node* target) const {
    unsigned n = 0;
    if (Element* e = find(target))
        for (const auto& a : e->actions)
            if (a) ++n;
    return n;
}

void ActionManager::removeAllActions() {
    // Copied first, since each removal below may compact and shrink m_elements.
    std::vector<Node*> targets;
    for (auto& e : m_elements)
        if (!e->removed) targets.push_back(e->target);
    for (Node* t : targets)
        removeAllActionsFromTarget(t);
    compact();
}

void ActionManager::update(double dt, uint64_t tick) {
    m_tick = tick;
    m_updating = true;
    // Indices rather than iterators: actions and callbacks may add nodes and actions.
    for (size_t i = 0; i < m_elements.size(); ++i) {
        Element* e = m_elements[i].get();
        if (e->removed || !e->target->isAdvancing()) continue;
        // A callback may remove the node from the tree; it lives until its actions have
        // stepped, and its destructor then drops them.
        RefPtr<Node> holdTarget(e->target);
        for (size_t j = 0; j < e->actions.size() && !e->removed; ++j) {
            RefPtr<Action> action = e->actions[j];
            if (!action || action->addedTick == tick) continue;
            action->step(dt);
            // The step may itself have removed this action, so the slot is cleared only if it
            // still holds it.
            if (action->isDone() && !e->removed && j < e->actions.size() &&
                e->actions[j] == action) {
                e->actions[j].reset();
                e->hasHoles = true;
                m_needsCompact = true;
                action->stop();
            }
            if (!e->target->isAdvancing()) break;
        }
    }
    m_updating = false;
    compact();
}

void ActionManager::compact() {
    if (!m_needsCompact || m_updating) return;
    m_needsCompact = false;
    for (auto& e : m_elements) {
        if (e->hasHoles) {
            std::erase_if(e->actions, [](const RefPtr<Action>& a) { return !a; });
            e->hasHoles = false;
        }
        // Holes are erased first so that a list with nothing left counts as empty here; the map
        // entry goes before its element is freed.
        if (!e->removed && e->actions.empty()) {
            e->removed = true;
            m_byTarget.erase(e->target);
        }
    }
    std::erase_if(m_elements, [](const std::unique_ptr<Element>& e) { return e->removed; });
}

} // namespace platform
