#pragma once
// rcptuninst: after the user confirms, gives the spooler's "Local Port" monitor back its previous
// driver, removes the monitor's settings and event log source, stops and deletes the parallel
// driver service and marks the installed files for deletion at the restart. Its texts come from
// the language library that rcptres names.

// Runs the program; 0 when it got as far as its first window, 1 when the window could not be made.
int RunRcptUninst();
