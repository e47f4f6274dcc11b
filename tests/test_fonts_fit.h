// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds text that does not fit the box the layout gives it, in a shown window, two ways:
// - by measure: the font's advance of every caption, label, button text, group-box title, tab,
//   grid cell, list item and menu-bar item, plus what the style puts beside it (indicator,
//   margins), against the box; the box itself must lie inside every parent, and no two texts
//   may overlap;
// - by pixels: in a screenshot of the window, no strong text pixel on the right edge of a box,
//   where the box cuts off what does not fit; and the letters, drawn again uncut, lie inside
//   the box on every side, tails and accents included.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kvd::fit {

// The program's folder (KVD_PROGRAM_DIR) is the working directory while this lives, so that the
// music dialog lists the shipped tunes; the one before is set again at its end.
class InProgramFolder {
public:
    InProgramFolder() : previous_(QDir::currentPath())
    {
        const QByteArray program = qgetenv("KVD_PROGRAM_DIR");
        if (!program.isEmpty())
            QDir::setCurrent(QString::fromLocal8Bit(program));
    }
    ~InProgramFolder() { QDir::setCurrent(previous_); }
    InProgramFolder(const InProgramFolder &) = delete;
    InProgramFolder &operator=(const InProgramFolder &) = delete;

private:
    QString previous_;
};

struct TextBox {
    QString what;    // for the report: the widget and its text
    QRect text;      // where the text is drawn, in window coordinates (logical pixels)
    QRect clip;      // the box that cuts it off, in window coordinates
    int need = 0;    // width the text needs
    int room = 0;    // width the box gives it
    int needHeight = 0;
    int roomHeight = 0;
    QColor ink;      // the text's colour, for the pixel check
    bool overlapCheck = true;
    QFont font;      // to draw the text again, uncut, for the pixel check
    QString plain;
    QRect glyphs;    // where the text itself starts, without the box's margins, in window coordinates
};

