// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the intro video kvdsnd.avi: tiles in the game's colours fall into place and spell the
// name, each letter landing with a note, then a short closing chord.
//
// The file is Motion JPEG video with 16-bit PCM sound in an AVI container, a pair that Windows
// plays out of the box and GStreamer plays with its "good" plugins. The container is written
// here by hand: it is a few dozen bytes of headers, and it keeps the generator free of any
// encoder tool.
//
// Usage: kvd_make_intro <output.avi>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int Fps = 15;
constexpr int Frames = 75; // five seconds
constexpr int SampleRate = 22050;
constexpr int SamplesPerFrame = SampleRate / Fps;
constexpr int JpegQuality = 85;

// --- the picture ---------------------------------------------------------------------------

struct TileColours {
    QColor base, light, dark;
};

// The game's full-colour tiles, one per kind.
const std::array<TileColours, 7> Kinds = {{
    {QColor(255, 0, 0), QColor(255, 123, 123), QColor(149, 0, 0)},
    {QColor(212, 212, 212), QColor(255, 255, 255), QColor(157, 157, 157)},
    {QColor(198, 0, 198), QColor(255, 0, 255), QColor(111, 0, 111)},
    {QColor(217, 108, 0), QColor(255, 146, 36), QColor(132, 66, 0)},
    {QColor(0, 153, 0), QColor(0, 238, 0), QColor(0, 79, 0)},
    {QColor(0, 0, 255), QColor(117, 117, 255), QColor(0, 0, 145)},
    {QColor(236, 236, 0), QColor(255, 255, 183), QColor(202, 202, 0)},
}};

// Letters of three by five cells; '#' is a tile.
const std::array<std::array<const char *, 5>, 7> Letters = {{
    {"#.#", "#.#", "##.", "#.#", "#.#"}, // K
    {"#.#", "#.#", "#.#", "#.#", ".#."}, // V
    {".#.", "#.#", "###", "#.#", "#.#"}, // A
    {"##.", "#.#", "#.#", "#.#", "##."}, // D
    {"##.", "#.#", "##.", "#.#", "#.#"}, // R
    {".#.", "#.#", "#.#", "#.#", ".#."}, // O
    {"#..", "#..", "#..", "#..", "###"}, // L
}};

// Kind of each letter: the white kind would vanish on the silver background, so it is left out.
constexpr std::array<int, 7> LetterKind = {0, 4, 5, 6, 2, 3, 0};

constexpr int Cell = 10;                      // a tile of the name, in pixels
constexpr int NameLeft = (Width - 27 * Cell) / 2; // 7 letters of 3 cells, 6 gaps of 1
constexpr int NameTop = 80;
constexpr double LetterStart = 0.25;          // seconds until the first letter falls
constexpr double LetterGap = 0.38;            // between the letters
constexpr double RowGap = 0.05;               // between the rows of one letter (bottom first)
constexpr double FallTime = 0.45;             // from above the window to the resting place
constexpr double ChordAt = LetterStart + 6 * LetterGap + 4 * RowGap + FallTime + 0.15;

const QColor Silver(192, 192, 192);
const QColor Floor(128, 128, 128);

// One tile in the game's manner, scaled: a flat centre in the base colour and a border whose
// upper-left half is light and lower-right half dark, split along the diagonal.
void DrawTile(QPainter &p, int x, int y, int size, const TileColours &c)
{
    const int band = std::max(1, size * 3 / 16);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const bool centre = px >= band && px < size - band && py >= band && py < size - band;
            const QColor &colour = centre ? c.base : px + py <= size - 2 ? c.light : c.dark;
            p.fillRect(x + px, y + py, 1, 1, colour);
        }
}

double LandTime(int letter, int row)
{
    // The bottom row lands first so that every tile has something to land on.
    return LetterStart + letter * LetterGap + (4 - row) * RowGap + FallTime;
}

