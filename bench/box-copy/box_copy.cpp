// The plain copy that box-bench.sh measures quillond against: a file to
// standard output in 131072-byte blocks, one read and one write each, built on
// the same box runtime and run under the same emulator.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: box_copy FILE\n", stderr);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_LARGEFILE);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    char *block = static_cast<char *>(malloc(131072));
    if (block == nullptr)
        return 1;
    ssize_t got;
    while ((got = read(fd, block, 131072)) > 0) {
        ssize_t done = 0;
        while (done < got) {
            ssize_t put = write(STDOUT_FILENO, block + done, size_t(got - done));
            if (put <= 0)
                return 1;
            done += put;
        }
    }
    free(block);
    close(fd);
    return got < 0 ? 1 : 0;
}
