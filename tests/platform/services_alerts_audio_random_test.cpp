/*
 * Checks the services for alerts, sound and random numbers by their visible state, with no screen
 * or loudspeaker. Alerts are shown and then answered by button index, and the handlers log what
 * reached them. Audio gets a backend that writes down each call, so its own state can be compared
 * with what was passed on. The random tests reseed one shared generator and compare the sequences
 * drawn from it.
 */
#include "platform/core/FileUtils.h"
#include "platform/services/Alerts.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"
#include "platform/services/Random.h"
#include "services_TestFiles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace platform;

namespace {

// Adds nothing to Ref; it exists so that a test can watch its reference count.
class Holder : public Ref {};

// Cancel is button 0 and OK is button 1, which are the indexes the tests answer with.
Alert twoButtons(const std::string& title, AlertField field = AlertField::None) {
    Alert a;
    a.title = title;
    a.message = "message of " + title;
    a.buttons = {"Cancel", "OK"};
    a.field = field;
    return a;
}

} // namespace

// One alert on screen at a time, as the phone shows them: a second one waits for the first to
// go, but the next step of the flow being answered comes before it.
TEST(Alerts, OneAtATimeInOrderAndAFlowsNextStepFirst) {
    Alerts alerts;
    std::vector<std::string> answers;
    RefPtr<Ref> keep = makeRef<Holder>();
    alerts.show(twoButtons("email", AlertField::Plain), keep,
                [&](int index, const std::string& text) {
                    answers.push_back("email " + std::to_string(index) + " " + text);
                    // Closed before the handler runs, so the next step can open its own.
                    EXPECT_TRUE(alerts.openAlerts().empty());
                    // Shown from inside the handler while the message box is already waiting. As
                    // the next step of the same flow it must open ahead of that box.
                    alerts.show(twoButtons("password", AlertField::Masked), nullptr,
                                [&](int i, const std::string& t) {
                                    answers.push_back("password " + std::to_string(i) + " " + t);
                                });
                });
    // One reference is the test's own and one is held with the alert, so the object lives at least
    // until the handler has run.
    EXPECT_EQ(keep->getReferenceCount(), 2u);
    const int notice = alerts.messageBox("Notice", "later");
    ASSERT_EQ(alerts.openAlerts().size(), 1u);
    EXPECT_EQ(alerts.openAlerts()[0].alert.title, "email");
    ASSERT_EQ(alerts.waitingAlerts().size(), 1u);
    // The message box is only waiting, yet it counts as open: isOpen() stays true until the alert
    // has been answered.
    EXPECT_TRUE(alerts.isOpen(notice));

    // An index outside the buttons is refused and changes nothing; the valid answer on the next
    // line still finds the prompt.
    EXPECT_FALSE(alerts.answer(2)); // the prompt has two buttons
    EXPECT_TRUE(alerts.answer(1, "a@b.c"));
    EXPECT_EQ(keep->getReferenceCount(), 1u); // released once answered
    ASSERT_EQ(alerts.openAlerts().size(), 1u);
    EXPECT_EQ(alerts.openAlerts()[0].alert.field, AlertField::Masked);
    EXPECT_TRUE(alerts.answer(1, "secret"));
    ASSERT_EQ(alerts.openAlerts().size(), 1u);
    // The message box comes up only now, after both steps of the flow, with OK as its single
    // default button.
    EXPECT_EQ(alerts.openAlerts()[0].alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(alerts.answer(1)); // the message box has one button only
    EXPECT_TRUE(alerts.answer(0));  // closes the message box, no handler
    EXPECT_FALSE(alerts.isOpen(notice));
    EXPECT_FALSE(alerts.answer(0)); // nothing open
    EXPECT_EQ(answers, (std::vector<std::string>{"email 1 a@b.c", "password 1 secret"}));
}

TEST(Alerts, BusyIndicatorAndFieldlessText) {
    Alerts alerts;
    std::string seen = "untouched";
    alerts.show(twoButtons("plain"), nullptr, [&](int, const std::string& t) { seen = t; });
    alerts.answer(0, "typed into no field");
    // The alert has no text field, so the typed text is dropped. The changed value also proves
    // that the handler ran.
    EXPECT_EQ(seen, "");
    EXPECT_FALSE(alerts.isBusyShown());
    alerts.showBusy();
    EXPECT_TRUE(alerts.isBusyShown());
    alerts.hideBusy();
    EXPECT_FALSE(alerts.isBusyShown());
}

namespace {

// Turns each call into a line of text in a list that belongs to the test, so the order of calls
// can be compared in one go. Volume changes are left out of the list, as the test reads those from
// Audio itself.
class RecordingBackend : public AudioBackend {
  public:
    explicit RecordingBackend(std::vector<std::string>& calls) : m_calls(calls) {}
    void playMusic(const std::string& p, bool loop) override {
        m_calls.push_back("music " + p + (loop ? " loop" : ""));
    }
    void stopMusic() override { m_calls.push_back("stop"); }
    void pauseMusic() override { m_calls.push_back("pause"); }
    void resumeMusic() override { m_calls.push_back("resume"); }
    void setMusicVolume(float) override {}
    void playEffect(const std::string& p) override { m_calls.push_back("effect " + p); }
    void setEffectsVolume(float) override {}

  private:
    std::vector<std::string>& m_calls;
};

} // namespace

TEST(Audio, StateFollowsTheCallsAndMissingSoundsAreRecorded) {
    testfiles::TempDir dir;
    // One sound lies in the resource directory and the other directly in the root, so finding both
    // shows that the lookup tries the directory and then falls back to the root.
    testfiles::writeFile(dir / "iphoneHD/bgm.mp3", "ID3");
    testfiles::writeFile(dir / "btn.mp3", "ID3");
    FileUtils::getInstance().setResourceRoot(dir.path());
    FileUtils::getInstance().setResourceDirectory("iphoneHD");
    AssetMisses::clear();

    Audio audio;
    std::vector<std::string> calls;
    audio.setBackend(std::make_unique<RecordingBackend>(calls));
    // The backend must not hear of this call either: the list at the end has a single pause.
    audio.pauseBackgroundMusic(); // nothing playing: no effect
    EXPECT_FALSE(audio.music().paused);

    audio.playBackgroundMusic("bgm.mp3", true);
    EXPECT_EQ(audio.music().file, "bgm.mp3");
    EXPECT_TRUE(audio.music().playing);
    audio.pauseBackgroundMusic();
    EXPECT_TRUE(audio.music().paused);
    audio.resumeBackgroundMusic();
    EXPECT_FALSE(audio.music().paused);
    audio.stopBackgroundMusic();
    EXPECT_FALSE(audio.music().playing);

    // Volumes are kept between 0 and 1. NaN compares false with every number, so it needs its own
    // care to end up as 0.
    struct Volume {
        float set, expect;
    } volumes[] = {
        {0.5f, 0.5f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.set);
        audio.setBackgroundMusicVolume(v.set);
        audio.setEffectsVolume(v.set);
        EXPECT_EQ(audio.getBackgroundMusicVolume(), v.expect);
        EXPECT_EQ(audio.getEffectsVolume(), v.expect);
    }

    audio.playEffect("btn.mp3");
    audio.playEffect("missing.mp3");
    // The list of played effects holds the names as asked for, including the missing one. Taking
    // it also empties it.
    EXPECT_EQ(audio.takePlayedEffects(), (std::vector<std::string>{"btn.mp3", "missing.mp3"}));
    EXPECT_TRUE(audio.takePlayedEffects().empty());
    ASSERT_EQ(AssetMisses::all().size(), 1u);
    EXPECT_EQ(AssetMisses::all()[0].kind, "sound");
    EXPECT_EQ(AssetMisses::all()[0].name, "missing.mp3");
    // The backend gets full paths, and the missing effect never reaches it.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"music " + (dir / "iphoneHD/bgm.mp3") + " loop", "pause",
                                        "resume", "stop", "effect " + (dir / "btn.mp3")}));
    // The list of misses is shared by the whole process, so the entry made here would otherwise
    // turn up in other tests.
    AssetMisses::clear();
}

