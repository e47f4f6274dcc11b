// SPDX-License-Identifier: GPL-3.0-or-later
// Key press to changed pixels on the screen: sends Left or Right through the X server's test
// extension, as a keyboard would, and reads the window's pixels back from the server until the
// piece shows one column further that way. The region is a field of 10 x 20 cells of 16 pixels;
// a cell is taken by a tile when its centre is not the grey of an empty cell. Gravity may move
// the piece down meanwhile; only a sideways move changes its columns. A press is aimed away from
// a wall it stands at, so that every press has a move to show.
//
// Usage: bench_key_latency WINDOW X Y PRESSES  (the field's top left in window coordinates)
// Waits for a lone piece of four tiles near the top, then prints a line a press: the latency in
// milliseconds and the number of reads it took (the reads' own time bounds how finely a latency
// is seen), "lost" when nothing moved within two seconds, or "other" when the field changed in
// some other way (a piece landed, say). Such presses are not counted.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Columns = 10, Rows = 20, Cell = 16;
constexpr xcb_keysym_t LeftSym = 0xff51, RightSym = 0xff53;

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

xcb_keycode_t KeycodeOf(xcb_connection_t *c, xcb_keysym_t sym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
    if (!map)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < map->keysyms_per_keycode; ++i)
            if (syms[k * map->keysyms_per_keycode + i] == sym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + k);
    return 0;
}

struct Field {
    bool valid = false;
    int count = 0;
    int left = Columns, right = -1, top = Rows; // 0-based; left > right when empty
    bool operator==(const Field &o) const
    {
        return valid == o.valid && count == o.count && left == o.left && right == o.right;
    }
};

// The field as the screen shows it, the same for every window measured: only the line through
// the cells' centres of each row, twenty requests sent together and answered in one round trip,
// so that a read costs little next to the latency it measures.
Field Read(xcb_connection_t *c, xcb_window_t w, int x, int y)
{
    xcb_get_image_cookie_t cookies[Rows];
    for (int row = 0; row < Rows; ++row)
        cookies[row] = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x),
                                     static_cast<std::int16_t>(y + row * Cell + Cell / 2), Columns * Cell, 1, ~0u);
    Field f;
    f.valid = true;
    for (int row = 0; row < Rows; ++row) {
        Reply<xcb_get_image_reply_t> line(xcb_get_image_reply(c, cookies[row], nullptr));
        if (!line || line->depth != 24 || xcb_get_image_data_length(line.get()) < Columns * Cell * 4) {
            f.valid = false;
            continue;
        }
        const std::uint8_t *data = xcb_get_image_data(line.get());
        for (int col = 0; col < Columns; ++col) {
            const std::uint8_t *p = data + (col * Cell + Cell / 2) * 4;
            const bool grey = p[0] == p[1] && p[1] == p[2] && (p[0] == 191 || p[0] == 192);
            if (grey)
                continue;
            ++f.count;
            if (col < f.left)
                f.left = col;
            if (col > f.right)
                f.right = col;
            if (row < f.top)
                f.top = row;
        }
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s WINDOW X Y PRESSES\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), presses = std::atoi(argv[4]);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_keycode_t left = KeycodeOf(c, LeftSym), right = KeycodeOf(c, RightSym);
    if (left == 0 || right == 0) {
        std::fprintf(stderr, "no keycode for Left or Right\n");
        return 1;
    }

    // A lone piece near the top: what a new game shows first.
    Field field;
    const Clock::time_point waitFrom = Clock::now();
    while (!((field = Read(c, window, x, y)).valid && field.count == 4 && field.top <= 3)) {
        if (Clock::now() - waitFrom > std::chrono::seconds(20)) {
            std::fprintf(stderr, "no lone piece in the field (%d tiles seen)\n", field.count);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    bool towardsLeft = true;
    for (int i = 0; i < presses; ++i) {
        const Field before = Read(c, window, x, y);
        if (before.left == 0)
            towardsLeft = false;
        else if (before.right == Columns - 1)
            towardsLeft = true;
        const int step = towardsLeft ? -1 : 1;
        const xcb_keycode_t key = towardsLeft ? left : right;
        towardsLeft = !towardsLeft;

        const Clock::time_point start = Clock::now();
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        const char *outcome = "lost";
        double ms = 0;
        int reads = 0;
        while (Clock::now() - start < std::chrono::seconds(2)) {
            const Field now = Read(c, window, x, y);
            ++reads;
            if (now == before)
                continue;
            const bool moved = now.count == before.count && now.left == before.left + step && now.right == before.right + step;
            if (moved) {
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                outcome = nullptr;
            } else {
                outcome = "other";
            }
            break;
        }
        if (outcome)
            std::printf("%s\n", outcome);
        else
            std::printf("%.3f %d\n", ms, reads);
        // The next press on a quiet screen, with the window idle again.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    xcb_disconnect(c);
    return 0;
}
