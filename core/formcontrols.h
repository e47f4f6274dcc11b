// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window's controls, built together at their first use instead of with the window: the dialogs
// are all created at start-up, but most runs never show most of them.
#include <optional>
#include <utility>

namespace kvd {

// Holds a window's struct of controls once they are built. Build() is the one call that creates
// them, so every place that may build a window's controls says so; Built() never does.
template <class Ui>
class FormControls {
public:
    FormControls() = default;
    FormControls(const FormControls &) = delete;
    FormControls &operator=(const FormControls &) = delete;

    // The controls, made by setup on the first call and kept from then on.
    template <class Setup>
    Ui &Build(Setup &&setup)
    {
        if (!ui_) {
            ui_.emplace();
            std::forward<Setup>(setup)(*ui_);
        }
        return *ui_;
    }
    // The controls if they have been built, nullptr before.
    const Ui *Built() const { return ui_ ? &*ui_ : nullptr; }

private:
    std::optional<Ui> ui_;
};

} // namespace kvd
