/*
 * Hands the command line to quillond_main and returns its status.
 */
#include "quillond.h"

int main(int argc, char **argv)
{
    return quillond_main(argc, argv);
}