QImage DrawFrame(int frame)
{
    const double t = double(frame) / Fps;
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Silver);
    QPainter p(&image);

    // A floor of empty cells under the name, as in the playfield.
    const int floorTop = NameTop + 5 * Cell + 8;
    p.fillRect(0, floorTop, Width, 2, Floor);

    for (int letter = 0; letter < 7; ++letter) {
        const TileColours &colours = Kinds[std::size_t(LetterKind[std::size_t(letter)])];
        for (int row = 0; row < 5; ++row) {
            const double land = LandTime(letter, row);
            const double start = land - FallTime;
            if (t < start)
                continue;
            const int restY = NameTop + row * Cell;
            int y = restY;
            if (t < land) {
                // Falls with constant acceleration from just above the window.
                const double u = (t - start) / FallTime;
                const double from = -Cell - (4 - row) * Cell;
                y = int(std::lround(from + (restY - from) * u * u));
            }
            for (int col = 0; col < 3; ++col) {
                if (Letters[std::size_t(letter)][std::size_t(row)][col] != '#')
                    continue;
                DrawTile(p, NameLeft + (letter * 4 + col) * Cell, y, Cell, colours);
            }
        }
    }

    // After the last letter: a row of the seven kinds slides in under the floor line, one
    // full-size tile per kind.
    if (t >= ChordAt - 0.15) {
        const double u = std::min(1.0, (t - (ChordAt - 0.15)) / 0.5);
        const int tile = 16;
        const int rowWidth = 7 * tile + 6 * 4;
        const int targetX = (Width - rowWidth) / 2;
        const int x0 = int(std::lround(Width + (targetX - Width) * (1 - (1 - u) * (1 - u))));
        for (int k = 0; k < 7; ++k)
            DrawTile(p, x0 + k * (tile + 4), floorTop + 24, tile, Kinds[std::size_t(k)]);
    }

    // A light sweep over the finished name.
    if (t >= ChordAt && t < ChordAt + 0.8) {
        const double u = (t - ChordAt) / 0.8;
        const int x = NameLeft - 30 + int((27 * Cell + 60) * u);
        QLinearGradient g(x - 20, 0, x + 20, 0);
        g.setColorAt(0.0, QColor(255, 255, 255, 0));
        g.setColorAt(0.5, QColor(255, 255, 255, 150));
        g.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.fillRect(QRect(x - 20, NameTop - 4, 40, 5 * Cell + 8), g);
    }
    return image;
}

// --- the sound -----------------------------------------------------------------------------

double NoteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A plucked note: a few harmonics with a quick attack and an exponential decay.
void AddNote(std::vector<double> &mix, double at, int midi, double length, double gain)
{
    const double hz = NoteHz(midi);
    const auto first = std::size_t(at * SampleRate);
    const auto count = std::size_t(length * SampleRate);
    for (std::size_t i = 0; i < count && first + i < mix.size(); ++i) {
        const double s = double(i) / SampleRate;
        const double attack = std::min(1.0, s / 0.005);
        const double release = std::min(1.0, (length - s) / 0.03);
        const double env = attack * release * std::exp(-s * 4.0 / length);
        const double w = 2 * std::numbers::pi * hz * s;
        mix[first + i] += gain * env * (std::sin(w) + 0.35 * std::sin(2 * w) + 0.15 * std::sin(3 * w));
    }
}

std::vector<std::int16_t> MakeSound()
{
    std::vector<double> mix(std::size_t(Frames) * SamplesPerFrame, 0.0);
    // A rising pentatonic line, one note as each letter's top row lands.
    const std::array<int, 7> line = {72, 74, 76, 79, 81, 84, 86};
    for (int letter = 0; letter < 7; ++letter)
        AddNote(mix, LandTime(letter, 0), line[std::size_t(letter)], 0.30, 0.22);
    // Closing chord, spread a little, ringing almost to the end.
    const std::array<int, 5> chord = {60, 67, 72, 76, 79};
    for (std::size_t i = 0; i < chord.size(); ++i)
        AddNote(mix, ChordAt + 0.03 * double(i), chord[i], 4.8 - ChordAt, 0.14);

    std::vector<std::int16_t> pcm(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        pcm[i] = std::int16_t(std::lround(std::clamp(mix[i], -1.0, 1.0) * 30000.0));
    return pcm;
}

// --- the container -------------------------------------------------------------------------

class Riff {
public:
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.append(char((v >> (8 * i)) & 0xff));
    }
    void U16(std::uint16_t v)
    {
        data.append(char(v & 0xff));
        data.append(char(v >> 8));
    }
    void FourCC(const char *cc) { data.append(cc, 4); }
    // Opens a chunk or list; returns where its size goes.
    qsizetype Begin(const char *cc)
    {
        FourCC(cc);
        const qsizetype at = data.size();
        U32(0);
        return at;
    }
    void End(qsizetype sizeAt)
    {
        const auto size = std::uint32_t(data.size() - sizeAt - 4);
        for (int i = 0; i < 4; ++i)
            data[sizeAt + i] = char((size >> (8 * i)) & 0xff);
        if (data.size() % 2)
            data.append('\0');
    }
    QByteArray data;
};

struct IndexEntry {
    const char *id;
    std::uint32_t offset, size;
};

