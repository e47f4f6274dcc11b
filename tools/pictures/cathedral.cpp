// SPDX-License-Identifier: GPL-3.0-or-later
// Saint Basil's Cathedral seen from Red Square: the tall tented church in the middle, four
// big and small onion domes around it, each with its own pattern, on drums standing on the
// red-brick body with its tiers of arched gables and the open gallery below.
//
// One drawing serves both pictures. The full-colour one is drawn four times larger with
// smooth shading and scaled down; the 16-colour one is drawn at its own size with every
// material mapped to a dark, a middle and a light palette colour, so it needs no dithering.
#include "cathedral.h"

#include "palette16.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace kvd::gen {
namespace {

constexpr int kWidth = 136;
constexpr int kHeight = 200;
constexpr double kPi = 3.14159265358979323846;

// The background of the full-colour picture; the window keys it out.
constexpr QRgb kGreyBackground = qRgb(164, 164, 164);
constexpr int kSilverIndex = 7;

enum class Mat {
    Brick, Stone, Dark, Gold, Green, Yellow, Red, White, Blue, Teal, Orange, Cream, TentLine,
    Count
};

struct FullColour {
    int R, G, B;
    double Shine; // strength of the highlight
};

constexpr std::array<FullColour, static_cast<std::size_t>(Mat::Count)> kFull{{
    {172, 56, 42, 0.05},   // Brick
    {238, 230, 212, 0.10}, // Stone
    {46, 30, 32, 0.05},    // Dark
    {226, 176, 48, 0.70},  // Gold
    {24, 136, 68, 0.45},   // Green
    {246, 206, 46, 0.45},  // Yellow
    {206, 36, 36, 0.45},   // Red
    {244, 242, 234, 0.35}, // White
    {36, 86, 196, 0.45},   // Blue
    {32, 158, 150, 0.45},  // Teal
    {234, 118, 28, 0.45},  // Orange
    {240, 222, 176, 0.10}, // Cream
    {176, 64, 44, 0.05},   // TentLine
}};

// Palette entries for the shadow, the middle and the lit side of each material.
struct Shades16 {
    int Dark, Mid, Light;
};

constexpr std::array<Shades16, static_cast<std::size_t>(Mat::Count)> k16{{
    {1, 1, 9},    // Brick
    {8, 15, 15},  // Stone
    {0, 0, 0},    // Dark
    {3, 11, 15},  // Gold
    {2, 2, 10},   // Green
    {3, 11, 11},  // Yellow
    {1, 9, 9},    // Red
    {8, 15, 15},  // White
    {4, 12, 12},  // Blue
    {6, 6, 14},   // Teal
    {1, 9, 11},   // Orange
    {7, 15, 15},  // Cream
    {1, 1, 9},    // TentLine
}};

struct Vec {
    double X, Y, Z;
};

Vec Normalised(Vec v)
{
    const double n = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    return {v.X / n, v.Y / n, v.Z / n};
}

double Dot(Vec a, Vec b)
{
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// Light from the upper left, in front; y grows downwards.
const Vec kLight = Normalised({-0.55, -0.45, 0.70});
const Vec kHalf = Normalised({kLight.X, kLight.Y, kLight.Z + 1.0});

// How bright a surface with this normal is: 1 is the material's own colour.
struct Lit {
    double Diffuse;  // about 0.45 in shadow to 1.2 in full light
    double Specular; // 0 to 1
};

Lit Light(Vec n)
{
    const double lambert = std::max(0.0, Dot(n, kLight));
    const double spec = std::pow(std::max(0.0, Dot(n, kHalf)), 28.0);
    return {0.45 + 0.75 * lambert, spec};
}

class Canvas {
public:
    explicit Canvas(bool full) : full_(full), scale_(full ? 4 : 1)
    {
        image_ = QImage(kWidth * scale_, kHeight * scale_,
                        full ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        image_.fill(full ? QColor(0, 0, 0, 0) : QColor::fromRgb(Palette16[kSilverIndex]));
    }

    bool Full() const { return full_; }

    QRgb Colour(Mat m, Lit lit = {1.0, 0.0}) const
    {
        const auto i = static_cast<std::size_t>(m);
        if (!full_) {
            const Shades16 &s = k16[i];
            int index = s.Mid;
            if (lit.Diffuse < 0.74)
                index = s.Dark;
            else if (lit.Diffuse > 1.08 || lit.Specular > 0.55)
                index = s.Light;
            return Palette16[static_cast<std::size_t>(index)];
        }
        const FullColour &c = kFull[i];
        const double spec = lit.Specular * c.Shine;
        auto channel = [&](int v) {
            const double shaded = v * lit.Diffuse;
            return std::clamp(static_cast<int>(std::lround(shaded + (255.0 - shaded) * spec)), 0, 255);
        };
        return qRgb(channel(c.R), channel(c.G), channel(c.B));
    }

    QColor Flat(Mat m, double diffuse = 1.0) const
    {
        return QColor::fromRgb(Colour(m, {diffuse, 0.0}));
    }

    // Paints with QPainter in picture coordinates.
    void Paint(const std::function<void(QPainter &)> &draw)
    {
        QPainter p(&image_);
        p.setRenderHint(QPainter::Antialiasing, full_);
        p.scale(scale_, scale_);
        draw(p);
    }

    // Calls `shade` for every sample inside the box; it answers whether the point is covered
    // and its colour.
    void Shade(double left, double top, double right, double bottom,
               const std::function<bool(double x, double y, QRgb &out)> &shade)
    {
        const int x0 = std::max(0, static_cast<int>(std::floor(left * scale_)));
        const int x1 = std::min(image_.width() - 1, static_cast<int>(std::ceil(right * scale_)));
        const int y0 = std::max(0, static_cast<int>(std::floor(top * scale_)));
        const int y1 = std::min(image_.height() - 1, static_cast<int>(std::ceil(bottom * scale_)));
        for (int py = y0; py <= y1; ++py) {
            auto *line = reinterpret_cast<QRgb *>(image_.scanLine(py));
            for (int px = x0; px <= x1; ++px) {
                QRgb c = 0;
                if (shade((px + 0.5) / scale_, (py + 0.5) / scale_, c))
                    line[px] = c | 0xff000000u;
            }
        }
    }

    const QImage &Image() const { return image_; }

private:
    bool full_;
    int scale_;
    QImage image_;
};

// ---- Shapes ----------------------------------------------------------------------------

// Half-width of an onion dome at depth t (0 at the tip, 1 at the neck), for a bulge of
// radius 1 and a neck of radius `neck`.
double OnionRadius(double t, double neck)
{
    constexpr double bulge = 0.64; // where the dome is widest
    if (t <= 0.0)
        return 0.0;
    if (t < bulge) {
        const double s = t / bulge;
        return std::pow(std::sin(kPi / 2.0 * s), 1.7);
    }
    const double s = std::min(1.0, (t - bulge) / (1.0 - bulge));
    return neck + (1.0 - neck) * std::pow(std::cos(kPi / 2.0 * s), 0.75);
}

enum class Pattern { Twist, Diamond, Zigzag, Plain };

struct Dome {
    double Cx, Base, Height, Radius, Neck; // Neck as a share of Radius
    Pattern Kind;
    Mat A, B;
    int Stripes;   // around the whole dome
    double Twist;  // turns of a stripe from neck to tip
};

void DrawDome(Canvas &c, const Dome &d)
{
    const double top = d.Base - d.Height;
    c.Shade(d.Cx - d.Radius - 1, top - 1, d.Cx + d.Radius + 1, d.Base + 0.5,
            [&](double x, double y, QRgb &out) {
                const double t = (y - top) / d.Height;
                if (t < 0.0 || t > 1.0)
                    return false;
                const double r = OnionRadius(t, d.Neck) * d.Radius;
                if (r <= 1e-6 || std::abs(x - d.Cx) > r)
                    return false;
                const double u = std::clamp((x - d.Cx) / r, -1.0, 1.0);
                const double phi = std::asin(u);
                const double dt = 1e-3;
                const double slope =
                    (OnionRadius(t + dt, d.Neck) - OnionRadius(t - dt, d.Neck)) * d.Radius /
                    (2.0 * dt * d.Height);
                const Vec n = Normalised({std::sin(phi), -slope, std::cos(phi)});
                const double around = phi / (2.0 * kPi) * d.Stripes; // stripes across the face
                bool second = false;
                switch (d.Kind) {
                case Pattern::Twist:
                    second = static_cast<int>(std::floor(around + d.Twist * (1.0 - t) * d.Stripes / 4.0)) % 2 != 0;
                    break;
                case Pattern::Diamond: {
                    const double a = around + t * 5.0;
                    const double b = around - t * 5.0;
                    const double fa = a - std::floor(a);
                    const double fb = b - std::floor(b);
                    // Thin lines of B between raised diamonds of A.
                    second = fa < 0.16 || fb < 0.16;
                    break;
                }
                case Pattern::Zigzag: {
                    const double f = around * 2.0 - std::floor(around * 2.0);
                    const double tri = std::abs(f - 0.5) * 2.0;
                    second = static_cast<int>(std::floor(t * 7.0 + tri * 0.9)) % 2 != 0;
                    break;
                }
                case Pattern::Plain:
                    break;
                }
                out = c.Colour(second ? d.B : d.A, Light(n));
                return true;
            });
}

// A gold cross on a short spike above a dome's tip.
void DrawCross(Canvas &c, double cx, double bottom, double height)
{
    c.Paint([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.Flat(Mat::Gold, 0.9));
        // Whole pixels, so that the thin cross stays sharp in both pictures.
        const double left = std::floor(cx);
        const double top = std::round(bottom - height);
        p.drawRect(QRectF(left, top, 1.0, bottom - top));
        const double arm = std::round(height * 0.3);
        p.drawRect(QRectF(left - arm, top + std::round(height * 0.25), 2 * arm + 1, 1.0));
        if (c.Full())
            p.drawRect(QRectF(left - arm + 1, top + std::round(height * 0.6), 2 * arm - 1, 1.0));
    });
}

// A round drum: brick with white pilasters, a row of dark arched windows and a white cornice.
void DrawDrum(Canvas &c, double cx, double top, double bottom, double r, int windows)
{
    c.Shade(cx - r - 1, top - 1, cx + r + 1, bottom + 1, [&](double x, double y, QRgb &out) {
        if (y < top || y > bottom || std::abs(x - cx) > r)
            return false;
        const double u = std::clamp((x - cx) / r, -1.0, 1.0);
        const double phi = std::asin(u);
        const Lit lit = Light({std::sin(phi), 0.0, std::cos(phi)});
        const double h = bottom - top;
        const double v = (y - top) / h;
        const double around = phi / (2.0 * kPi) * windows + 0.5;
        const double f = around - std::floor(around);
        Mat m = Mat::Brick;
        if (v < 0.09 || (v > 0.16 && v < 0.2))
            m = Mat::Stone; // cornice under the dome
        else if (std::abs(f - 0.5) > 0.4)
            m = Mat::Stone; // pilasters between the windows
        else {
            // An arched window between 0.28 and 0.62 of the height.
            const double wx = (f - 0.5) / 0.22; // -1..1 across the window
            const double archTop = 0.28 + 0.08 * (1.0 - std::sqrt(std::max(0.0, 1.0 - wx * wx)));
            if (std::abs(wx) < 1.0 && v > archTop && v < 0.62)
                m = Mat::Dark;
            else if (std::abs(wx) < 1.35 && v > archTop - 0.04 && v < 0.66)
                m = Mat::Stone; // its white surround
        }
        out = c.Colour(m, lit);
        return true;
    });
}

// The central church's tent: an octagonal spire with facet ribs and a diamond net.
void DrawTent(Canvas &c, double cx, double top, double bottom, double halfTop, double halfBottom)
{
    c.Shade(cx - halfBottom - 1, top - 1, cx + halfBottom + 1, bottom + 1,
            [&](double x, double y, QRgb &out) {
                if (y < top || y > bottom)
                    return false;
                const double t = (y - top) / (bottom - top);
                const double half = halfTop + (halfBottom - halfTop) * t;
                if (std::abs(x - cx) > half)
                    return false;
                const double u = std::clamp((x - cx) / half, -1.0, 1.0);
                const double phi = std::asin(u);
                // Eight flat facets, one facing the viewer.
                const double facetWidth = kPi / 4.0;
                const double k = std::floor((phi + facetWidth / 2.0) / facetWidth);
                const double centre = k * facetWidth;
                const double s = (phi - centre) / facetWidth; // -0.5..0.5 across the facet
                const double lean = (halfBottom - halfTop) / (bottom - top);
                const Lit lit = Light(Normalised({std::sin(centre), -lean, std::cos(centre)}));
                Mat m = Mat::Cream;
                if (std::abs(s) > 0.40)
                    m = Mat::Stone; // ribs on the facet edges
                else {
                    // Coarser in 16 colours, where a finer net would only be noise.
                    const double rows = (y - top) / (c.Full() ? 5.0 : 7.0);
                    const double a = s * 2.0 + rows;
                    const double b = -s * 2.0 + rows;
                    const double fa = a - std::floor(a);
                    const double fb = b - std::floor(b);
                    if (fa < 0.22 || fb < 0.22)
                        m = Mat::TentLine;
                    else if (c.Full() && std::abs(fa - fb) < 0.12 && std::abs(fa - 0.61) < 0.12)
                        m = Mat::Green; // a small tile in each diamond
                }
                out = c.Colour(m, lit);
                return true;
            });
}

// An arched gable (kokoshnik): brick framed in white stone, with a dark or coloured niche.
// `ogee` gives it the pointed, onion-like top; otherwise it is a round arch.
QPainterPath GablePath(double left, double bottom, double width, double height, bool ogee)
{
    QPainterPath path;
    const double r = width / 2.0;
    const double spring = bottom - std::max(0.0, height - r * (ogee ? 1.5 : 1.0));
    path.moveTo(left, bottom);
    path.lineTo(left, spring);
    if (ogee) {
        const double peak = bottom - height;
        path.cubicTo(left, spring - r * 1.1, left + r, spring - r * 0.6, left + r, peak);
        path.cubicTo(left + r, spring - r * 0.6, left + width, spring - r * 1.1, left + width, spring);
    } else {
        path.arcTo(QRectF(left, spring - r, width, width), 180.0, -180.0);
    }
    path.lineTo(left + width, bottom);
    path.closeSubpath();
    return path;
}

void DrawGable(Canvas &c, double left, double bottom, double width, double height, bool ogee,
               Mat niche, double light = 1.0)
{
    c.Paint([&](QPainter &p) {
        const QPainterPath outer = GablePath(left, bottom, width, height, ogee);
        p.setPen(Qt::NoPen);
        p.setBrush(c.Flat(Mat::Stone, light));
        p.drawPath(outer);
        const double rim = c.Full() ? 0.9 : 1.0;
        const QPainterPath inner =
            GablePath(left + rim, bottom, width - 2 * rim, height - rim, ogee);
        p.setBrush(c.Flat(Mat::Brick, light));
        p.drawPath(inner);
        if (width >= 6.0) {
            const double nw = width * 0.36;
            const double nh = std::min(height * 0.5, nw * 1.6);
            p.setBrush(c.Flat(niche, light));
            p.drawPath(GablePath(left + (width - nw) / 2.0, bottom - height * 0.15, nw, nh, false));
        }
    });
}

// A ring of gables around the foot of a drum or tent, as seen from the front.
void DrawGableRing(Canvas &c, double cx, double bottom, double halfWidth, int count,
                   double height, bool ogee, Mat niche)
{
    const double w = 2.0 * halfWidth / count;
    for (int i = 0; i < count; ++i) {
        // The outer gables turn away from the light or out of it.
        const double pos = (i + 0.5) / count * 2.0 - 1.0;
        const double light = 1.0 - 0.22 * pos;
        DrawGable(c, cx - halfWidth + i * w, bottom, w, height, ogee, niche, light);
    }
}

void DrawWall(Canvas &c, const QRectF &r, double light)
{
    c.Paint([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.Flat(Mat::Brick, light));
        p.drawRect(r);
        // White stone belts and the thin lines of the brick courses.
        p.setBrush(c.Flat(Mat::Stone, light));
        p.drawRect(QRectF(r.left(), r.top(), r.width(), 1.5));
        if (c.Full()) {
            p.setBrush(c.Flat(Mat::Brick, light * 0.88));
            for (double y = r.top() + 4.0; y < r.bottom() - 1.0; y += 3.0)
                p.drawRect(QRectF(r.left(), y, r.width(), 0.5));
        }
    });
}

// Round-headed windows or openings in a row.
void DrawArchedOpenings(Canvas &c, double left, double right, double bottom, double width,
                        double height, int count, Mat inside, double light)
{
    const double step = (right - left) / count;
    c.Paint([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < count; ++i) {
            const double x = left + step * (i + 0.5) - width / 2.0;
            p.setBrush(c.Flat(Mat::Stone, light));
            p.drawPath(GablePath(x - 1.0, bottom, width + 2.0, height + 1.0, false));
            p.setBrush(c.Flat(inside, light));
            p.drawPath(GablePath(x, bottom, width, height, false));
        }
    });
}

