// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Controls that a window builds at their first use instead of with the window. The dialogs are
// all created at start-up, and their creation handlers run then, but most runs never show most
// of them: their controls are built when the dialog is first shown, or as soon as anything
// reaches for one of them, whichever comes first.
#include <functional>
#include <utility>

namespace kvd {

// The one build of a window's controls.
class DeferredControls {
public:
    explicit DeferredControls(std::function<void()> build) : build_(std::move(build)) {}
    DeferredControls(const DeferredControls &) = delete;
    DeferredControls &operator=(const DeferredControls &) = delete;

    // Builds the controls the first time; the build itself reaches its controls freely.
    void Ensure()
    {
        if (started_)
            return;
        started_ = true;
        build_();
    }
    bool Built() const { return started_; }

private:
    std::function<void()> build_;
    bool started_ = false;
};

// A control of such a window: reading it builds the window's controls first, so it is used as
// the plain pointer it holds.
template <class T>
class Deferred {
public:
    explicit Deferred(DeferredControls &controls) : controls_(controls) {}
    Deferred(const Deferred &) = delete;
    Deferred &operator=(const Deferred &) = delete;

    Deferred &operator=(T *control)
    {
        control_ = control;
        return *this;
    }
    T *get() const
    {
        controls_.Ensure();
        return control_;
    }
    T *operator->() const { return get(); }
    operator T *() const { return get(); }

private:
    DeferredControls &controls_;
    T *control_ = nullptr;
};

} // namespace kvd
