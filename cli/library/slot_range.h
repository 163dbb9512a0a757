#pragma once
// The slots that a library action goes through: those given with --slots, or the whole library.

enum { HIGHEST_SLOT = 65535 };

struct SlotRange {
    int first = 0;
    int last = HIGHEST_SLOT;
    bool given = false;  // false: the whole library, as far as the module answers
};
