#pragma once

namespace platform {
class HttpResponse;
} // namespace platform

// The best score the game server has not taken yet. A new best is saved at once (with the win
// count that earned it) and stays pending until a submission of it is answered with the code
// "100": the first best of a new player goes out with id 0 and is refused, and a request may
// fail or find no network. A pending best goes out again once the game has a player id (after
// the next ranking reply, or at the next launch).
class PendingBest {
  public:
    // A won battle's score. When it beats the saved best (or none is saved) it becomes the saved
    // best and the pending one; true then. Written without a flush: the caller flushes.
    static bool record(int score);
    // The pending best; 0 when there is none.
    static int pending();
    // The answer to a submission of `score`: a taken score is no longer pending (unless a
    // higher best came meanwhile), nor one refused for good (malformed, or more than a battle
    // can give); anything else leaves it pending.
    static void onSubmitted(int score, const platform::HttpResponse* response);
    // Sends the pending best, without the busy indicator (the player asked for nothing), when
    // there is one, the game has a player id and no resend is under way. True when one went out.
    static bool resendIfDue();
};
