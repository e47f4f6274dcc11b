// Key press to changed pixels on the screen: sends Left and Right in turn through the X server's
// test extension, as a keyboard would, and reads the window's pixels back from the server until
// the columns that hold a tile have changed. Gravity may move a piece down meanwhile; only a
// sideways move changes the columns. Prints the median and quartiles in milliseconds.
//
// Usage: bench_key_latency WINDOW X Y WIDTH HEIGHT PRESSES  (the region in window coordinates)
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

// For each column of 16 pixels, whether any of its cell centres is not grey.
std::vector<bool> Columns(xcb_connection_t *c, xcb_window_t w, int x, int y, int width, int height)
{
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                         static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    std::vector<bool> columns(static_cast<std::size_t>(width / 16), false);
    if (!image)
        return columns;
    const std::uint8_t *data = xcb_get_image_data(image.get());
    const int stride = xcb_get_image_data_length(image.get()) / height;
    for (int col = 0; col < width / 16; ++col)
        for (int row = 0; row < height / 16; ++row) {
            const std::uint8_t *p = data + (row * 16 + 8) * stride + (col * 16 + 8) * 4;
            const bool grey = p[0] == p[1] && p[1] == p[2] && (p[0] == 191 || p[0] == 192);
            if (!grey)
                columns[static_cast<std::size_t>(col)] = true;
        }
    return columns;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s WINDOW X Y WIDTH HEIGHT PRESSES\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    const int presses = std::atoi(argv[6]);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_keycode_t left = KeycodeOf(c, 0xff51), right = KeycodeOf(c, 0xff53);
    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < presses; ++i) {
        const xcb_keycode_t key = (i % 2 == 0) ? left : right;
        const std::vector<bool> before = Columns(c, window, x, y, width, height);
        const Clock::time_point start = Clock::now();
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        bool changed = false;
        while (Clock::now() - start < std::chrono::seconds(2)) {
            if (Columns(c, window, x, y, width, height) != before) {
                changed = true;
                break;
            }
        }
        if (changed)
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        else
            ++lost;
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the next press on a quiet screen
    }
    xcb_disconnect(c);
    if (latencies.empty()) {
        std::fprintf(stderr, "no press changed the screen\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, std::size_t(q * double(latencies.size())))]; };
    std::printf("%.3f %.3f %.3f %zu %d\n", at(0.5), at(0.25), at(0.75), latencies.size(), lost);
    return 0;
}