TEST(Random, SameSeedSameSequencesAndRangesHold) {
    // Seeds the shared generator, then draws from both sources in turn: even places hold 32-bit
    // draws and odd places 31-bit ones. int64_t holds either without changing its sign.
    auto draw = [](uint64_t seed) {
        Random::seed(seed);
        std::vector<int64_t> out;
        for (int i = 0; i < 200; ++i) {
            out.push_back(Random::next32());
            out.push_back(Random::rand31());
        }
        return out;
    };
    const std::vector<int64_t> a = draw(42), b = draw(42), c = draw(43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The lower 32 bits of 1 << 40 are all zero, so a seed cut to 32 bits would give the same
    // sequence as 0.
    EXPECT_NE(draw(0), draw(1ull << 40)); // the high half of the seed counts too
    for (size_t i = 1; i < a.size(); i += 2)
        EXPECT_GE(a[i], 0);

    // The 31-bit draws do not disturb the tile source.
    Random::seed(7);
    // The two are drawn from left to right, as declarators in one declaration are evaluated in
    // order.
    const uint32_t first = Random::next32(), second = Random::next32();
    Random::seed(7);
    EXPECT_EQ(Random::next32(), first);
    Random::rand31();
    Random::rand31();
    // If both kinds of draw shared one state, the two calls above would have moved it on and this
    // would no longer be the second value.
    EXPECT_EQ(Random::next32(), second);
}
