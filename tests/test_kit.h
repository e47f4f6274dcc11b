// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window tests share: the main window as a dialog sees it, a scripted stand-in for the
// modal boxes, a folder of a test's own made the current directory, and the check that a
// picture reaches a screen of twice the density as exact 2 x 2 blocks. Waiting on events is in
// test_kit_wait.h, skipping (and failing in CI) in test_skip.h.
#include "core/host.h"
#include "core/prompts.h"
#include "tests/test_kit_wait.h"
#include "tests/test_skip.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvd::test {

// The main window as the dialogs see it: its flags, its music label, and how often the game
// clock was switched on.
class FakeHost : public Host {
public:
    music &Flags() override { return flags; }
    void EnableGameTimer() override { ++timerEnabled; }
    std::string LevelCaption() const override { return "Normal"; }
    std::string MusicLabel() const override { return label; }
    void SetMusicLabel(const std::string &text) override { label = text; }

    music flags;
    int timerEnabled = 0;
    std::string label = "Ingen";
};

// Answers the modal boxes instead of a player and remembers what they said ("caption|text";
// errors by their text). What a test does not expect fails it: by default every box is
// expected; `unexpected` lists the kinds of box that fail the test when they come.
class ScriptedPrompts : public Prompts {
public:
    enum Box { QuestionBox = 1, MessageBox = 2, ErrorBox = 4, InputBox = 8 };
    int unexpected = 0;

    std::function<bool()> answer = [] { return true; };
    std::function<void(const QString &)> onMessage;
    std::optional<QString> name = QStringLiteral("Testare");
    std::vector<QString> questions, messages, errors;

    bool Question(const QString &text, const QString &caption) override
    {
        Came(QuestionBox, text);
        questions.push_back(caption + QLatin1Char('|') + text);
        return answer();
    }
    void Message(const QString &text, const QString &caption) override
    {
        Came(MessageBox, text);
        messages.push_back(caption + QLatin1Char('|') + text);
        if (onMessage)
            onMessage(text);
    }
    void Error(const QString &text) override
    {
        Came(ErrorBox, text);
        errors.push_back(text);
    }
    std::optional<QString> Input(const QString &, const QString &prompt, const QString &) override
    {
        Came(InputBox, prompt);
        return name;
    }

private:
    void Came(Box box, const QString &text) const
    {
        if (unexpected & box)
            ADD_FAILURE() << "unexpected box: " << text.toStdString();
    }
};

// Puts a ScriptedPrompts in place for the life of a test.
class ScriptedPromptsGuard {
public:
    explicit ScriptedPromptsGuard(int unexpected = 0)
    {
        prompts.unexpected = unexpected;
        SetPrompts(&prompts);
    }
    ~ScriptedPromptsGuard() { SetPrompts(nullptr); }
    ScriptedPrompts prompts;
};

// A temporary folder that is the current directory while the object lives.
class InFolder {
public:
    InFolder() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~InFolder() { QDir::setCurrent(old_); }
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;
    QString Path(const QString &name) const { return dir_.filePath(name); }
    std::string Path(const std::string &name) const { return Path(QString::fromStdString(name)).toStdString(); }
    std::string Path(const char *name) const { return Path(std::string(name)); }
    QString Dir() const { return QDir(dir_.path()).canonicalPath(); }
    void Touch(const QString &name) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }

private:
    QTemporaryDir dir_;
    QString old_;
};

// Empty when every pixel of `picture` shows at `at` (device pixels) of `shot` as a 2 x 2 block
// of one colour, its own where it is opaque; otherwise what is wrong first. A picture with no
// opaque pixel proves nothing and is refused.
inline std::string DoubledExactly(const QImage &shot, const QImage &picture, QPoint at = {})
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QPoint d = at + QPoint(2 * x, 2 * y);
            if (!shot.rect().contains(d + QPoint(1, 1)))
                return "the picture runs off the window at " + std::to_string(x) + "," + std::to_string(y);
            const QRgb block[4] = {shot.pixel(d), shot.pixel(d + QPoint(1, 0)), shot.pixel(d + QPoint(0, 1)),
                                   shot.pixel(d + QPoint(1, 1))};
            for (const QRgb p : block)
                if (p != block[0])
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is not one 2 x 2 block";
            const QRgb s = source.pixel(x, y);
            if (qAlpha(s) == 255) {
                ++opaque;
                if (qRgb(qRed(s), qGreen(s), qBlue(s)) != (block[0] | 0xFF000000u))
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " changed colour";
            }
        }
    if (opaque == 0)
        return "the picture has no opaque pixel to compare";
    return {};
}

} // namespace kvd::test
