/*
 * Checks the node tree: the order of children, their geometry in parent and world space, and the
 * callbacks they get on entering and leaving a running scene. The ordering and geometry tests work
 * on loose nodes, while the lifecycle tests need the fixture's scene, because callbacks start only
 * once a subtree hangs under something running. Those tests use nodes that write each callback to
 * a log, so the order between parent and child can be compared.
 */
#include "core_EngineFixture.h"

#include "platform/core/Layer.h"
#include "platform/core/Node.h"

#include <string>
#include <vector>

using namespace platform;
using enginetest::EngineTest;

namespace {

// Every tag is followed by a space, the last one included, so the expected strings end in a space
// too.
std::string tagsInOrder(const Node& parent) {
    std::string s;
    for (const auto& c : parent.getChildren())
        s += std::to_string(c->getTag()) + " ";
    return s;
}

TEST(NodeTree, ChildrenAreOrderedByZThenArrival) {
    auto parent = Node::create();
    // Passes the reference back so that a test can keep hold of a node; the parent keeps the child
    // either way.
    auto add = [&](int z, int tag) {
        auto n = Node::create();
        parent->addChild(n, z, tag);
        return n;
    };
    add(2, 1);
    add(-5, 2);
    auto c = add(2, 3);
    add(0, 4);
    add(-5, 5);
    EXPECT_EQ(tagsInOrder(*parent), "2 5 4 1 3 ");
    // A reordered child counts as the newest among its new equals.
    parent->reorderChild(parent->getChildByTag(2), 2);
    // Tag 2 moves from -5 to 2 and lands behind 1 and 3, which were there before it.
    EXPECT_EQ(tagsInOrder(*parent), "5 4 1 3 2 ");
    parent->reorderChild(c.get(), -5);
    // Tag 3 joins 5 at depth -5 and, as the later arrival there, follows it.
    EXPECT_EQ(tagsInOrder(*parent), "5 3 4 1 2 ");
}

TEST(NodeTree, RemovingByTagAndAllChildren) {
    auto parent = Node::create();
    // Held here so that its parent can still be checked after it has left the tree.
    auto kept = Node::create();
    for (int tag : {301, 302, 302})
        parent->addChild(Node::create(), 0, tag);
    parent->addChild(kept, 0, 7);
    // Two children carry 302 and only one of them goes.
    parent->removeChildByTag(302);
    EXPECT_EQ(tagsInOrder(*parent), "301 302 7 ");
    parent->removeChildByTag(999); // nothing to remove: nothing happens
    EXPECT_EQ(parent->getChildrenCount(), 3u);
    kept->removeFromParent();
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(parent->getChildByTag(7), nullptr);
    parent->removeAllChildren();
    EXPECT_EQ(parent->getChildrenCount(), 0u);
}

// The scaled case gives 40 * 0.8 = 32 by 20 * 2 = 40 around (100, 100), so its corner is (84, 80).
// The quarter turn swaps the sides to 20 x 40, with the corner at (90, 80). With the anchor
// ignored, the position itself is the lower-left corner.
TEST(NodeGeometry, BoundingBoxInParentSpace) {
    struct Case {
        const char* what;
        Vec2 position, anchor;
        Size size;
        float scaleX, scaleY, rotation;
        bool ignoreAnchor;
        Rect expected;
    } cases[] = {
        {"centred sprite", {160, 240}, {0.5f, 0.5f}, {40, 20}, 1, 1, 0, false, {140, 230, 40, 20}},
        {"lower-left anchor", {10, 20}, {0, 0}, {40, 20}, 1, 1, 0, false, {10, 20, 40, 20}},
        {"scaled about its centre",
         {100, 100},
         {0.5f, 0.5f},
         {40, 20},
         0.8f,
         2,
         0,
         false,
         {84, 80, 32, 40}},
        {"turned a quarter", {100, 100}, {0.5f, 0.5f}, {40, 20}, 1, 1, 90, false, {90, 80, 20, 40}},
        {"anchor ignored for placement",
         {5, 5},
         {0.5f, 0.5f},
         {40, 20},
         1,
         1,
         0,
         true,
         {5, 5, 40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto n = Node::create();
        n->setContentSize(c.size);
        n->setAnchorPoint(c.anchor);
        n->setPosition(c.position);
        n->setScaleX(c.scaleX);
        n->setScaleY(c.scaleY);
        n->setRotation(c.rotation);
        n->ignoreAnchorPointForPosition(c.ignoreAnchor);
        const Rect r = n->boundingBox();
        // Compared with a tolerance because scaling and turning leave small float errors.
        EXPECT_NEAR(r.minX(), c.expected.minX(), 1e-3);
        EXPECT_NEAR(r.minY(), c.expected.minY(), 1e-3);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-3);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-3);
    }
}

TEST(NodeGeometry, RotationIsClockwiseAndConversionsRoundTrip) {
    auto root = Node::create();
    auto layer = Node::create();
    layer->setPosition(0, 40);
    root->addChild(layer);
    auto child = Node::create();
    child->setContentSize({10, 10});
    child->setAnchorPoint({0, 0});
    child->setPosition(100, 100);
    child->setRotation(90);
    layer->addChild(child);
    // Clockwise with y up: the node's x axis points down the screen.
    const Vec2 w = child->convertToWorldSpace({10, 0});
    EXPECT_NEAR(w.x, 100, 1e-4);
    // The child's origin is at (100, 100 + 40) in the world; its x axis points down, so 10 units
    // along it end at 140 - 10 = 130.
    EXPECT_NEAR(w.y, 130, 1e-4);
    const Vec2 back = child->convertToNodeSpace(w);
    EXPECT_NEAR(back.x, 10, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);
    // A node scaled to nothing has no inverse; conversion stays finite instead of NaN.
    child->setScale(0);
    const Vec2 z = child->convertToNodeSpace({1, 1});
    EXPECT_TRUE(std::isfinite(z.x) && std::isfinite(z.y));
}

// Logs its lifecycle callbacks. The log pointer starts out null and is used unchecked, so it must
// be set before the node enters a running scene.
class Tracker : public Node {
  public:
    std::vector<std::string>* log = nullptr;
    std::string name;
    void onEnter() override {
        // The base call passes the event on to the children, so logging after it puts them ahead
        // of their parent.
        Node::onEnter();
        log->push_back("enter " + name);
    }
    void onEnterTransitionDidFinish() override {
        Node::onEnterTransitionDidFinish();
        log->push_back("ready " + name);
    }
    void onExit() override {
        // Logged before the base call, so a parent's exit comes ahead of its children's.
        log->push_back("exit " + name);
        Node::onExit();
    }
};

class NodeLifecycleTest : public EngineTest {
  protected:
    RefPtr<Tracker> make(const std::string& name) {
        auto t = makeRef<Tracker>();
        t->log = &log;
        t->name = name;
        return t;
    }
    std::vector<std::string> log;
};

TEST_F(NodeLifecycleTest, EnterAndExitReachTheWholeSubtreeOnlyWhenRunning) {
    auto parent = make("p");
    auto child = make("c");
    parent->addChild(child);
    // Attaching to a parent that is not running triggers no callbacks.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(child->isRunning());
    scene->addChild(parent);
    // The whole subtree has entered before the first "ready" is sent.
    EXPECT_EQ(log, (std::vector<std::string>{"enter c", "enter p", "ready c", "ready p"}));
    EXPECT_TRUE(child->isRunning());
    log.clear();
    parent->removeFromParent();
    EXPECT_EQ(log, (std::vector<std::string>{"exit p", "exit c"}));
    EXPECT_FALSE(child->isRunning());
}

// The cleanup flag is checked through a timer: passing false leaves it on the detached node,
// passing true drops it. The local reference keeps the node alive between the two removals.
TEST_F(NodeLifecycleTest, RemovingWithCleanupDropsActionsAndTimersButNotWithout) {
    auto n = Node::create();
    scene->addChild(n);
    n->schedule(
        "t", [](float) {}, 1);
    n->removeFromParent(false);
    EXPECT_TRUE(n->isScheduled("t"));
    scene->addChild(n);
    n->removeFromParent(true);
    EXPECT_FALSE(n->isScheduled("t"));
}

} // namespace
