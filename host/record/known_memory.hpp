// What a host knows of the memory the module hands back to it, and reads
// that stay inside it: the data and dimension lists of the arrays the host
// made (alive, or destroyed since), and numbers and texts read through a
// pointer no further than the host knows it may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/services.h"
#include "host/short_list.hpp"

namespace mervaxo::record {

// Limits of every read through a pointer the module gave.
inline constexpr std::size_t kMaxReadElements = std::size_t{1} << 24;
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 16;

class KnownMemory {
public:
    // One array the host made: where its data and dimension list are.
    struct Array {
        const mxArray *array = nullptr;
        const unsigned char *real = nullptr;
        const unsigned char *imag = nullptr;
        std::size_t bytes = 0;                  // of each part
        const mvxDim *dims = nullptr;
        std::uint32_t ndims = 0;
        bool alive = true;
    };

    // Takes note of a live array (again, if it is known already).
    void add(const mxArray *a);
    // The array is about to be destroyed: its memory is known as gone.
    void forget(const mxArray *a);
    void clear() { arrays_.clear(); }
    // Room for n more arrays, taken at once.
    void reserve(std::size_t n) { host::roomFor(arrays_, arrays_.size() + n); }

    // The known array whose data holds p, a live one before a destroyed one
    // (an address may be reused); null when p is in no known array's data.
    const Array *dataHolding(const void *p) const;
    // Bytes readable from p onwards, when p is inside a live array's data.
    std::optional<std::size_t> bytesFrom(const void *p) const;
    // The known array whose dimension list is at p, a live one first.
    const Array *dimsAt(const mvxDim *p) const;

private:
    std::vector<Array> arrays_;
};

// Numbers read through a pointer: `count` elements of a data type, each a
// real and an imaginary part when complex (interleaved).
struct Numbers {
    bool readable = true;  // false: nothing was read (the trace's null)
    bool complex = false;
    std::vector<double> real;
    std::vector<double> imag;  // complex only
    std::string note;          // why fewer, or none, were read

    // Back to none read yet (readable, no elements, no note); the lists
    // keep their storage.
    void clear()
    {
        readable = true;
        complex = false;
        real.clear();
        imag.clear();
        note.clear();
    }
};

// Reads `count` elements of data type `id` from data. `bytes`, when known, is
// how far the memory at data may be read: fewer are read when it holds
// fewer, and the note says so ("WHOSE call for N elements but the data
// points at M"). Of what may be read, only the first `keep` are kept (a
// reader that shows a few); the note is the same either way.
Numbers readNumbers(const void *data, int id, std::size_t count, bool complex,
                    std::optional<std::size_t> bytes, const char *whose,
                    std::size_t keep = SIZE_MAX);
// The same, read into out (its lists' storage reused).
void readNumbers(Numbers &out, const void *data, int id, std::size_t count, bool complex,
                 std::optional<std::size_t> bytes, const char *whose,
                 std::size_t keep = SIZE_MAX);

// One element of data type id at p, as a double; 0 for an unknown id.
double elementAsDouble(int id, const unsigned char *p);

// A terminated text at p, read no further than the known memory there (or
// kMaxTextBytes); "" for null.
std::string boundedText(const KnownMemory &known, const char *p);

}  // namespace mervaxo::record
