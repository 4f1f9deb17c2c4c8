#include "post_launch.h"

int postLaunch(const std::string &command, const std::vector<std::string> &files, std::vector<std::string> *argv,
               ChildSetup *setup, std::string *)
{
    *argv = shellPostArguments(command, files);
    *setup = ChildSetup();
    // A timeout or an Abort ends what the shell started too.
    setup->ownGroup = true;
    return 0;
}
