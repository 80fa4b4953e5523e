// rcptuninst's entry; the command line is not used.
#include "printer/setup/rcptuninst/rcptuninst.h"

int main() { return RunRcptUninst(); }
