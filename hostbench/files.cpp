// The shipped files, the default module, paths as a user reads them, and
// the run's outputs.
#include "hostbench/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>
#include <utility>

#ifndef MERVAXO_MODULE_FROM_BIN
#define MERVAXO_MODULE_FROM_BIN "../lib/mervaxo"
#endif

namespace fs = std::filesystem;

namespace mervaxo::bench {

fs::path executableDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

fs::path defaultModule()
{
    const fs::path dir = executableDir();
    const fs::path beside = dir / "mervaxo.mexa64";
    std::error_code ec;
    if (fs::exists(beside, ec))
        return beside;
    const fs::path installed = (dir / MERVAXO_MODULE_FROM_BIN / "mervaxo.mexa64").lexically_normal();
    return fs::exists(installed, ec) ? installed : beside;
}

std::optional<fs::path> findShippedCatalogue(const fs::path &dir)
{
    for (const fs::path &p : {dir / kCatalogueFile, dir / ".." / "share" / "mervaxo" / kCatalogueFile,
                              dir / ".." / "examples" / kCatalogueFile}) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec))
            continue;
        // A build folder links to the source tree's file: that is the file read.
        if (fs::is_symlink(p, ec)) {
            const fs::path target = fs::canonical(p, ec);
            if (!ec)
                return target;
        }
        return p.lexically_normal();
    }
    return std::nullopt;
}

std::string displayPath(const fs::path &p)
{
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    const fs::path full = fs::absolute(p, ec).lexically_normal();
    if (ec)
        return p.string();
    const fs::path rel = full.lexically_relative(here);
    if (!rel.empty() && *rel.begin() != "..")
        return rel.string();
    return full.string();
}

std::string lineSafe(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

void tellError(const std::string &message)
{
    std::cerr << "mervaxo-host: " << lineSafe(message) << "\n";
}

// ---- writing to a descriptor ----------------------------------------------------

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd)
{
    setp(buffer_, buffer_ + sizeof buffer_);
}

DescriptorBuffer::~DescriptorBuffer() { drain(); }

bool DescriptorBuffer::send(const char *s, std::size_t n)
{
    while (n > 0 && error_ == 0) {
        const ssize_t wrote = ::write(fd_, s, n);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            error_ = wrote < 0 ? errno : EIO;
            break;
        }
        s += wrote;
        n -= static_cast<std::size_t>(wrote);
    }
    return error_ == 0;
}

bool DescriptorBuffer::drain()
{
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = pending == 0 ? error_ == 0 : send(pbase(), pending);
    setp(buffer_, buffer_ + sizeof buffer_);
    return ok;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c)
{
    if (!drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize DescriptorBuffer::xsputn(const char *s, std::streamsize n)
{
    if (error_ != 0)
        return 0;
    const auto size = static_cast<std::size_t>(n);
    const auto room = static_cast<std::size_t>(epptr() - pptr());
    if (size <= room) {
        std::memcpy(pptr(), s, size);
        pbump(static_cast<int>(size));
        return n;
    }
    // Larger than the room left: what is buffered, then the text itself.
    if (!drain() || !send(s, size))
        return 0;
    return n;
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

namespace {

std::string reason(int error)
{
    if (error == EBADF)
        return "it is closed or not open for writing";
    return std::strerror(error);
}

// A standard descriptor that is closed is held open on /dev/null,
// read-only: the next file opened would otherwise take its number. Returns
// standard output's.
int holdClosedDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    return STDOUT_FILENO;
}

}  // namespace

StandardOutput::StandardOutput() : buffer_(holdClosedDescriptors())
{
    std::cout.flush();
    previous_ = std::cout.rdbuf(&buffer_);
}

StandardOutput::~StandardOutput()
{
    std::cout.flush();
    std::cout.rdbuf(previous_);
}

std::optional<std::string> StandardOutput::finish()
{
    std::cout.flush();
    if (buffer_.error() == 0 && std::cout)
        return std::nullopt;
    return "cannot write to standard output: " + reason(buffer_.error() != 0 ? buffer_.error() : EIO);
}

// ---- the files a run writes ------------------------------------------------------

namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId &) const = default;
};

