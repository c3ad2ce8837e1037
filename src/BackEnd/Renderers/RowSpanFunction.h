// A function on spans of rows, passed as a plain function and its context:
// fn(context, y, x0, x1) works on pixels x0 <= x < x1 of row y.  Blurs and
// filters take one to run on each row they leave final while it is still in
// cache, from the threads of their passes, without a copy or an allocation
// of the caller's function.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct RowSpanFunction {
    void (*fn)(const void* context, int32_t y, int32_t x0, int32_t x1) = nullptr;
    const void* context = nullptr;
    // The function leaves a span whose every alpha is white as it is: work
    // that writes only opaque pixels need not call it.
    bool keepsOpaqueSpans = false;

    void operator()(int32_t y, int32_t x0, int32_t x1) const { fn(context, y, x0, x1); }

    // f(y, x0, x1) through a function and context; f must outlive every
    // call.  A RowSpanFunction is taken as it is.
    template <class F>
    static RowSpanFunction Of(const F& f) {
        return {[](const void* c, int32_t y, int32_t x0, int32_t x1) { (*static_cast<const F*>(c))(y, x0, x1); }, &f,
                false};
    }
    static RowSpanFunction Of(const RowSpanFunction& f) { return f; }
};

KIV_END_DEPTH