QByteArray MakeAvi(const std::vector<QByteArray> &jpegs, const std::vector<std::int16_t> &pcm)
{
    std::uint32_t largest = 0;
    for (const QByteArray &j : jpegs)
        largest = std::max(largest, std::uint32_t(j.size()));
    const std::uint32_t audioChunk = SamplesPerFrame * 2;
    const std::uint32_t bytesPerSecond = largest * Fps + SampleRate * 2;

    Riff r;
    const qsizetype riff = r.Begin("RIFF");
    r.FourCC("AVI ");

    const qsizetype hdrl = r.Begin("LIST");
    r.FourCC("hdrl");
    const qsizetype avih = r.Begin("avih");
    r.U32(1000000 / Fps);        // microseconds per frame
    r.U32(bytesPerSecond);       // max bytes per second
    r.U32(0);                    // padding granularity
    r.U32(0x10 | 0x100);         // has index, interleaved
    r.U32(Frames);               // total frames
    r.U32(0);                    // initial frames
    r.U32(2);                    // streams
    r.U32(largest + audioChunk); // suggested buffer size
    r.U32(Width);
    r.U32(Height);
    for (int i = 0; i < 4; ++i)
        r.U32(0);
    r.End(avih);

    // Video stream.
    const qsizetype strlV = r.Begin("LIST");
    r.FourCC("strl");
    const qsizetype strhV = r.Begin("strh");
    r.FourCC("vids");
    r.FourCC("MJPG");
    r.U32(0);                    // flags
    r.U16(0);                    // priority
    r.U16(0);                    // language
    r.U32(0);                    // initial frames
    r.U32(1);                    // scale
    r.U32(Fps);                  // rate: frames per second
    r.U32(0);                    // start
    r.U32(Frames);               // length in frames
    r.U32(largest);              // suggested buffer size
    r.U32(0xffffffff);           // quality: default
    r.U32(0);                    // sample size: varies
    r.U16(0);
    r.U16(0);
    r.U16(Width);
    r.U16(Height);
    r.End(strhV);
    const qsizetype strfV = r.Begin("strf");
    r.U32(40);                   // BITMAPINFOHEADER
    r.U32(Width);
    r.U32(Height);
    r.U16(1);                    // planes
    r.U16(24);                   // bits per pixel
    r.FourCC("MJPG");
    r.U32(Width * Height * 3);
    r.U32(0);
    r.U32(0);
    r.U32(0);
    r.U32(0);
    r.End(strfV);
    r.End(strlV);

    // Sound stream: 16-bit mono PCM.
    const qsizetype strlA = r.Begin("LIST");
    r.FourCC("strl");
    const qsizetype strhA = r.Begin("strh");
    r.FourCC("auds");
    r.U32(0);                    // no handler for PCM
    r.U32(0);
    r.U16(0);
    r.U16(0);
    r.U32(0);
    r.U32(2);                    // scale: one block of 2 bytes ...
    r.U32(SampleRate * 2);       // ... at this many bytes a second
    r.U32(0);
    r.U32(std::uint32_t(pcm.size())); // length in blocks (samples)
    r.U32(audioChunk);
    r.U32(0xffffffff);
    r.U32(2);                    // sample size: one block
    r.U16(0);
    r.U16(0);
    r.U16(0);
    r.U16(0);
    r.End(strhA);
    const qsizetype strfA = r.Begin("strf");
    r.U16(1);                    // WAVE_FORMAT_PCM
    r.U16(1);                    // channels
    r.U32(SampleRate);
    r.U32(SampleRate * 2);       // bytes per second
    r.U16(2);                    // block align
    r.U16(16);                   // bits per sample
    r.U16(0);                    // no extra bytes
    r.End(strfA);
    r.End(strlA);
    r.End(hdrl);

    // Interleaved: each frame's picture, then the sound that plays during it.
    std::vector<IndexEntry> index;
    const qsizetype movi = r.Begin("LIST");
    const auto moviData = std::uint32_t(r.data.size()); // offsets count from the 'movi' tag
    r.FourCC("movi");
    for (int f = 0; f < Frames; ++f) {
        const QByteArray &jpeg = jpegs[std::size_t(f)];
        index.push_back({"00dc", std::uint32_t(r.data.size()) - moviData, std::uint32_t(jpeg.size())});
        const qsizetype v = r.Begin("00dc");
        r.data.append(jpeg);
        r.End(v);

        index.push_back({"01wb", std::uint32_t(r.data.size()) - moviData, audioChunk});
        const qsizetype a = r.Begin("01wb");
        for (int s = 0; s < SamplesPerFrame; ++s)
            r.U16(std::uint16_t(pcm[std::size_t(f) * SamplesPerFrame + std::size_t(s)]));
        r.End(a);
    }
    r.End(movi);

    const qsizetype idx1 = r.Begin("idx1");
    for (const IndexEntry &e : index) {
        r.FourCC(e.id);
        r.U32(0x10); // key frame: every MJPEG frame and every sound block stands alone
        r.U32(e.offset);
        r.U32(e.size);
    }
    r.End(idx1);
    r.End(riff);
    return r.data;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // for the JPEG image plug-in
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.avi>\n", argv[0]);
        return 2;
    }
    std::vector<QByteArray> jpegs;
    for (int f = 0; f < Frames; ++f) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!DrawFrame(f).save(&buffer, "JPG", JpegQuality)) {
            std::fprintf(stderr, "cannot encode frame %d as JPEG\n", f);
            return 1;
        }
        jpegs.push_back(jpeg);
    }
    const QByteArray avi = MakeAvi(jpegs, MakeSound());
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(avi) != avi.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