// The regular file at path, followed through links; none when there is no
// such regular file.
std::optional<FileId> regularFile(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

OutputError writeError(const std::string &path, const std::string &what, int error)
{
    return OutputError(path + ": cannot write the " + what + ": " + reason(error));
}

// Runs `write` on a stream over fd, and fails as the first failed write did.
void fill(int fd, const std::string &path, const std::string &what,
          const std::function<void(std::ostream &)> &write)
{
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    write(out);
    out.flush();
    if (buffer.error() != 0 || !out)
        throw writeError(path, what, buffer.error() != 0 ? buffer.error() : EIO);
}

// The mode a new file gets: what the umask leaves of rw-rw-rw-.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void writeInPlace(const std::string &path, const std::string &what,
                  const std::function<void(std::ostream &)> &write)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw writeError(path, what, errno);
    try {
        fill(fd, path, what, write);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw writeError(path, what, errno);
}

}  // namespace

void checkOutputsApart(const std::vector<OutputFile> &outputs,
                       const std::vector<InputFile> &inputs)
{
    // Two outputs are one file when both name one regular file, or when
    // both name the same place where there is none yet.
    const auto place = [](const std::string &path) {
        std::error_code ec;
        const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
        return ec ? fs::path(path) : p;
    };
    // What standard output and standard error write to, when a regular
    // file: an output renamed over it would take what they wrote with it.
    const auto standardFile = [](int fd) -> std::optional<FileId> {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return FileId{st.st_dev, st.st_ino};
    };
    const std::pair<int, const char *> standard[] = {{STDOUT_FILENO, "standard output"},
                                                     {STDERR_FILENO, "standard error"}};
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const OutputFile &o = outputs[k];
        const auto id = regularFile(o.path);
        for (const auto &[fd, name] : standard)
            if (id && standardFile(fd) == id)
                throw OutputError(o.option + " " + o.path + ": this is the file " + name +
                                  " writes to; name another file");
        for (std::size_t e = 0; e < k; ++e) {
            std::error_code ec;
            const bool same = id ? regularFile(outputs[e].path) == id
                                 : !fs::exists(o.path, ec) && place(o.path) == place(outputs[e].path);
            if (same)
                throw OutputError(o.option + " " + o.path + ": this is the file of " +
                                  outputs[e].option + " too; name another file");
        }
        if (!id)
            continue;
        for (const InputFile &in : inputs)
            if (regularFile(in.path) == id)
                throw OutputError(o.option + " " + o.path + ": this is " + in.role + " " +
                                  in.path + ", which the run reads; name another file");
    }
}

void writeOutputFile(const std::string &path, const std::string &what,
                     const std::function<void(std::ostream &)> &write)
{
    // Something other than a regular file (a terminal, a pipe, a device) is
    // written in place, whatever link names it: /dev/stdout on a pipe is
    // that pipe.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        writeInPlace(path, what, write);
        return;
    }
    // A link is followed: the file it names is the one replaced.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // ".NAME.XXXXXX" beside it, appended piece by piece: GCC 12 at -O3 warns
    // (-Wrestrict) of an overlap in "." + std::string, where there is none.
    std::string hidden = ".";
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string temporary = (folder / hidden).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw writeError(path, what, errno);
    bool open = true;
    try {
        if (::fchmod(fd, exists ? (st.st_mode & 07777) : newFileMode()) != 0)
            throw writeError(path, what, errno);
        fill(fd, path, what, write);
        if (::fsync(fd) != 0)
            throw writeError(path, what, errno);
        open = false;  // closed, or released by a failed close
        if (::close(fd) != 0)
            throw writeError(path, what, errno);
    } catch (...) {
        if (open)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw writeError(path, what, error);
    }
}

}  // namespace mervaxo::bench
