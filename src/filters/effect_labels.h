// Names of the numbered effects, as lists and command lines show them.
#pragma once

struct EffectLabel {
    const char *name; // short name, e.g. "sepia"
    const char *what; // one line of what it does
};
inline constexpr int effect_count = 24;
// Label of effect 0 to 23; null for any other number.
const EffectLabel *effect_label(int number);
