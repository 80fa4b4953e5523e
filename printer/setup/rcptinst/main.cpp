// rcptinst's entry: the setup program starts it as "rcptinst /W32:<window handle>".
#include "printer/setup/rcptinst/rcptinst.h"

#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    RunRcptInst(commandLine.c_str());
    return 0;
}
