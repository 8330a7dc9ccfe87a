// What the bench finds on disk and what it writes: the program's folder, the
// module and the board catalogue it plays against unless told otherwise,
// paths as a user reads them, and the outputs of a run (standard output and
// the files it is asked for), each written whole or its failure told.
// (Module files are loaded with host/record's loadModule.)
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace mervaxo::bench {

// The folder of the running program (the working folder when it cannot be
// told).
std::filesystem::path executableDir();

// The module a build folder holds beside the program, else the installed one.
std::filesystem::path defaultModule();

// The file name of the catalogue the project ships; a folder of scenarios
// may hold one beside them, which is not played.
inline constexpr const char *kCatalogueFile = "boards.json";

// The catalogue the project ships, looked for from a program's folder: beside
// it (a build folder, the Octave files), in an installed share/mervaxo, or in
// the source tree's examples beside a build folder. A link is followed: the
// path given is that of the file read.
std::optional<std::filesystem::path> findShippedCatalogue(const std::filesystem::path &dir);

// A path as a user reads it: relative to the working folder when it lies
// beneath it, absolute otherwise.
std::string displayPath(const std::filesystem::path &p);

// A file name as one line of a table shows it: control characters (a
// newline, a tab) written as \n, \t or \xHH, so that a name cannot break
// the line.
std::string lineSafe(const std::string &name);

// Tells the user on standard error, in one line: "mervaxo-host: MESSAGE",
// a control character in it (a file name may hold one) as lineSafe shows it.
void tellError(const std::string &message);

// An output that could not be written; the message names it and why.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream buffer writing to a file descriptor it does not own. The first
// failed write is kept (error()) and everything after it is refused, so the
// stream it serves goes bad and stays so.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd);
    DescriptorBuffer(const DescriptorBuffer &) = delete;
    DescriptorBuffer &operator=(const DescriptorBuffer &) = delete;
    ~DescriptorBuffer() override;

    // The errno of the first failed write; 0 while none failed.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    bool send(const char *s, std::size_t n);

    int fd_;
    int error_ = 0;
    char buffer_[1 << 16];
};

// The program's standard output through a DescriptorBuffer for as long as
// it lives: std::cout writes there. Standard input, output and error found
// closed are first held open on /dev/null, read-only, so that no file the
// program opens takes their place and a write to them fails as it would.
class StandardOutput {
public:
    StandardOutput();
    StandardOutput(const StandardOutput &) = delete;
    StandardOutput &operator=(const StandardOutput &) = delete;
    ~StandardOutput();

    // Writes out what is buffered. When a write failed: what to tell the
    // user ("cannot write to standard output: WHY").
    std::optional<std::string> finish();

private:
    DescriptorBuffer buffer_;
    std::streambuf *previous_;
};

// A file a run writes, and the option that names it ("--junit").
struct OutputFile {
    std::string option;
    std::string path;
};

// A file a run reads, and what it is to the run ("the scenario file").
struct InputFile {
    std::string role;
    std::string path;
};

// Refuses (OutputError) an output file that is one of the run's inputs, the
// file of an earlier output, or the regular file that standard output or
// standard error writes to (replaced, it would lose what they wrote): the
// same regular file however named (device and inode: /dev/stdout too), or,
// where there is no file yet, the same place.
void checkOutputsApart(const std::vector<OutputFile> &outputs,
                       const std::vector<InputFile> &inputs);

// Writes the file at path whole: `write` fills a temporary file in the same
// folder, which then replaces path, so that path is either as it was or
// complete. A path that names something other than a regular file (a
// terminal, a pipe, /dev/null), through links or not, is written in place. Throws OutputError "PATH: cannot
// write the WHAT: WHY".
void writeOutputFile(const std::string &path, const std::string &what,
                     const std::function<void(std::ostream &)> &write);

}  // namespace mervaxo::bench
