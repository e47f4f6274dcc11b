// SPDX-License-Identifier: GPL-3.0-or-later
// The rules with nothing behind the drawing and the window: what the game logic itself costs.
#include "game/rules.h"
#include "tests/test_rules_fakes.h"

#include <benchmark/benchmark.h>

namespace kvd {
namespace {

// An upright straight in column 10 completing rows 17 to 20, with a few rows of rubble above.
// Each round restores the prepared board (a 300-byte copy) and clears the four rows.
void CheckLinesFourRows(benchmark::State &state)
{
    testing::NullView view;
    testing::NullShell shell;
    testing::FakeClock clock;
    Game game(view, shell, clock);
    game.ResetBoard();
    for (int y = 17; y <= 20; ++y)
        for (int x = 1; x <= 10; ++x)
            game.Set(x, y, 3);
    for (int y = 10; y <= 16; ++y)
        for (int x = 1; x <= 10; x += 2)
            game.Set(x, y, 5);
    game.CurKind = 0;
    game.Rotation = 2;
    game.PlacePiece(10, 19, 2, true);
    const auto board = game.Board;
    for (auto _ : state) {
        game.Board = board;
        game.Lines = 0;
        game.CheckLines();
        benchmark::DoNotOptimize(game.Board.data());
    }
    if (game.Lines != 4)
        state.SkipWithError("the four rows were not cleared");
}
BENCHMARK(CheckLinesFourRows);

// Whole games of the soak player (its stacking heuristic included) on a fake clock, so the
// drop's waits cost one clock reading each.
void SoakGames(benchmark::State &state)
{
    testing::NullView view;
    testing::NullShell shell;
    testing::FakeClock clock;
    clock.dayFollowsMonotonic = true;
    Game game(view, shell, clock);
    game.StartUp();
    std::uint32_t seed = 0;
    long pieces = 0;
    for (auto _ : state) {
        game.ReadOptions();
        game.ResetBoard();
        game.GameOver = 0;
        game.Flags.GameActive = 1;
        game.NewPiece();
        testing::AutoPlayer player(game, seed);
        player.blunder = 0.05 + 0.5 * (seed % 10) / 10.0;
        ++seed;
        pieces += player.PlayPieces();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pieces_per_game"] = benchmark::Counter(static_cast<double>(pieces) / static_cast<double>(state.iterations()));
    state.counters["pieces_per_s"] = benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsRate);
}
BENCHMARK(SoakGames)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kvd
