// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for key latency: a bare Qt window of the game's size that moves a piece of four
// 16 x 16 tiles a cell to the left or right on the arrow keys and repaints, with nothing else in
// it. Its field lies where the game's does, at (8, 8), 10 x 20 cells of grey.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int Cell = 16, Columns = 10, Width = 4;

class Bare final : public QWidget {
protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left)
            column_ = std::max(0, column_ - 1);
        else if (event->key() == Qt::Key_Right)
            column_ = std::min(Columns - Width, column_ + 1);
        else
            return;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(192, 192, 192));
        p.fillRect(8 + column_ * Cell, 8, Width * Cell, Cell, QColor(255, 0, 0));
    }

private:
    int column_ = 3;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Bare window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(438, 367);
    window.show();
    return QApplication::exec();
}
