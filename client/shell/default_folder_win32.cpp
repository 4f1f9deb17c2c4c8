#include "default_folder.h"

#include "shell_texts.h"

std::string defaultDownloadFolder()
{
    return kDefaultFolder;
}
