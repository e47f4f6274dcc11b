// The yardstick for key latency: a bare Qt window that moves one 16 x 16 block a cell to the
// left or right on the arrow keys and repaints, with nothing else in it.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace {

class Bare final : public QWidget {
protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left)
            column_ = std::max(0, column_ - 1);
        else if (event->key() == Qt::Key_Right)
            column_ = std::min(9, column_ + 1);
        else
            return;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(192, 192, 192));
        p.fillRect(8 + column_ * 16, 8, 16, 16, QColor(255, 0, 0));
    }

private:
    int column_ = 5;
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