// ---- The building ----------------------------------------------------------------------

void DrawCathedral(Canvas &c)
{
    // The central church: drum, ring of gables, tent, lantern, small gold dome and cross.
    DrawDrum(c, 68.5, 92, 122, 14, 8);
    DrawTent(c, 68.5, 32, 84, 4.5, 13.5);
    DrawGableRing(c, 68.5, 94, 16, 5, 10, true, Mat::Dark);
    DrawDrum(c, 68.5, 25, 33, 4.5, 6);
    DrawDome(c, {68.5, 26, 11, 5.5, 0.75, Pattern::Plain, Mat::Gold, Mat::Gold, 1, 0});
    DrawCross(c, 68.5, 16, 11);

    // The two big domes at the sides, behind the body.
    DrawDrum(c, 27.5, 92, 140, 9, 6);
    DrawDome(c, {27.5, 93, 32, 14, 0.66, Pattern::Twist, Mat::Green, Mat::Yellow, 8, 1.0});
    DrawCross(c, 27.5, 62, 12);
    DrawDrum(c, 109.5, 95, 140, 9, 6);
    DrawDome(c, {109.5, 96, 31, 14, 0.66, Pattern::Twist, Mat::Red, Mat::White, 8, -1.0});
    DrawCross(c, 109.5, 66, 12);

    // The two small domes between them.
    DrawDrum(c, 47.5, 102, 140, 6.5, 6);
    DrawDome(c, {47.5, 103, 23, 10, 0.66, Pattern::Zigzag, Mat::Blue, Mat::White, 6, 0});
    DrawCross(c, 47.5, 81, 9);
    DrawDrum(c, 89.5, 104, 140, 6.5, 6);
    DrawDome(c, {89.5, 105, 23, 10, 0.66, Pattern::Diamond, Mat::Orange, Mat::Green, 8, 0});
    DrawCross(c, 89.5, 83, 9);

    // The body with its crown of gables.
    DrawGableRing(c, 27.5, 134, 13, 3, 12, false, Mat::Dark);
    DrawGableRing(c, 109.5, 134, 13, 3, 12, false, Mat::Dark);
    DrawGableRing(c, 47.5, 138, 8, 2, 9, true, Mat::Gold);
    DrawGableRing(c, 89.5, 138, 8, 2, 9, true, Mat::Gold);
    DrawWall(c, QRectF(10, 134, 36, 30), 1.08);
    DrawWall(c, QRectF(90, 134, 36, 30), 0.86);
    DrawWall(c, QRectF(44, 138, 48, 26), 0.97);
    DrawArchedOpenings(c, 12, 44, 152, 3, 8, 3, Mat::Dark, 1.08);
    DrawArchedOpenings(c, 92, 124, 152, 3, 8, 3, Mat::Dark, 0.86);

    // The front church: its own dome on a drum over a tier of pointed gables.
    DrawDrum(c, 68.5, 120, 142, 9, 6);
    DrawDome(c, {68.5, 121, 28, 13, 0.7, Pattern::Diamond, Mat::Gold, Mat::Green, 10, 0});
    DrawCross(c, 68.5, 93, 11);
    DrawGableRing(c, 68.5, 146, 15, 3, 12, true, Mat::Teal);
    DrawWall(c, QRectF(52, 146, 32, 22), 1.0);
    DrawArchedOpenings(c, 54, 82, 162, 4, 10, 3, Mat::Dark, 1.0);

    // The open gallery round the foot, on a white plinth.
    c.Paint([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.Flat(Mat::Brick, 0.95));
        p.drawRect(QRectF(6, 164, 124, 22));
        p.setBrush(c.Flat(Mat::Stone, 1.0));
        p.drawRect(QRectF(6, 164, 124, 1.5));
        p.setBrush(c.Flat(Mat::Stone, 0.85));
        p.drawRect(QRectF(4, 186, 128, 4));
    });
    DrawArchedOpenings(c, 6, 130, 185, 6, 14, 10, Mat::Dark, 0.95);
}