inline QString Plain(QString text)
{
    // An ampersand marks the access letter and takes no room; "&&" is one ampersand.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline QString Name(const QWidget *w, const QString &text)
{
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                    : w->objectName();
    return name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

inline QRect InWindow(const QWidget *w, const QRect &r, const QWidget *window)
{
    return QRect(w->mapTo(window, r.topLeft()), r.size());
}

// The part of r (in w's coordinates) that w and all its parents up to the window let show.
inline QRect Visible(const QWidget *w, const QRect &r, const QWidget *window)
{
    QRect shown = InWindow(w, r, window);
    for (const QWidget *p = w; p != nullptr; p = p->parentWidget()) {
        shown &= InWindow(p, p->rect(), window);
        if (p == window)
            break;
    }
    return shown;
}

inline QRect Aligned(const QRect &room, int width, int height, Qt::Alignment align)
{
    return QStyle::alignedRect(Qt::LeftToRight, align, QSize(width, height), room);
}

inline void Add(std::vector<TextBox> &boxes, const QWidget *w, const QWidget *window, const QString &text,
                const QRect &room, const QRect &drawn, int need, int needHeight, QColor ink, bool overlap = true,
                int inset = 0, const QFont *itemFont = nullptr)
{
    TextBox box;
    box.what = Name(w, text);
    box.text = InWindow(w, drawn, window);
    box.clip = Visible(w, room, window);
    box.need = need;
    box.room = room.width();
    box.needHeight = needHeight;
    box.roomHeight = room.height();
    box.ink = ink;
    box.overlapCheck = overlap;
    box.font = itemFont ? *itemFont : w->font();
    box.plain = text;
    box.glyphs = InWindow(w, drawn.adjusted(inset, 0, -inset, 0), window);
    boxes.push_back(box);
}

inline void CollectItemView(std::vector<TextBox> &boxes, QAbstractItemView *view, const QWidget *window,
                            const std::vector<std::pair<QModelIndex, QString>> &items)
{
    QWidget *port = view->viewport();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (const auto &[index, text] : items) {
        if (text.isEmpty())
            continue;
        const QRect cell = view->visualRect(index);
        QFont font = view->font();
        const QVariant itemFont = index.data(Qt::FontRole);
        if (itemFont.isValid())
            font = itemFont.value<QFont>();
        const QFontMetrics fm(font);
        const int need = fm.horizontalAdvance(text) + 2 * margin;
        const QRect drawn = Aligned(cell, need, fm.height(), Qt::AlignLeft | Qt::AlignVCenter);
        QColor ink = view->palette().color(QPalette::Text);
        const QVariant fg = index.data(Qt::ForegroundRole);
        if (fg.canConvert<QBrush>())
            ink = fg.value<QBrush>().color();
        Add(boxes, port, window, text, cell, drawn, need, fm.height(), ink, false, margin, &font);
    }
}

// Every text box of the window's visible widgets.
inline std::vector<TextBox> Collect(QWidget *window)
{
    std::vector<TextBox> boxes;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        if (!w->isVisible() || w->window() != window)
            continue;
        QStyle *style = w->style();
        const QFontMetrics fm(w->font());
        const QColor windowText = w->palette().color(QPalette::WindowText);
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->text().isEmpty() || label->wordWrap())
                continue;
            const int m = label->margin();
            const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
            const QString text = label->text();
            const bool lines = text.contains(QLatin1Char('\n'));
            const QRect bound = fm.boundingRect(QRect(), Qt::TextExpandTabs, text);
            const int need = lines ? bound.width() : fm.horizontalAdvance(text);
            const int needHeight = lines ? bound.height() : fm.height();
            Add(boxes, label, window, text, room, Aligned(room, need, needHeight, label->alignment()), need,
                needHeight, windowText);
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            auto *button = static_cast<QAbstractButton *>(w);
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            opt.rect = button->rect();
            const bool check = qobject_cast<QCheckBox *>(w) != nullptr;
            const QRect room = style->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                                     &opt, button);
            const QString text = Plain(button->text());
            const int need = fm.horizontalAdvance(text);
            Add(boxes, button, window, text, room, Aligned(room, need, fm.height(), Qt::AlignLeft | Qt::AlignVCenter),
                need, fm.height(), windowText);
        } else if (auto *push = qobject_cast<QPushButton *>(w)) {
            if (push->text().isEmpty())
                continue;
            QStyleOptionButton opt;
            opt.initFrom(push);
            opt.text = push->text();
            opt.rect = push->rect();
            const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
            const QString text = Plain(push->text());
            const int need = fm.horizontalAdvance(text);
            Add(boxes, push, window, text, room, Aligned(room, need, fm.height(), Qt::AlignCenter), need, fm.height(),
                push->palette().color(QPalette::ButtonText));
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            if (group->title().isEmpty())
                continue;
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.text = group->title();
            opt.lineWidth = 1;
            opt.midLineWidth = 0;
            opt.textAlignment = group->alignment();
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (group->isFlat())
                opt.features |= QStyleOptionFrame::Flat;
            const QRect room = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
            const QString text = Plain(group->title());
            const int need = fm.horizontalAdvance(text);
            Add(boxes, group, window, text, room, Aligned(room, need, fm.height(), Qt::AlignLeft | Qt::AlignVCenter),
                need, fm.height(), windowText);
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                const QString text = Plain(bar->tabText(i));
                // What the tab bar itself would ask for the text: the caption and the tab's margins.
                const int need = QFontMetrics(bar->font()).horizontalAdvance(text)
                                 + style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
                const int advance = QFontMetrics(bar->font()).horizontalAdvance(text);
                Add(boxes, bar, window, text, tab, Aligned(tab, need, fm.height(), Qt::AlignCenter), need,
                    fm.height(), windowText, false, (need - advance) / 2);
            }
        } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
            std::vector<std::pair<QModelIndex, QString>> items;
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (const QTableWidgetItem *item = table->item(r, c))
                        items.emplace_back(table->model()->index(r, c), item->text());
            CollectItemView(boxes, table, window, items);
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            std::vector<std::pair<QModelIndex, QString>> items;
            for (int r = 0; r < list->count(); ++r)
                items.emplace_back(list->model()->index(r, 0), list->item(r)->text());
            CollectItemView(boxes, list, window, items);
        } else if (auto *menu = qobject_cast<QMenuBar *>(w)) {
            for (QAction *action : menu->actions()) {
                if (!action->isVisible() || action->isSeparator())
                    continue;
                const QRect item = menu->actionGeometry(action);
                const QString text = Plain(action->text());
                const int need = fm.horizontalAdvance(text);
                Add(boxes, menu, window, text, item, Aligned(item, need, fm.height(), Qt::AlignCenter), need,
                    fm.height(), windowText, false);
            }
        }
    }
    return boxes;
}

// What does not fit, by measure.
inline std::vector<std::string> MeasureProblems(QWidget *window, const std::vector<TextBox> &boxes)
{
    std::vector<std::string> problems;
    auto report = [&](const TextBox &b, const QString &why) { problems.push_back((b.what + QStringLiteral(": ") + why).toStdString()); };
    for (const TextBox &b : boxes) {
        if (b.room <= 0 || b.roomHeight <= 0)
            report(b, QStringLiteral("no room at all"));
        else if (b.need > b.room)
            report(b, QStringLiteral("needs %1 px, the box gives %2").arg(b.need).arg(b.room));
        else if (b.needHeight > b.roomHeight)
            report(b, QStringLiteral("needs %1 px of height, the box gives %2").arg(b.needHeight).arg(b.roomHeight));
        else if (!b.clip.contains(QRect(b.text.topLeft(), QSize(b.need, b.needHeight))))
            report(b, QStringLiteral("text runs past a parent's edge"));
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].overlapCheck && boxes[j].overlapCheck && boxes[i].text.intersects(boxes[j].text))
                problems.push_back((boxes[i].what + QStringLiteral(" overlaps ") + boxes[j].what).toStdString());
    // A menu bar too narrow for its items folds the rest behind an extension button.
    for (QToolButton *ext : window->findChildren<QToolButton *>(QStringLiteral("qt_menubar_ext_button")))
        if (ext->isVisible())
            problems.push_back("the menu bar does not hold all its items");
    return problems;
}

