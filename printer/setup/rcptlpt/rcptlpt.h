#pragma once
// rcptlpt: the parallel-port settings sheet as a program of its own, without the spooler. The
// retry time-out is not offered here; the IRQ and DMA choices are stored for the next restart.

// Runs the program; 0 when it got as far as the sheet (or its message), 1 when the language
// library or the state record could not be had.
int RunRcptLpt();
