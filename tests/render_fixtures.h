// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the render suites: test-pattern tiles and a Screen that records what it is told.
#include "render/render.h"

#include <QImage>

#include <string>
#include <vector>

namespace kvd::test {

inline QRgb Silver() { return qRgb(192, 192, 192); }

// Every pixel of every tile differs from every other, so a copy that is shifted, mirrored,
// transposed or taken from the wrong tile or set cannot pass for the right one.
inline QImage PatternTile(int set, int kind)
{
    QImage tile(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            tile.setPixel(x, y, qRgb(x * 16 + y, set * 8 + kind, 255 - y));
    return tile;
}

inline TileImages PatternTiles()
{
    TileImages tiles;
    for (int kind = 0; kind < 7; ++kind) {
        tiles.Full[kind] = PatternTile(1, kind);
        tiles.Sixteen[kind] = PatternTile(2, kind);
    }
    tiles.Empty = QImage(16, 16, QImage::Format_RGB32);
    tiles.Empty.fill(qRgb(191, 191, 191));
    return tiles;
}

struct ScreenEvent {
    enum Kind { Field, Preview, Repaint } kind;
    QImage snapshot; // what was copied, for Field and Preview
};

class RecordingScreen final : public Screen {
public:
    void CopyField(const QImage &surface) override { events.push_back({ScreenEvent::Field, surface.copy()}); }
    void CopyPreview(const QImage &surface) override
    {
        events.push_back({ScreenEvent::Preview, surface.copy()});
    }
    void ForceRepaint() override { events.push_back({ScreenEvent::Repaint, {}}); }

    // "F", "P" and "R" per event, e.g. "FR" for one copy of the field and one forced repaint.
    std::string Trace() const
    {
        std::string trace;
        for (const auto &event : events)
            trace += event.kind == ScreenEvent::Field ? 'F' : event.kind == ScreenEvent::Preview ? 'P' : 'R';
        return trace;
    }

    std::vector<ScreenEvent> events;
};

// True when the 16 x 16 cell (column, row), counted from 1, holds exactly the tile's pixels.
inline bool CellIs(const QImage &surface, int column, int row, const QImage &tile)
{
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (surface.pixel(16 * (column - 1) + x, 16 * (row - 1) + y) != tile.pixel(x, y))
                return false;
    return true;
}

inline bool CellIsFlat(const QImage &surface, int column, int row, QRgb colour)
{
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (surface.pixel(16 * (column - 1) + x, 16 * (row - 1) + y) != colour)
                return false;
    return true;
}

inline int CountPixelsNot(const QImage &surface, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            count += surface.pixel(x, y) != colour ? 1 : 0;
    return count;
}

} // namespace kvd::test
