#pragma once

#include "platform/actions/Action.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform {

// Steps every running action once a frame, node by node in the order the nodes first got an
// action. The manager does not keep nodes alive: a node's actions go when the node does.
class ActionManager {
  public:
    ActionManager();
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Takes a started action for the node; it steps from the next frame.
    void addAction(Action* action, Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    unsigned numberOfRunningActionsInTarget(const Node* target) const;
    // Drops every action of every node (used by the director's reset).
    void removeAllActions();

    // Advances the actions of every node that is running and not paused.
    void update(double dt, uint64_t tick);

  private:
    struct Element {
        Node* target = nullptr;
        std::vector<RefPtr<Action>> actions;
        bool removed = false;
        bool hasHoles = false;
    };
    Element* find(const Node* target) const;
    void compact();

    std::vector<std::unique_ptr<Element>> m_elements;
    std::unordered_map<const Node*, Element*> m_byTarget;
    uint64_t m_tick = 0;
    bool m_updating = false;
    bool m_needsCompact = false;
};

} // namespace platform