// A screenshot of the window as the X server shows it, in device pixels.
inline QImage Screenshot(QWidget *window)
{
    // Painted and sent to the X server now; the grab goes over the same connection after it,
    // so it sees this paint and not one from before a change.
    window->repaint();
    QScreen *screen = window->screen();
    QImage shot = screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return shot;
}

// What is cut, by pixels: a strong text pixel on the right edge of a box in the screenshot, or
// letters that, drawn uncut, would reach past any edge of the box.
inline std::vector<std::string> PixelProblems(const QImage &shot, qreal ratio, const std::vector<TextBox> &boxes,
                                               int bottomSlack = 0)
{
    std::vector<std::string> problems;
    for (const TextBox &b : boxes) {
        const QRect c = QRectF(QPointF(b.clip.topLeft()) * ratio, QSizeF(b.clip.size()) * ratio).toRect();
        const QRect area = c.intersected(shot.rect());
        if (area.width() < 2 || area.height() < 2)
            continue;
        // The background is the commonest colour of the box; a text pixel is one that stands
        // out from it by most of the way to the text's own colour.
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[shot.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        const int contrast = std::abs(qGray(b.ink.rgb()) - qGray(background));
        auto strong = [&](int x, int y) { return std::abs(qGray(shot.pixel(x, y)) - qGray(background)) * 10 > contrast * 6; };
        // The text drawn again with nothing to stop it: its ink must lie inside the box, down
        // to the tails of its letters, at the density of the screen.
        const QFontMetrics fm(b.font);
        const int pad = 8;
        QImage free((QSizeF(fm.horizontalAdvance(b.plain) + 2 * pad, fm.height() + 2 * pad) * ratio).toSize(),
                    QImage::Format_RGB32);
        free.setDevicePixelRatio(ratio);
        free.fill(Qt::white);
        {
            QPainter painter(&free);
            painter.setFont(b.font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(pad, pad, fm.horizontalAdvance(b.plain), fm.height()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, b.plain);
        }
        QRect inked;
        for (int y = 0; y < free.height(); ++y)
            for (int x = 0; x < free.width(); ++x)
                if (qGray(free.pixel(x, y)) < 255 - 100)
                    inked |= QRect(x, y, 1, 1);
        if (inked.isEmpty())
            continue;
        // The glyph rect's top left in the box, in device pixels.
        const QPoint origin = (QPointF(b.glyphs.left(), b.glyphs.top() + (b.glyphs.height() - fm.height()) / 2) * ratio).toPoint();
        const QRect onScreen = inked.translated(origin - (QPointF(pad, pad) * ratio).toPoint());
        // On the screen: strong text pixels on the right edge, where the uncut letters would end
        // inside the box, mean the widget draws its text further right than it measures.
        int onRight = 0;
        const int top = std::max(area.top(), static_cast<int>(b.text.top() * ratio));
        const int bottom = std::min(area.bottom(), static_cast<int>((b.text.bottom() + 1) * ratio) - 1);
        for (int y = top; y <= bottom && contrast >= 64; ++y)
            onRight += strong(area.right(), y) ? 1 : 0;
        if (onRight > 0 && onScreen.right() < c.right())
            problems.push_back((b.what + QStringLiteral(": text pixels on the box's right edge (%1)").arg(onRight)).toStdString());
        if (!c.adjusted(0, 0, 0, bottomSlack).contains(onScreen)) {
            QStringList sides;
            if (onScreen.left() < c.left())
                sides << QStringLiteral("left %1").arg(c.left() - onScreen.left());
            if (onScreen.right() > c.right())
                sides << QStringLiteral("right %1").arg(onScreen.right() - c.right());
            if (onScreen.top() < c.top())
                sides << QStringLiteral("top %1").arg(c.top() - onScreen.top());
            if (onScreen.bottom() > c.bottom() + bottomSlack)
                sides << QStringLiteral("bottom %1").arg(onScreen.bottom() - c.bottom());
            problems.push_back((b.what + QStringLiteral(": its letters reach past the box (device pixels: %1)")
                                             .arg(sides.join(QStringLiteral(", "))))
                                   .toStdString());
        }
    }
    return problems;
}

} // namespace kvd::fit
