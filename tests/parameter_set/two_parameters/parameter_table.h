#pragma once
// The parameter table of the two-parameter build: the effect's row and one
// more, as a maintainer adding a parameter would write it.
#define MAVREL_PARAMETER_ROWS(ROW)                                       \
    ROW(0, "Freq", "", "freq", 0.0f, 1.0f, 0.5f, 0, true, generic, freq) \
    ROW(1, "Mix", "", "mix", 0.0f, 1.0f, 1.0f, 0, true, generic, mix)
