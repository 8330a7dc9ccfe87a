// The inputs a replay plays, named on its command line: each argument an
// input file or a folder of them (every regular file in it not hidden, by
// name), and each input's bytes. Shared by the programs that play stored
// inputs through the fuzz targets' logic without libFuzzer.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace mervaxo::fuzz {

// The inputs argv[1..] name, in order; none when one names nothing (told
// on standard error, after `program`).
inline std::optional<std::vector<std::filesystem::path>> inputFiles(int argc, char **argv,
                                                                    const char *program)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto &entry : fs::directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "%s: %s: no such file or folder\n", program, argv[i]);
            return std::nullopt;
        }
    }
    return inputs;
}

// The bytes of input p; none when it cannot be read (told on standard
// error, after `program`).
inline std::optional<std::vector<char>> inputBytes(const std::filesystem::path &p,
                                                   const char *program)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "%s: %s: cannot read\n", program, p.c_str());
        return std::nullopt;
    }
    return bytes;
}

}  // namespace mervaxo::fuzz
