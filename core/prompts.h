// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every modal box the program shows goes through here, so that the buttons read in Swedish
// ("Ja", "Nej", "OK", "Avbryt") everywhere and tests can answer the boxes instead of a player.
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace kvd {

class Prompts {
public:
    virtual ~Prompts() = default;
    // Question icon, Yes and No, Yes the default. True only for Yes.
    virtual bool Question(const QString &text, const QString &caption) = 0;
    // One OK button, no icon.
    virtual void Message(const QString &text, const QString &caption) = 0;
    // The error box: captioned with the application title, error icon, one OK button.
    virtual void Error(const QString &text) = 0;
    // One-line input box with OK and Cancel; nothing when cancelled or closed.
    virtual std::optional<QString> Input(const QString &caption, const QString &prompt,
                                         const QString &initial) = 0;
};

// The boxes of the real program, parented to the active window.
class WidgetPrompts final : public Prompts {
public:
    bool Question(const QString &text, const QString &caption) override;
    void Message(const QString &text, const QString &caption) override;
    void Error(const QString &text) override;
    std::optional<QString> Input(const QString &caption, const QString &prompt,
                                 const QString &initial) override;
};

// The prompts in force; tests put their own in place.
Prompts &CurrentPrompts();
void SetPrompts(Prompts *prompts); // nullptr restores the real boxes

// Runs one event handler. An error that escapes it ends the handler there and is shown in the
// error box; the program goes on. Every handler of every window runs through this.
void Guarded(const std::function<void()> &handler);
void ShowError(const std::exception &error);

// Swedish texts of the standard buttons, in one place.
QString ButtonText(int standardButton);

} // namespace kvd
