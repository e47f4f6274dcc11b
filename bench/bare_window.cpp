// The yardstick for start-up: a bare Qt program that only opens an empty 438 x 367 window.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class Bare final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (qEnvironmentVariableIsSet("KVD_QUIT_AFTER_FIRST_PAINT"))
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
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
