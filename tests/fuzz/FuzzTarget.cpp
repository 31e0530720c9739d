/*
 * Holds the list of fuzz targets and turns a failed check into an abort or an exception, depending
 * on the build. Registration objects fill the list while the program's statics are set up. In an
 * engine build libFuzzer then calls the initialiser once, which may write the seeds and exit, and
 * after that passes its inputs to the registered targets.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>

namespace vkt::fuzz {

std::vector<Target>& targets()
{
    // Built on the first call, so a Registration in another source file can add to it whatever
    // order the statics are initialised in.
    static std::vector<Target> all;
    return all;
}

Registration::Registration(const char* name, TargetFunction run, SeedFunction seeds)
{
    // The name is kept as a pointer, so it must outlive the list, as a string literal does.
    targets().push_back({name, run, seeds});
}

void fail(const char* file, int line, const std::string& what)
{
#ifdef VKT_FUZZ_ENGINE
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
    std::abort();
#else
    throw FuzzFailure(std::string(file) + ":" + std::to_string(line) + ": check failed: " + what);
#endif
}

} // namespace vkt::fuzz

#ifdef VKT_FUZZ_ENGINE
// libFuzzer's entry points for the one target of this program.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace vkt::fuzz;
    for (int i = 1; i + 1 < *argc; ++i) {
        if (std::strcmp((*argv)[i], "--make-seeds") != 0) continue;
        const std::filesystem::path dir = (*argv)[i + 1];
        std::filesystem::create_directories(dir);
        // Counts on across targets, so their seeds never share a file name.
        int n = 0;
        for (const Target& target : targets()) {
            for (const Bytes& seed : target.seeds()) {
                char name[32];
                std::snprintf(name, sizeof name, "seed-%03d", n++);
                std::ofstream out(dir / name, std::ios::binary);
                out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
                if (!out) {
                    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
                    std::exit(1);
                }
            }
        }
        std::printf("%d seeds in %s\n", n, dir.c_str());
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    for (const vkt::fuzz::Target& target : vkt::fuzz::targets()) target.run(data, size);
    return 0;
}
#endif