// The palette index of a colour that the 16-colour drawing produced.
int PaletteIndex(QRgb c)
{
    for (std::size_t i = 0; i < Palette16.size(); ++i)
        if ((Palette16[i] & 0xffffffu) == (c & 0xffffffu))
            return static_cast<int>(i);
    throw std::logic_error("the 16-colour drawing left the palette");
}

} // namespace

QImage DrawCathedralFull()
{
    Canvas canvas(true);
    DrawCathedral(canvas);
    // Averaging the 4 x 4 samples smooths every edge; the outline is then made hard again,
    // since the window keys out the background colour and a soft edge would leave grey.
    const QImage small = canvas.Image().scaled(kWidth, kHeight, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    QImage out(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const QRgb s = small.pixel(x, y);
            QRgb c = kGreyBackground;
            if (qAlpha(s) >= 128) {
                c = qRgb(qRed(s), qGreen(s), qBlue(s));
                if (c == kGreyBackground)
                    c = qRgb(qRed(s), qGreen(s), qBlue(s) + 1); // would be keyed out
            }
            out.setPixel(x, y, c);
        }
    }
    return out;
}

QImage DrawCathedral16()
{
    Canvas canvas(false);
    DrawCathedral(canvas);
    QImage out(kWidth, kHeight, QImage::Format_Indexed8);
    QList<QRgb> table(Palette16.begin(), Palette16.end());
    out.setColorTable(table);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            out.setPixel(x, y, static_cast<uint>(PaletteIndex(canvas.Image().pixel(x, y))));
    return out;
}

} // namespace kvd::gen
