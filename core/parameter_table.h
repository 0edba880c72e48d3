#pragma once
// The effect's parameters, one row each. Adding a parameter is a row here, a
// field in the engine's Settings and its use in the kernel; every format
// announces, stores and restores the rows it finds here.
//
// Each row: ID (0, 1, 2, ... in row order), name, unit label, symbol,
// minimum, maximum, default, step count, automatable, unit (a ParameterUnit),
// the engine's Settings field. Kept as a list of macro rows so that formats
// whose string type takes only a literal (the Audio Unit's CFSTR) get the
// names as literals from the same rows.
#define MAVREL_PARAMETER_ROWS(ROW) ROW(0, "Freq", "", "freq", 0.0f, 1.0f, 0.5f, 0, true, generic, freq)
