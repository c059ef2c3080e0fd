/*
 * Checks how the engine's actions run, counted in frames of 1/60 s, so 0.2 s is 12 frames. The
 * fixture provides the scene and frames(), which steps the engine; the tests start actions on a
 * node and look at it after a given number of frames. Actions move on while their node is on the
 * running scene and not paused, so SetUp() puts the shared node there first. The later tests use
 * sprites to do the same for frame animations.
 */
#include "core_EngineFixture.h"

#include "platform/actions/Animate.h"
#include "platform/actions/Animation.h"
#include "platform/actions/CallFunc.h"
#include "platform/actions/DelayTime.h"
#include "platform/actions/EaseSineOut.h"
#include "platform/actions/FadeIn.h"
#include "platform/actions/FadeTo.h"
#include "platform/actions/MoveBy.h"
#include "platform/actions/MoveTo.h"
#include "platform/actions/Repeat.h"
#include "platform/actions/RepeatForever.h"
#include "platform/actions/RotateBy.h"
#include "platform/actions/RotateTo.h"
#include "platform/actions/ScaleTo.h"
#include "platform/actions/Sequence.h"
#include "platform/actions/Spawn.h"
#include "platform/actions/TintTo.h"
#include "platform/core/Sprite.h"

#include <string>
#include <vector>

using namespace platform;
using enginetest::EngineTest;

namespace {

class ActionsTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        node = Node::create();
        scene->addChild(node);
    }
    void TearDown() override {
        // The node is let go before the base class takes the engine down.
        node.reset();
        EngineTest::TearDown();
    }
    // Runs frames until the node has no action left; returns how many it took (capped).
    int framesUntilIdle(Node* n, int cap = 1000) {
        // The cap makes an action that never ends show up as a wrong count of 1000 instead of
        // hanging the test.
        int f = 0;
        while (n->numberOfRunningActions() > 0 && f < cap) {
            frames(1);
            ++f;
        }
        return f;
    }
    RefPtr<Node> node;
};

