// rcptlpt's entry; the command line is not used.
#include "printer/setup/rcptlpt/rcptlpt.h"

int main() { return RunRcptLpt(); }
