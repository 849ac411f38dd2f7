// The one place where an export turns its body's outcome into the C result.
//
// The guard also opens the call's byte budget (core/budget.h): the limit is
// read once here, and every buffer and write of the body counts against it.
//
// An export's body returns a PicResult and leaves its C result in `value`;
// the guard publishes that status as the thread's last status and returns
// the value. An exception never crosses the C interface: the guard catches
// it, publishes out_of_memory (for bad_alloc) or unexpected, and returns
// what `on_throw` gives, which also releases whatever the export holds.
#pragma once

#include "core/budget.h"
#include "core/status.h"

#include <new>

template <typename T, typename Body, typename OnThrow>
T pic_export(Body &&body, OnThrow &&on_throw) noexcept {
    PicBudgetScope budget;
    PicResult failure = PicStatus::unexpected;
    try {
        T value{};
        const PicResult result = body(value);
        pic_publish(result);
        return value;
    } catch (const std::bad_alloc &) {
        failure = PicStatus::out_of_memory;
    } catch (...) {
    }
    pic_publish(failure);
    return on_throw();
}

// The same for exports without a result.
template <typename Body> void pic_export_void(Body &&body) noexcept {
    PicBudgetScope budget;
    PicResult failure = PicStatus::unexpected;
    try {
        pic_publish(body());
        return;
    } catch (const std::bad_alloc &) {
        failure = PicStatus::out_of_memory;
    } catch (...) {
    }
    pic_publish(failure);
}
