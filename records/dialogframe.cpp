#include "records/dialogframe.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

namespace kvd {

void SetDialogFrame(QWidget &window, int clientWidth, int clientHeight, bool stayOnTop)
{
    // CustomizeWindowHint drops the buttons a window gets by default, so the title bar keeps
    // only what is named here: no minimise, maximise or help button.
    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                            Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    window.setWindowFlags(flags);
    window.setFixedSize(clientWidth, clientHeight);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window.setFont(font);
}

void CentreOnScreen(QWidget &window)
{
    QScreen *screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Where the platform does not know the frame yet, the client area stands for it.
    const QRect frame = window.frameGeometry();
    window.move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) + QPoint(1, 1));
}

} // namespace kvd