TEST_F(ActionsTest, IntervalActionsEndOnTimeAtTheirExactTarget) {
    // The expected frames are the duration times 60, so 0.3 s gives 18. A duration of zero still
    // needs one frame, as the work is done in a step.
    struct Case {
        const char* what;
        RefPtr<Action> action;
        int frames;
        std::function<void(Node&)> check;
    } cases[] = {
        {"move to", MoveTo::create(0.2, {123.4f, -56.7f}), 12,
         [](Node& n) { EXPECT_EQ(n.getPosition(), Vec2(123.4f, -56.7f)); }},
        {"move by", MoveBy::create(0.5, {10, 20}), 30,
         [](Node& n) { EXPECT_EQ(n.getPosition(), Vec2(10, 20)); }},
        {"scale to", ScaleTo::create(0.3, 1.2f), 18,
         [](Node& n) {
             // Compared for equality on purpose: the last step must land on the target itself, not
             // on a value summed up near it.
             EXPECT_EQ(n.getScaleX(), 1.2f);
             EXPECT_EQ(n.getScaleY(), 1.2f);
         }},
        {"rotate to", RotateTo::create(0.3, -15), 18,
         [](Node& n) { EXPECT_EQ(n.getRotation(), -15.0f); }},
        {"rotate by", RotateBy::create(1.0, 360), 60,
         [](Node& n) { EXPECT_FLOAT_EQ(n.getRotation(), 360.0f); }},
        {"fade to", FadeTo::create(0.2, 0), 12, [](Node& n) { EXPECT_EQ(n.getOpacity(), 0); }},
        {"tint to", TintTo::create(0.1, 10, 20, 30), 6,
         [](Node& n) { EXPECT_EQ(n.getColor(), Color3B(10, 20, 30)); }},
        {"sine ease-out move", EaseSineOut::create(MoveTo::create(0.8, {50, 270})), 48,
         [](Node& n) { EXPECT_EQ(n.getPosition(), Vec2(50, 270)); }},
        {"zero duration completes on its first step", MoveTo::create(0, {7, 7}), 1,
         [](Node& n) { EXPECT_EQ(n.getPosition(), Vec2(7, 7)); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Relative actions end at a place that depends on where they start. Without this, "move
        // by" would begin at (123.4, -56.7), where the first case ended.
        node->setPosition(0, 0);
        node->setScale(1);
        node->setRotation(0);
        node->setOpacity(255);
        node->runAction(c.action.get());
        EXPECT_EQ(framesUntilIdle(node.get()), c.frames);
        c.check(*node);
    }
}

TEST_F(ActionsTest, AMoveIsHalfWayAtHalfItsDuration) {
    node->runAction(MoveTo::create(0.2, {100, 0}));
    // Six of the twelve frames is half the time and so half the way, 50 of 100.
    frames(6);
    EXPECT_NEAR(node->getPositionX(), 50.0f, 1e-3);
    EXPECT_EQ(node->numberOfRunningActions(), 1u);
}

TEST_F(ActionsTest, SequencesHandOnTheirTimeSoCallbacksFireOnTheRightFrame) {
    std::vector<std::pair<std::string, int>> log;
    int frame = 0;
    // The callbacks hold references to log and frame, so both must outlive the sequence.
    auto mark = [&](const char* what) {
        return CallFunc::create([&log, &frame, what] { log.emplace_back(what, frame); });
    };
    node->runAction(
        Sequence::create({mark("start"), DelayTime::create(0.1), mark("a"), DelayTime::create(0.1),
                          mark("b"), MoveTo::create(0.2, {5, 5}), mark("c")}));
    while (node->numberOfRunningActions() && frame < 100) {
        // Counted before the step, so a callback run by the first step records frame 1.
        ++frame;
        frames(1);
    }
    // Each 0.1 s delay is 6 frames and the move is 12, so the marks fall at 6, 12 and 24.
    // Callbacks take no time: if each part began one frame after the last, the marks would come
    // later and later.
    const std::vector<std::pair<std::string, int>> expected = {
        {"start", 1}, {"a", 6}, {"b", 12}, {"c", 24}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(node->getPosition(), Vec2(5, 5));
}

TEST_F(ActionsTest, SpawnRunsTogetherAndRepeatRunsInARow) {
    node->runAction(Spawn::create({MoveTo::create(0.1, {10, 0}), ScaleTo::create(0.3, 0)}));
    // A spawn lasts as long as its longest part, here 0.3 s or 18 frames. The move is done after 6
    // and holds its place.
    EXPECT_EQ(framesUntilIdle(node.get()), 18);
    EXPECT_EQ(node->getPosition(), Vec2(10, 0));
    EXPECT_EQ(node->getScale(), 0.0f);

    int calls = 0;
    node->runAction(Repeat::create(
        Sequence::create({DelayTime::create(0.05), CallFunc::create([&] { ++calls; })}), 4));
    // One round is 0.05 s or 3 frames, and four rounds without a gap take 12.
    EXPECT_EQ(framesUntilIdle(node.get()), 12);
    EXPECT_EQ(calls, 4);
}

TEST_F(ActionsTest, RepeatForeverKeepsGoingUntilStoppedByTag) {
    // The swing of a selected tile: 15 degrees, then -15 and back every 0.6 s.
    node->setRotation(15);
    auto swing = RepeatForever::create(
        Sequence::create({RotateTo::create(0.3, -15), RotateTo::create(0.3, 15)}));
    // The tag is how the endless action is found again and stopped without a pointer to it.
    swing->setTag(99);
    node->runAction(swing.get());
    frames(18);
    EXPECT_EQ(node->getRotation(), -15.0f);
    frames(18);
    EXPECT_EQ(node->getRotation(), 15.0f);
    // A whole swing takes 36 frames. After 360 more the angle must still be exactly 15, so time
    // may not drift from one round to the next.
    frames(36 * 10); // ten more whole swings
    EXPECT_EQ(node->getRotation(), 15.0f);
    EXPECT_EQ(node->getActionByTag(99), swing.get());
    node->stopActionByTag(99);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(node->getActionByTag(99), nullptr);
}

TEST_F(ActionsTest, RelativeMovesOnOneNodeAddUp) {
    // Both moves run at once, each adding its own share to the position. If each wrote a position
    // worked out from its start, the later one would undo the other.
    node->runAction(MoveBy::create(0.5, {100, 0}));
    node->runAction(MoveBy::create(0.5, {0, 40}));
    frames(30);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 40.0f);
}

TEST_F(ActionsTest, FadeInStartsFromTransparent) {
    node->setOpacity(255);
    node->runAction(FadeIn::create(0.3));
    frames(1);
    // The first of 18 frames brings about 255 / 18, or 14. A fade that began from the opacity set
    // above would still be near 255.
    EXPECT_LT(node->getOpacity(), 20);
    frames(17);
    EXPECT_EQ(node->getOpacity(), 255);
}

TEST_F(ActionsTest, ActionsWaitWhileTheNodeIsPausedOrOffTheScene) {
    node->runAction(MoveTo::create(0.1, {60, 0}));
    node->pauseSchedulerAndActions();
    // Ten frames are more than the move needs, but paused time is not made up: after the resume it
    // takes its full 6 frames.
    frames(10);
    EXPECT_EQ(node->getPositionX(), 0.0f);
    node->resumeSchedulerAndActions();
    frames(6);
    EXPECT_EQ(node->getPositionX(), 60.0f);

    auto loose = Node::create();
    loose->runAction(MoveTo::create(0.1, {60, 0}));
    // A node outside the scene gets no steps, so its move starts once it is added.
    frames(10);
    EXPECT_EQ(loose->getPositionX(), 0.0f);
    scene->addChild(loose);
    frames(6);
    EXPECT_EQ(loose->getPositionX(), 60.0f);
}

TEST_F(ActionsTest, ACallbackMayStopItsOwnSequenceOrRemoveItsNode) {
    int after = 0;
    node->runAction(Sequence::create(
        {CallFunc::create([&] { node->stopAllActions(); }), CallFunc::create([&] { ++after; })}));
    frames(3);
    // The second callback is due in the same frame as the first, so the stop has to take effect
    // within the running step.
    EXPECT_EQ(after, 0);

    auto doomed = Node::create();
    scene->addChild(doomed);
    // A plain pointer is captured because a counted one would make the node, its action and the
    // callback keep each other alive.
    Node* raw = doomed.get();
    doomed->runAction(Sequence::create({DelayTime::create(0.05),
                                        CallFunc::create([raw] { raw->removeFromParent(); }),
                                        MoveTo::create(1, {1, 1})}));
    doomed->runAction(MoveTo::create(1, {2, 2}));
    // The test gives up its reference, so the callback removes the node from the scene while two
    // of its actions are still unfinished. The engine has to get through that step and the frames
    // after it.
    doomed.reset();
    frames(10);
    EXPECT_EQ(scene->getChildrenCount(), 1u);
}

TEST_F(ActionsTest, ActionsAddedDuringAFrameStepFromTheNextOne) {
    // The inner move lasts a single frame. Were it stepped in the frame that adds it, x would be 1
    // after the first frame instead of 0.
    node->runAction(CallFunc::create([&] { node->runAction(MoveBy::create(1.0 / 60, {1, 0})); }));
    frames(1);
    EXPECT_EQ(node->getPositionX(), 0.0f);
    frames(1);
    EXPECT_FLOAT_EQ(node->getPositionX(), 1.0f);
}

TEST_F(ActionsTest, ClonesRunIndependently) {
    auto move = MoveBy::create(0.1, {10, 0});
    auto other = Node::create();
    scene->addChild(other);
    node->runAction(move.get());
    // An action keeps the progress of its own run, so a second node gets a clone and not the same
    // object.
    other->runAction(move->clone());
    frames(6);
    EXPECT_EQ(node->getPositionX(), 10.0f);
    EXPECT_EQ(other->getPositionX(), 10.0f);
}

class AnimateTest : public ActionsTest {
  protected:
    RefPtr<SpriteFrame> frame(const std::string& name) {
        // The path leads nowhere, as these tests compare image names and need no picture.
        auto f = makeRef<SpriteFrame>(makeRef<Texture>(name, "/nowhere/" + name, 20, 20),
                                      Rect(0, 0, 20, 20), false, Vec2(), Size(20, 20));
        f->setName(name);
        return f;
    }
};

TEST_F(AnimateTest, FrameAnimationsShowEachFrameAfterItsDelay) {
    auto sprite = Sprite::createWithSpriteFrame(frame("enemy1-00.png").get());
    scene->addChild(sprite);
    auto animation =
        Animation::createWithSpriteFrames({frame("enemy1-00.png"), frame("enemy1-00(1).png")}, 0.2);
    sprite->runAction(RepeatForever::create(Animate::create(animation)));

    std::vector<std::string> shown;
    for (int i = 0; i < 50; ++i) {
        frames(1);
        // Entry 0 is the image after the first frame, which is why the checks below read index f -
        // 1.
        shown.push_back(sprite->imageName());
    }
    // Frames 1-11 show the first image, 12-23 the second, then it loops at frame 24.
    for (int f : {1, 11, 24, 35, 48})
        EXPECT_EQ(shown[f - 1], "enemy1-00.png") << "frame " << f;
    for (int f : {12, 23, 36, 47})
        EXPECT_EQ(shown[f - 1], "enemy1-00(1).png") << "frame " << f;
}

TEST_F(AnimateTest, AOnceAnimationStaysOnItsLastFrame) {
    // The sprite starts on an image that is not part of the animation, so the check after one
    // frame shows that the first image is set at once.
    auto sprite = Sprite::createWithSpriteFrame(frame("isir-05.png").get());
    scene->addChild(sprite);
    auto animation = Animation::create();
    for (const char* n : {"isir-06.png", "isir-07.png", "isir-08.png"})
        animation->addSpriteFrame(frame(n).get());
    animation->setDelayPerUnit(0.2);
    sprite->runAction(Animate::create(animation));
    frames(1);
    EXPECT_EQ(sprite->imageName(), "isir-06.png");
    // Three images of 0.2 s take 36 frames, and one has already run. The last image is held for
    // its full delay before the action ends.
    EXPECT_EQ(framesUntilIdle(sprite.get()), 35);
    EXPECT_EQ(sprite->imageName(), "isir-08.png");
}

} // namespace
