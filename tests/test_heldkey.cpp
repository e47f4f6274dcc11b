// SPDX-License-Identifier: GPL-3.0-or-later
// The held-key decision from a table: the key events a window system sends for a tap, a hold
// with and without its releases, marked and unmarked by the toolkit, and what reaches the game.
#include "core/heldkey.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kvd {
namespace {

constexpr int kDown = 40;
constexpr int kLeft = 37;

// One key event as the window gets it. heldNow: what the window system says of the key when
// the window asks at a release (nothing: it cannot be asked).
struct Event {
    char kind; // 'p' press, 'r' release, 'f' focus lost
    int key = kDown;
    std::uint64_t time = 0;
    bool markedRepeat = false;
    std::optional<bool> heldNow = false;
};

Event P(std::uint64_t t, int key = kDown) { return {'p', key, t}; }
Event R(std::uint64_t t, std::optional<bool> held = false, int key = kDown) { return {'r', key, t, false, held}; }
Event RMarked(std::uint64_t t) { return {'r', kDown, t, true, true}; }
Event F() { return {'f'}; }

struct Case {
    const char *name;
    std::vector<Event> events;
    const char *passed; // what reaches the game: "D40" a press, "U40" a release
};

std::string Passed(const std::vector<Event> &events, int *asked = nullptr)
{
    std::string out;
    HeldKeyFilter filter(
        kDown, [&](int key) { out += " D" + std::to_string(key); }, [&](int key) { out += " U" + std::to_string(key); });
    for (const Event &e : events) {
        if (e.kind == 'p')
            filter.Press(e.key, e.time);
        else if (e.kind == 'r')
            filter.Release(e.key, e.time, e.markedRepeat, [&, held = e.heldNow] {
                if (asked)
                    ++*asked;
                return held;
            });
        else
            filter.FocusLost();
    }
    return out.empty() ? out : out.substr(1);
}

// Failures name the case, not its bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class HeldKeys : public ::testing::TestWithParam<Case> {};

TEST_P(HeldKeys, OnlyRealReleasesReachTheGame)
{
    EXPECT_EQ(Passed(GetParam().events), GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldKeys,
    ::testing::Values(
        Case{"Tap", {P(100), R(180)}, "D40 U40"},
        // The server leaves the releases out (detectable auto-repeat): presses only.
        Case{"HoldWithTheRepeatFlag", {P(100), P(600), P(633), P(666), R(700)}, "D40 D40 D40 D40 U40"},
        // Releases the toolkit has already marked as a repeat's are no releases.
        Case{"HoldMarkedByTheToolkit", {P(100), RMarked(600), P(600), RMarked(633), P(633), R(700)},
             "D40 D40 D40 U40"},
        // Unmarked: the key is still down when asked, and the press of the same millisecond (or
        // the next) shows the release was a repeat's.
        Case{"HoldUnmarkedSameMillisecond", {P(100), R(600, true), P(600), R(633, true), P(634), R(700)},
             "D40 D40 D40 U40"},
        // A new press that comes later: the release before it was the player's.
        Case{"ReleaseThenANewPressSoonAfter", {P(100), R(200, true), P(250)}, "D40 U40 D40"},
        Case{"ReleaseThenAnotherKeysPressAtOnce", {P(100), R(200, true), P(200, kLeft)}, "D40 U40 D37"},
        Case{"ReleaseThenAnotherKeysRelease", {P(100), P(150, kLeft), R(200, true), R(210, false, kLeft)},
             "D40 D37 U40 U37"},
        // Where the key state cannot be asked, a release is a release.
        Case{"NoAnswerFromTheServer", {P(100), R(600, std::nullopt), P(600)}, "D40 U40 D40"},
        // Only Down is held back; a held Left's release reaches the game at once.
        Case{"OtherKeysAreNotHeldBack", {P(100, kLeft), R(180, true, kLeft)}, "D37 U37"},
        // The presses of a held key go to another window now: nothing was let go here.
        Case{"FocusLostWhileHeld", {P(100), R(600, true), F()}, "D40"},
        // The server's 32-bit millisecond clock wraps between the release and its press.
        Case{"TimeStampsWrap", {P(0xFFFFFF00), R(0xFFFFFFFF, true), P(0), R(0x100)},
             "D40 D40 U40"}),
    [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

TEST(HeldKeys, AsksTheServerOnlyForTheWatchedKeysRealReleases)
{
    int asked = 0;
    Passed({P(100, kLeft), R(150, true, kLeft), P(200), RMarked(600), P(600), R(700)}, &asked);
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace kvd
