// A block record built the way a simulator builds one for the module, with
// host services that can be told to accept or refuse and that record what
// the module asked of them.
//
// The record is named "mervaxo", is its own root and holds dialog parameters
// that the test owns (host arrays, see HostArrays). Every host service the
// record offers is implemented here:
//  - one tunability attribute word per dialog parameter, each starting at 1;
//  - port-count callbacks that make the port records, set the count and the
//    ports-registered bit, or refuse;
//  - sample-time arrays, once the test prepares them;
//  - a model-information record with a generic function that copies each
//    run-time parameter record it accepts (keeping its data pointer), and a
//    name-value writer that records each pair;
//  - an optional second method table.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.hpp"
#include "host/simstruc.h"

namespace mervaxo::test {

// The host's own copy of a run-time parameter record: the module's record
// lives only for the registration call.
struct ParamRecordCopy {
    std::string name;
    std::vector<mvxDim> dims;             // the dimension list as it was then
    const mvxDim *dimsAsPassed = nullptr; // the pointer the module passed
    std::vector<int> dialogIndices;
    ssParamRec rec{};                     // refers to the copies above; data as passed
};

struct GenericCall {
    int op = 0;
    int value = 0;
    bool accepted = false;
};

// The generic function of the model-information record.
struct GenericHost {
    bool refuseCount = false;        // refuse operation 0
    int acceptRecords = INT_MAX;     // operation 1 requests accepted before it refuses
    std::vector<GenericCall> calls;  // every request, in order
};

// One name-value pair as the writer received it, with its value copied as the
// type code and data-type word describe it.
struct WrittenPair {
    int type = 0;
    std::string name;
    bool nameNull = false;
    const void *value = nullptr;
    int dataType = 0;
    int rows = 0;
    int cols = 0;
    bool accepted = false;
    std::string text;                 // codes 0 and 1
    std::vector<double> doubles;      // data type 0 (real part for codes 9, 10)
    std::vector<double> imagDoubles;  // codes 9 and 10 with the complex bit
    std::vector<uint32_t> words;      // data types 6 and 7
};

struct WriterHost {
    int acceptPairs = INT_MAX;        // pairs written before it refuses
    int result = 1;                   // what it returns for a written pair
    std::vector<WrittenPair> pairs;   // every pair offered, in order
};

// Requests that reached a port-count callback.
struct PortHost {
    bool refuse = false;
    std::vector<int> requests;
};

class HostBlock {
public:
    // params: the dialog parameters, owned by the caller and alive as long as
    // the record.
    explicit HostBlock(std::vector<mxArray *> params);
    HostBlock(const HostBlock &) = delete;
    HostBlock &operator=(const HostBlock &) = delete;
    ~HostBlock();

    SimStruct *S() { return &s_; }
    const SimStruct *S() const { return &s_; }

    // The record's address as a host passes it in its initialisation call.
    double address() const;

    // Replaces dialog parameter i (the host's parameter change).
    void setParam(int i, const mxArray *a);
    const mxArray *param(int i) const { return params_.at(static_cast<std::size_t>(i)); }

    // Makes n sample-time and offset entries, each set to fill, as a host
    // does after sizing; the count word is set to n as well.
    void prepareSampleTimes(int n, double fill);

    // Gives the record n output ports of the given width, signals filled with
    // fill (a host that made ports itself).
    void giveOutputPorts(int n, int width, double fill);

    void removeGenericFunction() { info.genericFcn = nullptr; }
    void removeWriter() { info.writeRTWNameValuePairFcn = nullptr; }
    void useSecondTable() { s_.modelMethods2 = &methods2; }

    // The host's record of run-time parameter i, or null.
    const ParamRecordCopy *runTimeParam(int i) const;
    int numRunTimeParams() const { return s_.numRunTimeParams; }

    // Sizes word i (0 to 37) as stored.
    uint32_t sizesWord(int i) const;
    void setSizesWord(int i, uint32_t v);

    std::vector<int32_t> attribs;  // tunability words, one per parameter
    PortHost inputPortHost;
    PortHost outputPortHost;
    ssInputPortRec newInputPort{};  // what a port record holds when the host makes it
    std::deque<std::vector<ssInputPortRec>> inputPorts;   // every set the host made
    std::deque<std::vector<ssOutputPortRec>> outputPorts;
    std::deque<std::vector<double>> outputSignals;
    std::vector<double> sampleTimes;
    std::vector<double> offsetTimes;
    GenericHost generic;
    WriterHost writer;
    ssMdlInfo info{};
    ssModelMethods2 methods2{};

private:
    static int registerInputPorts(void *arg, int n);
    static int registerOutputPorts(void *arg, int n);
    static int genericFunction(SimStruct *S, int op, int value, void *ptr);
    static int writeNameValuePair(void *arg, int type, const char *name, const void *value,
                                  int dataType, int nRows, int nCols);

    SimStruct s_{};
    std::vector<const mxArray *> params_;
    std::deque<ParamRecordCopy> records_;     // stable addresses for the list below
    std::vector<ssParamRec *> runTimeList_;
};

// The dialog parameters of a working block: sample time 0.01, DrvName
// "pci_6025e", DrvAddress 768, DrvOptions [1 2], Channels [1 2 3], OptParam
// 0.5, InitialValue 0, FinalValue 0. The arrays belong to `arrays`.
class HostArrays;
std::vector<mxArray *> defaultParams(HostArrays &arrays);
inline constexpr const char *kDefaultBoard = "pci_6025e";

// The host-side driver query `lumbrec`, registered while the object lives.
// It answers "GetIOCaps" with OtherOutputs.Size from the board table, or
// with a deliberately malformed answer, or fails.
class Lumbrec {
public:
    enum class Reply {
        Caps,                   // struct with OtherOutputs (a struct with Size)
        WithoutOtherOutputs,    // struct without the OtherOutputs field
        WithoutSize,            // OtherOutputs is a struct without Size
        OtherOutputsNotStruct,  // OtherOutputs is a number
        SizeEmpty,              // Size is an empty array
        SizeStruct,             // Size is itself a structure
        NotStruct,              // the answer is a number
        EmptyStruct,            // the answer is a 0-by-0 structure array
        Fail                    // the function fails with `failure`
    };

    struct Call {
        int nOut = 0;
        int nIn = 0;
        std::string command;            // first input's text
        const mxArray *board = nullptr; // second input, as passed
        bool boardIsChar = false;
        std::string boardText;          // its text, when it is text
    };

    Lumbrec();
    Lumbrec(const Lumbrec &) = delete;
    Lumbrec &operator=(const Lumbrec &) = delete;
    ~Lumbrec();

    std::map<std::string, double> boards{{kDefaultBoard, 8.0}};
    std::optional<double> otherwise;  // the count for a board not in the table
    Reply reply = Reply::Caps;
    std::string failure = "lumbrec: the driver is not installed";
    std::vector<Call> calls;
};

// A readable account of the audit's events, for failure messages.
std::string auditEvents();

// The audit's breaches of the host's rules: everything but the live count of
// persistent blocks.
inline std::vector<host::AuditEvent> breaches()
{
    std::vector<host::AuditEvent> found;
    for (auto &e : host::audit().events)
        if (e.rule != "persistent-outstanding")
            found.push_back(e);
    return found;
}

inline std::string statusText(const SimStruct *S)
{
    const char *status = ssGetErrorStatus(S);
    return status != nullptr ? std::string(status) : std::string("<none>");
}

}  // namespace mervaxo::test
