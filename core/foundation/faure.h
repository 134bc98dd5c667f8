#ifndef TAVROSA_CORE_FOUNDATION_FAURE_H
#define TAVROSA_CORE_FOUNDATION_FAURE_H

// Faure's digit permutations for the scrambled radical inverse. Entry i (2 <= i <= 50) is the
// permutation of 0 .. p - 1 for the i-th prime p (3 for entry 2, 5 for entry 3, ... 229 for
// entry 50); entries 0 and 1 share entry 2's array (0, 1, 2), whose leading digits serve the
// bases 1 and 2. Built at compile time, so the table is ready before any static initialiser.
extern const int *faure[51];

#endif
