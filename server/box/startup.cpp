// From the kernel's entry to main: arguments, environment, static
// constructors; main's result becomes the exit status.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv);

char **environ = nullptr;
int errno = 0;

extern "C" {
typedef void (*box_init_function)(void);
// Weak, so a program linked without these bounds still links; both are then null and the loops in
// box_start run zero times.
extern box_init_function __preinit_array_start[] __attribute__((weak));
extern box_init_function __preinit_array_end[] __attribute__((weak));
extern box_init_function __init_array_start[] __attribute__((weak));
extern box_init_function __init_array_end[] __attribute__((weak));

// Stores the error number in errno and yields the -1 that callers expect.
long box_syscall_failed(long number)
{
    errno = int(number);
    return -1;
}

[[noreturn]] void box_start(long *stack)
{
    int argc = int(stack[0]);
    char **argv = reinterpret_cast<char **>(stack + 1);
    // Skips the argc pointers and the null that ends argv; the environment follows directly.
    environ = argv + argc + 1;
    for (box_init_function *f = __preinit_array_start; f < __preinit_array_end; ++f)
        (*f)();
    // Static constructors must have run before main uses their objects.
    for (box_init_function *f = __init_array_start; f < __init_array_end; ++f)
        (*f)();
    exit(main(argc, argv));
}
}
