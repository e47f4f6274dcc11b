// SPDX-License-Identifier: GPL-3.0-or-later
// What a player sees the renderer do: a move (erase, shift, draw, copy and forced repaint into
// a shown view), the game-over curtain, and a whole drop against its floor of busy waits.
// Runs on the offscreen platform, so the figures include Qt's real painting but no display.
#include "game/rules.h"
#include "render/imageview.h"
#include "render/render.h"
#include "tests/test_rules_fakes.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace kvd {
namespace {

// The main window's two views at their places, shown.
struct Window {
    Window()
    {
        top.resize(438, 367);
        field = new ImageView(&top);
        field->setGeometry(8, 8, 160, 320);
        preview = new ImageView(&top);
        preview->setGeometry(184, 8, 96, 96);
        top.show();
        exposed = QTest::qWaitForWindowExposed(&top);
    }
    QWidget top;
    ImageView *field = nullptr;
    ImageView *preview = nullptr;
    bool exposed = false;
};

void BM_Move(benchmark::State &state)
{
    Window window;
    if (!window.exposed)
        state.SkipWithError("the window was never exposed");
    WidgetScreen screen(*window.field, *window.preview);
    Playfield model;
    model.ResetBoard();
    Renderer renderer(model, screen);
    renderer.CreateSurfaces();
    renderer.ChooseTileSet(32);
    model.CurKind = 2;
    model.PlacePiece(6, 10, 2 * 4 + 1, true);
    renderer.DrawPiece();
    int step = 1;
    for (auto _ : state) {
        renderer.ErasePiece();
        for (auto &x : model.PieceX)
            x = static_cast<std::uint8_t>(x + step);
        renderer.DrawPiece();
        step = -step;
    }
}
BENCHMARK(BM_Move)->Unit(benchmark::kMicrosecond);

void BM_FillCurtain(benchmark::State &state)
{
    Window window;
    if (!window.exposed)
        state.SkipWithError("the window was never exposed");
    WidgetScreen screen(*window.field, *window.preview);
    Playfield model;
    model.ResetBoard();
    Renderer renderer(model, screen);
    renderer.CreateSurfaces();
    renderer.ChooseTileSet(32);
    for (auto _ : state) {
        renderer.ClearField();
        renderer.FillCurtain();
    }
}
BENCHMARK(BM_FillCurtain)->Unit(benchmark::kMillisecond);

// A horizontal straight piece dropped from its spawn row 0 to the floor of an empty field:
// 20 rows, each drawn and shown, then the landing with the next spawn. DropPiece waits 1 ms
// before every step, the landing step included, so its floor is 21 waits of 1 ms; the same
// waits are timed alone in the same iteration and the ratio is reported.
void BM_DropPiece(benchmark::State &state)
{
    Window window;
    if (!window.exposed)
        state.SkipWithError("the window was never exposed");
    WidgetScreen screen(*window.field, *window.preview);
    ViewRelay relay;
    testing::NullShell shell;
    SystemClock clock;
    Game game(relay, shell, clock);
    Renderer renderer(game, screen);
    relay.target = &renderer;
    renderer.CreateSurfaces();
    renderer.ChooseTileSet(32);
    game.StartUp();

    using Steady = std::chrono::steady_clock;
    double dropSeconds = 0;
    double floorSeconds = 0;
    int waits = 0;
    for (auto _ : state) {
        game.ResetBoard();
        renderer.ClearField();
        game.CurKind = 0;
        game.Rotation = 1;
        game.PlacePiece(6, 0, 1, true);
        renderer.DrawPiece();

        const auto floorStart = Steady::now();
        for (int i = 0; i < 21; ++i)
            game.Delay(0, 1);
        const auto dropStart = Steady::now();
        game.DropPiece();
        const auto dropEnd = Steady::now();

        if (game.PieceY[0] != 0 || game.At(6, 20) == 0)
            state.SkipWithError("the piece did not land on the floor");
        const double drop = std::chrono::duration<double>(dropEnd - dropStart).count();
        dropSeconds += drop;
        floorSeconds += std::chrono::duration<double>(dropStart - floorStart).count();
        waits += 21;
        state.SetIterationTime(drop);
    }
    state.counters["floor_ms"] = benchmark::Counter(floorSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = dropSeconds / floorSeconds;
    state.counters["waits"] = benchmark::Counter(waits, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DropPiece)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace kvd

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
