// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real modal boxes (core/prompts) as the player meets them. Each box that comes up is read
// as it shows itself (its caption, its text, its buttons from left to right, which of them is
// the default, its icon, an input box's starting text) and is then answered from inside its own
// event loop by the test's next answer: keys sent to the box's window, as the keyboard sends
// them, or a click on one of its buttons. An answer that leaves the box up hands it to the next
// answer. A box that comes with no answer left fails the test and is closed, so that nothing
// waits for a person. When the box is gone, the keyboard goes back to the window it came over,
// as the window manager gives it back.
#include "tests/test_kit_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace kvd::test {

struct SeenBox {
    QString caption;
    QString text;          // a message box's text, an input box's prompt
    QStringList buttons;   // as they read, left to right
    QString defaultButton; // the button Enter presses, empty when none is
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool input = false;    // a one-line input box
    QString value;         // its text as it came up
    bool valueSelected = false; // all of it, so that the first key typed replaces it
};

inline std::ostream &operator<<(std::ostream &os, const SeenBox &box)
{
    os << '"' << box.caption.toStdString() << "\": \"" << box.text.toStdString() << "\" ["
       << box.buttons.join(QLatin1Char('|')).toStdString() << "] default \"" << box.defaultButton.toStdString()
       << "\" icon " << box.icon;
    if (box.input)
        os << " value \"" << box.value.toStdString() << '"' << (box.valueSelected ? " selected" : "");
    return os;
}

// What a test does with a box that is up: reads what it needs, looks behind it at the game,
// answers it.
using Answer = std::function<void(QDialog &box)>;

// Keys on the box's window, delivered as the window system delivers them: to the control that
// has the focus, past the shortcuts of the program.
inline Answer Keys(std::vector<Qt::Key> keys, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [keys = std::move(keys), modifiers](QDialog &box) {
        for (Qt::Key key : keys)
            QTest::keyClick(box.windowHandle(), key, modifiers);
    };
}

inline Answer Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return Keys({key}, modifiers);
}

// A letter that names one of the box's buttons (its underlined letter) presses that button as
// a click is shown: a moment later. The answer waits for the box to go.
inline Answer Letter(Qt::Key key)
{
    return [key](QDialog &box) {
        QTest::keyClick(box.windowHandle(), key);
        QPointer<QDialog> up(&box);
        if (!WaitUntil([&] { return up.isNull() || !up->isVisible(); }, 10000))
            ADD_FAILURE() << "the letter pressed no button of \"" << box.windowTitle().toStdString() << '"';
    };
}

// Letters typed into the box, one key each.
inline Answer Typed(const QString &text)
{
    return [text](QDialog &box) {
        for (const QChar c : text)
            QTest::keyClick(box.windowHandle(), c.toLatin1());
    };
}

// A click on the button that reads `text`.
inline Answer Click(const QString &text)
{
    return [text](QDialog &box) {
        for (QAbstractButton *button : box.findChildren<QAbstractButton *>())
            if (button->isVisible() && button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no button \"" << text.toStdString() << "\" in the box \"" << box.windowTitle().toStdString()
                      << '"';
    };
}

// Looks without answering: the box stays up for the next answer.
inline Answer Look(std::function<void()> look)
{
    return [look = std::move(look)](QDialog &) { look(); };
}

class Boxes final : public QObject {
public:
    Boxes() { QCoreApplication::instance()->installEventFilter(this); }
    ~Boxes() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        if (!answers_.empty())
            ADD_FAILURE() << answers_.size() << " answer(s) left for boxes that never came";
    }
    Boxes(const Boxes &) = delete;
    Boxes &operator=(const Boxes &) = delete;

    // The next answer: for the box that comes next, or for the one up when the last answer left it.
    Boxes &Then(Answer answer)
    {
        answers_.push_back(std::move(answer));
        return *this;
    }
    std::size_t AnswersLeft() const { return answers_.size(); }

    // Every box that came, in order, as it showed itself.
    std::vector<SeenBox> seen;

    static SeenBox Read(const QDialog &box)
    {
        SeenBox b;
        b.caption = box.windowTitle();
        if (const auto *message = qobject_cast<const QMessageBox *>(&box)) {
            b.text = message->text();
            b.icon = message->icon();
        }
        if (const auto *input = qobject_cast<const QInputDialog *>(&box)) {
            b.input = true;
            b.text = input->labelText();
            b.value = input->textValue();
            if (const auto *edit = input->findChild<QLineEdit *>())
                b.valueSelected = !edit->text().isEmpty() && edit->selectedText() == edit->text();
        }
        std::vector<const QPushButton *> buttons;
        for (const QPushButton *button : box.findChildren<QPushButton *>())
            if (button->isVisible())
                buttons.push_back(button);
        std::sort(buttons.begin(), buttons.end(), [&box](const QPushButton *left, const QPushButton *right) {
            return left->mapTo(&box, QPoint()).x() < right->mapTo(&box, QPoint()).x();
        });
        for (const QPushButton *button : buttons) {
            b.buttons << button->text();
            if (button->isDefault())
                b.defaultButton = button->text();
        }
        return b;
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *box = qobject_cast<QDialog *>(object);
            if (box != nullptr && box->isWindow() && box->isModal()) {
                QPointer<QDialog> up(box);
                // The window the keyboard goes back to when the box is gone, as the window
                // manager gives it back to the window the box came over.
                QPointer<QWidget> under(QApplication::activeWindow() != box ? QApplication::activeWindow() : nullptr);
                // From the box's own event loop, once the showing is done.
                QMetaObject::invokeMethod(this, [this, up, under] { Answer(up, under); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void Answer(const QPointer<QDialog> &box, const QPointer<QWidget> &under)
    {
        if (box.isNull() || !box->isVisible())
            return;
        seen.push_back(Read(*box));
        // A new box takes the keyboard, as the window manager gives it to a new modal window (the
        // offscreen platform leaves it with the window under it); the player answers it then.
        if (!HasTheKeyboard(*box))
            ADD_FAILURE() << "the box never took the keyboard: " << seen.back();
        while (!box.isNull() && box->isVisible()) {
            if (answers_.empty()) {
                ADD_FAILURE() << "a box came that the test has no answer for: " << seen.back();
                box->reject();
                break;
            }
            test::Answer answer = std::move(answers_.front());
            answers_.pop_front();
            answer(*box);
        }
        if (!under.isNull() && under->isVisible() && !(under->windowState() & Qt::WindowMinimized) &&
            !HasTheKeyboard(*under))
            ADD_FAILURE() << "the keyboard did not come back to \"" << under->windowTitle().toStdString() << '"';
    }

    // The window activated and the keyboard's window, as the platform has it.
    static bool HasTheKeyboard(QWidget &window)
    {
        QPointer<QWidget> w(&window);
        window.activateWindow();
        return WaitUntil([&] { return w.isNull() || QGuiApplication::focusWindow() == w->windowHandle(); }, 10000);
    }

    std::deque<test::Answer> answers_;
};

} // namespace kvd::test
