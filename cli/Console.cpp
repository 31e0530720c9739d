/*
 * Builds a Console on the process's standard streams, which it points to without owning, and asks
 * the C library which are terminals.
 */
#include "cli/Console.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace vkt {

Console Console::standard()
{
    Console c;
    c.out = &std::cout;
    c.err = &std::cerr;
    c.in = &std::cin;
    c.inputIsTerminal = isatty(fileno(stdin)) != 0;
    c.errorIsTerminal = isatty(fileno(stderr)) != 0;
    // Only differences between two readings mean anything: steady_clock has no calendar epoch.
    c.millis = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    return c;
}

} // namespace vkt
