// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up is measured to the first paint of the main window (bench/startup.sh): this filter
// marks it and, when KVD_QUIT_AFTER_FIRST_PAINT is set, ends the program right after it. The
// game and the bench's floors use the same one, so they are measured alike.
#include "core/startuptrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

namespace kvd {

class FirstPaintMark final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            StartupMark("first paint");
            if (qEnvironmentVariableIsSet("KVD_QUIT_AFTER_FIRST_PAINT"))
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted_ = false;
};

} // namespace kvd
