// What the module did through a block record's host services, as the host
// saw it: the requests of the generic function, the pairs offered to the
// name-value writer, the port counts asked for and the host's refusals.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/record/known_memory.hpp"

namespace mervaxo::record {

// One request of the generic function (operation 0 or 1 or another).
struct GenericCall {
    int op = 0;
    int value = 0;
    bool accepted = false;
};

// One name-value pair as the writer received it, its value read as the type
// code and the data-type word describe it.
struct WrittenPair {
    int type = 0;
    std::string name;
    bool nameNull = false;
    const void *value = nullptr;  // as passed
    int dataType = 0;
    int rows = 0;
    int cols = 0;
    bool accepted = false;

    // The value: nothing (missing), a text, a list of texts or numbers.
    bool missing = false;
    std::string text;                // text codes
    std::vector<std::string> texts;  // the list-of-texts code
    Numbers numbers;                 // the number codes
    std::string note;                // when the value could not be read in full
};

struct CallLog {
    std::vector<GenericCall> generic;
    std::vector<WrittenPair> pairs;  // every pair offered, accepted or refused
    std::vector<int> inputPortRequests;
    std::vector<int> outputPortRequests;
    // The host's refusals of the module's requests, in order, in its words.
    std::vector<std::string> refusals;

    // Empties the log and lets its storage go: a model's blocks keep their
    // records to the end of the play, and what a call logged is read once.
    void clear() { *this = CallLog{}; }

    // A list of the log to add to: room for a few entries is taken with its
    // first, as a call logs a handful of each kind (grown one by one, a list
    // of five would allocate at the first, second, third and fifth).
    template <class T>
    static std::vector<T> &opened(std::vector<T> &list)
    {
        if (list.capacity() == 0)
            list.reserve(kFirstRoom);
        return list;
    }
    static constexpr std::size_t kFirstRoom = 4;
};

}  // namespace mervaxo::record
